// A batch of new members of a sorted list, merged in one sort, leaves the file exactly as
// inserting each member in turn does: the same random sessions, over every DataType and a mix,
// are played with batches and without, and the files compared byte for byte at each commit.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "objmodel/date_time.h"
#include "support/sample_dbs.h"
#include "support/temp_db.h"

namespace kvo {
namespace {

// A database with a class Item whose list already holds `members` members of the DataType
// (made in turn), committed; the file is copied for the second session. Without members, the
// sessions work on a class they make.
class SortedBatchTest : public test::TempDbTest {
  protected:
    static constexpr uint32_t kMixed = 0;  // a DataType drawn for each member

    // A value of the DataType drawn from a few, so that equal values are common.
    static void setValue(Obj& obj, ObjectRecord* o, uint32_t dataType, std::mt19937& random) {
        static const std::u16string texts[] = {u"apple", u"Apple", u"b", u"banana", u"APPLE"};
        switch (dataType) {
            case kInteger:
                obj.setInteger(o, static_cast<int32_t>(random() % 7) - 3);
                break;
            case kDecimal:
                obj.setDecimal(o, static_cast<float>(random() % 7) * 0.5f);
                break;
            case kDecimalPrecise:
                obj.setDecimalPrecise(o, static_cast<double>(random() % 7) * 0.25 - 0.5);
                break;
            case kDateTime:
                obj.setDateTime(o, {44000.0 + static_cast<double>(random() % 4), kDateValid});
                break;
            case kText:
                obj.setText(o, texts[random() % std::size(texts)]);
                break;
            case kBoolean0:
            case kBoolean1:
                obj.Data_setAsStr_(o, random() % 2 ? u"yes" : u"No", 0);
                break;
            case kNull:
                obj.setNull(o);
                break;
            default:  // UnInitialized and Blob: ordered by id, nothing to set
                break;
        }
    }
    static uint32_t drawType(uint32_t dataType, std::mt19937& random) {
        static const uint32_t all[] = {kUnInitialized, kNull,           kBoolean0, kInteger,
                                       kDecimal,       kDecimalPrecise, kDateTime, kText};
        return dataType != kMixed ? dataType : all[random() % std::size(all)];
    }
    ObjectRecord* newMember(Obj& obj, ObjectRecord* cls, uint32_t dataType, std::mt19937& random) {
        uint32_t type = drawType(dataType, random);
        uint32_t objType = dataType == kMixed && random() % 4 == 0 ? kRef : kEntity;
        ObjectRecord* o = obj.createObj(obj.database().findById(sys::kMyData), cls, 1, objType,
                                        type == kBoolean0 ? uint32_t{kText} : type);
        if (o) setValue(obj, o, type, random);
        return o;
    }

    void makeList(uint32_t dataType, int members) {
        db_.setSortedBatches(false);
        ObjectRecord* cls = obj_.newClass(byId(sys::kRoot), byId(sys::kMyData), u"Item");
        ASSERT_NE(cls, nullptr);
        cls_ = cls->id;
        std::mt19937 random(static_cast<unsigned>(members));
        for (int i = 0; i < members; ++i)
            ASSERT_NE(newMember(obj_, cls, dataType, random), nullptr);
        ASSERT_TRUE(db_.commit());
        db_.closeFile();
        db_.setSortedBatches(true);
        ASSERT_TRUE(sample::writeBytes(path_ + "-inturn", sample::readBytes(path_)));
    }

    // One session of random steps on the file at path; the file's bytes after each commit.
    std::vector<std::vector<char>> play(const std::string& path, bool batches, uint32_t dataType,
                                        unsigned seed) {
        ObjectDatabase db;
        db.setPath(path);
        db.setSortedBatches(batches);
        EXPECT_EQ(db.openFile(), kOpenOk);
        Obj& obj = db.obj();
        std::mt19937 random(seed);
        // Without members before, a class made in the session: its list of its alias and
        // prototype is marked Unsorted, and in order.
        ObjId target = cls_;
        if (db.findById(cls_)->instQty <= 2)
            target = obj.newClass(db.findById(sys::kRoot), db.findById(sys::kMyData), u"New")->id;
        std::vector<ObjId> made;
        std::vector<std::vector<char>> commits;
        auto commit = [&] {
            EXPECT_TRUE(db.commit());
            commits.push_back(sample::readBytes(path));
        };
        for (int step = 0; step < 400; ++step) {
            ObjectRecord* cls = db.findById(target);
            unsigned roll = random() % 100;
            ObjectRecord* last = made.empty() ? nullptr : db.findById(made.back());
            if (roll < 70 || !last) {
                ObjectRecord* o = newMember(obj, cls, dataType, random);
                EXPECT_NE(o, nullptr);
                if (o) made.push_back(o->id);
            } else if (roll < 80) {  // the last one made gets another value
                setValue(obj, last, drawType(dataType, random), random);
            } else if (roll < 84) {  // one made earlier does
                ObjectRecord* o = db.findById(made[random() % made.size()]);
                if (o) setValue(obj, o, drawType(dataType, random), random);
            } else if (roll < 89) {
                obj.deleteObj(last);
                made.pop_back();
            } else if (roll < 94) {  // a reader walks the list
                int64_t members = 0;
                for (ObjectRecord* i = obj.firstInstOf(cls); i; i = obj.clsSibNextOf(i))
                    ++members;
                EXPECT_EQ(members, cls->instQty);
            } else if (roll < 96) {
                commit();
            }
        }
        commit();
        return commits;
    }

    ObjId cls_ = 0;
};

TEST_F(SortedBatchTest, ABatchGivesTheOrderOfInsertionsInTurn) {
    struct Case {
        const char* name;
        uint32_t dataType;
    };
    const std::vector<Case> cases = {
        {"UnInitialized", kUnInitialized},
        {"Null", kNull},
        {"Boolean", kBoolean0},
        {"Integer", kInteger},
        {"Decimal", kDecimal},
        {"DecimalPrecise", kDecimalPrecise},
        {"DateTime", kDateTime},
        {"Text", kText},
        {"Blob", kBlob},
        {"mixed, with Refs", kMixed},
    };
    for (const Case& c : cases) {
        for (int members : {0, 1, 3, 30, 600, 2500}) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << members << " members before");
            db_.closeFile();
            ASSERT_EQ(db_.createFile(size_), kCreateOk);
            ASSERT_EQ(db_.openFile(), kOpenOk);
            makeList(c.dataType, members);
            for (unsigned seed : {1u, 2u}) {
                std::vector<char> start = sample::readBytes(path_);
                std::vector<std::vector<char>> batched = play(path_, true, c.dataType, seed);
                std::vector<std::vector<char>> inTurn =
                    play(path_ + "-inturn", false, c.dataType, seed);
                ASSERT_EQ(batched.size(), inTurn.size());
                for (size_t i = 0; i < batched.size(); ++i)
                    EXPECT_TRUE(batched[i] == inTurn[i]) << "commit " << i << ", seed " << seed;
                sample::writeBytes(path_, start);
                sample::writeBytes(path_ + "-inturn", start);
            }
            ASSERT_EQ(db_.openFile(), kOpenOk);
        }
    }
    std::remove((path_ + "-inturn").c_str());
}

}  // namespace
}  // namespace kvo
