// Verification of a database file before it is used: damage refuses the open and leaves the
// file as it was; repairable problems are mended by the open.
#include "storage/verify.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "objmodel/obj.h"
#include "storage/database.h"
#include "support/sample_dbs.h"
#include "support/temp_db.h"

namespace kvo {
namespace {

using test::TempDbTest;

// Turns the problems into strings so that a test can compare the whole list, order and count
// included, with one EXPECT_EQ whose failure message shows both sides.
std::vector<std::string> texts(const std::vector<FileProblem>& problems) {
    std::vector<std::string> out;
    for (const FileProblem& p : problems)
        out.push_back(p.text());
    return out;
}

// Builds the expected wording of a problem tied to one record. It must match FileProblem::text()
// letter for letter, since the lists are compared as strings.
std::string record(ObjId id, const std::string& what) {
    return "record " + std::to_string(id) + ": " + what;
}
// The counterpart for problems not reported under a record id. Index slots that link to no record
// and records out of Root's reach come under it too.
std::string header(const std::string& what) {
    return "header: " + what;
}

// Links in the file are addresses counted from mapBase, so the same database mapped at another
// base holds other numbers. Running the cases on both copies catches a check that takes one base
// for granted.
constexpr uint32_t kOtherBase = 0x4000'0000u;

// A settled database (opening it writes nothing) holding:
//   Note (class under MyData) with the children and instances apple, banana, cherry;
//   a DecimalPrecise and a DateTime under MyData; Outer under MyData, with Inner as its only
//   child and instance.
class VerifyTest : public TempDbTest {
  protected:
    // A small file (about 38 KB, room for 40 user objects) keeps the many opens cheap.
    VerifyTest() : TempDbTest(38016) {}

    // Builds the sample once and keeps its bytes twice, as good_ and as moved_. The tests start
    // from these bytes instead of building the objects again, so the ids stored here fit both
    // copies.
    void SetUp() override {
        TempDbTest::SetUp();
        ObjectRecord* myData = byId(sys::kMyData);
        ObjectRecord* root = byId(sys::kRoot);
        ObjectRecord* note = makeClass(u"Note");
        apple_ = text(note, note, u"apple");
        banana_ = text(note, note, u"banana");
        cherry_ = text(note, note, u"cherry");
        ObjectRecord* precise = makeObject(myData, root, kEntity, kDecimalPrecise);
        obj_.setDecimalPrecise(precise, 12.5);
        ObjectRecord* date = makeObject(myData, root, kEntity, kDateTime);
        obj_.setDateTime(date, {44000.5, kDateValid});
        outer_ = text(myData, root, u"outer");
        inner_ = text(byId(outer_), byId(outer_), u"inner");
        // The ids are taken before closeFile, because the record pointers lead into the mapping
        // and end with it. An id can be looked up again after each reopen.
        note_ = note->id;
        precise_ = precise->id;
        date_ = date->id;
        // The first reopen lets the open do its own writing on the fresh file. Bytes taken before
        // that would differ from a settled file for reasons no test caused.
        db_.closeFile();
        ASSERT_EQ(db_.openFile(), kOpenOk);
        // Even a repairable problem would fail here. The cases compare complete problem lists, so
        // one left in the sample would turn up in each of them.
        ASSERT_EQ(texts(verifyDatabase(db_)), std::vector<std::string>{});
        db_.closeFile();
        good_ = sample::readBytes(path_);
        // Opening at another base moves the file to it, and the close leaves the new links on disk
        // for moved_ to pick up.
        ASSERT_EQ(db_.openFile(kOtherBase), kOpenOk);
        db_.closeFile();
        moved_ = sample::readBytes(path_);
    }

    ObjId text(ObjectRecord* parent, ObjectRecord* cls, std::u16string_view value) {
        ObjectRecord* r = makeObject(parent, cls, kEntity, kText);
        obj_.setText(r, value);
        return r->id;
    }

    // Writes the good file back, or its copy moved to kOtherBase, and opens it.
    void openGood(bool moved) {
        // The file must not be mapped while its bytes are replaced. After SetUp the database is
        // closed already, so this also runs on a closed one.
        db_.closeFile();
        sample::writeBytes(path_, moved ? moved_ : good_);
        ASSERT_EQ(db_.openFile(), kOpenOk);
    }

    // Access to the open mapping for making damage.
    uint32_t& hdr(HeaderWord w) {
        // The header is an array of 32-bit words at the start of the mapping, and HeaderWord is
        // the index into it. The cast is needed because mappedData() gives read-only bytes; a
        // write through the reference goes straight into the mapping.
        return reinterpret_cast<uint32_t*>(const_cast<std::byte*>(db_.mappedData()))[w];
    }
    // Slots count from 0 and hold links, not ids. In this sample slot n holds the record with id n
    // + 1: note is in slot 255, so swapping slots 255 and 256 leaves note in slot 256, behind a
    // higher id.
    uint32_t& slot(size_t i) { return db_.slotsBegin()[i]; }
    // Looks the record up through the index each time, so the pointer fits the present mapping. It
    // must not be kept across closeFile or openGood.
    ObjectRecord* r(ObjId id) const { return db_.findById(id); }
    uint32_t link(ObjId id) const { return db_.linkOf(r(id)); }
    // A text's data link leads to its first character, and the capacity stands kTextCapacityBytes
    // before that. Use it only for a record whose data is a text block.
    int32_t& capacity(ObjId id) { return *db_.at<int32_t>(r(id)->data - kTextCapacityBytes); }
    // The first byte after the last record. The free gap runs from here up to heapTop and must be
    // all zero.
    std::byte* gap() const { return db_.at<std::byte>(db_.header(kHdrRecordCursor)); }
    size_t lastSlot() const { return static_cast<size_t>(db_.slotsEnd() - db_.slotsBegin()) - 1; }

    std::vector<char> good_;
    std::vector<char> moved_;
    ObjId note_ = 0, apple_ = 0, banana_ = 0, cherry_ = 0, precise_ = 0, date_ = 0;
    ObjId outer_ = 0, inner_ = 0;
};

// ---- damage ---------------------------------------------------------------------------------

TEST_F(VerifyTest, DamageIsNamedAndRefusesTheOpenLeavingTheFileAsItWas) {
    // The damage is a function because it needs the mapping that openGood makes, which is a new
    // one for each case.
    struct Case {
        const char* name;
        std::function<void()> damage;  // applied to the open good file
        std::vector<std::string> problems;
        long sizeChange = 0;  // bytes added to (or cut from) the file afterwards
    };
    // The size that sizeChange counts from. A change of 1000 - size leaves exactly 1000 bytes:
    // from 38016 bytes it would be -37016.
    const auto size = static_cast<long>(good_.size());
    // Each list is complete, so a case also shows that its damage brings no further reports: a
    // recordBase moved by 64 bytes is expected to give the header problem alone, not one for each
    // slot or link.
    const std::vector<Case> cases = {
        // header
        {"recordBase moved by a record",
         [&] { hdr(kHdrRecordBase) += 64; },
         {header("recordBase does not match the file size")}},
        {"mapBase changed alone",
         [&] { hdr(kHdrMapBase) += 0x1000; },
         {header("recordBase does not match the file size")}},
        {"indexCursor beyond recordBase",
         [&] { hdr(kHdrIndexCursor) = hdr(kHdrRecordBase) + 4; },
         {header("indexCursor lies outside the record index")}},
        {"indexCursor between slots",
         [&] { hdr(kHdrIndexCursor) += 2; },
         {header("indexCursor lies outside the record index")}},
        {"recordCursor inside a record",
         [&] { hdr(kHdrRecordCursor) += 32; },
         {header("recordCursor lies outside the record table")}},
        {"heapTop below recordCursor",
         [&] { hdr(kHdrHeapTop) = hdr(kHdrRecordCursor) - 4; },
         {header("heapTop lies outside the data heap")}},
        {"heapTop off a word",
         [&] { hdr(kHdrHeapTop) += 2; },
         {header("heapTop lies outside the data heap")}},
        {"dataEnd short of the end",
         [&] { hdr(kHdrDataEnd) -= 4; },
         {header("dataEnd is not the end of the file")}},
        {"file grown by a word", [] {}, {header("dataEnd is not the end of the file")}, 4},
        {"file cut by a page", [] {}, {header("recordBase does not match the file size")}, -4096},
        {"file cut inside the header", [] {}, {header(kShorterThanHeader)}, 1000 - size},
        {"a byte set in the free gap",
         [&] { gap()[100] = std::byte{1}; },
         {header("the free gap between records and data is not zero")}},
        {"the free gap's first byte set",
         [&] { gap()[0] = std::byte{1}; },
         {header("the free gap between records and data is not zero")}},
        {"the free gap's last byte set",
         [&] { db_.at<std::byte>(db_.header(kHdrHeapTop))[-1] = std::byte{1}; },
         {header("the free gap between records and data is not zero")}},
        // index
        {"slot into the middle of a record",
         [&] { slot(10) += 4; },
         {header("index slot 10 does not link to a record")}},
        {"two slots swapped",
         [&] { std::swap(slot(255), slot(256)); },
         {record(note_, "index slot 256 is out of id order or not below nextId")}},
        {"nextId not above the last id",
         [&] { hdr(kHdrNextId) = static_cast<uint32_t>(inner_); },
         {record(inner_, "index slot " + std::to_string(inner_ - 1) +
                             " is out of id order or not below nextId")}},
        {"the last slot dropped",
         [&] { hdr(kHdrIndexCursor) -= 4; },
         {header("live records without an index slot")}},
        // records
        {"unknown ObjType",
         [&] { Obj::setObjType(r(apple_), 59); },
         {record(apple_, "unknown ObjType")}},
        {"unknown DataType",
         [&] { Obj::setDataType(r(apple_), 50); },
         {record(apple_, "unknown DataType")}},
        {"two records damaged",
         [&] {
             // Two unrelated records are damaged at once to show that verification goes on after
             // the first one. The problems are expected with the lower id, apple's, first.
             Obj::setObjType(r(apple_), 66);
             Obj::setDataType(r(cherry_), 39);
         },
         {record(apple_, "unknown ObjType"), record(cherry_, "unknown DataType")}},
        {"sibNext into the middle of a record",
         [&] { r(apple_)->sibNext = link(banana_) + 4; },
         {record(apple_, "sibNext does not link to a live record")}},
        {"cls past the record table",
         [&] { r(apple_)->cls = db_.header(kHdrRecordCursor); },
         {record(apple_, "cls does not link to a live record")}},
        {"firstInst into the header",
         [&] { r(note_)->firstInst = db_.mapBase() + 64; },
         {record(note_, "firstInst does not link to a live record")}},
        {"a record without a parent",
         [&] { r(apple_)->parent = 0; },
         {record(apple_, "record without a parent or a class")}},
        {"Root with a class",
         [&] { r(sys::kRoot)->cls = link(note_); },
         {record(sys::kRoot, "Root has a parent or a class")}},
        // data blocks
        {"DecimalPrecise block in the record table",
         [&] { r(precise_)->data = link(apple_); },
         {record(precise_, "data block lies outside the data heap")}},
        {"DateTime block over the end of the file",
         [&] { r(date_)->data = db_.mapBase() + db_.mappedSize() - 8; },
         {record(date_, "data block lies outside the data heap")}},
        {"DateTime block off a word",
         [&] { r(date_)->data += 2; },
         {record(date_, "data block lies outside the data heap")}},
        {"text block in the free gap",
         [&] { r(apple_)->data = db_.linkOf(gap() + 8); },
         {record(apple_, "text block lies outside the data heap")}},
        {"negative text capacity",
         [&] { capacity(apple_) = -1; },
         {record(apple_, "text capacity is negative")}},
        {"text capacity past the end of the file",
         [&] { capacity(apple_) = 0x7FFF'FFF0; },
         {record(apple_, "text block runs past the end of the file")}},
        {"text longer than its capacity",
         [&] { capacity(banana_) = 3; },
         {record(banana_, "text is longer than its capacity or than 255 characters")}},
        {"two texts sharing a block",
         [&] { r(banana_)->data = r(cherry_)->data; },
         {record(cherry_, "data block overlaps another block")}},
        // lists
        {"firstChild skipping a child",
         [&] { r(note_)->firstChild = link(banana_); },
         {record(banana_, "child list back link is wrong")}},
        {"lastChild short of the end",
         [&] { r(note_)->lastChild = link(banana_); },
         {record(note_, "child list last link is wrong")}},
        {"lastInst at the first instance",
         [&] { r(note_)->lastInst = r(note_)->firstInst; },
         {record(note_, "instance list last link is wrong")}},
        {"instance list looping",
         [&] { r(cherry_)->clsSibNext = link(apple_); },
         {record(note_, "instance list has a cycle or shares a record")}},
        {"instance of another class in the list",
         [&] { r(banana_)->cls = link(sys::kRoot); },
         {record(banana_, "instance list member of another owner")}},
        {"wrong back link",
         [&] { r(banana_)->clsSibPrev = link(cherry_); },
         {record(banana_, "instance list back link is wrong")}},
        {"child missing from its parent's list",
         [&] {
             // Note's child list is cut down to apple, and cherry becomes the only child of
             // banana. Banana still names note as its parent but stands in no list, while the
             // lists that remain are well formed, so following them alone would not show the loss.
             r(apple_)->sibNext = 0;
             r(note_)->lastChild = link(apple_);
             r(cherry_)->sibPrev = 0;
             r(banana_)->sibPrev = 0;
             r(banana_)->sibNext = 0;
             r(cherry_)->parent = link(banana_);
             r(banana_)->firstChild = r(banana_)->lastChild = link(cherry_);
         },
         {record(banana_, "not in its parent's child list")}},
        {"two instances on a cycle of their own, their links matching",
         [&] {
             // Note's instance list now ends at apple. Banana and cherry already link to each
             // other one way, and the last two lines add the other way, so their back links agree.
             // A walk from note never meets them; one problem is expected, for banana, the lower
             // id of the two.
             r(apple_)->clsSibNext = 0;
             r(note_)->lastInst = link(apple_);
             r(banana_)->clsSibPrev = link(cherry_);
             r(cherry_)->clsSibNext = link(banana_);
         },
         {record(banana_, "not in its class's instance list")}},
        // graphs that are not trees
        {"parents in a cycle cut off from Root",
         [&] {
             // Outer leaves MyData's list properly, then outer and inner become each other's
             // parent and only child. Each record is in its parent's list and the links agree, so
             // only the walk from Root can tell that the pair is cut off.
             obj_.unlinkChild(r(outer_));
             r(outer_)->parent = link(inner_);
             r(outer_)->sibPrev = r(outer_)->sibNext = 0;
             r(inner_)->firstChild = r(inner_)->lastChild = link(outer_);
         },
         {header("records that Root does not reach through the child lists")}},
        {"classes in a cycle cut off from Root",
         [&] {
             // The same shape for classes: outer leaves Root's instance list and becomes an
             // instance of inner, which is itself an instance of outer.
             obj_.unlinkInst(r(outer_));
             r(outer_)->cls = link(inner_);
             r(outer_)->clsSibPrev = r(outer_)->clsSibNext = 0;
             r(inner_)->firstInst = r(inner_)->lastInst = link(outer_);
             // Inner now has one instance, so its count must say 1. Otherwise a wrong instQty
             // would join the problem this case is about.
             r(inner_)->instQty = 1;
         },
         {header("records that Root does not reach through the instance lists")}},
    };

    for (bool moved : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (moved ? ", moved file" : ""));
            openGood(moved);
            c.damage();
            db_.closeFile();
            // The damage reaches the file as another program's write would bring it.
            std::vector<char> damaged = sample::readBytes(path_);
            // Growing adds zero bytes and cutting drops the end of the file. The header is left as
            // it was, so it no longer agrees with the size.
            if (c.sizeChange) damaged.resize(static_cast<size_t>(size + c.sizeChange));
            sample::writeBytes(path_, damaged);

            EXPECT_EQ(db_.openFile(), kOpenDamaged);
            EXPECT_EQ(texts(db_.openProblems()), c.problems);
            EXPECT_TRUE(isDamaged(db_.openProblems()));
            db_.closeFile();
            EXPECT_EQ(sample::readBytes(path_), damaged);

            // An open at a given base may have to rewrite the links of the whole file. The refusal
            // must come before the first of them is written.
            EXPECT_EQ(db_.openFile(0x2000'0000u), kOpenDamaged);
            db_.closeFile();
            EXPECT_EQ(sample::readBytes(path_), damaged);

            std::vector<FileProblem> checked;
            // checkFile returns kOpenOk for a damaged file too, as long as it could be examined;
            // the damage is in the list. Only the file cut to 1000 bytes, less than a header,
            // makes it return kOpenDamaged, and its problem is listed all the same.
            EXPECT_EQ(db_.checkFile(checked), c.sizeChange == 1000 - size ? kOpenDamaged : kOpenOk);
            EXPECT_EQ(texts(checked), c.problems);
            EXPECT_EQ(sample::readBytes(path_), damaged);
        }
    }
}

// ---- repairable problems --------------------------------------------------------------------

// A long run of a list cut off into a cycle of its own, its links matching, is found however
// the members lie in the table: the cycle spans records at which the count of the lists' members
// starts its runs.
class LongCycleTest : public TempDbTest {};

TEST_F(LongCycleTest, ALongCycleCutOffFromItsListIsDamage) {
    // The 300 records are instances of this one but children of MyData, so cutting the instance
    // list leaves the child lists whole.
    ObjectRecord* many = makeObject(myData(), byId(sys::kRoot));
    for (int i = 0; i < 300; ++i)
        makeObject(myData(), many);
    std::vector<ObjectRecord*> list;
    for (ObjectRecord* m = obj_.firstInstOf(many); m; m = obj_.clsSibNextOf(m))
        list.push_back(m);
    ASSERT_EQ(list.size(), 300u);
    // Members 0 to 49 are joined to members 250 to 299, which leaves a proper list of 100. The 200
    // members from 50 to 249 are then closed into a ring by linking 249 and 50 both ways, so no
    // back link is wrong.
    ObjectRecord* before = list[49];
    ObjectRecord* after = list[250];
    before->clsSibNext = db_.linkOf(after);
    after->clsSibPrev = db_.linkOf(before);
    list[249]->clsSibNext = db_.linkOf(list[50]);
    list[50]->clsSibPrev = db_.linkOf(list[249]);
    std::vector<FileProblem> problems = verifyDatabase(db_);
    ASSERT_FALSE(problems.empty());
    // Only the wording of the first problem is compared. Which member of the ring it names, and
    // what is reported after it, is left open.
    EXPECT_EQ(problems.front().what, "not in its class's instance list");
    EXPECT_TRUE(isDamaged(problems));
}

TEST_F(VerifyTest, RepairableProblemsAreListedAndMendedByTheOpen) {
    struct Case {
        const char* name;
        std::function<void()> damage;
        std::vector<std::string> problems;
        std::function<void()> expectMended;  // run on the reopened file
    };
    const std::string claims = "IndexState claims an order the instance list does not have";
    const std::string repairable = " (repairable)";
    // The case of Packed on a contiguous list is the counter-check: the mark is true there, so no
    // problem may be listed and the open must leave the mark in place.
    const std::vector<Case> cases = {
        {"instQty off by one",
         [&] { r(note_)->instQty += 1; },
         {record(note_, "instQty does not count the instance list" + repairable)},
         [&] { EXPECT_EQ(r(note_)->instQty, 3); }},
        {"a Sorted list out of order",
         [&] { *db_.at<char16_t>(r(apple_)->data) = u'z'; },  // "apple" becomes "zpple"
         {record(note_, claims + repairable)},
         [&] {
             // The ids stay with their records, so apple_ now names the text "zpple". The sorted
             // order is therefore banana, cherry, zpple.
             ObjectRecord* first = obj_.firstInstOf(r(note_));
             EXPECT_EQ(first, r(banana_));
             EXPECT_EQ(obj_.clsSibNextOf(first), r(cherry_));
             EXPECT_EQ(r(note_)->lastInst, link(apple_));
             // The open mends this by sorting the list again, not by withdrawing the claim. For
             // Root's false Packed it is the mark that gives way, to kSortedUnpacked.
             EXPECT_EQ(Obj::getIndexState(r(note_)), kSorted);
         }},
        {"Packed on a list that is not contiguous",
         [&] { Obj::markPacked(r(sys::kRoot)); },
         {record(sys::kRoot, claims + repairable)},
         [&] { EXPECT_EQ(Obj::getIndexState(r(sys::kRoot)), kSortedUnpacked); }},
        {"Packed on a contiguous list",
         [&] { Obj::markPacked(r(note_)); },
         {},
         [&] { EXPECT_EQ(Obj::getIndexState(r(note_)), kPacked); }},
        {"treeItems left set",
         [&] {
             r(apple_)->treeItem = 77;
             r(inner_)->treeItem = 0xFFFF'FFFFu;
         },
         {record(apple_, "treeItem is not zero" + repairable),
          record(inner_, "treeItem is not zero" + repairable)},
         [&] {
             EXPECT_EQ(r(apple_)->treeItem, 0u);
             EXPECT_EQ(r(inner_)->treeItem, 0u);
         }},
    };
    for (bool moved : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (moved ? ", moved file" : ""));
            openGood(moved);
            c.damage();
            // Verification runs on the open mapping here and through checkFile below. Both must
            // list the same problems, and neither counts them as damage.
            std::vector<FileProblem> found = verifyDatabase(db_);
            EXPECT_EQ(texts(found), c.problems);
            EXPECT_FALSE(isDamaged(found));
            db_.closeFile();
            std::vector<char> before = sample::readBytes(path_);

            std::vector<FileProblem> checked;
            EXPECT_EQ(db_.checkFile(checked), kOpenOk);
            EXPECT_EQ(texts(checked), c.problems);
            EXPECT_EQ(sample::readBytes(path_), before);

            test::forgetCleanCloseOf(path_);  // the damage was made through the mapping
            ASSERT_EQ(db_.openFile(), kOpenOk);
            c.expectMended();
            // Nothing may be left, repairable problems included, so mending one thing must not
            // upset another.
            EXPECT_EQ(texts(verifyDatabase(db_)), std::vector<std::string>{});
        }
    }
}

// ---- a sweep of single-word changes ---------------------------------------------------------

// Every interesting word of the database is changed in turn: each file the open refuses is left
// as it was, each one it accepts is sound after the open and after the instance-index build.
TEST_F(VerifyTest, EveryAcceptedFileIsSoundAndEveryRefusedOneUntouched) {
    // Opened only to find where the words lie. This is the moved copy SetUp left behind, while the
    // changes are made to good_; the sweep relies on both having the same layout, with only the
    // link values differing.
    ASSERT_EQ(db_.openFile(), kOpenOk);
    std::vector<size_t> words;  // word numbers in the file
    for (size_t w = 0; w < 10; ++w)
        words.push_back(w);
    auto wordOf = [&](const void* p) {
        return static_cast<size_t>(static_cast<const std::byte*>(p) - db_.mappedData()) / 4;
    };
    for (size_t i = 0; i < 8; ++i)
        words.push_back(wordOf(&slot(i)));
    // Note's slot is 255, so this takes in the slots of the test's own objects and a few of the
    // built-in ones just before them.
    for (size_t i = 250; i <= lastSlot(); ++i)
        words.push_back(wordOf(&slot(i)));
    for (ObjId id : {sys::kRoot, sys::kMyData, note_, apple_, banana_, cherry_, precise_, date_,
                     outer_, inner_}) {
        ObjectRecord* rec = r(id);
        // A record is 64 bytes, so 16 words cover all its fields.
        for (size_t k = 0; k < 16; ++k)
            words.push_back(wordOf(rec) + k);
        // Where the data type keeps its value in the record itself, there is no block to follow.
        // For a text the four words start with the capacity and go on over its first six
        // characters.
        if (rec->data && dataIsLink(Obj::getDataType(rec)))
            for (size_t k = 0; k < 4; ++k)
                words.push_back(wordOf(db_.at<std::byte>(rec->data)) - 1 + k);
    }
    db_.closeFile();

    size_t accepted = 0;
    for (size_t w : words) {
        uint32_t was;
        std::memcpy(&was, good_.data() + 4 * w, 4);
        // Small steps make near misses, such as a link into the middle of a record (+4) or to the
        // record before (-64); the others throw the value far off. Unsigned arithmetic wraps: from
        // 0, subtracting 64 gives 0xFFFFFFC0.
        for (uint32_t value : {was ^ 1u, was + 4, was - 64, was ^ 0x0001'0000u, was ^ 0x8000'0000u,
                               0u, 0xFFFF'FFFFu}) {
            // Putting back the value already there would test the good file again. This happens
            // for words that are 0 or all ones.
            if (value == was) continue;
            SCOPED_TRACE(testing::Message() << "word " << w << " := " << value);
            std::vector<char> bytes = good_;
            std::memcpy(bytes.data() + 4 * w, &value, 4);
            sample::writeBytes(path_, bytes);
            int result = db_.openFile();
            if (result != kOpenOk) {
                db_.closeFile();
                ASSERT_EQ(sample::readBytes(path_), bytes);
                continue;
            }
            ++accepted;
            // The open mends what is repairable, so an accepted file must have no problem at all,
            // not just no damage.
            ASSERT_EQ(texts(verifyDatabase(db_)), std::vector<std::string>{});
            // Compaction follows the links and moves records, so a bad link that the verification
            // missed has a chance to show here.
            db_.compact(true);
            ASSERT_EQ(texts(verifyDatabase(db_)), std::vector<std::string>{});
            // Looking up the id of each slot's record must lead back to that same record, which
            // fails if ids are repeated or the slots are out of order.
            for (const uint32_t* s = db_.slotsBegin(); s < db_.slotsEnd(); ++s)
                ASSERT_EQ(db_.findById(db_.rec(*s)->id), db_.rec(*s));
            db_.closeFile();
        }
    }
    // If the open refused everything, the checks on accepted files would never have run and the
    // test would pass without them.
    EXPECT_GT(accepted, 0u);
}

// Texts in an 8-bit file are converted at open; two records sharing one block must not get
// through, whether or not the gap is large enough for the heap to be packed afterwards.
TEST_F(VerifyTest, AnEightBitFileWithASharedBlockIsNotLeftDamaged) {
    for (bool smallGap : {false, true}) {
        SCOPED_TRACE(smallGap ? "gap too small to pack" : "ordinary gap");
        openGood(false);
        r(banana_)->data = r(cherry_)->data;
        // Fills the gap in two steps: the first block leaves 512 bytes of the space reported, the
        // second takes 260 of those, so at most 252 remain.
        if (smallGap) {
            ASSERT_NE(db_.allocBlock(static_cast<uint32_t>(db_.dataSpaceAvail() - 512)), nullptr);
            ASSERT_NE(db_.allocBlock(512 - 252), nullptr);
        }
        // Set last, so that the blocks above are still allocated under the header's original
        // encoding.
        hdr(kHdrTextEncoding) = 0;
        db_.closeFile();
        std::vector<char> before = sample::readBytes(path_);
        // Either outcome will do: the file is opened and fully sound, or refused with its bytes
        // unchanged. What may not happen is an accepted file with a problem left in it.
        if (db_.openFile() == kOpenOk) {
            EXPECT_EQ(texts(verifyDatabase(db_)), std::vector<std::string>{});
        } else {
            db_.closeFile();
            EXPECT_EQ(sample::readBytes(path_), before);
        }
    }
}

// A header that says 8-bit over texts that are 16-bit is damage: converting them would cut
// each to its first letter. A text whose first letter lies above U+00FF reads as several 8-bit
// letters, and in a block made for it leaves the file a 16-bit one all the same.
TEST_F(VerifyTest, SixteenBitTextsUnderAnEightBitHeaderAreDamage) {
    struct Case {
        const char* name;
        uint32_t encoding;
        std::u16string cherry;  // a new text for cherry, if any
    };
    const Case cases[] = {
        {"textEncoding 0", 0, u""},
        {"textEncoding 2", 2, u""},
        {"a text beginning above U+00FF", 0, u"\u20AC 100 000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openGood(false);
        if (!c.cherry.empty()) {
            // Stored low byte first, this text begins AC 20 20 00, which reads as three 8-bit
            // letters before the zero. "cherry" begins 63 00 and reads as one, so a check that
            // looks only for one-letter texts would miss this one.
            obj_.setText(r(cherry_), c.cherry);
            // Confirms the new text while the header still gives the true encoding.
            ASSERT_EQ(obj_.getText(r(cherry_)), c.cherry);
        }
        // Only the header word changes; the texts stay 16-bit. The value 2 is expected to be
        // treated just as 0 is.
        hdr(kHdrTextEncoding) = c.encoding;
        // The mismatch is reported once for the whole file, not once for each text.
        EXPECT_EQ(
            texts(verifyDatabase(db_)),
            std::vector<std::string>{header("textEncoding says 8-bit but the texts are 16-bit")});
        db_.closeFile();
        std::vector<char> before = sample::readBytes(path_);
        EXPECT_EQ(db_.openFile(), kOpenDamaged);
        db_.closeFile();
        EXPECT_EQ(sample::readBytes(path_), before);
    }
}

}  // namespace
}  // namespace kvo
