#include "objmodel/xml_export.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>
#include <vector>

#include "storage/text.h"

namespace kvo {

namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\"?>\r\n";
// 260 characters of path, less the separator and "_" and ".xml" around the id.
constexpr size_t kNameBudget = 254;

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
void startTag(const Obj& obj, const ObjectRecord* x, std::string_view tag, XmlFile& file,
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

void endTag(std::string_view tag, XmlFile& file) {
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

size_t codePoints(std::string_view utf8) {
    return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// The part of path up to and with its last '/'; empty for a name alone.
std::string folderPart(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Asks for the rename to reach the disk as well. The rename is done by then, so a folder
// that cannot be synced (some file systems refuse) leaves it to the kernel.
void syncFolder(const std::string& path) {
    std::string folder = folderPart(path);
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

bool XmlFile::create(const std::string& path) {
    discard();
    failed_ = false;
    if (!lockTarget(path)) return false;
    if (!createTemporary(path)) {
        unlockTarget();
        return false;
    }
    path_ = path;
    buffer_.resize(kBufferBytes);
    used_ = 0;
    flushes_ = 0;
    queuedBytes_ = 0;
    stopping_ = false;
    return true;
}

// Opened for writing, as the old file is to be replaced (one that cannot be written is
// refused), without truncating it. A Kvo program that has it open holds a lock on it, so the
// exclusive lock cannot be had. O_NONBLOCK keeps a FIFO from blocking the open.
bool XmlFile::lockTarget(const std::string& path) {
    targetFd_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (targetFd_ < 0) return errno == ENOENT;
    if (::flock(targetFd_, LOCK_EX | LOCK_NB) == 0) return true;
    unlockTarget();
    return false;
}

void XmlFile::unlockTarget() {
    if (targetFd_ >= 0) ::close(targetFd_);
    targetFd_ = -1;
}

// A name of its own beside the target, short whatever the target's name is, made with
// O_EXCL so that no other file is ever written.
bool XmlFile::createTemporary(const std::string& path) {
    constexpr int kAttempts = 100;
    std::string stem = folderPart(path) + ".kvo-export-" + std::to_string(::getpid()) + "-";
    for (int n = 0; n < kAttempts && fd_ < 0; ++n) {
        temporary_ = stem + std::to_string(n);
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd_ < 0 && errno != EEXIST) return false;
    }
    if (fd_ < 0) return false;
    struct stat target {};
    bool keepMode = targetFd_ < 0 || (::fstat(targetFd_, &target) == 0 &&
                                      ::fchmod(fd_, target.st_mode & 07777) == 0);
    if (keepMode) return true;
    ::close(fd_);
    fd_ = -1;
    ::unlink(temporary_.c_str());
    return false;
}

void XmlFile::discard() {
    if (fd_ < 0) return;
    waitForWriter();
    failed_ = true;
    close();
}

// Bytes that do not fit in what is left of the buffer: the buffer goes out first, and bytes
// longer than the whole buffer go out directly.
void XmlFile::writeLong(std::string_view bytes) {
    flush();
    if (bytes.size() > buffer_.size()) {
        waitForWriter();
        writeOut(bytes);
        return;
    }
    std::memcpy(buffer_.data(), bytes.data(), bytes.size());
    used_ = bytes.size();
}

void XmlFile::writeNarrowLong(std::u16string_view text) {
    flush();
    if (text.size() > buffer_.size()) {
        waitForWriter();
        writeOut(narrowText(text));
        return;
    }
    writeNarrow(text);
}

void XmlFile::writeOut(std::string_view bytes) {
    size_t done = 0;
    while (fd_ >= 0 && !failed_ && done < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n <= 0) failed_ = true;
        done += n > 0 ? static_cast<size_t>(n) : 0;
    }
}

// The first buffer is written at once, and so is the last one on close: an export of a few
// buffers is done sooner than a thread would start. The ones between go to the writer thread.
void XmlFile::flush() {
    if (used_ == 0) return;
    if (flushes_++ == 1) startWriter();
    if (!writer_.joinable()) {
        writeOut({buffer_.data(), used_});
        used_ = 0;
        return;
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queuedBytes_ == 0; });
    buffer_.swap(queued_);
    queuedBytes_ = used_;
    used_ = 0;
    changed_.notify_all();
}

void XmlFile::startWriter() {
    queued_.resize(kBufferBytes);
    try {
        writer_ = std::thread(&XmlFile::writeQueued, this);
    } catch (const std::system_error&) {
        // No thread: flush goes on writing each buffer itself.
    }
}

void XmlFile::waitForWriter() {
    if (!writer_.joinable()) return;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queuedBytes_ == 0; });
}

void XmlFile::stopWriter() {
    if (!writer_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    writer_.join();
}

// Writes each buffer queued, until told to stop with nothing queued.
void XmlFile::writeQueued() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return queuedBytes_ > 0 || stopping_; });
        if (queuedBytes_ == 0) return;
        size_t bytes = queuedBytes_;
        lock.unlock();
        writeOut({queued_.data(), bytes});
        lock.lock();
        queuedBytes_ = 0;
        changed_.notify_all();
    }
}

bool XmlFile::close() {
    if (fd_ < 0) return !failed_;
    waitForWriter();
    writeOut({buffer_.data(), used_});
    used_ = 0;
    stopWriter();
    if (!failed_ && ::fsync(fd_) != 0) failed_ = true;
    if (::close(fd_) != 0) failed_ = true;
    fd_ = -1;
    if (!failed_ && ::rename(temporary_.c_str(), path_.c_str()) != 0) failed_ = true;
    if (failed_)
        ::unlink(temporary_.c_str());
    else
        syncFolder(path_);
    unlockTarget();
    return !failed_;
}

std::string narrowText(std::u16string_view text) {
    std::string bytes(text.size(), '\0');
    std::transform(text.begin(), text.end(), bytes.begin(),
                   [](char16_t c) { return static_cast<char>(c & 0xFF); });
    return bytes;
}

// Depth first with an explicit stack: each level keeps its tag, for the end tag, and the
// next child to write. Everything is written straight into the file's buffer.
int writeXmlElement(const Obj& obj, const ObjectRecord* x, XmlFile& file) {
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
    value.resize(prefixWithin(value, used < kNameBudget ? kNameBudget - used : 0).size());
    if (value.find(u'/') != std::u16string::npos) return kExportCannotCreate;
    std::string name = toUtf8(value) + "_" + toUtf8(id) + ".xml";
    std::string path = folder->empty() ? name : *folder + "/" + name;
    XmlFile file;
    if (!file.create(path)) return kExportCannotCreate;
    file.write(kDeclaration);
    writeXmlElement(obj, s, file);
    if (!file.close()) return kExportCannotCreate;
    *fileName = name;
    return kExportOk;
}

}  // namespace kvo
