#include "objmodel/xml_export.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "objmodel/text.h"

namespace kvo {

namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\"?>\r\n";
constexpr size_t kFlushBytes = 1 << 16;
// 260 characters of path, less the separator and "_" and ".xml" around the id.
constexpr size_t kNameBudget = 254;

std::string decimal(int32_t v) {
    return toUtf8(formatInt(v));
}

std::u16string tagOf(const Obj& obj, const ObjectRecord* x) {
    if (Obj::isRef(x)) return u"ObjRef";
    if (Obj::isIncRef(x)) return u"IncRef";
    std::u16string tag;
    obj.ObjData_getAsStr(x, tag);
    return tag;
}

// The start tag of x with its attributes, and the end tag.
void startTag(const Obj& obj, const ObjectRecord* x, std::string_view tag, std::string& out) {
    std::u16string text;
    out += '<';
    out += tag;
    out += " id=\"" + decimal(x->id);
    obj.getClsStr(x, text);
    out += "\" Class=\"" + narrowText(text);
    out += "\" Qty=\"" + decimal(x->qty) + '"';
    for (const ObjectRecord* c = obj.firstChildOf(x); c; c = obj.sibNextOf(c)) {
        if (!Obj::isProperty(c)) continue;
        obj.ObjData_getAsStr(c, text);
        out += ' ' + narrowText(text) + "=\"";
        if (const ObjectRecord* value = obj.firstChildOf(c)) {
            obj.getAsStrWithUom(value, text);
            out += narrowText(text);
        }
        out += '"';
    }
    out += '>';
}

ObjectRecord* nextElementChild(const Obj& obj, ObjectRecord* c) {
    while (c && Obj::isProperty(c))
        c = obj.sibNextOf(c);
    return c;
}

size_t codePoints(std::string_view utf8) {
    return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

}  // namespace

bool XmlFile::create(const std::string& path) {
    close();
    failed_ = false;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) return false;
    ::flock(fd_, LOCK_EX | LOCK_NB);
    return true;
}

void XmlFile::write(std::string_view bytes) {
    buffer_ += bytes;
    if (buffer_.size() >= kFlushBytes) flush();
}

void XmlFile::flush() {
    size_t done = 0;
    while (fd_ >= 0 && !failed_ && done < buffer_.size()) {
        ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n <= 0) failed_ = true;
        done += n > 0 ? static_cast<size_t>(n) : 0;
    }
    buffer_.clear();
}

bool XmlFile::close() {
    if (fd_ < 0) return !failed_;
    flush();
    if (::close(fd_) != 0) failed_ = true;
    fd_ = -1;
    return !failed_;
}

std::string narrowText(std::u16string_view text) {
    std::string bytes(text.size(), '\0');
    std::transform(text.begin(), text.end(), bytes.begin(),
                   [](char16_t c) { return static_cast<char>(c & 0xFF); });
    return bytes;
}

// Depth first with an explicit stack: each level keeps its tag, for the end tag, and the
// next child to write.
int writeXmlElement(const Obj& obj, const ObjectRecord* x, XmlFile& file) {
    if (!x) return kExportNoObject;
    struct Level {
        std::string tag;
        ObjectRecord* next;
    };
    std::vector<Level> levels;
    std::string element;
    auto open = [&](const ObjectRecord* o) {
        std::string tag = narrowText(tagOf(obj, o));
        element.clear();
        startTag(obj, o, tag, element);
        file.write(element);
        levels.push_back({std::move(tag), nextElementChild(obj, obj.firstChildOf(o))});
    };
    open(x);
    while (!levels.empty()) {
        Level& level = levels.back();
        if (ObjectRecord* child = level.next) {
            level.next = nextElementChild(obj, obj.sibNextOf(child));
            open(child);
            continue;
        }
        file.write("</" + level.tag + ">\r\n");
        levels.pop_back();
    }
    return kExportOk;
}

int exportXml(const Obj& obj, const ObjectRecord* s, const std::string* folder,
              std::string* fileName) {
    if (!s) return kExportNoObject;
    if (!folder) return kExportNoFolder;
    if (!fileName) return kExportNoNamePlace;
    if (!obj.database().isOpen()) return kExportNoDatabase;
    std::u16string value;
    obj.ObjData_getAsStr(s, value);
    std::u16string id = formatInt(s->id);
    size_t used = id.size() + codePoints(*folder);
    value.resize(std::min(value.size(), used < kNameBudget ? kNameBudget - used : 0));
    if (value.find(u'/') != std::u16string::npos) return kExportCannotCreate;
    std::string name = toUtf8(value) + "_" + toUtf8(id) + ".xml";
    std::string path = folder->empty() ? name : *folder + "/" + name;
    XmlFile file;
    if (!file.create(path)) return kExportCannotCreate;
    file.write(kDeclaration);
    writeXmlElement(obj, s, file);
    if (!file.close()) {
        ::unlink(path.c_str());  // a full store: leave no partial file behind
        return kExportCannotCreate;
    }
    *fileName = name;
    return kExportOk;
}

}  // namespace kvo
