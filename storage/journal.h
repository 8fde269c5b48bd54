// The journal of a database file: the page images of one commit, kept beside the database
// (PATH-journal) while the database is open.
//
// A commit writes the images of every page it changed to the journal and flushes it before
// any of them reaches the database; only then are they written into the database, which is
// flushed in turn, and the journal is emptied. So an interruption at any instant leaves either
// an incomplete journal over an untouched database (the commit is discarded) or a complete
// journal (the commit is replayed, whatever part of it had reached the database).
//
// Layout, little-endian:
//   header   magic "KVOJRNL3" (8 bytes), page size (u32), run count n (u32), database
//            size in bytes (u64), sequence (u64), the database's header before the commit
//            (kHeaderBytes)
//   n runs   first page number (u32), page count c (u32), then c page images
//   trailer  XXH3-64 hash of everything before it (u64), end mark "KVOE" (4 bytes)
// A journal is complete when its trailer follows its runs and its hash matches; bytes after
// the trailer are left from a longer journal before it. Each commit's journal has a sequence
// of its own, so a new header over the runs of an older journal never reads as complete.
// A complete journal is replayed only onto the file state it was written for: a database of
// the size it names whose header holds, sector by sector, the header from before the commit
// or the one the commit writes. Emptying a journal after a commit clears its magic; a file
// that changes other than through the journal (a resize, a create, a commit without the
// journal) first truncates the journal durably. The owner of the database's lock owns its
// journal; nothing else writes it. Journals of the previous layout ("KVOJRNL2", without the
// sequence and the header) are still read, and belong to any database of their size.
//
// The header also tells readers beside the owner which state the database holds (a Stamp, see
// storage/snapshot.h): a commit writes the magic first and its sequence after it, both before
// any of its pages reaches the database, and the emptied journal keeps that sequence. A state
// that no commit wrote (the file as opening left it, or as a resize made it) gets a sequence of
// its own in the header of an empty journal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kvo {

// Where a page comes from and how many of its bytes lie inside the file.
struct PageSource {
    const std::byte* data;  // the start of the whole mapping
    uint32_t size;          // the file's size in bytes
    uint32_t pageSize;
    const std::byte* fileHeader;  // the kHeaderBytes the file holds before the commit
};

class Journal {
  public:
    Journal() = default;
    ~Journal() { close(); }
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    static std::string pathFor(const std::string& databasePath) {
        return databasePath + "-journal";
    }

    // Opens (creating it when missing) the journal of the database at databasePath; with
    // forReading, only an existing journal, to read it.
    bool open(const std::string& databasePath, bool forReading = false);
    // Closes it; removes the file when it holds no commit and was opened for writing.
    void close();
    bool isOpen() const { return fd_ >= 0; }

    // Writes the images of `pages` (page numbers, ascending) and flushes them. False, with
    // the journal emptied, when a write or the flush fails.
    bool write(const PageSource& source, const std::vector<uint32_t>& pages);
    // Empties the journal. Not flushed: a complete journal that survives a power loss
    // belongs to the state the commit left, and replaying it only repeats what the database
    // already holds.
    void reset();
    // Empties the journal for good: truncated and flushed, so that no commit it held can be
    // replayed onto a file changed otherwise. False when that fails.
    bool discard();
    // Writes the header of an empty journal (its magic cleared) with a new sequence, for a
    // database of fileSize bytes whose state no commit of this journal wrote. Not flushed: it
    // holds no commit, and only tells readers which state the database holds. False when the
    // write fails.
    bool stamp(uint64_t fileSize);

    // What a journal's header tells of the database's state: the sequence of the last commit or
    // stamp, and whether a commit is under way (its magic set: its pages may be reaching the
    // database, or stay for the next open to replay).
    struct Stamp {
        bool committing = false;
        uint64_t sequence = 0;
        int64_t writtenNs = 0;  // when the header was last written, in ns since the epoch
        bool sameState(const Stamp& other) const {
            return committing == other.committing && sequence == other.sequence;
        }
    };
    // Reads the stamp of the journal of the database at databasePath without changing it; false
    // when there is no journal or it holds no header of this layout (none written yet, discarded,
    // or of the previous layout).
    static bool readStamp(const std::string& databasePath, Stamp& out);

    // A complete journal read back: its page size, the pages and their images.
    struct Image {
        uint32_t pageSize = 0;
        uint64_t fileSize = 0;
        std::vector<std::byte> headerBefore;  // empty in a journal of the previous layout
        std::vector<uint32_t> pages;
        std::vector<std::byte> bytes;  // pageSize bytes for each page, in the same order

        // Whether it was written for a database of fileSize bytes whose header is `header`
        // (kHeaderBytes): before the commit, after it, or torn between them by sector.
        bool belongsTo(const std::byte* header, uint64_t fileSize) const;
    };
    // Reads the journal; false when it is empty, incomplete or damaged.
    bool read(Image& out) const;

    int error() const { return error_; }

  private:
    bool fail();

    int fd_ = -1;
    bool forReading_ = false;
    uint64_t sequence_ = 0;
    std::string path_;
    int error_ = 0;
};

// Writes a complete journal image into the database file fd, whose size is fileSize, and
// flushes it. False when a write fails.
bool replayJournal(int fd, uint64_t fileSize, const Journal::Image& image, int& error);

}  // namespace kvo
