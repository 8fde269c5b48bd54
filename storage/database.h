// Database: one open database file, mapped whole and worked on in place.
//
// Owns the mapped file, the table of direct references to the well-known system records
// (SystemRefs) and the message hook through which the engine reports the few internal faults
// it shows. How values order an instance list and how the system objects are linked belong to
// the object model: a Database is abstract, and the class that owns the object model
// (objmodel/object_database.h) gives those steps of creating, opening and compacting a file
// through the three hooks below. Invariants while a file is open:
//  1. Every header link lies inside the mapping and the regions are in file order (see
//     storage/format.h); links are turned into addresses as mapping + (link - mapBase).
//  2. mapBase is chosen so that no byte offset from 0 to the end of the file gives link 0;
//     a file whose own mapBase satisfies that keeps it, so opening it rewrites no link.
//  3. SystemRefs reaches the record of each of its ids; it is rebuilt after records move.
//  4. The rank indexes of instance lists (InstanceRanks) live only in memory; closing,
//     creating or opening a file and every record move drop them.
//  5. Changes stay in the private mapping until commit: the file holds the state of the
//     last commit, and the journal beside it (storage/journal.h) makes each commit whole
//     across a crash; rollback drops them from the mapping instead. Opening replays a complete
//     journal written for the file's state and discards any other before anything else reads the
//     file; opening's own repairs and compaction are one commit, and closing commits what is left.
//     Whatever changes the file other than through the journal (resize, create, a commit without
//     the journal) empties the journal durably first.
//  6. When the history is kept, each commit that changes a byte is a step that undo takes
//     back to the exact bytes before it (storage/undo_history.h). Opening, closing, compacting
//     and resizing a file clear the history.
//  7. The file holds only data: what a view shows of it (its tree's items) stays in the view,
//     so every record's treeItem word is 0; verification reports another value and repair
//     clears it.
//  8. While a file is open for writing, its journal's header names the state the file holds,
//     and once opening has verified and committed it the file is vouched for, so that
//     read-only opens beside it take snapshots of its commits (storage/snapshot.h).
// Nothing throws: creation and opening return the result codes below, allocation returns
// none when space runs out and then changes nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storage/clean_close.h"
#include "storage/format.h"
#include "storage/instance_ranks.h"
#include "storage/journal.h"
#include "storage/mapped_file.h"
#include "storage/pending_members.h"
#include "storage/snapshot.h"
#include "storage/undo_history.h"
#include "storage/verify.h"

namespace kvo {

// Results of createFile.
enum CreateResult : int {
    kCreateOk = 0,
    kCreateTooSmall = 10,  // below 16,384 bytes, or too small for the system objects
    kCreateNotMultipleOf4 = 20,
    kCreateCannotOpen = 30,
    kCreateCannotSize = 40,
    kCreateCannotMap = 50,
};

// Results of openFile.
enum OpenResult : int {
    kOpenOk = 0,
    kOpenCannotOpen = 10,
    kOpenCannotMapCreate = 20,
    kOpenCannotMap = 30,
    kOpenOlderVersion = 40,
    kOpenNewerVersion = 50,
    kOpenDamaged = 60,  // not a Kvo database, or one whose structure cannot be trusted
};

// Results of resize.
enum ResizeResult : int {
    kResizeOk = 0,
    kResizeNotOpen = 10,
    kResizeBadSize = 20,      // not a multiple of 4, or above kMaxFileSize
    kResizeTooSmall = 30,     // below smallestSize()
    kResizeCannotWrite = 40,  // the new file cannot be made, written or put in place
    kResizeNotVerified = 50,  // the new file does not verify (the old one is kept)
};

// Shows a message box with a text and a caption (set by the application; none by default).
using MessageHook = std::function<void(std::u16string_view text, std::u16string_view caption)>;

class Database {
  public:
    // The base given to new files, and to files whose own base would make some link 0.
    static constexpr uint32_t kDefaultMapBase = 0x00100000u;
    static constexpr size_t kMaxPathLength = 260;

    Database() = default;
    virtual ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Takes the path if it has at most 260 characters; otherwise keeps the old one.
    void setPath(std::string_view path);
    std::string getPath() const { return path_; }
    // <Documents>/Db1.kvo, with <Documents> the user's documents folder: the one the
    // application sets, else $HOME/Documents.
    static std::string defaultPath();
    static void setDocumentsFolder(std::string folder) { documentsFolder() = std::move(folder); }
    bool fileExists() const;

    // Writes a new, bootstrapped database of `size` bytes at the path and closes it again.
    int createFile(int32_t size);
    // Opens and maps the file at the path. `base` is the mapping base to relocate the links
    // to; 0 keeps the file's own base whenever it is usable. After any failure the caller
    // calls closeFile; version() still gives the file's version word afterwards.
    int openFile(uint32_t base = 0);
    // Opens the file for reading only, as openFile opens it, without writing a byte of it, its
    // journal or the files beside it: the file need not be writable. A complete journal is
    // replayed and the file's repairs and compaction are made on a copy in memory, which no
    // commit writes (commit() does nothing). While no other program holds the file, the open
    // keeps writers out until it is closed. Beside a Kvo program that holds the file, it is a
    // snapshot of that program's last commit (storage/snapshot.h), taken again while commits
    // go on; the program is refused (EWOULDBLOCK) only when no snapshot can be taken within a
    // few seconds (it writes without the journal, or it stays mid-commit).
    int openReadOnly();
    bool isReadOnly() const { return open_ && !file_.writable(); }
    // Which state a read-only open holds: whether it is a snapshot beside a writer, and of
    // which of its commits.
    const SnapshotOrigin& snapshotOrigin() const { return snapshot_; }
    // Commits what is left, then unmaps and closes the file; no-op when closed. False when that
    // commit failed (lastSystemError() says why): what it held is lost. A file open for
    // writing that closes with everything committed and flushed is remembered as closed
    // cleanly (storage/clean_close.h), so that its next open can trust it.
    bool closeFile();
    // Whether the last open trusted the file: it matched the record of its clean close and had
    // no journal to replay, so it was mapped without being read and neither verified nor
    // scanned for compaction.
    bool openWasTrusted() const { return trusted_; }
    // Whether closes are remembered and their records trusted; on by default. Programs that
    // open many files once each, as the fuzzer does, turn it off and verify every open.
    void setCleanClosesKept(bool on) { cleanClosesKept_ = on; }
    // Makes every change since the last commit durable in the file as one step: after a
    // crash at any instant the file opens as it was before the commit or after it. False,
    // with the changes kept for the next commit, when the journal or the file cannot be
    // written (lastSystemError() says why).
    // With the history kept, `label` names the action whose changes these are, `subject` the
    // object it worked on and `shownAfter` the one shown when it was done, for undo and redo.
    bool commit(std::u16string_view label = {}, ObjId subject = 0, ObjId shownAfter = 0);
    // Forgets every change since the last commit: the mapping shows the file's bytes again,
    // SystemRefs is rebuilt and the rank indexes are dropped; the history stays, as its steps
    // lead back from the committed state. Records made since then are gone, and any record
    // reference kept across the call must be looked up again. False, with nothing changed,
    // when the changes cannot be dropped: opening's own (repairs, relocation, compaction) or
    // a commit that reached the journal but not the whole file; the next commit keeps them.
    bool rollback();
    // Without the journal (for bulk loads that can be made again, and to measure what the
    // journal costs), a commit writes the changed pages straight into the file and flushes
    // nothing: a crash during it can leave a file that does not open. On by default.
    void setJournaled(bool on) { journaled_ = on; }
    bool isOpen() const { return open_; }
    // Verifies the file at the path without changing a byte of it (not even relocating), and
    // in full: a record of a clean close counts for nothing here.
    // Returns the openFile result code of the steps before verification (0 when the file
    // could be read) and lists every problem verification found in `problems`.
    int checkFile(std::vector<FileProblem>& problems);
    // What the last openFile found when it gave kOpenDamaged.
    const std::vector<FileProblem>& openProblems() const { return openProblems_; }
    int lastSystemError() const { return systemError_ ? systemError_ : file_.error(); }
    // The file whose refusal made the last open fail: the database, its journal, or the
    // folder a journal could not be made in.
    std::string refusedPath() const;

    // Resizing (storage/resize.cpp). The bytes the content takes once compacted (header, the
    // live records and their slots, their packed blocks), and the smallest size of a file that
    // holds it (full: it takes no new object).
    int64_t bytesInUse() const;
    int32_t smallestSize() const;
    // Rewrites the open database as a file of `size` bytes with the layout of that size: the
    // live records in the same order with the same ids, values and lists, compacted as opening
    // compacts, the links repointed. What is not yet committed is committed first. The new
    // file is written beside the old one, flushed, verified and renamed over it, so a failure
    // or a crash at any moment leaves the old file as it was, and the database open on it;
    // the lock is held throughout. Records move (SystemRefs is right afterwards).
    int resize(int64_t size);

    // Undo and redo (storage/undo.cpp). Off by default: the history costs a read of every
    // changed page at each commit, which bulk work does not need.
    void setHistoryKept(bool on);
    void setHistoryLimit(size_t bytes) { history_.setLimit(bytes); }
    const UndoHistory& history() const { return history_; }
    // Takes the database back to the state before its last step, or forward to the state
    // after the step undone last, and commits that; the object to show goes to *shown: the
    // one the step worked on after an undo, the one shown when it was done after a redo.
    // False, with nothing changed, when there is no such step or a commit fails.
    // changedRecords() and changedValues() tell what the step changed, as after a commit.
    bool undo(ObjId* shown);
    bool redo(ObjId* shown);
    // What the last commit changed, while the history is kept: the records whose bytes
    // changed, or whose block in the data heap did, in table order (a record a step took back
    // from the end of the table among them, zeroed).
    // changedAll() is true when the commit could not be compared (a change over the history's
    // limit, or the history off): anything may have changed.
    const std::vector<ObjectRecord*>& changedRecords() const { return changed_; }
    // Those of them whose id, type, class or value changed: what labels are made of (the state
    // of an object's own instance list, kept beside its type, is not).
    const std::vector<ObjectRecord*>& changedValues() const { return changedValues_; }
    bool changedAll() const { return changedAll_; }
    // The pages the next commit writes: those changed in the mapping since the last commit,
    // in ascending order; none while no file is open for writing.
    std::vector<uint32_t> writtenPages() const { return file_.writtenPages(); }

    // Lookup and allocation.
    ObjectRecord* findById(ObjId id) const;
    // As findById, also giving the index slot that links to the record.
    ObjectRecord* findById(ObjId id, uint32_t** slot) const;
    // A fresh zeroed record with the next id, or none when the index or the gap is short.
    ObjectRecord* newRecord();
    // The same with a given id, which skips the ids between: none when id is below nextId
    // or above sys::kLastUserId, the last id given.
    ObjectRecord* newRecord(ObjId id);
    // n bytes taken just below heapTop, or none when space is low or n does not fit.
    std::byte* allocBlock(uint32_t n);
    // Whether newRecord or allocBlock found too little space since the last call; clears it.
    bool takeSpaceRanOut() { return std::exchange(spaceRanOut_, false); }
    // Whether newRecord was refused an id above sys::kLastUserId since the last call; clears it.
    bool takeIdsRanOut() { return std::exchange(idsRanOut_, false); }
    bool canAllocBlock(uint32_t n) const {
        return open_ && !lowOnSpace() && n <= static_cast<uint32_t>(dataSpaceAvail());
    }

    // Figures. version() is the version word of the open file, or once it is closed that of
    // the file mapped last (0 when none was).
    int32_t version() const;
    int32_t sizeBytes() const { return static_cast<int32_t>(file_.size() / 4 * 4); }
    int32_t dataSpaceAvail() const;
    int32_t indexSpaceAvail() const;
    bool lowOnSpace() const { return dataSpaceAvail() < 512; }
    bool indexSpaceLow() const;
    bool dataSpaceLow() const;

    bool instanceIndexEnabled() const { return instanceIndexEnabled_; }
    void setInstanceIndexEnabled(bool on) { instanceIndexEnabled_ = on; }

    InstanceRanks& instanceRanks() { return instanceRanks_; }

    // New members of sorted lists waiting to be merged (storage/pending_members.h); on by
    // default. Off, every member takes its place at once, one walk of its list each.
    PendingMembers& pendingMembers() { return pending_; }
    bool hasPendingMembers() const { return !pending_.empty(); }
    bool sortedBatches() const { return sortedBatches_; }
    void setSortedBatches(bool on) {
        settleLists();
        sortedBatches_ = on;
    }
    // Merges every waiting member into its list; nothing when none waits.
    void settleLists() {
        if (!pending_.empty()) mergePendingMembers();
    }

    // Links and addresses. A link of 0 is none; other links must lie inside the mapping.
    ObjectRecord* rec(uint32_t link) const { return at<ObjectRecord>(link); }
    template <typename T>
    T* at(uint32_t link) const {
        return link ? reinterpret_cast<T*>(file_.data() + (link - mapBase())) : nullptr;
    }
    uint32_t linkOf(const void* p) const {
        if (!p) return 0;
        auto offset = static_cast<uint32_t>(static_cast<const std::byte*>(p) - file_.data());
        return mapBase() + offset;
    }
    // Byte offset of a link from the start of the file.
    uint32_t offsetOf(uint32_t link) const { return link - mapBase(); }
    // The text of a text-bearing record: up to its first 0 unit, within its block's capacity
    // and kMaxTextLength; empty for other DataTypes and without a block.
    std::u16string_view textOf(const ObjectRecord* r) const;

    // compareObjs of the object model: below 0 when a comes before b in a sorted instance list.
    virtual double compareRecords(const ObjectRecord* a, const ObjectRecord* b) const = 0;

    // The mapping, whether or not the open has succeeded (for verification).
    const std::byte* mappedData() const { return file_.data(); }
    uint32_t mappedSize() const { return file_.size(); }

    // Header words.
    uint32_t header(HeaderWord w) const { return words()[w]; }
    uint32_t mapBase() const { return words()[kHdrMapBase]; }
    ObjId nextId() const { return static_cast<ObjId>(words()[kHdrNextId]); }
    // The used index slots, in id order.
    uint32_t* slotsBegin() const { return words() + kHeaderBytes / 4; }
    uint32_t* slotsEnd() const { return at<uint32_t>(header(kHdrIndexCursor)); }
    ObjectRecord* recordsBegin() const { return rec(header(kHdrRecordBase)); }
    ObjectRecord* recordsEnd() const { return rec(header(kHdrRecordCursor)); }

    // SystemRefs: the records of the well-known system ids (none for any other id).
    ObjectRecord* systemRef(ObjId id) const {
        return id > 0 && id < static_cast<ObjId>(systemRefs_.size()) ? systemRefs_[id] : nullptr;
    }
    void refreshSystemRefs();

    // Compaction and the instance index (storage/compaction.cpp). compact gives back the
    // space of free records, their slots and abandoned blocks, re-sorts the Unsorted
    // instance lists (all lists with buildIndex) and with buildIndex lays every instance
    // list out contiguously. Records move; SystemRefs is right afterwards.
    void compact(bool buildIndex);
    // The free gap compaction needs to pack the data heap in place (Optimize asks for it).
    static constexpr int32_t kCompactionGap = 255;
    void compactStorage();
    void compactIndex();
    void compactRecords();
    // Moves a live record to the free place `to`; slot is its index slot.
    void moveRecord(ObjectRecord* from, ObjectRecord* to, uint32_t* slot);
    void packDataUp();
    void packDataDown();
    void buildInstanceIndex();
    // The size of r's block in the packed heap; 0 when r has none to move.
    uint32_t blockBytes(const ObjectRecord* r) const;
    // Copies the packed form of r's block to dest (`bytes` long, blockBytes(r)) and returns the
    // offset within it that r's data word links to.
    uint32_t writePackedBlock(const ObjectRecord* r, std::byte* dest, uint32_t bytes) const;
    // The first record whose block is not where packing puts it (recordsEnd() when all are
    // in place but the heap holds more below them; none when the heap is packed); packedTop
    // is the byte offset below which packing continues.
    ObjectRecord* firstUnpackedRecord(uint32_t& packedTop) const;

    void setMessageHook(MessageHook hook) { messageHook_ = std::move(hook); }
    void showMessage(std::u16string_view text, std::u16string_view caption) const;

  protected:
    // Links and names the system objects of a new file, whose records 1 to 255 exist with
    // their ids and nothing else; called by createFile with the instance index off.
    virtual void createSystemObjects() = 0;
    // Counts and sorts the instance lists from Root: every list with `everyList`, otherwise
    // those marked Unsorted that are not already empty and zero.
    virtual void orderInstanceLists(bool everyList) = 0;
    // Merges every waiting member of pendingMembers() into its list.
    virtual void mergePendingMembers() = 0;

  private:
    static std::string& documentsFolder() {
        static std::string folder;
        return folder;
    }
    uint32_t* words() const { return reinterpret_cast<uint32_t*>(file_.data()); }
    uint32_t& word(HeaderWord w) { return words()[w]; }
    void writeNewHeader(uint32_t size);
    // With mayTrust, a file that matches the record of its clean close and has no journal to
    // replay is mapped without being read, and trusted_ set. With zeroGapUnread, a free gap
    // that the file holds as zeros is read there, not into the copy, which needs no bytes for
    // it: a copy of the largest file is mostly gap.
    int mapForOpen(MappedFile::Mode mode, bool mayTrust, bool zeroGapUnread = false);
    // Closes what is open and clears what an open reports.
    void beginOpen();
    // Whether a file of fileSize bytes can be a database at all; notes the problem when not.
    bool sizeFits(int64_t fileSize);
    // The open result of the mapped file's version word.
    int versionResult();
    // Whether the record of a clean close still stands for the mapped file: the same header
    // words, and a header that describes the file.
    bool recordStandsFor(const CleanClose& record) const;
    // Remembers the clean close of the open file; false when it was not clean.
    bool rememberCleanClose(CleanClose& record);
    int openWith(MappedFile::Mode mode, uint32_t base);
    // The steps of opening after mapping: verification, relocation, repairs, compaction and
    // their commit.
    int settleOpen(uint32_t base);
    // Snapshots beside a writer (storage/snapshot.cpp). mapCommitted maps a copy of the file as
    // of one commit: `alone` maps it when no other program holds it (it fails with EWOULDBLOCK
    // when one does), else a snapshot of the given mode is taken, both tried again until one
    // of them gives an answer or the patience runs out.
    int mapCommitted(MappedFile::Mode mode, const std::function<int()>& alone);
    // One try at a snapshot, with `taking` under the readers' lock of commits (a try spoilt by
    // a commit already); `retry` says whether and when it must be taken again.
    int mapBesideWriter(MappedFile::Mode mode, bool taking, SnapshotRetry& retry);
    // The copy as checkFile takes it while no program holds the file.
    int mapAloneForCheck();
    // Stamps the journal and vouches for the file: its state is verified and committed.
    void vouch();
    void removeLeftovers();
    // Puts the pages a commit writes into the journal, or with the journal off makes sure no
    // journal is left; false when that fails.
    bool writeJournal(const std::vector<uint32_t>& pages);
    // Replays a complete journal into the locked, unmapped file and empties it; an incomplete
    // one is emptied. False when the replay cannot be written.
    bool recoverJournal(int64_t fileSize, bool& held);
    // Lays a complete journal, read into image, over a read-only copy of the file.
    void overlayJournal(const Journal::Image& image);
    // Writes a new database of `bytes` bytes at path (a file of its own, not yet the database).
    int createInto(const std::string& path, uint32_t bytes);
    // Closes the file without committing.
    void release();
    // Of the written `pages`, those where the mapping differs from the file's bytes (the state
    // of the last commit), with those bytes; false when they come to more than the history's
    // limit.
    bool dataChanges(const std::vector<uint32_t>& pages, std::vector<uint32_t>& changed,
                     std::vector<std::byte>& before) const;
    // A record as the pages' images in `before` hold it, where they hold it; pages[near] is
    // a page it is in.
    ObjectRecord recordBefore(const ObjectRecord* r, size_t near,
                              const std::vector<uint32_t>& pages,
                              const std::vector<std::byte>& before) const;
    // Lists in changed_ the records up to inUseEnd that the data pages changed from `before`.
    void noteChangedRecords(const std::vector<uint32_t>& pages,
                            const std::vector<std::byte>& before, const ObjectRecord* inUseEnd);
    // Writes a step's images into the mapping and commits them, the step then holding what
    // they replaced; false (the mapping as it was) when the commit fails.
    bool applyStep(UndoHistory::Step& step);
    // Writes this database resized to `size` bytes, its links based on `base`, into the open
    // file fd (zeroed, of that size); 0, or the errno of a write that failed.
    int writeResized(int fd, uint32_t size, uint32_t base) const;
    // The live records and the bytes of their packed blocks.
    struct Content {
        int64_t records = 0;
        int64_t blockBytes = 0;
    };
    Content content() const;
    // Which live record each record of the table becomes, in table order; UINT32_MAX for free
    // ones. The count of live records in `live`.
    std::vector<uint32_t> liveRecordPlaces(uint32_t& live) const;
    void relocate(uint32_t newBase);
    void convertTexts();
    // Compaction helpers.
    void stageBlocksOverGap(ObjectRecord* from, uint32_t top);
    // The places of the records in the index build (storage/compaction.cpp).
    static constexpr uint32_t kUnplaced = UINT32_MAX;
    void planInstanceIndex(std::vector<uint32_t>& order, std::vector<uint32_t>& placeOf);

    std::string path_;
    MappedFile file_;
    Journal journal_;
    bool journalDiscarded_ = false;  // truncated and flushed since it last held a commit
    enum class RefusedFile { kDatabase, kJournal, kFolder };
    RefusedFile refused_ = RefusedFile::kDatabase;
    bool open_ = false;
    bool journaled_ = true;
    bool spaceRanOut_ = false;
    bool idsRanOut_ = false;
    int systemError_ = 0;
    bool instanceIndexEnabled_ = true;
    std::vector<FileProblem> openProblems_;
    SnapshotOrigin snapshot_;
    int32_t lastVersion_ = 0;           // the version word of the file mapped last
    ObjectRecord* packFrom_ = nullptr;  // first record whose block packDataDown places
    uint32_t packTop_ = 0;              // byte offset below which it places them
    InstanceRanks instanceRanks_;
    PendingMembers pending_;
    bool sortedBatches_ = true;
    UndoHistory history_;
    bool historyKept_ = false;
    bool applyingStep_ = false;
    bool forgetNextCommit_ = false;  // set when records moved: that commit is no step
    bool mustCommit_ = false;        // the changes pending are opening's or a decided commit's
    bool commitLockTaken_ = true;    // the last commit got the readers' lock (storage/snapshot.h)
    bool cleanClosesKept_ = true;
    bool trusted_ = false;             // the open trusted the record of a clean close
    bool recordedCompact_ = false;     // the record the open trusted says the file was compact
    bool changedSinceOpen_ = false;    // a commit after the open's own wrote pages
    bool recordDropUnsynced_ = false;  // the record removed at open is not yet durably gone
    bool unflushed_ = false;           // a commit without the journal flushed nothing
    std::vector<ObjectRecord*> changed_;
    std::vector<ObjectRecord*> changedValues_;
    bool changedAll_ = false;
    std::array<ObjectRecord*, sys::kLastSystemId + 1> systemRefs_{};
    MessageHook messageHook_;
};

}  // namespace kvo
