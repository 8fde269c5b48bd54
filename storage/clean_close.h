// The records of clean closes: what Kvo remembers, outside the database, of a file it closed
// cleanly, so that the next open of the same unchanged file can trust it without verifying it.
//
// A record lives in the user's cache folder ($XDG_CACHE_HOME/kvo, else ~/.cache/kvo), one file
// per database named by the database's device and inode. It holds the database's path (to
// prune records whose file is gone), its identity as the file system gives it (device, inode,
// size, change and modification times with nanoseconds), the words of its header and whether
// it was compact. Invariants:
//  1. A record is written only after a close that left the file exactly as recorded: the last
//     commit written and flushed, nothing of the process writing it afterwards.
//  2. A record is removed when its file is opened for writing, durably before the file's first
//     byte changes, so a crash within the session leaves no record that trusts the file.
//  3. Any change of the file by another program changes its change time (which no program can
//     set), and mostly its modification time and size too: a record matches only the file as it
//     was closed. A record is written only once the clock has moved past the file's change
//     time, so that a change in the same clock tick still gets a later time.
// Records are a cache: one that cannot be read or written only means a full verification.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "storage/format.h"

namespace kvo {

// What the file system tells of a file: equal identities mean the same unchanged file.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t ctimeSec = 0;
    int64_t ctimeNsec = 0;
    int64_t mtimeSec = 0;
    int64_t mtimeNsec = 0;

    bool operator==(const FileIdentity&) const = default;
};

// The identity of the open file fd; false when fstat fails.
bool identityOf(int fd, FileIdentity& out);

inline constexpr size_t kHeaderWordCount = kHeaderBytes / 4;

struct CleanClose {
    FileIdentity identity;
    std::array<uint32_t, kHeaderWordCount> header{};
    bool compact = false;
};

// The folder of the records: $XDG_CACHE_HOME/kvo, else $HOME/.cache/kvo; empty when neither is
// set.
std::string cleanCloseFolder();

// The record kept for the file of that device and inode; false when there is none or it
// cannot be read.
bool readCleanClose(const FileIdentity& identity, CleanClose& out);

// Removes the record of the file of that device and inode; true when one was there.
bool forgetCleanClose(const FileIdentity& identity);
// Flushes the removals of records to disk.
void syncCleanCloses();

// Waits until a change of the file would give it a change time after `identity`'s (the
// clock's tick), at most a few ticks; false when the clock did not get there.
bool clockPassed(const FileIdentity& identity);

// Writes the record of the database at path (replacing any for the same file), then prunes the
// records whose file is gone or is another file now. False when it cannot be written.
bool writeCleanClose(const std::string& path, const CleanClose& record);

}  // namespace kvo
