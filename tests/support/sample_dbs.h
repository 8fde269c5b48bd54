// Small sample databases, built through the engine and handed back as file bytes: the seeds of
// the fuzzer and the starting points of the mutation test. Needs no test framework.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "objmodel/obj.h"
#include "objmodel/object_database.h"

namespace kvo::sample {

// Small enough to fuzz quickly, large enough to leave room for some user objects.
inline constexpr int32_t kSmallSize = 40960;
// The smallest size that still takes the system objects.
inline constexpr int32_t kTinySize = 32896;

struct SampleDb {
    std::string name;
    std::vector<char> bytes;
};

inline std::vector<char> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::vector<char> bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

inline bool writeBytes(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

inline uint32_t wordAt(const std::vector<char>& bytes, size_t offset) {
    uint32_t w = 0;
    if (offset + 4 <= bytes.size()) std::memcpy(&w, bytes.data() + offset, 4);
    return w;
}

inline void setWordAt(std::vector<char>& bytes, size_t offset, uint32_t w) {
    if (offset + 4 <= bytes.size()) std::memcpy(bytes.data() + offset, &w, 4);
}

// A new record as last child of parent and first instance of cls, with qty 1.
inline ObjectRecord* addObject(ObjectDatabase& db, ObjectRecord* parent, ObjectRecord* cls,
                               ObjType objType = kEntity, DataType dataType = kUnInitialized) {
    ObjectRecord* r = db.newRecord();
    if (!r) return nullptr;
    Obj& obj = db.obj();
    obj.linkChildLast(r, parent);
    obj.linkInstFirst(r, cls);
    r->qty = 1;
    Obj::setObjType(r, objType);
    Obj::setDataType(r, dataType);
    return r;
}

// A class under MyData: an instance of Root named by its text.
inline ObjectRecord* addClass(ObjectDatabase& db, std::u16string_view name) {
    ObjectRecord* c =
        addObject(db, db.findById(sys::kMyData), db.findById(sys::kRoot), kEntity, kText);
    db.obj().setText(c, name);
    return c;
}

// An instance of cls under MyData whose value comes from a typed text.
inline ObjectRecord* addValue(ObjectDatabase& db, ObjectRecord* cls, std::u16string_view text) {
    ObjectRecord* o = addObject(db, db.findById(sys::kMyData), cls);
    db.obj().Data_setAsStr_(o, text, 0);
    return o;
}

// Classes with a unit, properties, references and instances holding every kind of value.
// Returns the class with the most instances.
inline ObjectRecord* addUserObjects(ObjectDatabase& db) {
    Obj& obj = db.obj();
    ObjectRecord* kg =
        addObject(db, db.findById(sys::kUomInstances), db.findById(sys::kUom), kEntity, kText);
    obj.setText(kg, u"kg");
    ObjectRecord* mass = addClass(db, u"Mass");
    ObjectRecord* colour = addObject(db, mass, db.findById(sys::kFolder), kPropertyVirtual);
    ObjectRecord* red = addValue(db, mass, u"red");
    addObject(db, colour, red, kRef);
    ObjectRecord* unit = addObject(db, mass, db.findById(sys::kUomAlias), kPropertyStatic);
    addObject(db, unit, kg, kRef);
    for (std::u16string_view text : {u"12", u"2.5", u"123456789.5", u"-7", u"2001-03-07 13:05",
                                     u"13:05:09", u"yes", u"no", u"unknown", u"heavy"})
        addValue(db, mass, text);
    ObjectRecord* five = addValue(db, mass, u"5");
    addObject(db, db.findById(sys::kMyData), five);

    ObjectRecord* person = addClass(db, u"Person");
    ObjectRecord* name = addObject(db, person, db.findById(30), kPropertyStatic);
    db.obj().Data_setAsStr_(addObject(db, name, db.findById(sys::kRoot)), u"", kText);
    for (std::u16string_view text : {u"Zoe", u"ann", u"Bob", u"\u00C9mile \u20AC", u"3/7/2001"}) {
        ObjectRecord* p = addValue(db, person, text);
        ObjectRecord* alias = addObject(db, p, p, kAlias);
        obj.Data_setAsStr_(alias, u"nick", 0);
        addObject(db, p, mass, kIncRef);
    }
    ObjectRecord* precise = addClass(db, u"Precise");
    for (std::u16string_view text : {u"3.14159265358", u"0.000001", u"1.5", u"99999999.25"}) {
        ObjectRecord* o = addObject(db, db.findById(sys::kMyData), precise);
        obj.Data_setAsStr_(o, text, kDecimalPrecise);
    }
    return mass;
}

// Takes leaf objects (no children, no instances) out of their lists and frees their records,
// leaving the slots and blocks for compaction to reclaim.
inline void deleteSome(ObjectDatabase& db, int every) {
    Obj& obj = db.obj();
    int n = 0;
    for (ObjectRecord* r = db.recordsBegin(); r < db.recordsEnd(); ++r) {
        if (r->id < sys::kFirstUserId || r->firstChild || r->firstInst) continue;
        if (n++ % every) continue;
        obj.unlinkChild(r);
        obj.unlinkInst(r);
        std::memset(static_cast<void*>(r), 0, sizeof *r);
    }
}

// Fills the data heap with texts until it runs out, then frees every other one, so that the
// live blocks compaction moves are larger than the gap it has.
inline void fillAndThin(ObjectDatabase& db) {
    ObjectRecord* notes = addClass(db, u"Notes");
    std::u16string text(200, u'n');
    for (int i = 0; i < 40; ++i) {
        text[0] = static_cast<char16_t>(u'A' + i % 26);
        ObjectRecord* o = addObject(db, db.findById(sys::kMyData), notes, kEntity, kText);
        if (!o) break;
        db.obj().setText(o, text);
        if (!o->data) break;
    }
    deleteSome(db, 2);
}

// Rewrites the links of a closed file's bytes for another mapBase, as if written elsewhere.
inline void rebase(std::vector<char>& bytes, uint32_t newBase) {
    uint32_t base = wordAt(bytes, 4 * kHdrMapBase);
    uint32_t d = newBase - base;
    setWordAt(bytes, 4 * kHdrMapBase, newBase);
    uint32_t indexEnd = wordAt(bytes, 4 * kHdrIndexCursor) - base;
    uint32_t recordBase = wordAt(bytes, 4 * kHdrRecordBase) - base;
    uint32_t recordEnd = wordAt(bytes, 4 * kHdrRecordCursor) - base;
    for (HeaderWord w :
         {kHdrIndexCursor, kHdrRecordBase, kHdrRecordCursor, kHdrHeapTop, kHdrDataEnd})
        setWordAt(bytes, 4 * w, wordAt(bytes, 4 * w) + d);
    for (uint32_t s = kHeaderBytes; s < indexEnd; s += kSlotBytes)
        setWordAt(bytes, s, wordAt(bytes, s) + d);
    for (uint32_t r = recordBase; r < recordEnd; r += kRecordBytes) {
        for (uint32_t k = kRecFirstLinkWord; k <= kRecLastLinkWord; ++k)
            if (uint32_t w = wordAt(bytes, r + 4 * k)) setWordAt(bytes, r + 4 * k, w + d);
        uint32_t dataType = (wordAt(bytes, r + 4) & kDataTypeMask) >> kDataTypeShift;
        uint32_t data = wordAt(bytes, r + 4 * kRecDataWord);
        if (data && dataIsLink(dataType)) setWordAt(bytes, r + 4 * kRecDataWord, data + d);
    }
}

// Rewrites every text of a closed file's bytes as Windows-1252 bytes in its block (characters
// beyond U+00FF become '?') and marks the file as an 8-bit one.
inline void toEightBit(std::vector<char>& bytes) {
    uint32_t base = wordAt(bytes, 4 * kHdrMapBase);
    uint32_t recordBase = wordAt(bytes, 4 * kHdrRecordBase) - base;
    uint32_t recordEnd = wordAt(bytes, 4 * kHdrRecordCursor) - base;
    for (uint32_t r = recordBase; r < recordEnd; r += kRecordBytes) {
        uint32_t dataType = (wordAt(bytes, r + 4) & kDataTypeMask) >> kDataTypeShift;
        uint32_t data = wordAt(bytes, r + 4 * kRecDataWord);
        if (!wordAt(bytes, r) || !data || !isTextBearing(dataType)) continue;
        uint32_t at = data - base;
        auto capacity = static_cast<int32_t>(wordAt(bytes, at - kTextCapacityBytes));
        std::string narrow;
        for (int32_t i = 0; i < capacity; ++i) {
            char16_t c;
            std::memcpy(&c, bytes.data() + at + 2 * i, 2);
            if (!c) break;
            narrow += c < 0x100 ? static_cast<char>(c) : '?';
        }
        std::memset(bytes.data() + at, 0, textBlockBytes(capacity) - kTextCapacityBytes);
        std::memcpy(bytes.data() + at, narrow.data(), narrow.size());
    }
    setWordAt(bytes, 4 * kHdrTextEncoding, 0);
}

// Builds each sample in a file at `path` (removed afterwards). An empty list means the engine
// could not create or open the file.
inline std::vector<SampleDb> makeSamples(const std::string& path) {
    std::vector<SampleDb> out;
    auto build = [&](const char* name, int32_t size, auto edit) {
        ObjectDatabase db;
        db.setPath(path);
        if (db.createFile(size) != kCreateOk || db.openFile() != kOpenOk) return false;
        edit(db);
        db.closeFile();
        out.push_back({name, readBytes(path)});
        return true;
    };
    auto none = [](ObjectDatabase&) {};
    bool ok = build("fresh", kSmallSize, none) && build("tiny", kTinySize, none) &&
              build("objects", kSmallSize, addUserObjects) &&
              build("deleted", kSmallSize,
                    [](ObjectDatabase& db) {
                        addUserObjects(db);
                        deleteSome(db, 3);
                    }) &&
              build("compacted", kSmallSize,
                    [](ObjectDatabase& db) {
                        addUserObjects(db);
                        deleteSome(db, 3);
                        db.compact(true);
                    }) &&
              build("unsorted", kSmallSize,
                    [](ObjectDatabase& db) {
                        db.setInstanceIndexEnabled(false);
                        ObjectRecord* mass = addUserObjects(db);
                        mass->instQty += 3;
                        Obj::markPacked(mass);
                        db.findById(sys::kMyData)->treeItem = 0x1234;
                    }) &&
              build("full", kSmallSize, fillAndThin);
    if (!ok) return {};
    std::vector<char> objects = out[2].bytes;
    std::vector<char> eightBit = objects;
    toEightBit(eightBit);
    out.push_back({"eightbit", std::move(eightBit)});
    std::vector<char> wrapped = objects;
    // Links past the header wrap round 2^32 (offset 256, inside the header, would be link 0):
    // opening moves the file to the default base.
    rebase(wrapped, 0xFFFFFF00u);
    out.push_back({"wrapped", std::move(wrapped)});
    std::vector<char> high = objects;
    rebase(high, 0x7FF00000u);
    out.push_back({"rebased", std::move(high)});
    std::remove(path.c_str());
    return out;
}

}  // namespace kvo::sample
