/*
 * Generates one set of values and builds the Kvo and SQLite databases from it, so that both sides
 * can give the same answers. The Kvo file comes first, because the ids it hands out are collected
 * in the Dataset and become the keys of the SQLite rows. Its optimized and third-deleted forms are
 * then derived from copies of the built file. Only ids and plain values pass between these steps,
 * never record pointers, since each step opens and closes its own database. Most failures on the
 * Kvo side end the process through fail.
 */
#include "bench/datasets.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "bench/concat.h"
#include "bench/sqlite_db.h"
#include "objmodel/object_database.h"
#include "storage/text.h"

namespace kvo::bench {

namespace {

constexpr int kLookups = 100000;
// All nodes of a level share the same ten children, so 41 nodes and 310 edges already give 10 * 10
// * 10 * 10 = 10,000 paths from the top to the leaves.
constexpr int kLevels = 4;
constexpr int kFanOut = 10;
constexpr int kWeightValues = 10;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "dataset: %s\n", what.c_str());
    std::exit(1);
}

// Passes a created or found record through and ends the process on null, so callers can use the
// result at once.
ObjectRecord* must(ObjectRecord* r, const char* what) {
    if (!r) fail(concat("cannot create ", what));
    return r;
}

// Takes the first match in sibling order and gives null when no child is of that class.
ObjectRecord* childOfClass(const Obj& obj, const ObjectRecord* o, ObjId clsId) {
    for (ObjectRecord* c = obj.firstChildOf(o); c; c = obj.sibNextOf(c))
        if (Obj::getId(obj.clsOf(c)) == clsId) return c;
    return nullptr;
}

ObjectRecord* folderNamed(Obj& obj, ObjectRecord* parent, std::u16string_view name) {
    Database& db = obj.database();
    ObjectRecord* folder = must(
        obj.createObj(parent, db.findById(sys::kFolder), 1, kEntity, kUnInitialized), "folder");
    obj.Data_setAsStr_(folder, name, kText);
    return folder;
}

ObjectRecord* integerOf(Obj& obj, ObjectRecord* parent, ObjectRecord* cls, int32_t value) {
    ObjectRecord* o = must(obj.createObj(parent, cls, 1, kEntity, kInteger), "value");
    obj.setInteger(o, value);
    return o;
}

}  // namespace

ObjectRecord* addQuery(Obj& obj, ObjectRecord* itemCls, int32_t probeValue) {
    Database& db = obj.database();
    ObjectRecord* myData = db.findById(sys::kMyData);
    ObjectRecord* probeCls = must(obj.newClass(db.findById(sys::kRoot), myData, u"Probe"), "class");
    // The probe has a class of its own, which keeps it out of Item's instances: it neither matches
    // the query nor changes the item count.
    ObjectRecord* probe = integerOf(obj, myData, probeCls, probeValue);
    ObjectRecord* query =
        must(obj.newInstance(db.findById(sys::kQuery), db.findById(sys::kQueries), 1), "query");
    ObjectRecord* modeHolder = childOfClass(obj, query, sys::kSearchMode);
    // A nonzero result of deleteObj means failure, here and below.
    if (obj.deleteObj(childOfClass(obj, modeHolder, sys::kSearchChildren))) fail("query mode");
    // The Ref goes to whichever mode is now the first child, so the deletion above has to come
    // before this.
    must(obj.createRef(obj.firstChildOf(modeHolder), itemCls, kRef, 1), "query target");
    ObjectRecord* criteria = childOfClass(obj, query, sys::kCriteria);
    // Starts again from the first child each time, because a deleted record can't be used to step
    // to its sibling.
    while (ObjectRecord* c = obj.firstChildOf(criteria))
        if (obj.deleteObj(c)) fail("query criteria");
    auto criterion = [&](ObjId kind, ObjectRecord* argument) {
        ObjectRecord* c = must(
            obj.createObj(criteria, db.findById(kind), 1, kEntity, kUnInitialized), "criterion");
        must(obj.createRef(c, argument, kRef, 1), "criterion argument");
    };
    criterion(82, db.findById(kEntity));  // ObjType
    criterion(84, probe);                 // Data
    return query;
}

namespace {

// Level 0 is the top node, levels 1 to 4 hold ten nodes each; node k of level d includes
// every node j of level d + 1 with quantity 1 + (k + j + d) % 3.
void addAssembly(Obj& obj, Dataset& data) {
    Database& db = obj.database();
    ObjectRecord* root = db.findById(sys::kRoot);
    ObjectRecord* myData = db.findById(sys::kMyData);
    ObjectRecord* partCls = must(obj.newClass(root, myData, u"Part"), "class");
    ObjectRecord* weightCls = must(obj.newClass(root, myData, u"Weight"), "class");
    ObjectRecord* alias = must(obj.findClsAlias(weightCls), "alias");
    std::vector<ObjectRecord*> weights;
    // Value v sits at index v - 1, so weights holds 1 to 10 in order.
    for (int v = 1; v <= kWeightValues; ++v)
        weights.push_back(integerOf(obj, myData, weightCls, v));
    ObjectRecord* home = folderNamed(obj, myData, u"Assembly");
    std::vector<std::vector<ObjectRecord*>> levels(kLevels + 1);
    for (int d = 0; d <= kLevels; ++d) {
        for (int k = 0; k < (d == 0 ? 1 : kFanOut); ++k) {
            ObjectRecord* node = must(obj.createObj(home, partCls, 1, kEntity, kText), "node");
            obj.setText(node, fromUtf8(concat("P", d, ".", k)));
            levels[d].push_back(node);
        }
    }
    // Links are made only after all nodes exist, since each one needs the record of a child on the
    // next level.
    for (int d = 0; d < kLevels; ++d) {
        for (size_t k = 0; k < levels[d].size(); ++k) {
            for (int j = 0; j < kFanOut; ++j) {
                // The cast covers the whole sum before the remainder is taken: k = 4, j = 3, d = 1
                // gives 1 + 8 % 3 = 3.
                int32_t qty = 1 + static_cast<int32_t>(k + j + d) % 3;
                ObjectRecord* child = levels[d + 1][j];
                must(obj.createIncRef(levels[d][k], child, qty), "IncRef");
                // Keeps each link by its ids, so that buildSqlite can insert the same edges after
                // this database is closed.
                data.edges.push_back({levels[d][k]->id, child->id, qty});
            }
        }
    }
    for (int j = 0; j < kFanOut; ++j) {
        ObjectRecord* leaf = levels[kLevels][j];
        // 3 and 10 share no factor, so the ten leaves get ten different weights: leaf 4 takes
        // index 12 % 10 = 2, which is the value 3.
        ObjectRecord* value = weights[(3 * j) % kWeightValues];
        ObjectRecord* property =
            must(obj.createObj(leaf, alias, 1, kPropertyVirtual, kUnInitialized), "property");
        must(obj.createRef(property, value, kRef, 1), "property value");
        data.leafWeights.push_back({leaf->id, obj.getInteger(value)});
    }
    data.assemblyTop = levels[0][0]->id;
    data.weightAlias = alias->id;
}

// Fills in the ids of the Dataset, which deriveKvoFiles, buildSqlite and the lookups all read, so
// it must run before them.
void buildKvo(Dataset& data) {
    ObjectDatabase db;
    db.setPath(data.builtPath());
    if (db.createFile(data.size.fileBytes) != kCreateOk)
        fail(concat("createFile ", data.builtPath()));
    if (db.openFile() != kOpenOk) fail(concat("openFile ", data.builtPath()));
    Obj& obj = db.obj();
    ItemHome home = makeItemHome(obj);
    data.itemCls = home.cls->id;
    data.itemFolder = home.folder->id;
    if (!addItems(obj, home, data.values, &data.itemIds)) fail("the items do not fit");
    data.query = addQuery(obj, db.findById(data.itemCls), data.probeValue)->id;
    addAssembly(obj, data);
    db.closeFile();
}

// The built file is opened once first, so that it holds what any later open leaves (the
// sorted lists, the repaired states) and opening it again changes nothing.
void deriveKvoFiles(const Dataset& data) {
    namespace fs = std::filesystem;
    auto opts = fs::copy_options::overwrite_existing;
    ObjectDatabase db;
    db.setPath(data.builtPath());
    if (db.openFile() != kOpenOk) fail(concat("openFile ", data.builtPath()));
    db.closeFile();
    fs::copy_file(data.builtPath(), data.optimizedPath(), opts);
    fs::copy_file(data.builtPath(), data.thirdDeletedPath(), opts);
    db.setPath(data.optimizedPath());
    if (db.openFile() != kOpenOk) fail(concat("openFile ", data.optimizedPath()));
    db.compact(true);
    db.closeFile();
    // Optimize moves the records into the order of the instance lists and leaves their
    // blocks where they were, so the next open packs the heap again; the compact file is the
    // one that open leaves.
    if (db.openFile() != kOpenOk) fail(concat("openFile ", data.optimizedPath()));
    db.closeFile();
    db.setPath(data.thirdDeletedPath());
    if (db.openFile() != kOpenOk) fail(concat("openFile ", data.thirdDeletedPath()));
    // Deletes indexes 0, 3, 6 and so on, rounding up: 2,167 of 6,500 items. The ids from the built
    // file still hold in its copy.
    for (size_t i = 0; i < data.itemIds.size(); i += 3)
        if (db.obj().deleteObj(db.findById(data.itemIds[i]))) fail("deleting an item");
    db.closeFile();
}

void buildSqlite(const Dataset& data) {
    // The schema uses plain CREATE TABLE, which fails on a table that already exists, so an older
    // file has to go first.
    std::filesystem::remove(data.sqlitePath());
    SqliteDb db(data.sqlitePath());
    createSqliteSchema(db);
    insertSqliteItems(db, data);
    // insertSqliteItems has committed its own transaction by now, so this one does not nest.
    // Without it each insert would be a transaction of its own.
    db.exec("BEGIN");
    Statement edge(db, "INSERT INTO incl(parent, child, qty) VALUES (?1, ?2, ?3)");
    for (const Edge& e : data.edges)
        edge.bind(1, e.parent).bind(2, e.child).bind(3, e.qty).run();
    Statement weight(db, "INSERT INTO weight(node, value) VALUES (?1, ?2)");
    for (auto [node, value] : data.leafWeights)
        weight.bind(1, node).bind(2, value).run();
    db.exec("COMMIT");
}

}  // namespace

ItemHome makeItemHome(Obj& obj) {
    Database& db = obj.database();
    ObjectRecord* myData = db.findById(sys::kMyData);
    ObjectRecord* cls = must(obj.newClass(db.findById(sys::kRoot), myData, u"Item"), "class");
    return {cls, folderNamed(obj, myData, u"Items")};
}

// ids may be null when the caller doesn't need them; otherwise new ids are appended in the order
// of values. On false, the items made so far stay in the database and in ids.
bool addItems(Obj& obj, const ItemHome& home, const std::vector<int32_t>& values,
              std::vector<ObjId>* ids) {
    for (int32_t v : values) {
        ObjectRecord* o = obj.createObj(home.folder, home.cls, 1, kEntity, kInteger);
        if (!o) return false;
        obj.setInteger(o, v);
        if (ids) ids->push_back(o->id);
    }
    return true;
}

void createSqliteSchema(SqliteDb& db) {
    db.exec(
        "CREATE TABLE obj(id INTEGER PRIMARY KEY, parent INTEGER, cls INTEGER, type INTEGER,"
        " value INTEGER)");
    // Made before any row is inserted, so the inserts also pay for keeping the index up to date.
    db.exec("CREATE INDEX obj_cls_value ON obj(cls, value)");
    db.exec("CREATE TABLE incl(parent INTEGER, child INTEGER, qty INTEGER)");
    db.exec("CREATE INDEX incl_parent ON incl(parent)");
    db.exec("CREATE TABLE weight(node INTEGER PRIMARY KEY, value INTEGER)");
}

void insertSqliteItems(SqliteDb& db, const Dataset& data) {
    db.exec("BEGIN");
    Statement insert(db,
                     "INSERT INTO obj(id, parent, cls, type, value) VALUES (?1, ?2, ?3, ?4, ?5)");
    // Pairs values[i] with itemIds[i], so addItems must have stored an id for each value
    // beforehand.
    for (size_t i = 0; i < data.values.size(); ++i) {
        insert.bind(1, data.itemIds[i]).bind(2, data.itemFolder).bind(3, data.itemCls);
        insert.bind(4, kEntity).bind(5, data.values[i]).run();
    }
    db.exec("COMMIT");
}

void removeDataset(const Dataset& data) {
    // Some of these files exist only if certain workloads ran; removing a missing path is not an
    // error. The folder itself stays.
    for (const std::string& path :
         {data.builtPath(), data.optimizedPath(), data.thirdDeletedPath(), data.workPath(),
          data.sqlitePath(), data.sqliteWorkPath(), data.folder + "/Root_1.xml",
          data.folder + "/Root_1.json", data.folder + "/fwrite.out",
          data.folder + "/" + data.size.name + "-whole.json",
          data.folder + "/" + data.size.name + "-exported.json"})
        std::filesystem::remove(path);
}

Dataset makeDataset(const SizeSpec& size, const std::string& folder) {
    std::filesystem::create_directories(folder);
    Dataset data;
    data.size = size;
    data.folder = folder;
    // The seed depends only on the item count, so a given size gets the same values and lookups on
    // every run.
    std::mt19937_64 random(static_cast<uint64_t>(size.items) * 7919u);
    // Gives about eight items per value: 6,500 items draw from 6500 / 8 + 1 = 813 values, 0 to
    // 812.
    uint64_t range = static_cast<uint64_t>(size.items) / 8 + 1;
    for (int32_t i = 0; i < size.items; ++i)
        data.values.push_back(static_cast<int32_t>(random() % range));
    // Taken from the values themselves, so the query matches at least one item. This needs a size
    // of at least one item.
    data.probeValue = data.values[data.values.size() / 2];
    buildKvo(data);
    deriveKvoFiles(data);
    buildSqlite(data);
    for (int i = 0; i < kLookups; ++i)
        data.lookupIds.push_back(data.itemIds[random() % data.itemIds.size()]);
    return data;
}

}  // namespace kvo::bench
