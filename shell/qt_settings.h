// QtSettings: the per-user settings store on QSettings, kept under the organization
// "Fennick Labs" and the application "Kvo". Entry E of section S is the key "S/E"; values
// are UTF-8 texts. Every write reaches the settings file at once.
#pragma once

#include <QSettings>

#include "view/settings.h"

namespace kvo {

class QtSettings : public SettingsStore {
  public:
    static constexpr const char* kOrganization = "Fennick Labs";
    static constexpr const char* kApplication = "Kvo";

    QtSettings();

    std::string read(const std::string& section, const std::string& entry) const override;
    void write(const std::string& section, const std::string& entry,
               const std::string& value) override;

  private:
    QSettings settings_;
};

}  // namespace kvo
