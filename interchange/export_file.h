// interchange/ is every file format in and out: the XML and JSON exports, the JSON import, CSV
// and the export file they write through. It may use storage/ and objmodel/, and nothing above.
//
// ExportFile: a file that an export writes beside the database, replacing its target whole,
// and how an export names it after the object it holds.
#pragma once

#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "objmodel/obj.h"
#include "storage/mapped_file.h"

namespace kvo {

// Results of the exports.
enum ExportResult : int {
    kExportOk = 0,
    kExportNoObject = 10,
    kExportNoFolder = 15,
    kExportNoNamePlace = 20,
    kExportCannotCreate = 30,    // also a value that cannot stand in a file name
    kExportNotRegularFile = 35,  // the target is a directory, device, FIFO or socket
    kExportNoDatabase = 40,
};

// An export file being written. It replaces its target whole and never in place: the bytes
// go to a file beside the target, named after it (".NAME.kvo-export") and locked while it is
// written, which close() flushes to disk and renames over the target; one that an export cut
// short left behind is taken over by the next export of that target. A target that a Kvo program
// holds (a database in use, which Kvo keeps under flock, shared when reading only) is refused, and
// the export holds the target under its own exclusive lock from create to close, so that no Kvo
// program opens it in between. Bytes are collected in a buffer, and from the second full buffer on
// each goes to a writer thread while the next one is filled (written at once where no thread can
// start). The caller's thread touches the file only while the writer has nothing left to
// write.
class ExportFile {
  public:
    ExportFile() = default;
    ~ExportFile() { discard(); }
    ExportFile(const ExportFile&) = delete;
    ExportFile& operator=(const ExportFile&) = delete;

    // Starts the file that is to replace the one at path (or to be made there). False, with
    // nothing created or changed, when path is held by a Kvo program, exists but cannot be
    // written, is not a regular file (error() is then kNotRegularFile, and it was not even
    // opened), another export of it is under way (EALREADY), or no file can be made beside it.
    bool create(const std::string& path);
    // The system error of a create that failed.
    int error() const { return error_; }
    // The export's result for a create that failed.
    int createFailure() const {
        return error_ == kNotRegularFile ? kExportNotRegularFile : kExportCannotCreate;
    }
    void write(std::string_view bytes) {
        if (bytes.size() > buffer_.size() - used_) return writeLong(bytes);
        std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
        used_ += bytes.size();
    }
    // Writes each UTF-16 unit as the byte of its low 8 bits.
    void writeNarrow(std::u16string_view text) {
        if (text.size() > buffer_.size() - used_) return writeNarrowLong(text);
        for (char16_t c : text)
            buffer_[used_++] = static_cast<char>(c & 0xFF);
    }
    // Room for n bytes (n at most kBufferBytes) at the end of what is written: the caller fills
    // them from the pointer returned and hands back where it stopped.
    char* reserve(size_t n) {
        if (n > buffer_.size() - used_) flush();
        return buffer_.data() + used_;
    }
    void commit(const char* end) { used_ = static_cast<size_t>(end - buffer_.data()); }
    // Writes what is left, flushes the file to disk and renames it over the target. False
    // when any step failed: the temporary file is then gone and the target as it was.
    bool close();

    static constexpr size_t kBufferBytes = size_t{1} << 18;

  private:
    // Opens and locks the target when it exists; false when it is held or cannot be written.
    bool lockTarget(const std::string& path);
    void unlockTarget();
    // Makes the temporary file in the target's folder, with the target's permissions when
    // there is one.
    bool createTemporary(const std::string& path);
    bool fail();  // keeps errno in error_
    // Drops a file that was not closed: its temporary file is removed, the target untouched.
    void discard();
    void writeLong(std::string_view bytes);
    void writeNarrowLong(std::u16string_view text);
    // Hands the filled part of the buffer over for writing.
    void flush();
    void startWriter();
    void waitForWriter();
    void stopWriter();
    void writeQueued();  // the writer thread
    void writeOut(std::string_view bytes);

    int fd_ = -1;        // the temporary file, locked
    int targetFd_ = -1;  // the target, locked, while it exists
    std::string path_;   // the target
    std::string temporary_;
    std::vector<char> buffer_;  // being filled
    size_t used_ = 0;
    size_t flushes_ = 0;
    bool failed_ = false;
    int error_ = 0;

    std::vector<char> queued_;  // the other buffer, being written while queuedBytes_ > 0
    size_t queuedBytes_ = 0;
    bool stopping_ = false;
    std::thread writer_;
    std::mutex mutex_;
    std::condition_variable changed_;
};

// Replaces the file at path with `bytes` as an ExportFile does: kExportOk, or
// kExportNotRegularFile or kExportCannotCreate when it cannot.
int writeWholeFile(const std::string& path, std::string_view bytes);

// Each UTF-16 unit becomes the byte of its low 8 bits.
std::string narrowText(std::u16string_view text);

// The file an export of s makes in `folder` (empty: the current folder): V_I.EXT, V being s's
// value text cut so that the path stays within 260 characters and I its id. kExportOk with
// the name and the path, or why there is none (a V holding a '/' cannot stand in a name).
int exportTarget(const Obj& obj, const ObjectRecord* s, const std::string* folder,
                 std::string_view extension, std::string& name, std::string& path);

// What an export writes of s into its file.
using ExportBody = std::function<void(ExportFile&)>;
// Writes s's export into the file at path through an ExportFile: kExportOk, or why not.
int exportInto(const Obj& obj, const ObjectRecord* s, const std::string& path,
               const ExportBody& body);
// The same into the file exportTarget names in folder, whose name goes to *fileName.
int exportNamed(const Obj& obj, const ObjectRecord* s, const std::string* folder,
                std::string_view extension, std::string* fileName, const ExportBody& body);

}  // namespace kvo
