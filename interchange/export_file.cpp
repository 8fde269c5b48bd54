#include "interchange/export_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "storage/text.h"

namespace kvo {

namespace {

// 260 characters of path, less the separator, the "_" before the id and the "." before the
// extension.
constexpr size_t kPathBudget = 257;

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

// The temporary file of the target at path: ".NAME.kvo-export" beside it, NAME being the
// target's name. A name too long for the file system is cut at a character's start and given
// a hash of the whole name, so that every target still has a name of its own.
std::string temporaryFor(const std::string& path) {
    constexpr size_t kNameMax = 255;
    constexpr std::string_view kSuffix = ".kvo-export";
    std::string folder = folderPart(path);
    std::string name = path.substr(folder.size());
    if (1 + name.size() + kSuffix.size() > kNameMax) {
        uint64_t hash = 14695981039346656037ull;  // FNV-1a
        for (char c : name)
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
        size_t keep = kNameMax - 1 - kSuffix.size() - 1 - 16;
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
            --keep;
        name = name.substr(0, keep) + "-" + hex;
    }
    return folder + "." + name + std::string(kSuffix);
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

bool ExportFile::create(const std::string& path) {
    discard();
    failed_ = false;
    error_ = 0;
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
// exclusive lock cannot be had. Anything but a regular file is refused before it is opened.
bool ExportFile::lockTarget(const std::string& path) {
    targetFd_ = openRegularFile(path, O_WRONLY | O_CLOEXEC);
    if (targetFd_ < 0) return errno == ENOENT || fail();
    if (::flock(targetFd_, LOCK_EX | LOCK_NB) == 0) return true;
    fail();
    unlockTarget();
    return false;
}

void ExportFile::unlockTarget() {
    if (targetFd_ >= 0) ::close(targetFd_);
    targetFd_ = -1;
}

// The temporary file is locked from here to close: a second export of the same target finds
// it locked and is refused (EALREADY), and one left by an export that was cut short is taken
// over and emptied. The name may have come to stand for another file between the open and the
// lock (an export renamed its file meanwhile): then the lock is taken again on the new one.
bool ExportFile::createTemporary(const std::string& path) {
    constexpr int kAttempts = 10;
    temporary_ = temporaryFor(path);
    for (int n = 0; n < kAttempts && fd_ < 0; ++n) {
        int fd = openRegularFile(temporary_, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return fail();
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            error_ = EALREADY;
            return false;
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && ::stat(temporary_.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            fd_ = fd;
        else
            ::close(fd);
    }
    if (fd_ < 0) return false;
    struct stat target {};
    bool ready = ::ftruncate(fd_, 0) == 0 &&
                 (targetFd_ < 0 ||
                  (::fstat(targetFd_, &target) == 0 && ::fchmod(fd_, target.st_mode & 07777) == 0));
    if (ready) return true;
    fail();
    ::close(fd_);
    fd_ = -1;
    ::unlink(temporary_.c_str());
    return false;
}

bool ExportFile::fail() {
    error_ = errno;
    return false;
}

void ExportFile::discard() {
    if (fd_ < 0) return;
    waitForWriter();
    failed_ = true;
    close();
}

// Bytes that do not fit in what is left of the buffer: the buffer goes out first, and bytes
// longer than the whole buffer go out directly.
void ExportFile::writeLong(std::string_view bytes) {
    flush();
    if (bytes.size() > buffer_.size()) {
        waitForWriter();
        writeOut(bytes);
        return;
    }
    std::memcpy(buffer_.data(), bytes.data(), bytes.size());
    used_ = bytes.size();
}

void ExportFile::writeNarrowLong(std::u16string_view text) {
    flush();
    if (text.size() > buffer_.size()) {
        waitForWriter();
        writeOut(narrowText(text));
        return;
    }
    writeNarrow(text);
}

void ExportFile::writeOut(std::string_view bytes) {
    size_t done = 0;
    while (fd_ >= 0 && !failed_ && done < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n <= 0) failed_ = true;
        done += n > 0 ? static_cast<size_t>(n) : 0;
    }
}

// The first buffer is written at once, and so is the last one on close: an export of a few
// buffers is done sooner than a thread would start. The ones between go to the writer thread.
void ExportFile::flush() {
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

void ExportFile::startWriter() {
    queued_.resize(kBufferBytes);
    try {
        writer_ = std::thread(&ExportFile::writeQueued, this);
    } catch (const std::system_error&) {
        // No thread: flush goes on writing each buffer itself.
    }
}

void ExportFile::waitForWriter() {
    if (!writer_.joinable()) return;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queuedBytes_ == 0; });
}

void ExportFile::stopWriter() {
    if (!writer_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    writer_.join();
}

// Writes each buffer queued, until told to stop with nothing queued.
void ExportFile::writeQueued() {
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

bool ExportFile::close() {
    if (fd_ < 0) return !failed_;
    waitForWriter();
    writeOut({buffer_.data(), used_});
    used_ = 0;
    stopWriter();
    // The file stays open, and so locked, until it has its new name: no other export can take
    // it over in between.
    if (!failed_ && ::fsync(fd_) != 0) failed_ = true;
    if (!failed_ && ::rename(temporary_.c_str(), path_.c_str()) != 0) failed_ = true;
    if (failed_)
        ::unlink(temporary_.c_str());
    else
        syncFolder(path_);
    ::close(fd_);
    fd_ = -1;
    unlockTarget();
    return !failed_;
}

std::string narrowText(std::u16string_view text) {
    std::string bytes(text.size(), '\0');
    std::transform(text.begin(), text.end(), bytes.begin(),
                   [](char16_t c) { return static_cast<char>(c & 0xFF); });
    return bytes;
}

int writeWholeFile(const std::string& path, std::string_view bytes) {
    ExportFile file;
    if (!file.create(path)) return file.createFailure();
    file.write(bytes);
    return file.close() ? kExportOk : kExportCannotCreate;
}

int exportTarget(const Obj& obj, const ObjectRecord* s, const std::string* folder,
                 std::string_view extension, std::string& name, std::string& path) {
    if (!s) return kExportNoObject;
    if (!folder) return kExportNoFolder;
    if (!obj.database().isOpen()) return kExportNoDatabase;
    std::u16string value;
    obj.ObjData_getAsStr(s, value);
    std::u16string id = formatInt(s->id);
    size_t used = id.size() + extension.size() + codePoints(*folder);
    value.resize(prefixWithin(value, used < kPathBudget ? kPathBudget - used : 0).size());
    if (value.find(u'/') != std::u16string::npos) return kExportCannotCreate;
    name = toUtf8(value) + "_" + toUtf8(id) + "." + std::string(extension);
    path = folder->empty() ? name : *folder + "/" + name;
    return kExportOk;
}

int exportInto(const Obj& obj, const ObjectRecord* s, const std::string& path,
               const ExportBody& body) {
    if (!s) return kExportNoObject;
    if (!obj.database().isOpen()) return kExportNoDatabase;
    ExportFile file;
    if (!file.create(path)) return file.createFailure();
    body(file);
    return file.close() ? kExportOk : kExportCannotCreate;
}

int exportNamed(const Obj& obj, const ObjectRecord* s, const std::string* folder,
                std::string_view extension, std::string* fileName, const ExportBody& body) {
    if (!fileName) return kExportNoNamePlace;
    std::string name;
    std::string path;
    if (int result = exportTarget(obj, s, folder, extension, name, path); result != kExportOk)
        return result;
    if (int result = exportInto(obj, s, path, body); result != kExportOk) return result;
    *fileName = name;
    return kExportOk;
}

}  // namespace kvo
