// The history of a database: steps kept within their limit, undo and redo to the exact bytes,
// and what clears the history.
#include "storage/undo_history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "objmodel/obj.h"
#include "storage/verify.h"
#include "support/temp_db.h"

namespace kvo {
namespace {

using Bytes = std::vector<std::byte>;

UndoHistory::Step stepOf(std::u16string label, std::vector<uint32_t> pages, size_t pageSize,
                         uint8_t fill) {
    Bytes images(pages.size() * pageSize, std::byte{fill});
    return {std::move(label), 0, 0, std::move(pages), std::move(images)};
}

TEST(UndoHistoryTest, StepsStayWithinTheLimitAndANewStepClearsTheRedoList) {
    constexpr size_t kPage = 4;
    UndoHistory history(3 * kPage);
    history.add(stepOf(u"A", {1}, kPage, 0xA));
    history.add(stepOf(u"B", {2, 5}, kPage, 0xB));
    EXPECT_EQ(history.undoCount(), 2u);
    history.add(stepOf(u"C", {7}, kPage, 0xC));
    ASSERT_EQ(history.undoCount(), 2u) << "A, the oldest, went";
    EXPECT_EQ(history.nextUndo()->label, u"C");
    EXPECT_EQ(history.bytes(), 3 * kPage);

    history.putRedo(history.takeUndo());
    EXPECT_EQ(history.nextRedo()->label, u"C");
    EXPECT_EQ(history.nextUndo()->label, u"B");
    history.add(stepOf(u"D", {8}, kPage, 0xD));
    EXPECT_EQ(history.nextRedo(), nullptr) << "a new step clears what could be redone";
    EXPECT_EQ(history.bytes(), 3 * kPage);
    history.add(stepOf(u"Huge", {1, 2, 3, 4}, kPage, 0xE));
    EXPECT_EQ(history.nextUndo(), nullptr) << "a step over the limit is not kept";
    EXPECT_EQ(history.bytes(), 0u);
}

class UndoTest : public test::TempDbTest {
  protected:
    explicit UndoTest(int32_t size = kDefaultFileSize) : TempDbTest(size) {}
    void SetUp() override {
        TempDbTest::SetUp();
        db_.setHistoryKept(true);
    }
    Bytes mapping() const { return Bytes(db_.mappedData(), db_.mappedData() + db_.mappedSize()); }
    Bytes file() const {
        std::FILE* f = std::fopen(path_.c_str(), "rb");
        Bytes bytes(db_.mappedSize());
        size_t n = f ? std::fread(bytes.data(), 1, bytes.size(), f) : 0;
        if (f) std::fclose(f);
        bytes.resize(n);
        return bytes;
    }
    // A change of the kind commands make: a named object with a quantity, made under MyData
    // (the object the step works on) and shown once made.
    ObjId change(std::u16string_view name) {
        ObjectRecord* o = obj_.createObj(myData(), byId(sys::kFolder), 3, kEntity, kText);
        obj_.setText(o, name);
        EXPECT_TRUE(db_.commit(u"Make", sys::kMyData, o->id));
        return o->id;
    }
};

TEST_F(UndoTest, UndoAndRedoGiveBackTheBytesBeforeAndAfterEachStep) {
    ObjId subject = 0;
    EXPECT_FALSE(db_.undo(&subject)) << "nothing to undo in a file just opened";
    Bytes start = mapping();
    ObjId first = change(u"first");
    Bytes afterFirst = mapping();
    ObjId second = change(u"second");
    // A page written with the bytes it had changes nothing: no step of its own.
    byId(first)->qty = 7;
    byId(first)->qty = 3;
    ASSERT_TRUE(db_.commit(u"Nothing"));
    Bytes afterSecond = mapping();
    EXPECT_EQ(db_.history().undoCount(), 2u);
    EXPECT_EQ(db_.history().nextUndo()->label, u"Make");

    ASSERT_TRUE(db_.undo(&subject));
    EXPECT_EQ(subject, sys::kMyData) << "undo shows what the step worked on";
    EXPECT_EQ(mapping(), afterFirst);
    EXPECT_EQ(file(), mapping()) << "the undo is committed";
    ASSERT_TRUE(db_.undo(&subject));
    EXPECT_EQ(mapping(), start);
    EXPECT_FALSE(db_.undo(&subject));

    ASSERT_TRUE(db_.redo(&subject));
    EXPECT_EQ(subject, first) << "redo shows what the step showed when it was done";
    EXPECT_EQ(mapping(), afterFirst);
    ASSERT_TRUE(db_.redo(&subject));
    EXPECT_EQ(subject, second);
    EXPECT_EQ(mapping(), afterSecond);
    EXPECT_EQ(file(), mapping());
    EXPECT_FALSE(db_.redo(&subject));
    EXPECT_EQ(db_.findById(second)->qty, 3);
}

// A record taken back from the end of the table is zero as the free gap must be, and is told
// as changed with its parent, as after a commit; made again, it is told again.
TEST_F(UndoTest, UndoAndRedoTellWhatTheyChanged) {
    ObjId made = change(u"made");
    ObjectRecord* record = byId(made);
    auto changed = [this](const ObjectRecord* r) {
        const std::vector<ObjectRecord*>& list = db_.changedRecords();
        return std::find(list.begin(), list.end(), r) != list.end();
    };
    ObjId subject = 0;
    ASSERT_TRUE(db_.undo(&subject));
    EXPECT_FALSE(db_.changedAll());
    EXPECT_TRUE(changed(byId(sys::kMyData))) << "its list of children changed";
    EXPECT_TRUE(changed(record));
    EXPECT_EQ(Bytes(reinterpret_cast<const std::byte*>(record),
                    reinterpret_cast<const std::byte*>(record + 1)),
              Bytes(sizeof(ObjectRecord)));
    EXPECT_FALSE(isDamaged(verifyDatabase(db_)));

    ASSERT_TRUE(db_.redo(&subject));
    EXPECT_EQ(byId(made), record);
    EXPECT_TRUE(changed(record));
    EXPECT_TRUE(changed(byId(sys::kMyData)));
}

// What labels are made of: a text written over in place is told for its record alone, not for
// the records whose texts stand beside it; the marks of an instance list's state are not.
TEST_F(UndoTest, TheChangedValuesAreTheRecordsWhoseLabelsMayChange) {
    change(u"first");
    ObjId middle = change(u"middle");
    change(u"last");
    auto values = [this] {
        std::vector<ObjId> ids;
        for (const ObjectRecord* r : db_.changedValues())
            ids.push_back(r->id);
        return ids;
    };
    uint32_t block = byId(middle)->data;
    obj_.setText(byId(middle), u"mid");
    ASSERT_EQ(byId(middle)->data, block) << "the text fits its block";
    ASSERT_TRUE(db_.commit(u"Rename"));
    EXPECT_EQ(values(), std::vector<ObjId>{middle});
    ObjId subject = 0;
    ASSERT_TRUE(db_.undo(&subject));
    EXPECT_EQ(values(), std::vector<ObjId>{middle});
    EXPECT_EQ(obj_.getText(byId(middle)), u"middle");

    ObjectRecord* folder = byId(sys::kFolder);
    Obj::setIndexState(folder, Obj::getIndexState(folder) == kSorted ? kUnsorted : kSorted);
    ASSERT_TRUE(db_.commit(u"Mark"));
    const std::vector<ObjectRecord*>& changed = db_.changedRecords();
    EXPECT_NE(std::find(changed.begin(), changed.end(), folder), changed.end());
    EXPECT_TRUE(values().empty());
}

// A file whose record table starts half a record into a page: every page then ends with a
// record that reaches into the next.
class UndoOverSplitRecordsTest : public UndoTest {
  protected:
    UndoOverSplitRecordsTest() : UndoTest(32 * (64 * 500 + 32)) {}
};

// A step taken back tells every record it freed, those split by a page end too.
TEST_F(UndoOverSplitRecordsTest, UndoTellsEveryRecordItFreed) {
    auto tableAt = reinterpret_cast<const std::byte*>(db_.recordsBegin()) - db_.mappedData();
    ASSERT_NE(tableAt % sizeof(ObjectRecord), 0u);
    std::vector<ObjectRecord*> made;
    for (uint32_t i = 0; i < 200; ++i)
        made.push_back(obj_.createObj(myData(), byId(sys::kFolder), 1, kEntity, kText));
    ASSERT_TRUE(db_.commit(u"Make"));
    ObjId subject = 0;
    ASSERT_TRUE(db_.undo(&subject));
    const std::vector<ObjectRecord*>& changed = db_.changedRecords();
    for (ObjectRecord* r : made) {
        EXPECT_TRUE(std::binary_search(changed.begin(), changed.end(), r));
        EXPECT_EQ(r->id, 0);
    }
}

TEST_F(UndoTest, TheHistoryKeepsTheLatestStepsWithinItsLimit) {
    for (int i = 0; i < 150; ++i)
        change(u"step");
    EXPECT_EQ(db_.history().undoCount(), 150u) << "at least the last 100 within 64 MB";

    size_t oneStep = db_.history().nextUndo()->images.size();
    db_.setHistoryLimit(5 * oneStep);
    EXPECT_LE(db_.history().bytes(), 5 * oneStep);
    size_t kept = db_.history().undoCount();
    EXPECT_GE(kept, 2u);
    Bytes last = mapping();
    ObjId newest = db_.nextId() - 1;
    for (size_t i = 0; i < kept; ++i)
        ASSERT_TRUE(db_.undo(nullptr));
    EXPECT_FALSE(db_.undo(nullptr)) << "the oldest steps went first";
    EXPECT_EQ(db_.findById(newest), nullptr);
    EXPECT_NE(db_.findById(newest - static_cast<ObjId>(kept)), nullptr);
    for (size_t i = 0; i < kept; ++i)
        ASSERT_TRUE(db_.redo(nullptr));
    EXPECT_EQ(mapping(), last);

    // A change larger than the limit cannot be undone, nor anything before it.
    for (int i = 0; i < 2000; ++i)
        obj_.createObj(myData(), byId(sys::kFolder), 1, kEntity, kUnInitialized);
    ASSERT_TRUE(db_.commit(u"Many"));
    EXPECT_EQ(db_.history().nextUndo(), nullptr);
    EXPECT_EQ(db_.history().bytes(), 0u);
}

// Compacting and resizing move records, so no image of the history fits afterwards; a new
// open starts afresh.
TEST_F(UndoTest, CompactingResizingAndReopeningClearTheHistory) {
    struct Case {
        const char* name;
        std::function<void()> clear;
    };
    const std::vector<Case> cases = {
        {"compact", [&] { db_.compact(true); }},
        {"resize", [&] { ASSERT_EQ(db_.resize(db_.sizeBytes() + 65536), kResizeOk); }},
        {"reopen",
         [&] {
             db_.closeFile();
             ASSERT_EQ(db_.openFile(), kOpenOk);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        change(u"before");
        ASSERT_NE(db_.history().nextUndo(), nullptr);
        c.clear();
        ASSERT_TRUE(db_.commit(u"After"));
        EXPECT_EQ(db_.history().nextUndo(), nullptr);
        change(u"after");
        EXPECT_EQ(db_.history().undoCount(), 1u);
    }
}

// Rollback gives back the mapping of the last commit, whatever changed since (records made,
// deleted, moved by a compaction), with SystemRefs on its records; the steps committed before
// it still undo, unless the compaction cleared them.
TEST_F(UndoTest, RollbackGivesBackTheLastCommitAndKeepsTheHistory) {
    for (bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "with a compaction" : "without");
        Bytes before = mapping();
        ObjId first = change(u"first");
        Bytes committed = mapping();
        ObjectRecord* made = obj_.createObj(myData(), byId(sys::kFolder), 1, kEntity, kText);
        ASSERT_NE(made, nullptr);
        ObjId dropped = made->id;
        obj_.deleteObj(byId(first));
        if (compact) db_.compact(true);
        ASSERT_TRUE(db_.rollback());
        EXPECT_EQ(mapping(), committed);
        EXPECT_TRUE(db_.writtenPages().empty());
        EXPECT_EQ(byId(dropped), nullptr);
        EXPECT_NE(byId(first), nullptr);
        EXPECT_EQ(db_.systemRef(sys::kMyData), byId(sys::kMyData));
        EXPECT_FALSE(isDamaged(verifyDatabase(db_)));
        ObjId subject = 0;
        EXPECT_EQ(db_.undo(&subject), !compact);
        if (!compact) {
            EXPECT_EQ(mapping(), before);
        }
    }
}

}  // namespace
}  // namespace kvo
