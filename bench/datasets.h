// The data both sides of the benchmark work on, made once per database size.
//
// A dataset is a Kvo database and a SQLite database in one folder holding the same things:
//  - N items: Entities of one class Item with Integer values in random order, all children of
//    one folder; in SQLite the rows (id, parent, cls, type, value) of table obj, with Kvo's ids,
//    and an index on (cls, value);
//  - a stored query over Item with an ObjType criterion (Entity) and a Data criterion (an
//    Integer probe), in SQLite the equivalent SELECT;
//  - an assembly of depth 4 and fan-out 10: each node includes the ten nodes of the next level
//    through IncRefs with quantities 1 to 3, and each leaf has a Weight property with an
//    Integer value; in SQLite the tables incl(parent, child, qty) and weight(node, value).
// The Kvo file exists in three forms: as built, optimized (compact with the instance index),
// and with every third item deleted. Values are small integers, so every weighted sum is exact
// in the 32-bit floats the roll-up adds in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "objmodel/obj.h"
#include "storage/format.h"

namespace kvo::bench {

class SqliteDb;

struct SizeSpec {
    const char* name;
    int32_t fileBytes;
    int32_t items;
};

struct Edge {
    ObjId parent;
    ObjId child;
    int32_t qty;
};

struct Dataset {
    SizeSpec size;
    std::string folder;
    std::vector<int32_t> values;   // of the items, in creation order
    std::vector<ObjId> itemIds;    // in creation order
    std::vector<ObjId> lookupIds;  // random item ids, with repeats
    int32_t probeValue = 0;
    ObjId itemCls = 0;
    ObjId itemFolder = 0;
    ObjId query = 0;
    ObjId assemblyTop = 0;
    ObjId weightAlias = 0;
    std::vector<Edge> edges;                             // the IncRefs of the assembly
    std::vector<std::pair<ObjId, int32_t>> leafWeights;  // node, value

    std::string builtPath() const { return folder + "/" + size.name + "-built.kvo"; }
    std::string optimizedPath() const { return folder + "/" + size.name + "-optimized.kvo"; }
    std::string thirdDeletedPath() const { return folder + "/" + size.name + "-third.kvo"; }
    std::string workPath() const { return folder + "/" + size.name + "-work.kvo"; }
    std::string sqlitePath() const { return folder + "/" + size.name + ".sqlite"; }
    std::string sqliteWorkPath() const { return folder + "/" + size.name + "-work.sqlite"; }
};

// Makes the dataset's files in folder (created when missing), replacing older ones.
Dataset makeDataset(const SizeSpec& size, const std::string& folder);
// Removes the files the dataset and its workloads made.
void removeDataset(const Dataset& data);

// The items' class and folder in a Kvo database; the build workload makes them in a fresh
// database before it times the items.
struct ItemHome {
    ObjectRecord* cls;
    ObjectRecord* folder;
};
ItemHome makeItemHome(Obj& obj);
// Creates one item per value (createObj, then setInteger, which keeps Item's list sorted).
// Stops early, giving false, when the database is full.
bool addItems(Obj& obj, const ItemHome& home, const std::vector<int32_t>& values,
              std::vector<ObjId>* ids);

// A query over Item: mode Instances with a Ref to Item, criteria ObjType (Entity) and Data
// (a Ref to an Integer probe of another class).
ObjectRecord* addQuery(Obj& obj, ObjectRecord* itemCls, int32_t probeValue);

// The item table with its index, and the assembly tables with theirs.
void createSqliteSchema(SqliteDb& db);
// Inserts the items as rows (id, parent, cls, type, value) in one transaction.
void insertSqliteItems(SqliteDb& db, const Dataset& data);

}  // namespace kvo::bench
