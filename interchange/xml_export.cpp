#include "interchange/xml_export.h"

#include <array>
#include <charconv>
#include <cstring>
#include <vector>

#include "storage/text.h"

namespace kvo {

namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\"?>\r\n";

// The text form of o's value (ObjData_getAsStr), Integers and texts read directly from the
// record; text is scratch space for the others.
std::u16string_view valueText(const Obj& obj, const ObjectRecord* o, std::u16string& text) {
    if (isTextBearing(Obj::getDataType(o))) return obj.getText(o);
    obj.ObjData_getAsStr(o, text);
    return text;
}

// The text form of o's value as 8-bit bytes, into bytes.
void valueBytes(const Obj& obj, const ObjectRecord* o, std::u16string& text, std::string& bytes) {
    if (Obj::getDataType(o) == kInteger) {
        std::array<char, 12> digits;
        auto result =
            std::to_chars(digits.data(), digits.data() + digits.size(), obj.getInteger(o));
        bytes.assign(digits.data(), result.ptr);
        return;
    }
    std::u16string_view value = valueText(obj, o, text);
    bytes.resize(value.size());
    std::transform(value.begin(), value.end(), bytes.begin(),
                   [](char16_t c) { return static_cast<char>(c & 0xFF); });
}

// The tag of x's element, into tag; text is scratch space.
void tagOf(const Obj& obj, const ObjectRecord* x, std::u16string& text, std::string& tag) {
    if (Obj::isRef(x))
        tag = "ObjRef";
    else if (Obj::isIncRef(x))
        tag = "IncRef";
    else
        valueBytes(obj, x, text, tag);
}

// The Class attribute's text of the class last written: siblings mostly share their class,
// and nothing changes while an export runs.
struct ClassText {
    const ObjectRecord* cls = nullptr;
    std::string bytes;
};

char* put(char* at, std::string_view bytes) {
    std::memcpy(at, bytes.data(), bytes.size());
    return at + bytes.size();
}

char* putInt(char* at, int32_t v) {
    return std::to_chars(at, at + 11, v).ptr;
}

// The start tag of x with its attributes; text is scratch space. Up to the properties it is
// put into room reserved at once, for the longest it can be.
void startTag(const Obj& obj, const ObjectRecord* x, std::string_view tag, ExportFile& file,
              std::u16string& text, ClassText& last) {
    std::string_view clsText = "Unknown";
    if (const ObjectRecord* cls = obj.clsOf(x)) {
        if (cls != last.cls) valueBytes(obj, cls, text, last.bytes);
        last.cls = cls;
        clsText = last.bytes;
    }
    constexpr size_t kFixedBytes = 64;  // the attribute names, quotes and two numbers
    char* at = file.reserve(tag.size() + clsText.size() + kFixedBytes);
    at = put(at, "<");
    at = put(at, tag);
    at = put(at, " id=\"");
    at = putInt(at, x->id);
    at = put(at, "\" Class=\"");
    at = put(at, clsText);
    at = put(at, "\" Qty=\"");
    at = putInt(at, x->qty);
    at = put(at, "\"");
    file.commit(at);
    for (const ObjectRecord* c = obj.firstChildOf(x); c; c = obj.sibNextOf(c)) {
        if (!Obj::isProperty(c)) continue;
        obj.ObjData_getAsStr(c, text);
        file.write(" ");
        file.writeNarrow(text);
        file.write("=\"");
        if (const ObjectRecord* value = obj.firstChildOf(c)) {
            obj.getAsStrWithUom(value, text);
            file.writeNarrow(text);
        }
        file.write("\"");
    }
    file.write(">");
}

void endTag(std::string_view tag, ExportFile& file) {
    char* at = file.reserve(tag.size() + 5);
    at = put(at, "</");
    at = put(at, tag);
    at = put(at, ">\r\n");
    file.commit(at);
}

ObjectRecord* nextElementChild(const Obj& obj, ObjectRecord* c) {
    while (c && Obj::isProperty(c))
        c = obj.sibNextOf(c);
    return c;
}

}  // namespace

// Depth first with an explicit stack: each level keeps its tag, for the end tag, and the
// next child to write. Everything is written straight into the file's buffer.
int writeXmlElement(const Obj& obj, const ObjectRecord* x, ExportFile& file) {
    if (!x) return kExportNoObject;
    struct Level {
        std::string tag;
        ObjectRecord* next;
    };
    std::vector<Level> levels;
    size_t depth = 0;  // levels in use; the ones above keep their strings for reuse
    std::u16string text;
    ClassText lastClass;
    auto open = [&](const ObjectRecord* o) {
        if (depth == levels.size()) levels.emplace_back();
        Level& level = levels[depth++];
        tagOf(obj, o, text, level.tag);
        startTag(obj, o, level.tag, file, text, lastClass);
        level.next = nextElementChild(obj, obj.firstChildOf(o));
    };
    open(x);
    while (depth > 0) {
        Level& level = levels[depth - 1];
        if (ObjectRecord* child = level.next) {
            level.next = nextElementChild(obj, obj.sibNextOf(child));
            open(child);
            continue;
        }
        endTag(level.tag, file);
        --depth;
    }
    return kExportOk;
}

namespace {

void writeXmlFile(const Obj& obj, const ObjectRecord* s, ExportFile& file) {
    file.write(kDeclaration);
    writeXmlElement(obj, s, file);
}

}  // namespace

int exportXmlTo(const Obj& obj, const ObjectRecord* s, const std::string& path) {
    return exportInto(obj, s, path, [&](ExportFile& file) { writeXmlFile(obj, s, file); });
}

int exportXml(const Obj& obj, const ObjectRecord* s, const std::string* folder,
              std::string* fileName) {
    return exportNamed(obj, s, folder, "xml", fileName,
                       [&](ExportFile& file) { writeXmlFile(obj, s, file); });
}

}  // namespace kvo
