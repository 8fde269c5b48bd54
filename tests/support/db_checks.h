// What an open database must hold once openFile has accepted it, and again after compaction.
// Each check returns an empty string when everything holds, otherwise what broke. Needs no
// test framework, so the fuzzer shares it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "objmodel/obj.h"
#include "objmodel/obj_iter.h"
#include "objmodel/object_database.h"
#include "storage/system_schema.h"
#include "storage/text.h"
#include "storage/verify.h"
#include "support/sample_dbs.h"

namespace kvo::check {

// What a user sees of a database, wherever its records lie: every live object in id order with
// its kind, quantity, class, parent, own value and children in order.
inline std::string contentOf(ObjectDatabase& db) {
    Obj& obj = db.obj();
    std::vector<const ObjectRecord*> live;
    for (ObjectRecord* r = db.recordsBegin(); r < db.recordsEnd(); ++r)
        if (r->id) live.push_back(r);
    std::sort(live.begin(), live.end(), [](auto* a, auto* b) { return a->id < b->id; });
    std::string text;
    std::u16string value;
    for (const ObjectRecord* r : live) {
        value.clear();
        if (Obj::getDataType(r) != kUnInitialized) obj.ObjData_getAsStr(r, value);
        text += std::to_string(r->id) + " " + std::to_string(Obj::getObjType(r)) + "/" +
                std::to_string(Obj::getDataType(r)) + " *" + std::to_string(r->qty) + " c" +
                std::to_string(Obj::getId(obj.clsOf(r))) + " p" +
                std::to_string(Obj::getId(obj.parentOf(r))) + " '" + toUtf8(value) + "' {";
        for (ObjectRecord* c = obj.firstChildOf(r); c; c = obj.sibNextOf(c))
            text += std::to_string(c->id) + ",";
        text += "}\n";
    }
    return text;
}

// Opens the file at path as the program does and gives its content; a refusal gives the code,
// and the first problem found when the file is damaged.
inline std::string openedContent(const std::string& path) {
    ObjectDatabase db;
    db.setPath(path);
    int result = db.openFile();
    if (result != kOpenOk)
        return "open gives " + std::to_string(result) +
               (db.openProblems().empty() ? "" : ": " + db.openProblems()[0].text());
    std::string content = contentOf(db);
    db.closeFile();
    return content;
}

inline std::string recordText(const ObjectRecord* r, const std::string& what) {
    return "record " + std::to_string(r->id) + ": " + what;
}

// Whether a view of text lies inside the mapping.
inline bool insideMapping(const ObjectDatabase& db, std::u16string_view text) {
    if (text.empty()) return true;
    auto* begin = reinterpret_cast<const std::byte*>(text.data());
    auto* end = reinterpret_cast<const std::byte*>(text.data() + text.size());
    return begin >= db.mappedData() && end <= db.mappedData() + db.mappedSize();
}

// Steps through one mode of ObjIter; false when it yields more than `limit` objects.
inline bool iterationEnds(ObjIter& it, ObjectRecord* first, size_t limit) {
    size_t n = 0;
    for (ObjectRecord* o = first; o; o = it.next())
        if (++n > limit) return false;
    return true;
}

// Reads every live record through the object model: its values and text forms, comparisons
// with its neighbours, its ancestry, and every kind of iteration over its lists; when
// thorough, also its labels and the finders.
inline std::string walkObjects(ObjectDatabase& db, bool thorough = false) {
    Obj& obj = db.obj();
    ObjectRecord* root = db.findById(sys::kRoot);
    if (!root) return "Root is not found";
    auto limit = static_cast<size_t>(db.recordsEnd() - db.recordsBegin());
    std::u16string text;
    for (ObjectRecord* r = db.recordsBegin(); r < db.recordsEnd(); ++r) {
        if (r->id == 0) continue;
        if (db.findById(r->id) != r) return recordText(r, "findById does not find it");
        obj.ObjData_getAsStr(r, text);
        obj.getAsStrWithUom(r, text);
        obj.dataTypeFromStr(r, text);
        obj.getUomStr(r, text);
        if (thorough) {
            obj.getClsStr(r, text);
            obj.getLabel(r, text);
            obj.getDisplayText(r, true, true, text);
            obj.getDisplayText(r, false, false, text);
            obj.entityCls(r);
            obj.aliasedCls(r);
            obj.firstEntityChild(r);
            obj.firstEntityInst(r);
            obj.firstValuedInst(r);
            obj.findPropInClsChain(r, obj.clsOf(obj.firstChildOf(r)));
            obj.findPropInParChain(r, obj.clsOf(r));
        }
        if (!insideMapping(db, obj.getText(r))) return recordText(r, "text outside the mapping");
        DateValue date;
        obj.getDateTime(r, date);
        obj.getAsDouble(r);
        obj.getInteger(r);
        obj.getDecimal(r);
        obj.getDecimalPrecise(r);
        for (const ObjectRecord* other : {obj.parentOf(r), obj.clsOf(r), obj.sibNextOf(r),
                                          obj.clsSibNextOf(r), obj.firstInstOf(r)}) {
            obj.compareObjs(r, other);
            obj.compareObjs(other, r);
        }
        if (r != root && !obj.isParAncestor(root, r))
            return recordText(r, "Root is not reached up its parents");
        if (r != root && !obj.isClsAncestor(root, r))
            return recordText(r, "Root is not reached up its classes");
        if (obj.isClsAncestorOrSelf(r, obj.clsOf(r)) || obj.isParAncestorOrSelf(r, obj.parentOf(r)))
            return recordText(r, "is its own ancestor");
        ObjIter it(obj);
        if (!iterationEnds(it, it.setChildren(r), limit) ||
            !iterationEnds(it, it.setPropChildren(r), limit) ||
            !iterationEnds(it, it.setMemberChildren(r), limit) ||
            !iterationEnds(it, it.setClsChildren(r, obj.clsOf(r)), limit) ||
            !iterationEnds(it, it.setInstances(r), limit))
            return recordText(r, "an iteration over its lists does not end");
    }
    for (ObjId id : systemRefIds()) {
        ObjectRecord* r = db.systemRef(id);
        if (!r || r->id != id || r != db.findById(id))
            return "SystemRefs does not reach system object " + std::to_string(id);
    }
    return {};
}

inline std::string problemsText(const std::vector<FileProblem>& problems) {
    std::string out = "verification finds:";
    for (const FileProblem& p : problems)
        out += "\n  " + p.text();
    return out;
}

// Verification finds nothing (not even what could be repaired) and the objects can be walked.
inline std::string checkSound(ObjectDatabase& db, bool thorough = false) {
    std::vector<FileProblem> problems = verifyDatabase(db);
    if (!problems.empty()) return problemsText(problems);
    return walkObjects(db, thorough);
}

// After compact(true): every instance list of two or more is Packed and stands contiguous in
// list order.
inline std::string checkIndexed(ObjectDatabase& db) {
    Obj& obj = db.obj();
    for (ObjectRecord* r = db.recordsBegin(); r < db.recordsEnd(); ++r) {
        if (r->id == 0 || r->instQty < 2) continue;
        if (Obj::getIndexState(r) != kPacked) return recordText(r, "instance list is not Packed");
        for (ObjectRecord* i = obj.firstInstOf(r); obj.clsSibNextOf(i); i = obj.clsSibNextOf(i))
            if (obj.clsSibNextOf(i) != i + 1)
                return recordText(r, "instance list is not contiguous");
    }
    return {};
}

// compact(true), then checkSound and checkIndexed.
inline std::string compactThenCheck(ObjectDatabase& db, bool thorough) {
    db.compact(true);
    if (std::string broken = checkSound(db, thorough); !broken.empty()) return broken;
    return checkIndexed(db);
}

// Changes a database through the object model: typed values for every seventh object, a new
// object, and the deletion of every third user object (with what it holds, where nothing
// else still refers to it). Verification may then find what can be repaired, never damage.
inline std::string editThenCheck(ObjectDatabase& db) {
    Obj& obj = db.obj();
    const std::u16string texts[] = {u"42",
                                    u"3.5",
                                    u"123456789.25",
                                    u"yes",
                                    u"no",
                                    u"unknown",
                                    u"2001-03-07 13:05",
                                    u"text",
                                    std::u16string(),
                                    std::u16string(255, u'x')};
    std::vector<ObjId> ids;
    for (ObjectRecord* r = db.recordsBegin(); r < db.recordsEnd(); ++r)
        if (r->id) ids.push_back(r->id);
    size_t k = 0;
    for (size_t i = 0; i < ids.size(); i += 7)
        obj.Data_setAsStr_(db.findById(ids[i]), texts[k++ % std::size(texts)], 0);
    ObjectRecord* made = obj.createObj(db.findById(sys::kMyData), db.findById(ids.back()), 1,
                                       kEntity, kUnInitialized);
    obj.Data_setAsStr_(made, u"7", 0);
    for (size_t i = ids.size(); i-- > 0;)
        if (ids[i] >= sys::kFirstUserId && i % 3 == 0) obj.deleteObj(db.findById(ids[i]));
    std::vector<FileProblem> problems = verifyDatabase(db);
    if (isDamaged(problems)) return problemsText(problems);
    return walkObjects(db, true);
}

// The whole life of an accepted file: sound after the open, then after compact(true); when
// thorough, read more deeply and sound after edits and another compact(true).
inline std::string exercise(ObjectDatabase& db, bool thorough) {
    if (std::string broken = checkSound(db, thorough); !broken.empty())
        return "after open: " + broken;
    if (std::string broken = compactThenCheck(db, thorough); !broken.empty())
        return "after compact: " + broken;
    if (!thorough) return {};
    if (std::string broken = editThenCheck(db); !broken.empty()) return "after edits: " + broken;
    if (std::string broken = compactThenCheck(db, true); !broken.empty())
        return "after edits and compact: " + broken;
    return {};
}

struct OpenCheck {
    bool accepted = false;
    std::string broken;  // empty when opening went as it must
};

// Writes `input` to the file at path and opens it as Kvo must open any file. checkFile reads
// it without changing it, and its verdict agrees with openFile's. A refused file keeps every
// byte; an accepted one goes through exercise(), thorough or not.
inline OpenCheck openSafely(const std::string& path, const std::vector<char>& input,
                            bool thorough) {
    OpenCheck out;
    if (!sample::writeBytes(path, input)) return {false, "cannot write " + path};
    ObjectDatabase db;
    db.setPath(path);
    db.setCleanClosesKept(false);  // every open of the input verifies it
    std::vector<FileProblem> problems;
    int checked = db.checkFile(problems);
    if (sample::readBytes(path) != input) return {false, "checkFile changed the file"};

    int opened = db.openFile();
    int expected = checked == kOpenOk && isDamaged(problems) ? kOpenDamaged : checked;
    if (opened != expected) {
        db.closeFile();
        return {false, "checkFile gave " + std::to_string(checked) + " (" +
                           (problems.empty() ? "no problems" : problems.front().text()) +
                           ") but openFile gave " + std::to_string(opened)};
    }
    if (opened != kOpenOk) {
        db.closeFile();
        if (sample::readBytes(path) != input) out.broken = "a refused file was changed";
        return out;
    }
    out.accepted = true;
    out.broken = exercise(db, thorough);
    db.closeFile();
    return out;
}

}  // namespace kvo::check
