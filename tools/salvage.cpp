#include "tools/salvage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "objmodel/obj.h"
#include "objmodel/object_database.h"
#include "view/open_failure.h"

namespace kvo {

namespace {

// The old file's records as read from its bytes, trusting nothing but the file size.
class OldFile {
  public:
    explicit OldFile(std::vector<char> bytes) : bytes_(std::move(bytes)) {
        // The size is cut to whole 32-bit words and kept below 2^31, so 1023 bytes count as 1020
        // and a later cast to int32_t stays positive. A file shorter than the header keeps zero
        // bounds and so has no records.
        size_ = static_cast<uint32_t>(std::min<size_t>(bytes_.size(), 0x7FFFFFFF) / 4 * 4);
        if (size_ < kHeaderBytes) return;
        base_ = word(kHdrMapBase);
        // One slot per 32 words of file precedes the records: 1020 bytes are 255 words and give 7
        // slots.
        recordBase_ = kHeaderBytes + kSlotBytes * (size_ / 4 / 32);
        // The cursor is stored relative to the old map base. It is accepted only on a record
        // boundary inside the file; otherwise as many whole records as fit up to the end are read.
        uint32_t cursor = word(kHdrRecordCursor) - base_;
        bool cursorFits =
            cursor >= recordBase_ && cursor <= size_ && (cursor - recordBase_) % kRecordBytes == 0;
        recordEnd_ =
            cursorFits ? cursor : recordBase_ + (size_ - recordBase_) / kRecordBytes * kRecordBytes;
        // If the slot table alone runs past the end, the subtraction above has wrapped; equal
        // bounds make recordCount() zero.
        if (recordBase_ > size_) recordEnd_ = recordBase_ = size_;
    }

    uint32_t size() const { return size_; }
    bool wideTexts() const { return size_ >= kHeaderBytes && word(kHdrTextEncoding) == 1; }
    size_t recordCount() const { return (recordEnd_ - recordBase_) / kRecordBytes; }
    ObjectRecord record(size_t i) const {
        ObjectRecord r;
        std::memcpy(&r, bytes_.data() + recordBase_ + i * kRecordBytes, sizeof r);
        return r;
    }
    // The record a link lands on, or -1.
    int64_t recordAt(uint32_t link) const {
        // The link becomes a file offset, and an index only when it falls exactly on a record
        // start: recordBase_ + 2 * kRecordBytes gives 2, one byte further gives -1.
        uint32_t offset = link - base_;
        if (!link || offset < recordBase_ || offset >= recordEnd_) return -1;
        if ((offset - recordBase_) % kRecordBytes) return -1;
        return (offset - recordBase_) / kRecordBytes;
    }
    // n bytes at a block link inside the heap (after the records), or none.
    const char* block(uint32_t link, uint32_t n) const {
        uint32_t offset = link - base_;
        // offset is compared with size_ before size_ - offset is formed, so the difference cannot
        // wrap.
        if (!link || offset < recordEnd_ || offset > size_ || size_ - offset < n) return nullptr;
        return bytes_.data() + offset;
    }
    // A 16-bit text whose capacity word and terminator lie in the heap; false when it has none.
    bool text(uint32_t link, std::u16string& out) const {
        const char* capacityAt = block(link - kTextCapacityBytes, kTextCapacityBytes);
        if (!capacityAt || (link - base_) % 4) return false;
        int32_t capacity;
        std::memcpy(&capacity, capacityAt, sizeof capacity);
        if (capacity < 0 || capacity > kMaxTextLength) return false;
        // The terminator needs room too: capacity 3 asks for 2 * (3 + 1) = 8 bytes.
        const char* chars = block(link, 2 * (static_cast<uint32_t>(capacity) + 1));
        if (!chars) return false;
        out.clear();
        // The text ends at the first zero unit, which may come before the capacity is used up.
        // Without one the result is false and out holds a partial text.
        for (int32_t i = 0; i <= capacity; ++i) {
            char16_t c;
            std::memcpy(&c, chars + 2 * i, sizeof c);
            if (c == 0) return true;
            out += c;
        }
        return false;
    }

  private:
    uint32_t word(uint32_t w) const {
        uint32_t value;
        std::memcpy(&value, bytes_.data() + 4 * w, sizeof value);
        return value;
    }

    std::vector<char> bytes_;
    uint32_t size_ = 0;
    uint32_t base_ = 0;
    uint32_t recordBase_ = 0;
    uint32_t recordEnd_ = 0;
};

// The file's bytes, up to the largest size a database can have; false with the system error
// when it cannot be read (anything but a regular file is refused before it is opened).
bool readAll(const std::string& path, std::vector<char>& bytes, int& error) {
    int fd = openRegularFile(path, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    bool read = fd >= 0 && ::fstat(fd, &st) == 0;
    if (read) {
        bytes.resize(static_cast<size_t>(std::min<off_t>(st.st_size, 0x7FFFFFFF)));
        read = preadAll(fd, reinterpret_cast<std::byte*>(bytes.data()), bytes.size(), 0);
    }
    error = read ? 0 : errno;
    if (fd >= 0) ::close(fd);
    return read;
}

// The decisions about the old records: which user objects are taken, and why the others are not.
class Salvager {
  public:
    Salvager(const OldFile& old, SalvageReport& report) : old_(old), report_(report) {}

    void decide() {
        std::map<ObjId, int> seen;
        for (size_t i = 0; i < old_.recordCount(); ++i)
            ++seen[old_.record(i).id];
        for (size_t i = 0; i < old_.recordCount(); ++i) {
            ObjectRecord r = old_.record(i);
            if (r.id < sys::kFirstUserId) {
                if (r.id >= 1) systemAt_[static_cast<int64_t>(i)] = r.id;
                continue;
            }
            if (seen[r.id] > 1)
                leaveOut(r.id, "its id is used by another record too");
            else if (!isValidObjType(objTypeOfWord(r.typeWord)) ||
                     !isValidDataType(dataTypeOfWord(r.typeWord)))
                leaveOut(r.id, "its ObjType or DataType is unknown");
            else if (old_.recordAt(r.parent) < 0)
                leaveOut(r.id, "its parent link does not land on a record");
            else if (old_.recordAt(r.cls) < 0)
                leaveOut(r.id, "its class link does not land on a record");
            else
                pending_[static_cast<int64_t>(i)] = r;
        }
        // An object is taken once its parent and its class are, each record taken wakes what
        // waits for it; what never gets there hangs on an object left out, or on a loop.
        std::map<int64_t, std::vector<int64_t>> waiting;  // record -> pending records needing it
        std::map<int64_t, int> missing;                   // pending record -> links not yet taken
        std::vector<int64_t> ready;
        for (const auto& [index, r] : pending_) {
            for (uint32_t link : {r.parent, r.cls}) {
                if (known(link)) continue;
                waiting[old_.recordAt(link)].push_back(index);
                ++missing[index];
            }
            if (!missing[index]) ready.push_back(index);
        }
        while (!ready.empty()) {
            int64_t index = ready.back();
            ready.pop_back();
            taken_[index] = pending_[index];
            pending_.erase(index);
            for (int64_t w : waiting[index])
                if (--missing[w] == 0) ready.push_back(w);
        }
        for (const auto& [index, r] : pending_) {
            bool parentOut = !known(r.parent);
            leaveOutAfter(
                r, parentOut,
                old_.record(static_cast<size_t>(old_.recordAt(parentOut ? r.parent : r.cls))));
        }
    }

    // Builds the taken objects in the new database, ids ascending, then their lists and values.
    void build(ObjectDatabase& db) {
        Obj& obj = db.obj();
        std::vector<std::pair<ObjId, int64_t>> byId;
        for (const auto& [index, r] : taken_)
            byId.push_back({r.id, index});
        std::sort(byId.begin(), byId.end());
        std::vector<int64_t> unmade;
        for (const auto& [id, index] : byId) {
            ObjectRecord* made = db.newRecord(id);
            if (!made) {
                leaveOut(id, id > sys::kLastUserId ? "its id is above the last id a database gives"
                                                   : "the new database has no room for it");
                unmade.push_back(index);
                continue;
            }
            const ObjectRecord& r = taken_[index];
            made->qty = r.qty;
            Obj::setObjType(made, objTypeOfWord(r.typeWord));
            Obj::setDataType(made, kUnInitialized);  // until its value is read
            made_[index] = made;
        }
        leaveOutWhatHangsOn(obj, std::move(unmade));
        for (const auto& [index, made] : made_) {
            const ObjectRecord& r = taken_[index];
            obj.linkInstFirst(made, resolve(db, r.cls));
        }
        linkChildren(db);
        for (const auto& [index, made] : made_)
            setValue(db, made, taken_[index]);
        report_.taken = static_cast<int>(made_.size());
    }

  private:
    bool known(uint32_t link) const {
        int64_t i = old_.recordAt(link);
        return systemAt_.count(i) || taken_.count(i);
    }
    ObjectRecord* resolve(Database& db, uint32_t link) const {
        int64_t i = old_.recordAt(link);
        if (auto s = systemAt_.find(i); s != systemAt_.end()) return db.findById(s->second);
        auto m = made_.find(i);
        return m == made_.end() ? nullptr : m->second;
    }
    void leaveOut(ObjId id, const std::string& why) {
        report_.leftOut.push_back("record " + std::to_string(id) + ": " + why);
    }
    // r goes because its parent, or its class, `on`, does.
    void leaveOutAfter(const ObjectRecord& r, bool parent, const ObjectRecord& on) {
        leaveOut(r.id, std::string(parent ? "its parent" : "its class") + ", record " +
                           std::to_string(on.id) + ", is left out");
    }

    // The made objects whose parent or class could not be made go too, with everything that
    // hangs on them; their records are freed again before anything links to them, so that
    // what is copied keeps both its chains to Root. Children can have lower ids than their
    // parent (an object moved under a newer one), so they may have been made before it.
    void leaveOutWhatHangsOn(Obj& obj, std::vector<int64_t> gone) {
        if (gone.empty()) return;
        // Each record, and the made records whose parent or class it is.
        std::map<int64_t, std::vector<int64_t>> hanging;
        for (const auto& [index, made] : made_) {
            const ObjectRecord& r = taken_[index];
            hanging[old_.recordAt(r.parent)].push_back(index);
            if (r.cls != r.parent) hanging[old_.recordAt(r.cls)].push_back(index);
        }
        while (!gone.empty()) {
            int64_t index = gone.back();
            gone.pop_back();
            for (int64_t h : hanging[index]) {
                auto made = made_.find(h);
                if (made == made_.end()) continue;
                const ObjectRecord& r = taken_[h];
                leaveOutAfter(r, old_.recordAt(r.parent) == index, taken_[index]);
                obj.freeRecord(made->second);
                made_.erase(made);
                gone.push_back(h);
            }
        }
    }

    // Each parent's children in the old child order as far as its links can be followed, then
    // the children that order does not reach, by id.
    void linkChildren(ObjectDatabase& db) {
        std::map<int64_t, std::vector<int64_t>> childrenOf;
        for (const auto& [index, made] : made_)
            childrenOf[old_.recordAt(taken_[index].parent)].push_back(index);
        for (auto& [parentIndex, children] : childrenOf) {
            std::set<int64_t> left(children.begin(), children.end());
            std::set<int64_t> visited;
            std::vector<int64_t> order;
            ObjectRecord parentRecord = old_.record(static_cast<size_t>(parentIndex));
            // The walk passes through records that were left out or have another parent without
            // listing them, and visited stops it when the chain loops. With children 4, 7 and 9
            // and the chain 7, 3, 4, 7 the order is 7, 4, and rest then adds 9.
            for (int64_t c = old_.recordAt(parentRecord.firstChild);
                 c >= 0 && visited.insert(c).second;
                 c = old_.recordAt(old_.record(static_cast<size_t>(c)).sibNext)) {
                if (left.erase(c)) order.push_back(c);
            }
            std::vector<int64_t> rest(left.begin(), left.end());
            std::sort(rest.begin(), rest.end(),
                      [&](int64_t a, int64_t b) { return taken_[a].id < taken_[b].id; });
            order.insert(order.end(), rest.begin(), rest.end());
            auto made = made_.find(parentIndex);
            ObjectRecord* parent =
                made != made_.end() ? made->second : db.findById(systemAt_[parentIndex]);
            for (int64_t c : order)
                db.obj().linkChildLast(made_[c], parent);
        }
    }

    // The type is set only once the value has been read, so a failed read leaves the object
    // kUnInitialized, as build() made it, and adds a line to the report.
    void setValue(ObjectDatabase& db, ObjectRecord* o, const ObjectRecord& r) {
        Obj& obj = db.obj();
        uint32_t type = dataTypeOfWord(r.typeWord);
        bool read = true;
        // Integers and decimals lie in the record's data word itself; for kNull and kBlob only the
        // type is carried over.
        if (type == kInteger || type == kDecimal || type == kNull || type == kBlob) {
            Obj::setDataType(o, type);
            if (type == kInteger || type == kDecimal) o->data = r.data;
        } else if (type == kDecimalPrecise) {
            const char* at = old_.block(r.data, kDecimalPreciseBytes);
            double value = 0;
            if ((read = at != nullptr)) std::memcpy(&value, at, sizeof value);
            if (read) {
                Obj::setDataType(o, type);
                obj.setDecimalPrecise(o, value);
            }
        } else if (type == kDateTime) {
            const char* at = old_.block(r.data, kDateTimeBytes);
            DateValue value;
            if ((read = at != nullptr)) {
                std::memcpy(&value.date, at, sizeof value.date);
                std::memcpy(&value.status, at + kDateStatusOffset, sizeof value.status);
                Obj::setDataType(o, type);
                obj.setDateTime(o, value);
            }
        } else if (isTextBearing(type)) {
            std::u16string text;
            if ((read = r.data && old_.wideTexts() && old_.text(r.data, text))) {
                Obj::setDataType(o, type);
                obj.setText(o, text);
            }
        }
        if (!read) leaveOut(r.id, "its value cannot be read: it is kept without a value");
    }

    const OldFile& old_;
    SalvageReport& report_;
    // All four maps are keyed by old record index, which is unique even where ids are not.
    std::map<int64_t, ObjId> systemAt_;  // record index -> system id
    std::map<int64_t, ObjectRecord> pending_;
    std::map<int64_t, ObjectRecord> taken_;
    std::map<int64_t, ObjectRecord*> made_;
};

}  // namespace

SalvageReport salvageDatabase(const std::string& from, const std::string& to) {
    SalvageReport report;
    std::vector<char> bytes;
    if (int error = 0; !readAll(from, bytes, error)) {
        report.unreadable = systemReason(error);
        return report;
    }
    OldFile old(std::move(bytes));
    Salvager salvager(old, report);
    salvager.decide();
    ObjectDatabase db;
    db.setPath(to);
    int32_t size = std::max<int32_t>(static_cast<int32_t>(old.size()), kDefaultFileSize);
    if (int created = db.createFile(size); created != kCreateOk) {
        report.failure = createFailureReason(db, created);
        return report;
    }
    if (int opened = db.openFile(); opened != kOpenOk) {
        report.failure = openFailureReason(db, opened, db.version());
        return report;
    }
    // Values are set with the lists unsorted; one sort over all of them follows.
    db.setInstanceIndexEnabled(false);
    salvager.build(db);
    db.setInstanceIndexEnabled(true);
    db.obj().rebuildInstIndex(db.findById(sys::kRoot), true);
    if (!db.closeFile()) report.failure = commitFailureReason(db);
    return report;
}

}  // namespace kvo
