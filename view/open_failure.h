// Why a database could not be created, opened, resized or written, in words for the user, from the
// result codes and the system error the engine reports.
#pragma once

#include <exception>
#include <string>

#include "storage/database.h"

namespace kvo {

// A system error (errno, or kNotRegularFile) in words.
std::string systemReason(int error);
// What a library threw, in words: "out of memory" for std::bad_alloc, else its what().
std::string exceptionReason(const std::exception& e);
// For an openFile result other than 0; version is the file's version for 40 and 50. A refusal
// of the database's journal or folder names that file.
std::string openFailureReason(const Database& db, int result, int32_t version);
// Whether a kOpenDamaged open found no Kvo database at all (rather than a damaged one).
bool openFoundNoDatabase(const Database& db);
// For a createFile result other than 0.
std::string createFailureReason(const Database& db, int result);
// For a resize result other than 0.
std::string resizeFailureReason(const Database& db, int result);
// Why the open database cannot be resized to `size` bytes, before anything is tried: the
// smallest size it needs whenever the size is below it, else the rule of sizes it breaks;
// empty for a size it can take.
std::string resizeRefusal(const Database& db, int64_t size);
// For a commit that failed.
std::string commitFailureReason(const Database& db);

}  // namespace kvo
