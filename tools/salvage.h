// Salvage: the objects of a database file that opening refuses, copied into a new database.
//
// The old file is read as bytes and never written. A user object is taken when its record can
// be read (a known ObjType and DataType, an id no other record has) and its parent and its
// class are taken objects or system objects, so that both chains reach Root; everything below
// an object that is left out, and every instance of it, is left out with it. So is an object
// whose id a database does not give (above sys::kLastUserId). Taken objects keep their ids,
// quantities, types and child order; a value whose block cannot be read is left out and the
// object kept without it. The new file then holds the system objects of a new database and the
// taken objects, with their instance lists sorted, and passes verification.
#pragma once

#include <string>
#include <vector>

#include "storage/format.h"

namespace kvo {

struct SalvageReport {
    std::string unreadable;  // why the old file could not be read; empty when it was
    std::string failure;     // why the new file could not be made; empty when it was
    int taken = 0;
    std::vector<std::string> leftOut;  // "record ID: why", one per object or value left out
};

SalvageReport salvageDatabase(const std::string& from, const std::string& to);

}  // namespace kvo
