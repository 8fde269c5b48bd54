// CSV rows as a CSV reader (libcsv) reads them back, and the property table as CSV.
#include "interchange/csv.h"

#include <csv.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "headless/memory_lists.h"
#include "storage/text.h"
#include "view/table_csv.h"

namespace kvo {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// The rows libcsv reads from text, strictly and with blanks kept, as RFC 4180 reads them.
Rows readCsv(const std::string& text) {
    struct Reading {
        // Starts with one empty row, so that the first field has a row to go into.
        Rows rows{1};
    } reading;
    csv_parser parser;
    // Strict mode makes a stray quote an error, and CSV_STRICT_FINI does the same for a quote
    // still open at the end.
    EXPECT_EQ(csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI), 0);
    // By default libcsv trims blanks around unquoted fields, which would lose those of ' spaces
    // around '.
    csv_set_space_func(&parser, [](unsigned char) { return 0; });  // blanks are field text
    // The callbacks capture nothing, so they convert to the C function pointers libcsv takes; the
    // rows reach them through the void pointer.
    auto field = [](void* data, size_t length, void* r) {
        static_cast<Reading*>(r)->rows.back().emplace_back(static_cast<const char*>(data), length);
    };
    auto row = [](int, void* r) { static_cast<Reading*>(r)->rows.emplace_back(); };
    // csv_parse returns the number of bytes it read, which is less than the size when it stops at
    // an error.
    EXPECT_EQ(csv_parse(&parser, text.data(), text.size(), field, row, &reading), text.size())
        << csv_strerror(csv_error(&parser));
    EXPECT_EQ(csv_fini(&parser, field, row, &reading), 0);
    csv_free(&parser);
    reading.rows.pop_back();  // the row that the last line end began
    return reading.rows;
}

TEST(Csv, ACsvReaderGetsBackEveryField) {
    const std::vector<std::vector<std::u16string>> cases = {
        {u"plain", u"two words", u""},
        {u"a,b", u"say \"hi\"", u"\"", u",", u"line\r\nbreak", u"lf\nonly"},
        {u"caf\u00e9", u"\u4e2d\u6587", u"\U0001F600", u" spaces around "},
    };
    std::string text;
    Rows expected;
    for (const auto& fields : cases) {
        // All rows go into one text, so a line break inside a field that was not quoted would
        // shift the rows after it.
        text += csvRow(fields);
        std::vector<std::string> utf8;
        for (const std::u16string& f : fields)
            utf8.push_back(toUtf8(f));
        expected.push_back(utf8);
    }
    EXPECT_EQ(readCsv(text), expected);
    // Reading back cannot tell whether quotes were needed or which line end was used, so the exact
    // text is checked too.
    EXPECT_EQ(csvRow({u"a", u"b"}), "a,b\r\n");
    EXPECT_EQ(csvRow({u"x\"y"}), "\"x\"\"y\"\r\n");
}

TEST(Csv, TheTableIsWrittenAsShownHeadingRowFirst) {
    MemoryTable table;
    // One fixed row and column, then two columns and a row, make the 2 by 3 table filled below.
    table.setFixed(1, 1);
    table.appendColumn();
    table.appendColumn();
    table.appendRow();
    table.setCell(0, 0, u"", nullptr);
    table.setCell(0, 1, u"Color", nullptr);
    table.setCell(0, 2, u"Weight, kg", nullptr);
    table.setCell(1, 0, u"Car", nullptr);
    table.setCell(1, 1, u"Red", nullptr);
    table.setCell(1, 2, u"1200", nullptr);
    Rows rows = readCsv(tableCsv(table));
    ASSERT_EQ(rows.size(), static_cast<size_t>(table.rowCount()));
    EXPECT_EQ(rows[0], (std::vector<std::string>{"", "Color", "Weight, kg"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"Car", "Red", "1200"}));
}

}  // namespace
}  // namespace kvo
