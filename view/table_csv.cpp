/*
 * Reads the table cell by cell and joins what csvRow makes of each row; a table with no rows gives
 * an empty text.
 */
#include "view/table_csv.h"

#include <vector>

#include "interchange/csv.h"

namespace kvo {

std::string tableCsv(const TableControl& table) {
    std::string out;
    std::vector<std::u16string> fields;
    for (int row = 0; row < table.rowCount(); ++row) {
        fields.clear();
        for (int column = 0; column < table.columnCount(); ++column)
            fields.push_back(table.cellText(row, column));
        out += csvRow(fields);
    }
    return out;
}

}  // namespace kvo
