// JSON import of large documents: many instances of one class each take the place sorted
// insertion gives them, one after another, as they did when every one of them rebuilt the
// class's rank index; and whitespace between the values costs the reader no memory, while the
// positions it reports still name the file's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "interchange/json_import.h"
#include "storage/verify.h"
#include "support/temp_db.h"

namespace kvo {
namespace {

using nlohmann::json;

class BulkJsonImport : public test::TempDbTest {
  protected:
    BulkJsonImport() : TempDbTest(8 * 1024 * 1024) {}

    // The ids of a document, far from those of the database.
    static constexpr int64_t kFirstId = 1000000000;

    // A folder of values, each an instance of cls, as a document to import.
    json folderOf(const ObjectRecord* cls, const std::vector<json>& values, const char* dataType) {
        json children = json::array();
        for (size_t i = 0; i < values.size(); ++i)
            children.push_back({{"id", kFirstId + 1 + i},
                                {"objType", "Entity"},
                                {"dataType", dataType},
                                {"value", values[i]},
                                {"qty", 1},
                                {"cls", cls->id}});
        json top = {
            {"id", kFirstId}, {"objType", "Entity"}, {"dataType", "Text"},  {"value", "Batch"},
            {"qty", 1},       {"cls", sys::kFolder}, {"children", children}};
        json outside =
            json::array({{{"id", sys::kFolder}, {"objType", "Entity"}, {"value", "Folder"}},
                         {{"id", cls->id}, {"objType", "Entity"}, {"value", "Measure"}}});
        return {{"format", "kvo-json"},
                {"version", 1},
                {"root", kFirstId},
                {"objects", json::array({top})},
                {"outside", outside}};
    }

    std::vector<ObjectRecord*> members(const ObjectRecord* cls) const {
        std::vector<ObjectRecord*> list;
        for (ObjectRecord* i = obj_.firstInstOf(cls); i; i = obj_.clsSibNextOf(i))
            list.push_back(i);
        return list;
    }

    // The list sorted insertion makes from `list` by inserting each of `added` in turn: before
    // an equal first member, else after the members that do not sort after it.
    std::vector<ObjectRecord*> insertedInTurn(std::vector<ObjectRecord*> list,
                                              const std::vector<ObjectRecord*>& added) const {
        for (ObjectRecord* o : added) {
            auto place = list.empty() || obj_.compareObjs(o, list.front()) <= 0
                             ? list.begin()
                             : std::upper_bound(list.begin(), list.end(), o,
                                                [&](const ObjectRecord* a, const ObjectRecord* b) {
                                                    return obj_.compareObjs(a, b) < 0;
                                                });
            list.insert(place, o);
        }
        return list;
    }
};

// Integers, Decimals and dates of a small range (many equal), on both sides of zero: a new
// object joins the list with a zero value and moves once it has its own, so most of them
// leave from the middle of a long list.
TEST_F(BulkJsonImport, ManyInstancesOfOneClassTakeTheirSortedPlaces) {
    struct Case {
        const char* dataType;
        uint32_t type;
        std::function<json(std::mt19937&)> value;
        std::vector<std::u16string> existing;
    };
    const std::vector<Case> cases = {
        {"Integer", kInteger, [](std::mt19937& r) { return int(r() % 801) - 400; }, {u"7", u"-3"}},
        {"Decimal",
         kDecimal,
         [](std::mt19937& r) { return (int(r() % 801) - 400) / 4.0; },
         {u"0.5", u"-12.25"}},
        {"DateTime",
         kDateTime,
         [](std::mt19937& r) {
             return std::to_string(1 + r() % 12) + "/" + std::to_string(1 + r() % 28) + "/" +
                    std::to_string(1890 + r() % 20) + " " + std::to_string(r() % 24) + ":30:00";
         },
         {u"1/2/1900 06:00:00", u"12/29/1899 18:00:00"}},
    };
    constexpr int kCount = 3000;
    std::mt19937 random(33);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataType);
        ObjectRecord* cls = newCls(u"Measure");
        for (const std::u16string& text : c.existing)
            valuedAs(cls, myData(), text, c.type);
        obj_.sortInstances(cls);  // as opening the database leaves it
        std::vector<ObjectRecord*> before = members(cls);
        std::vector<json> values;
        for (int i = 0; i < kCount; ++i)
            values.push_back(c.value(random));
        std::istringstream document(folderOf(cls, values, c.dataType).dump());
        ImportResult result = importJson(obj_, document, myData());
        ASSERT_TRUE(result.ok) << result.problem;
        std::vector<ObjectRecord*> added;
        for (ObjectRecord* o = obj_.firstChildOf(byId(result.top)); o; o = obj_.sibNextOf(o))
            added.push_back(o);
        ASSERT_EQ(added.size(), values.size());
        EXPECT_TRUE(members(cls) == insertedInTurn(before, added));
        EXPECT_EQ(cls->instQty, kCount + static_cast<int32_t>(before.size()));
        EXPECT_EQ(Obj::getIndexState(cls), kSorted);
    }
    std::vector<FileProblem> problems = verifyDatabase(db_, kEveryProblem);
    EXPECT_TRUE(problems.empty()) << problems.front().text();
}

// A stream of `blanks` whitespace characters, then `text`, made as it is read.
class PaddedStream : public std::streambuf {
  public:
    PaddedStream(size_t blanks, std::string text) : left_(blanks), text_(std::move(text)) {
        std::fill(std::begin(blanks_), std::end(blanks_), ' ');
        blanks_[1] = '\n';
        blanks_[2] = '\t';
        blanks_[3] = '\r';
    }

  protected:
    int_type underflow() override {
        if (left_ > 0) {
            size_t n = std::min(left_, sizeof blanks_);
            left_ -= n;
            setg(blanks_, blanks_, blanks_ + n);
        } else if (!textGiven_ && !text_.empty()) {
            textGiven_ = true;
            setg(text_.data(), text_.data(), text_.data() + text_.size());
        } else {
            return traits_type::eof();
        }
        return traits_type::to_int_type(*gptr());
    }

  private:
    char blanks_[4096];
    size_t left_;
    std::string text_;
    bool textGiven_ = false;
};

// The process's peak resident memory since the last reset, in bytes; -1 when it cannot be
// read or reset.
int64_t peakSinceReset(bool reset) {
    if (reset) {
        std::ofstream clear("/proc/self/clear_refs");
        if (!(clear << "5" << std::flush)) return -1;
    }
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stoll(line.substr(6)) * 1024;
    return -1;
}

// 64 MB of whitespace before a small document: the import holds none of it (the parser
// used to keep every blank, three times over while its buffer grew). The text of the value,
// which holds runs of blanks of its own, comes through whole.
TEST_F(BulkJsonImport, WhitespaceBeforeTheDocumentCostsNoMemory) {
    ObjectRecord* cls = newCls(u"Measure");
    json doc = folderOf(cls, {"two  blanks,   three\t\tand tabs"}, "Text");
    constexpr size_t kBlanks = size_t{64} << 20;
    PaddedStream padded(kBlanks, doc.dump());
    std::istream document(&padded);
    int64_t start = peakSinceReset(true);
    if (start < 0) GTEST_SKIP() << "the peak memory of the process cannot be reset here";
    ImportResult result = importJson(obj_, document, myData());
    int64_t growth = peakSinceReset(false) - start;
    ASSERT_TRUE(result.ok) << result.problem;
    EXPECT_LT(growth, static_cast<int64_t>(kBlanks / 8));
    EXPECT_EQ(obj_.getText(obj_.firstChildOf(byId(result.top))),
              u"two  blanks,   three\t\tand tabs");
}

// Where the reader stops in a document with runs of whitespace: the byte the parser names in
// the whole text.
TEST_F(BulkJsonImport, ErrorsAfterWhitespaceNameTheFilesByte) {
    for (std::string text : {"", "   ", "{  \n\t \"a\" :   x", "{\"a\": [1,    2 ,\n\n  ]}",
                             "[\"in  a   string\"    \"next\"]", "{\"a\":   1}   \n  }",
                             "  \r\n  {\"format\":  \"kvo-json\",,"}) {
        SCOPED_TRACE(text);
        size_t expected = 0;
        try {
            ADD_FAILURE() << json::parse(text) << " is JSON";
        } catch (const json::parse_error& e) {
            expected = e.byte;
        }
        std::istringstream document(text);
        ImportResult result = importJson(obj_, document, myData());
        EXPECT_EQ(result.problem,
                  "the file is not JSON (at byte " + std::to_string(expected) + ")");
    }
}

}  // namespace
}  // namespace kvo
