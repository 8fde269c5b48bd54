/*
 * Turns the result codes of opening, creating, resizing and committing a database into the phrases
 * that messages quote after a file name. Each function picks a phrase by code, and where the
 * system refused something it adds the error the database recorded last, worded by systemReason.
 * The texts are fragments without a final full stop, so the caller builds the sentence around
 * them.
 */
#include "view/open_failure.h"

#include <cerrno>
#include <cstring>
#include <new>

namespace kvo {

// The errors given a wording of their own are tested first; the rest get the C library's text.
std::string systemReason(int error) {
    if (error == EWOULDBLOCK) return "in use by another program";
    if (error == ENOSPC) return "the disk is full";
    if (error == kNotRegularFile) return "not a regular file";
    return std::strerror(error);
}

std::string exceptionReason(const std::exception& e) {
    // The cast on a pointer gives null for any other exception type instead of throwing, and
    // what() is used then.
    return dynamic_cast<const std::bad_alloc*>(&e) ? "out of memory" : e.what();
}

std::string openFailureReason(const Database& db, int result, int32_t version) {
    switch (result) {
        case kOpenCannotOpen: {
            std::string reason = systemReason(db.lastSystemError());
            std::string refused = db.refusedPath();
            // When the refused file is the database itself, the reason stands alone; otherwise the
            // journal or folder is named with its path, since the fault lies elsewhere than the
            // file the user chose.
            if (refused == db.getPath()) return reason;
            bool journal = refused == Journal::pathFor(db.getPath());
            return (journal ? "its journal " : "its folder ") + refused + ": " + reason;
        }
        case kOpenOlderVersion:
            return "older format version " + std::to_string(version);
        case kOpenNewerVersion:
            return "newer format version " + std::to_string(version);
        case kOpenDamaged: {
            const auto& problems = db.openProblems();
            if (problems.empty()) return "damaged";
            if (openFoundNoDatabase(db)) return "not a Kvo database";
            // The first problem alone is quoted, so a badly damaged file still gives a short
            // message.
            return "damaged: " + problems.front().text();
        }
        default:
            return "cannot be mapped: " + systemReason(db.lastSystemError());
    }
}

bool openFoundNoDatabase(const Database& db) {
    const auto& problems = db.openProblems();
    // Must come before front(), which is undefined on an empty list.
    if (problems.empty()) return false;
    const FileProblem& first = problems.front();
    return first.id == 0 && (first.what == kShorterThanHeader || first.what == kNoKvoHeader);
}

std::string createFailureReason(const Database& db, int result) {
    switch (result) {
        case kCreateTooSmall:
            return "the size is too small for a database";
        case kCreateNotMultipleOf4:
            return "the size is not a multiple of 4";
        case kCreateCannotOpen:
            return systemReason(db.lastSystemError());
        case kCreateCannotSize:
            return "cannot be given its size: " + systemReason(db.lastSystemError());
        default:
            return "cannot be mapped: " + systemReason(db.lastSystemError());
    }
}

std::string resizeFailureReason(const Database& db, int result) {
    switch (result) {
        case kResizeNotOpen:
            return "no database is open";
        case kResizeBadSize:
            return "the size must be a multiple of 4 from " + std::to_string(kMinFileSize) +
                   " to " + std::to_string(kMaxFileSize) + " bytes";
        case kResizeTooSmall:
            // The minimum is asked of the database itself, as it depends on what is stored.
            return "its content needs at least " + std::to_string(db.smallestSize()) + " bytes";
        case kResizeNotVerified:
            return "the new file did not verify";
        default:
            return systemReason(db.lastSystemError());
    }
}

std::string resizeRefusal(const Database& db, int64_t size) {
    // Content is checked first: a size that is both too small and uneven is reported as too small.
    // Beyond that, 4098 would be refused, as 4098 % 4 is 2.
    if (size < db.smallestSize()) return resizeFailureReason(db, kResizeTooSmall);
    if (size % 4 != 0 || size < kMinFileSize || size > kMaxFileSize)
        return resizeFailureReason(db, kResizeBadSize);
    // An empty text means the size is acceptable.
    return {};
}

std::string commitFailureReason(const Database& db) {
    return systemReason(db.lastSystemError());
}

}  // namespace kvo
