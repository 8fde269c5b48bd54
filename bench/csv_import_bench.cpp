// The CSV import of a table of N rows (the row of the table is the large size's: 1,000,000) and
// five columns (a part's name, its colour, weight,
// date and whether it is in stock: the label and four properties), as a kvo-tool process into
// a database that holds the classes, against the sqlite3 shell's .import of the same file into
// a table with an index on the name. Both commit to disk as their programs do; each iteration
// starts from a fresh target, made untimed.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench/concat.h"
#include "bench/workloads.h"
#include "objmodel/object_database.h"

namespace kvo::bench {

namespace {

constexpr int kColors = 12;
constexpr int kWeights = 500;
constexpr int kDays = 28;
constexpr const char* kColorNames[kColors] = {"Red",  "Green", "Blue",  "Black", "White", "Grey",
                                              "Pink", "Brown", "Olive", "Navy",  "Teal",  "Gold"};

std::string csvPath(const Dataset& data) {
    return concat(data.folder, "/", data.size.name, "-parts.csv");
}
std::string kvoTarget(const Dataset& data) {
    return concat(data.folder, "/", data.size.name, "-parts.kvo");
}
std::string sqliteTarget(const Dataset& data) {
    return concat(data.folder, "/", data.size.name, "-parts.sqlite");
}

// The file, written once per dataset: names in random order, values drawn from small sets.
void writeCsv(const Dataset& data) {
    std::string path = csvPath(data);
    if (std::filesystem::exists(path)) return;
    std::ofstream out(path, std::ios::binary);
    std::mt19937 random(37);
    std::uniform_int_distribution<int> name(0, 999999999);
    out << "Part,Color,Weight,Bought,InStock\r\n";
    char row[128];
    for (int32_t i = 0; i < data.size.items; ++i) {
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        int length = std::snprintf(row, sizeof row, "P%09d,%s,%d kg,2001-03-%02d,%s\r\n",
                                   name(random), kColorNames[pick(kColors)], 1 + pick(kWeights),
                                   1 + pick(kDays), pick(2) ? "yes" : "no");
        out.write(row, length);
    }
}

// A database sized for the rows (each part takes nine records: itself, and each property with
// its value Ref) holding Color, Weight (in kg), Bought and InStock with their values and Part
// with the four as properties; the id of Part.
ObjId makeKvoTarget(const std::string& path, int32_t rows) {
    std::filesystem::remove(path);
    int64_t bytes = int64_t{rows} * (9 * 128 + 32) + (4 << 20);
    ObjectDatabase db;
    db.setPath(path);
    if (db.createFile(static_cast<int32_t>(std::min<int64_t>(bytes, kMaxFileSize) / 4 * 4)) !=
            kCreateOk ||
        db.openFile() != kOpenOk)
        return 0;
    Obj& obj = db.obj();
    ObjectRecord* root = db.findById(sys::kRoot);
    ObjectRecord* myData = db.findById(sys::kMyData);
    auto valuesOf = [&](std::u16string_view name, int count, auto text) {
        ObjectRecord* k = obj.newClass(root, myData, name);
        ObjectRecord* place = obj.parentOf(obj.findClsAlias(k));
        for (int i = 0; i < count; ++i)
            obj.Data_setAsStr_(obj.newInstance(k, place, 1), text(i), 0);
        return k;
    };
    auto utf16 = [](const std::string& s) { return std::u16string(s.begin(), s.end()); };
    ObjectRecord* uom = db.findById(sys::kUom);
    ObjectRecord* kg = obj.newInstance(uom, obj.parentOf(obj.findClsAlias(uom)), 1);
    obj.Data_setAsStr_(kg, u"kg", 0);
    ObjectRecord* color = valuesOf(u"Color", kColors, [&](int i) { return utf16(kColorNames[i]); });
    ObjectRecord* weight = obj.newClass(root, myData, u"Weight");
    auto property = [&](ObjectRecord* owner, ObjectRecord* k, ObjectRecord* value) {
        ObjectRecord* p =
            obj.createObj(owner, obj.findClsAlias(k), 1, kPropertyVirtual, kUnInitialized);
        obj.createRef(p, value, kRef, 1);
    };
    property(weight, uom, kg);
    ObjectRecord* weights = obj.parentOf(obj.findClsAlias(weight));
    for (int i = 1; i <= kWeights; ++i)
        obj.Data_setAsStr_(obj.newInstance(weight, weights, 1), utf16(std::to_string(i)), 0);
    ObjectRecord* bought =
        valuesOf(u"Bought", kDays, [&](int i) { return utf16(concat("3/", i + 1, "/2001")); });
    ObjectRecord* inStock =
        valuesOf(u"InStock", 2, [](int i) { return std::u16string(i ? u"yes" : u"no"); });
    ObjectRecord* part = obj.newClass(root, myData, u"Part");
    for (ObjectRecord* k : {color, weight, bought, inStock})
        property(part, k, obj.firstEntityInst(k));
    ObjId id = part->id;
    return db.closeFile() ? id : 0;
}

// "N rows" of the number that ends the line a program printed last ("Imported N objects").
std::string rowsAnswer(const std::string& printed) {
    size_t end = printed.find_last_of("0123456789");
    if (end == std::string::npos) return "no count";
    size_t begin = printed.find_last_not_of("0123456789", end);
    return concat(printed.substr(begin + 1, end - begin), " rows");
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void kvoToolImport(benchmark::State& state, const Dataset& data, std::string& answer) {
    writeCsv(data);
    std::string printed;
    for (auto _ : state) {
        ObjId part = makeKvoTarget(kvoTarget(data), data.size.items);
        auto start = std::chrono::steady_clock::now();
        bool ran = part && runProgram({KVO_TOOL_PATH, "import-csv", kvoTarget(data), csvPath(data),
                                       std::to_string(part)},
                                      printed);
        state.SetIterationTime(secondsSince(start));
        if (!ran) {
            state.SkipWithError("kvo-tool import-csv failed");
            return;
        }
    }
    std::size_t last = printed.rfind("Imported ");
    answer = rowsAnswer(last == std::string::npos ? printed : printed.substr(last));
    std::filesystem::remove(kvoTarget(data));
}

void sqliteShellImport(benchmark::State& state, const Dataset& data, std::string& answer) {
    writeCsv(data);
    const std::string db = sqliteTarget(data);
    std::string printed;
    for (auto _ : state) {
        std::filesystem::remove(db);
        if (!runProgram({KVO_SQLITE3_SHELL, db,
                         "CREATE TABLE part(name TEXT, color TEXT, weight TEXT, bought TEXT, "
                         "in_stock TEXT); CREATE INDEX part_name ON part(name);"},
                        printed)) {
            state.SkipWithError("cannot run the sqlite3 shell");
            return;
        }
        auto start = std::chrono::steady_clock::now();
        bool ran = runProgram(
            {KVO_SQLITE3_SHELL, db, concat(".import --csv --skip 1 ", csvPath(data), " part")},
            printed);
        state.SetIterationTime(secondsSince(start));
        if (!ran) {
            state.SkipWithError("the sqlite3 shell's .import failed");
            return;
        }
    }
    runProgram({KVO_SQLITE3_SHELL, db, "SELECT count(*) FROM part"}, printed);
    answer = rowsAnswer(printed);
    std::filesystem::remove(db);
}

}  // namespace

const std::map<std::string, Workload>& csvImportWorkloads() {
    static const std::map<std::string, Workload> all = {
        {"import-csv/kvo-tool", kvoToolImport},
        {"import-csv/sqlite3", sqliteShellImport},
    };
    return all;
}

std::string csvMemoryLine(const Dataset& data) {
    if (!std::filesystem::exists(csvPath(data)) || std::string_view(KVO_TIME_PROGRAM).empty())
        return {};
    ObjId part = makeKvoTarget(kvoTarget(data), data.size.items);
    int64_t peak = 0;
    bool ran = part && peakOfProgram({KVO_TOOL_PATH, "import-csv", kvoTarget(data), csvPath(data),
                                      std::to_string(part)},
                                     data.folder + "/peak.txt", peak);
    std::error_code ec;
    auto bytes = static_cast<int64_t>(std::filesystem::file_size(kvoTarget(data), ec));
    bool met = ran && !ec && peak <= bytes + (int64_t{200} << 20);
    std::filesystem::remove(kvoTarget(data));
    std::filesystem::remove(csvPath(data));
    return concat("CSV import, ", data.size.name, " size, as kvo-tool: ",
                  ran ? concat(peak >> 20, " MB peak") : std::string("failed"), " (database ",
                  bytes >> 20, " MB; target database + 200 MB: ", met ? "yes" : "no", ")\n");
}

}  // namespace kvo::bench
