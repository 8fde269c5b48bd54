/*
 * Joins UTF-16 fields into one UTF-8 row, quoting just the fields that need it.
 */
#include "interchange/csv.h"

#include "storage/text.h"

namespace kvo {

namespace {

void appendField(std::string& out, std::u16string_view field) {
    std::string text = toUtf8(field);
    // An empty field adds nothing, so one empty field gives the same row as no fields.
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        out += text;
        return;
    }
    out += '"';
    for (char c : text) {
        // For example, a"b is written as "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

}  // namespace

std::string csvRow(const std::vector<std::u16string>& fields) {
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += ',';
        appendField(out, fields[i]);
    }
    out += "\r\n";
    return out;
}

}  // namespace kvo
