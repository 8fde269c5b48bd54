// Conversions between the engine's texts and paths and Qt's strings.
//
// Texts are UTF-16 on both sides, so they pass unchanged; paths are bytes in the file
// system's encoding, which QFile knows.
#pragma once

#include <QFile>
#include <QString>
#include <QStringView>
#include <string>
#include <string_view>

namespace kvo {

inline QString toQString(std::u16string_view text) {
    return QStringView(text.data(), static_cast<qsizetype>(text.size())).toString();
}

inline std::u16string toU16(const QString& text) {
    return text.toStdU16String();
}

inline QString pathToQString(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

inline std::string pathFromQString(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

}  // namespace kvo
