#include "storage/database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "storage/snapshot.h"
#include "storage/system_schema.h"
#include "storage/text.h"

namespace kvo {

namespace {

// Format versions are small numbers. A version word outside 1..kMaxPlausibleVersion in a
// header whose links do not describe the file either is no Kvo header at all.
constexpr int32_t kMaxPlausibleVersion = 0xFFFF;
bool isPlausibleVersion(int32_t version) {
    return version >= 1 && version <= kMaxPlausibleVersion;
}

// Times checkFile takes its copy of a file that keeps changing under it.
constexpr int kCheckAttempts = 5;

// Steps of findById that guess a slot from the ids before it halves.
constexpr int kGuessedSteps = 2;

// Whether a new file of `size` bytes can take the system objects: each newRecord needs three
// free slots and leaves at least 512 bytes of gap, and the names need their text blocks.
bool canHoldSystemObjects(uint32_t size) {
    uint32_t w = size / 4;
    uint32_t records = static_cast<uint32_t>(sys::kLastSystemId);
    if (indexSlotsFor(w) < records + 2) return false;
    uint64_t needed = uint64_t{recordBaseFor(w)} + records * kRecordBytes + systemNameBytes() +
                      512 + textBlockBytes(kMaxTextLength);
    return needed <= size;
}

size_t codePointCount(std::string_view utf8) {
    return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

}  // namespace

Database::~Database() {
    closeFile();
}

void Database::setPath(std::string_view path) {
    if (codePointCount(path) <= kMaxPathLength) path_ = std::string(path);
}

std::string Database::defaultPath() {
    std::string documents = documentsFolder();
    if (documents.empty()) {
        const char* home = std::getenv("HOME");
        documents = home && *home ? std::string(home) + "/Documents" : "Documents";
    }
    return documents + "/Db1.kvo";
}

bool Database::fileExists() const {
    struct stat st {};
    return !path_.empty() && ::stat(path_.c_str(), &st) == 0;
}

int32_t Database::version() const {
    return file_.data() ? static_cast<int32_t>(words()[kHdrVersion]) : lastVersion_;
}

int32_t Database::dataSpaceAvail() const {
    if (!file_.data()) return 0;
    return static_cast<int32_t>(header(kHdrHeapTop) - header(kHdrRecordCursor));
}

int32_t Database::indexSpaceAvail() const {
    if (!file_.data()) return 0;
    return static_cast<int32_t>(header(kHdrRecordBase) - header(kHdrIndexCursor));
}

bool Database::indexSpaceLow() const {
    if (sizeBytes() == 0) return true;
    float ratio = static_cast<float>(indexSpaceAvail()) / static_cast<float>(sizeBytes());
    return static_cast<double>(ratio) < 0.01;
}

bool Database::dataSpaceLow() const {
    if (sizeBytes() == 0) return true;
    float ratio = static_cast<float>(dataSpaceAvail()) / static_cast<float>(sizeBytes());
    return static_cast<double>(ratio) < 0.1;
}

void Database::showMessage(std::u16string_view text, std::u16string_view caption) const {
    if (messageHook_) messageHook_(text, caption);
}

// ---- create -------------------------------------------------------------------------------

void Database::writeNewHeader(uint32_t size) {
    uint32_t w = size / 4;
    uint32_t base = kDefaultMapBase;
    word(kHdrVersion) = static_cast<uint32_t>(kFormatVersion);
    word(kHdrMapBase) = base;
    word(kHdrIndexCursor) = base + kHeaderBytes;
    word(kHdrRecordBase) = base + recordBaseFor(w);
    word(kHdrRecordCursor) = base + recordBaseFor(w);
    word(kHdrNextId) = 1;
    word(kHdrHeapTop) = base + size;
    word(kHdrDataEnd) = base + size;
    word(kHdrTextEncoding) = kTextEncodingUtf16;
}

// The new database is written beside the path and renamed over it, so a failure leaves any
// old file as it was. A file that a Kvo program holds is never replaced.
int Database::createFile(int32_t size) {
    if (size < kMinFileSize) return kCreateTooSmall;
    if (size % 4 != 0) return kCreateNotMultipleOf4;
    auto bytes = static_cast<uint32_t>(size);
    if (!canHoldSystemObjects(bytes)) return kCreateTooSmall;
    closeFile();
    systemError_ = 0;
    MappedFile old;
    if (fileExists() && !old.open(path_, MappedFile::Mode::kReadWrite)) {
        systemError_ = old.error();
        return kCreateCannotOpen;
    }
    std::string fresh = path_ + "-new";
    int result = createInto(fresh, bytes);
    // The journal of the file being replaced must never be replayed onto the new one: it is
    // gone for good before the new file takes the path.
    bool replaced = result == kCreateOk && removeDurably(Journal::pathFor(path_)) &&
                    ::rename(fresh.c_str(), path_.c_str()) == 0;
    if (result == kCreateOk && !replaced) {
        systemError_ = errno;
        result = kCreateCannotOpen;
    }
    if (result != kCreateOk) {
        ::unlink(fresh.c_str());
        return result;
    }
    syncFolderOf(path_);
    return kCreateOk;
}

int Database::createInto(const std::string& path, uint32_t bytes) {
    if (!file_.open(path, MappedFile::Mode::kCreate)) return kCreateCannotOpen;
    if (!file_.resetTo(bytes)) {
        release();
        return kCreateCannotSize;
    }
    if (!file_.map(bytes)) {
        release();
        return kCreateCannotMap;
    }
    writeNewHeader(bytes);
    lastVersion_ = version();
    open_ = true;

    bool indexWasOn = instanceIndexEnabled_;
    instanceIndexEnabled_ = false;
    for (ObjId id = 1; id <= sys::kLastSystemId; ++id)
        newRecord();
    refreshSystemRefs();
    createSystemObjects();
    refreshSystemRefs();
    instanceIndexEnabled_ = indexWasOn;

    orderInstanceLists(true);
    bool written = file_.writeBack(file_.writtenPages());
    release();
    return written ? kCreateOk : kCreateCannotSize;
}

// ---- open ---------------------------------------------------------------------------------

void Database::relocate(uint32_t newBase) {
    uint32_t d = newBase - mapBase();
    word(kHdrMapBase) = newBase;
    for (HeaderWord w :
         {kHdrIndexCursor, kHdrRecordBase, kHdrRecordCursor, kHdrHeapTop, kHdrDataEnd})
        word(w) += d;
    for (uint32_t* slot = slotsBegin(); slot < slotsEnd(); ++slot)
        *slot += d;
    for (ObjectRecord* r = recordsBegin(); r < recordsEnd(); ++r) {
        auto* w = reinterpret_cast<uint32_t*>(r);
        for (uint32_t i = kRecFirstLinkWord; i <= kRecLastLinkWord; ++i)
            if (w[i]) w[i] += d;
        uint32_t dataType = dataTypeOfWord(r->typeWord);
        if (r->data && dataIsLink(dataType)) r->data += d;
    }
}

// Files written with 8-bit texts are converted to 16-bit texts in place. The old block held
// capacity + 1 bytes (rounded up to words); a text that does not fit there in 16-bit form
// gets a new block, or is shortened to what fits when no block can be had.
void Database::convertTexts() {
    uint32_t heapTop = header(kHdrHeapTop) - mapBase();
    uint32_t size = file_.size();
    for (uint32_t* slot = slotsBegin(); slot < slotsEnd(); ++slot) {
        ObjectRecord* r = rec(*slot);
        uint32_t dataType = dataTypeOfWord(r->typeWord);
        if (r->id == 0 || !r->data || !isTextBearing(dataType)) continue;
        uint32_t offset = offsetOf(r->data);
        if (offset < heapTop + kTextCapacityBytes || offset >= size) continue;
        auto* capacity = at<int32_t>(r->data - kTextCapacityBytes);
        uint32_t oldArea =
            std::min<uint64_t>(textAreaBytes(uint64_t(std::max(*capacity, 0)), 1), size - offset);
        auto* bytes = at<char>(r->data);
        size_t length = 0;
        while (length < oldArea && length < kMaxTextLength && bytes[length])
            ++length;
        std::u16string text = fromWindows1252(std::string_view(bytes, length));
        if (2 * (text.size() + 1) > oldArea) {
            if (std::byte* block = allocBlock(textBlockBytes(text.size()))) {
                *reinterpret_cast<int32_t*>(block) = static_cast<int32_t>(text.size());
                r->data = linkOf(block + kTextCapacityBytes);
                capacity = reinterpret_cast<int32_t*>(block);
            } else {
                text.resize(oldArea / 2 - 1);
                *capacity = static_cast<int32_t>(oldArea / 2 - 1);
            }
        } else {
            *capacity = static_cast<int32_t>(oldArea / 2 - 1);
        }
        auto* units = at<char16_t>(r->data);
        std::copy(text.begin(), text.end(), units);
        units[text.size()] = 0;
    }
    word(kHdrTextEncoding) = kTextEncodingUtf16;
}

// Steps 1 to 5 of opening: the file opened, locked, mapped and of this format version. A file
// that is no database at all is told apart from one of another version: it gives
// kOpenDamaged with kNoKvoHeader. Only an open for writing touches the journal and the files
// beside the database, and it removes the record of the file's clean close before anything
// can change the file.
int Database::mapForOpen(MappedFile::Mode mode, bool mayTrust, bool zeroGapUnread) {
    beginOpen();
    if (!file_.open(path_, mode)) return kOpenCannotOpen;
    FileIdentity identity;
    CleanClose record;
    bool recorded = (mayTrust || file_.writable()) && identityOf(file_.fd(), identity) &&
                    readCleanClose(identity, record);
    bool matches = recorded && record.identity == identity;
    if (recorded && file_.writable()) recordDropUnsynced_ = forgetCleanClose(identity) && matches;
    matches = matches && mayTrust;
    int64_t fileSize = file_.fileSize();
    if (!sizeFits(fileSize)) {
        release();
        return kOpenDamaged;
    }
    bool writable = file_.writable();
    bool journalHeld = false;
    Journal::Image image;
    if (writable && !recoverJournal(fileSize, journalHeld)) {
        release();
        return kOpenCannotOpen;
    }
    if (writable) removeLeftovers();
    if (!writable) {
        Journal journal;
        journalHeld = journal.open(path_, true) && journal.read(image);
    }
    trusted_ = matches && !journalHeld;
    // A file whose blocks are reserved cannot run out of disk space when it is written.
    auto size = static_cast<uint32_t>(fileSize) / 4 * 4;
    auto [gapFrom, gapTo] = zeroGapUnread && !trusted_ && !writable
                                ? freeGapOf(file_.fd(), size)
                                : std::pair<uint32_t, uint32_t>();
    if (!isZeroInFile(file_.fd(), gapTo - gapFrom, gapFrom)) gapFrom = gapTo = 0;
    if ((writable && !file_.reserve(static_cast<uint64_t>(fileSize))) ||
        !file_.map(size, !trusted_, gapFrom, gapTo)) {
        systemError_ = file_.error();
        release();
        return kOpenCannotMapCreate;
    }
    if (journalHeld && !writable) overlayJournal(image);
    trusted_ = trusted_ && recordStandsFor(record);
    recordedCompact_ = record.compact;
    return versionResult();
}

void Database::beginOpen() {
    closeFile();
    openProblems_.clear();
    lastVersion_ = 0;
    systemError_ = 0;
    trusted_ = false;
    recordDropUnsynced_ = false;
    unflushed_ = false;
    refused_ = RefusedFile::kDatabase;
}

bool Database::sizeFits(int64_t fileSize) {
    if (fileSize >= static_cast<int64_t>(kHeaderBytes) &&
        fileSize <= std::numeric_limits<int32_t>::max())
        return true;
    openProblems_.push_back({0,
                             fileSize < static_cast<int64_t>(kHeaderBytes)
                                 ? kShorterThanHeader
                                 : "the file is larger than a database can be",
                             false});
    return false;
}

int Database::versionResult() {
    lastVersion_ = version();
    if (!isPlausibleVersion(version()) && headerMismatch(file_.data(), file_.size())) {
        openProblems_.push_back({0, kNoKvoHeader, false});
        return kOpenDamaged;
    }
    if (version() < kFormatVersion) return kOpenOlderVersion;
    if (version() > kFormatVersion) return kOpenNewerVersion;
    return kOpenOk;
}

// A journal that cannot be opened for writing is told apart from its folder: a missing
// journal that cannot be made is the folder's refusal.
bool Database::recoverJournal(int64_t fileSize, bool& held) {
    if (!journal_.open(path_)) {
        systemError_ = journal_.error();
        refused_ = ::access(Journal::pathFor(path_).c_str(), F_OK) == 0 ? RefusedFile::kJournal
                                                                        : RefusedFile::kFolder;
        return false;
    }
    Journal::Image image;
    std::byte header[kHeaderBytes];
    held = journal_.read(image);
    if (held && preadAll(file_.fd(), header, sizeof header, 0) &&
        image.belongsTo(header, static_cast<uint64_t>(fileSize)) &&
        !replayJournal(file_.fd(), static_cast<uint64_t>(fileSize), image, systemError_))
        return false;
    journal_.reset();
    return true;
}

void Database::overlayJournal(const Journal::Image& image) {
    if (image.belongsTo(file_.data(), file_.size()))
        file_.overlay(image.pages, image.bytes.data(), image.pageSize);
}

bool Database::recordStandsFor(const CleanClose& record) const {
    return file_.size() >= kHeaderBytes &&
           std::memcmp(record.header.data(), file_.data(), kHeaderBytes) == 0 &&
           version() == kFormatVersion && !headerMismatch(file_.data(), file_.size()) &&
           static_cast<int32_t>(header(kHdrTextEncoding)) == kTextEncodingUtf16;
}

// What a resize or a create killed before its rename left beside the database: removed unless
// the Kvo program making it still holds it.
void Database::removeLeftovers() {
    for (const char* suffix : {"-resize", "-new"}) {
        std::string leftover = path_ + suffix;
        MappedFile held;
        if (held.open(leftover, MappedFile::Mode::kReadWrite)) ::unlink(leftover.c_str());
    }
}

std::string Database::refusedPath() const {
    switch (refused_) {
        case RefusedFile::kJournal:
            return Journal::pathFor(path_);
        case RefusedFile::kFolder:
            return folderOf(path_);
        default:
            return path_;
    }
}

// The file is read as a copy. Beside a program that holds it, the copy is a snapshot of one of
// its commits; otherwise a writer may open the file meanwhile, and a copy taken while the file
// or its journal changed is taken again. A free gap of zeros is read in the file and left out
// of the copy, where it reads as the same zeros.
int Database::checkFile(std::vector<FileProblem>& problems) {
    problems.clear();
    int result = mapCommitted(MappedFile::Mode::kReadOnly, [this] { return mapAloneForCheck(); });
    if (result == kOpenOk) problems = verifyDatabase(*this, kEveryProblem);
    if (result == kOpenDamaged) problems = openProblems_;
    closeFile();
    return result;
}

int Database::mapAloneForCheck() {
    if (isHeldByWriter(path_)) {
        beginOpen();
        systemError_ = EWOULDBLOCK;
        return kOpenCannotOpen;
    }
    auto stamp = [this] {
        std::string stamps;
        for (const std::string& p : {path_, Journal::pathFor(path_)}) {
            struct stat st {};
            if (::stat(p.c_str(), &st) == 0)
                stamps += std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) +
                          "." + std::to_string(st.st_mtim.tv_nsec) + ";";
        }
        return stamps;
    };
    int result = kOpenCannotOpen;
    for (int attempt = 0; attempt < kCheckAttempts; ++attempt) {
        std::string before = stamp();
        result = mapForOpen(MappedFile::Mode::kReadOnly, false, true);
        if (stamp() == before) break;
    }
    return result;
}

int Database::openFile(uint32_t base) {
    return openWith(MappedFile::Mode::kReadWrite, base);
}

int Database::openWith(MappedFile::Mode mode, uint32_t base) {
    int result = mapForOpen(mode, cleanClosesKept_);
    if (result != kOpenOk) return result;
    return settleOpen(base);
}

// A trusted file is as its last clean close left it: verified or trusted then, repaired and
// compacted by that open, and compact still when the record says so. It needs none of the
// open's passes over the whole file unless it must be relocated.
int Database::settleOpen(uint32_t base) {
    uint32_t target = base ? base : mapBase();
    if (!usableBase(target, file_.size())) target = kDefaultMapBase;
    trusted_ = trusted_ && target == mapBase();
    bool alreadyCompact = trusted_ && recordedCompact_;
    bool repairs = false;
    if (!trusted_) {
        openProblems_ = verifyDatabase(*this, kProblemLimit, &alreadyCompact);
        if (isDamaged(openProblems_)) return kOpenDamaged;
        // Verification lists every kind of repairable problem it meets, except in an 8-bit
        // file, whose repairs wait for its texts: with none listed, repairing would change
        // nothing.
        repairs = !openProblems_.empty() ||
                  static_cast<int32_t>(header(kHdrTextEncoding)) != kTextEncodingUtf16;
        openProblems_.clear();
    }
    if (target != mapBase()) relocate(target);
    open_ = true;
    refreshSystemRefs();
    if (static_cast<int32_t>(header(kHdrTextEncoding)) != kTextEncodingUtf16) convertTexts();
    if (repairs) repairDatabase(*this);
    // Verification, or the record, has already found whether compacting the storage would
    // change anything; a compact file's lists were ordered by the open before.
    if (!alreadyCompact) compactStorage();
    if (!alreadyCompact || !trusted_) orderInstanceLists(false);
    refreshSystemRefs();
    forgetNextCommit_ = true;  // opening's own changes are not the user's to undo
    mustCommit_ = true;
    commit();  // what opening changed is one step; if it cannot be written now, the next is
    changedSinceOpen_ = false;
    if (file_.writable() && !mustCommit_) vouch();
    return kOpenOk;
}

bool Database::commit(std::u16string_view label, ObjId subject, ObjId shownAfter) {
    settleLists();
    if (!open_ || !file_.writable()) return true;
    systemError_ = 0;
    bool forget = std::exchange(forgetNextCommit_, false);
    bool recording = historyKept_ && !applyingStep_ && !forget;
    changed_.clear();
    changedValues_.clear();
    changedAll_ = false;
    std::vector<uint32_t> pages = file_.writtenPages();
    if (pages.empty()) {
        mustCommit_ = false;
        return true;
    }
    // The pages whose data changed, with their bytes before: the step of the history.
    std::vector<uint32_t> changedPages;
    std::vector<std::byte> before;
    if (recording && !dataChanges(pages, changedPages, before)) {
        // A change larger than the whole history could not be undone, nor what came before.
        history_.clear();
        recording = false;
    }
    // The record of the last clean close must be gone for good before the file changes.
    if (std::exchange(recordDropUnsynced_, false)) syncCleanCloses();
    changedSinceOpen_ = true;
    CommitLock readersWait(file_.fd(), commitLockTaken_);  // readers beside: storage/snapshot.h
    commitLockTaken_ = readersWait.held();
    if (!writeJournal(pages)) return false;
    // Past the journal's flush the commit is decided: the next open would replay it. A write
    // into the file that fails is tried once more, so that a passing fault does not leave the
    // caller told of a failure that the next open makes good; when that fails too, the journal
    // stays for the next open.
    if (!file_.writeBack(pages, journaled_) && !(journaled_ && file_.writeBack(pages))) {
        systemError_ = file_.error();
        mustCommit_ = true;
        return false;
    }
    unflushed_ = !journaled_;
    file_.dropCopies(pages);
    journal_.reset();
    mustCommit_ = false;
    changedAll_ = !recording;
    if (recording) noteChangedRecords(changedPages, before, recordsEnd());
    if (recording && !changedPages.empty())
        history_.add({std::u16string(label.empty() ? u"Change" : label), subject, shownAfter,
                      std::move(changedPages), std::move(before)});
    return true;
}

bool Database::rollback() {
    if (!open_ || !file_.writable()) return true;
    if (mustCommit_) return false;
    pending_.clear();
    file_.dropCopies(file_.writtenPages());
    forgetNextCommit_ = false;
    changed_.clear();
    changedValues_.clear();
    changedAll_ = true;
    instanceRanks_.clear();
    refreshSystemRefs();
    return true;
}

// Without the journal, the pages go straight into the file: a journal left from before must
// be gone for good first, as it was written for a state of the file that is about to change.
bool Database::writeJournal(const std::vector<uint32_t>& pages) {
    if (!journaled_) {
        if (journalDiscarded_) return true;
        journalDiscarded_ = journal_.discard();
        if (!journalDiscarded_) systemError_ = journal_.error();
        return journalDiscarded_;
    }
    std::byte fileHeader[kHeaderBytes];
    if (!preadAll(file_.fd(), fileHeader, sizeof fileHeader, 0)) {
        systemError_ = errno;
        return false;
    }
    journalDiscarded_ = false;
    if (journal_.write({file_.data(), file_.size(), MappedFile::pageSize(), fileHeader}, pages))
        return true;
    systemError_ = journal_.error();
    return false;
}

bool Database::closeFile() {
    bool committed = commit();
    CleanClose record;
    bool clean = committed && rememberCleanClose(record);
    release();
    if (clean) writeCleanClose(path_, record);
    return committed;
}

// What is written is flushed first (a commit without the journal flushes nothing), and the
// record waits for the clock to pass the file's times, so that any later change shows.
bool Database::rememberCleanClose(CleanClose& record) {
    if (!cleanClosesKept_ || !open_ || !file_.writable() || mustCommit_ ||
        (unflushed_ && !file_.flush()) || !identityOf(file_.fd(), record.identity) ||
        !clockPassed(record.identity))
        return false;
    std::memcpy(record.header.data(), file_.data(), kHeaderBytes);
    record.compact = !changedSinceOpen_;
    return true;
}

void Database::release() {
    history_.clear();
    file_.close();
    journal_.close();
    journalDiscarded_ = false;
    open_ = false;
    mustCommit_ = false;
    snapshot_ = {};
    systemRefs_.fill(nullptr);
    instanceRanks_.clear();
    pending_.clear();
}

// ---- records and blocks -------------------------------------------------------------------

ObjectRecord* Database::findById(ObjId id) const {
    return findById(id, nullptr);
}

std::u16string_view Database::textOf(const ObjectRecord* r) const {
    if (!isTextBearing(dataTypeOfWord(r->typeWord)) || !r->data) return {};
    auto* chars = at<char16_t>(r->data);
    int32_t limit = std::clamp(textCapacity(at<std::byte>(r->data)), 0, kMaxTextLength);
    auto length = static_cast<size_t>(std::find(chars, chars + limit, u'\0') - chars);
    return {chars, length};
}

ObjectRecord* Database::findById(ObjId id, uint32_t** slotOut) const {
    if (slotOut) *slotOut = nullptr;
    if (!open_ || id < 1 || slotsBegin() == slotsEnd()) return nullptr;
    auto idAt = [this](const uint32_t* slot) { return rec(*slot)->id; };
    uint32_t* lo = slotsBegin();
    uint32_t* hi = slotsEnd() - 1;
    while (lo < hi && idAt(lo) == 0)
        ++lo;
    while (hi > lo && idAt(hi) == 0)
        --hi;
    // The first steps guess where the id lies, as ids are mostly dense: first as many slots
    // after lo as the id is above lo's, then by the ids at both ends; later steps halve. Any
    // step strictly between lo and hi keeps the search right.
    for (int step = 0; hi - lo > 1; ++step) {
        int64_t span = hi - lo;
        int64_t offset = span / 2;
        int64_t idLo = idAt(lo);
        int64_t idHi = idAt(hi);
        if (step < kGuessedSteps && idLo < id && id < idHi)
            offset = step == 0 ? id - idLo : (id - idLo) * span / (idHi - idLo);
        uint32_t* mid = lo + std::clamp<int64_t>(offset, 1, span - 1);
        uint32_t* m = mid;
        while (m < hi && idAt(m) == 0)
            ++m;
        ObjId found = idAt(m);
        if (found < id) {
            lo = m;
        } else if (found > id) {
            hi = mid;
            while (hi > lo && idAt(hi) == 0)
                --hi;
        } else {
            lo = hi = m;
        }
    }
    uint32_t* hit = idAt(lo) == id ? lo : idAt(hi) == id ? hi : nullptr;
    if (!hit) return nullptr;
    if (slotOut) *slotOut = hit;
    return rec(*hit);
}

ObjectRecord* Database::newRecord() {
    return open_ ? newRecord(nextId()) : nullptr;
}

ObjectRecord* Database::newRecord(ObjId id) {
    if (!open_) return nullptr;
    if (indexSpaceAvail() < 9 || lowOnSpace()) {
        spaceRanOut_ = true;
        return nullptr;
    }
    if (id < nextId()) return nullptr;
    if (id > sys::kLastUserId) {
        idsRanOut_ = true;
        return nullptr;
    }
    ObjectRecord* r = recordsEnd();
    word(kHdrRecordCursor) += kRecordBytes;
    r->id = id;
    word(kHdrNextId) = static_cast<uint32_t>(id) + 1;
    *slotsEnd() = linkOf(r);
    word(kHdrIndexCursor) += kSlotBytes;
    return r;
}

std::byte* Database::allocBlock(uint32_t n) {
    if (!canAllocBlock(n)) {
        spaceRanOut_ = spaceRanOut_ || open_;
        return nullptr;
    }
    word(kHdrHeapTop) -= n;
    return at<std::byte>(header(kHdrHeapTop));
}

void Database::refreshSystemRefs() {
    systemRefs_.fill(nullptr);
    for (ObjId id : systemRefIds())
        systemRefs_[id] = findById(id);
}

}  // namespace kvo
