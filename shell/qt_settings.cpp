/*
 * Stores texts through one QSettings object, under keys that join section and entry with a slash.
 */
#include "shell/qt_settings.h"

namespace kvo {

namespace {

QString key(const std::string& section, const std::string& entry) {
    return QString::fromStdString(section + "/" + entry);
}

}  // namespace

QtSettings::QtSettings()
    : settings_(QSettings::UserScope, QString::fromLatin1(kOrganization),
                QString::fromLatin1(kApplication)) {}

std::string QtSettings::read(const std::string& section, const std::string& entry) const {
    // An entry that was never written gives an empty string, so a caller cannot tell it from one
    // stored empty.
    return settings_.value(key(section, entry)).toString().toStdString();
}

void QtSettings::write(const std::string& section, const std::string& entry,
                       const std::string& value) {
    settings_.setValue(key(section, entry), QString::fromStdString(value));
    settings_.sync();
}

}  // namespace kvo
