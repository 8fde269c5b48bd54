// The property table as CSV: each row of cells as it is shown, the heading row first, written
// as interchange/csv.h writes rows.
#pragma once

#include <string>

#include "view/controls.h"

namespace kvo {

std::string tableCsv(const TableControl& table);

}  // namespace kvo
