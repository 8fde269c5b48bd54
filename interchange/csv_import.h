// CSV import: the rows of a CSV table made instances of a class, as the commands make them.
//
// The file is RFC 4180 CSV in UTF-8 (a BOM is skipped), its fields separated by commas,
// semicolons or tabs (the separator the header row uses most, unless one is chosen), its rows
// ended by CR LF or LF; libcsv reads it. The header row maps the columns against class C as the
// property table heads them:
//  1. One column gives each new instance's label (the value typed as its name): the one chosen,
//     else the one headed with C's name, else the first.
//  2. A column headed with the text of one of C's properties (the name of its value class,
//     ignoring case) gives that property's value. A cell that names an Entity instance of the
//     value class as the value list shows it (value and unit, ignoring case) is that instance;
//     for a class of numbers, dates or truth values a cell reads as the value edit reads it
//     (a number may carry the class's unit) and is the instance with that value. A name no
//     instance has is refused, or with createValues made as the value list's "S" makes it. An
//     empty cell leaves the value the new instance got from its class.
//  3. Any other column is left out (and reported in the mapping), or with refuseUnmatched
//     refuses the file; so is a column of a static property, which the instances do not hold,
//     and one of a property whose value is an object of its own, which no value replaces.
//  4. A row labelled "Unknown" is the table's row of the class's Null prototype: it is not
//     made again when the folder holds the prototype.
// Everything is checked before anything is made: the file, every cell, the room the records,
// blocks and ids need. A refusal lists the first problems with their line and column and
// changes nothing. Then the new values are made, and the instances in file order under C's
// Instances folder (or the folder chosen) by instantiation, each given its label and values.
// While the checked rows wait to be made they take their label and one word per property.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <vector>

#include "objmodel/obj.h"

namespace kvo {

struct CsvImportOptions {
    char separator = 0;              // ',', ';' or '\t'; 0: the one the header row uses most
    int labelColumn = -1;            // from 0; -1: the column headed with C's name, else the first
    bool createValues = false;       // a name no instance has makes a new value instead of refusing
    bool refuseUnmatched = false;    // a column that matches no property refuses the file
    ObjectRecord* parent = nullptr;  // where the instances go; none: C's Instances folder
};

enum class CsvColumnRole { kLabel, kProperty, kLeftOut };

struct CsvColumn {
    std::u16string heading;
    CsvColumnRole role = CsvColumnRole::kLeftOut;
    ObjectRecord* property = nullptr;  // C's property, for kProperty
    std::u16string note;               // why a column is left out
};

struct CsvImportResult {
    bool ok = false;
    std::vector<std::string> problems;  // the first problems found; nothing was made
    char separator = ',';
    std::vector<CsvColumn> columns;
    // The first rows as they will be stored: the label, then each column's value as the
    // property table will show it ("(new)" after a value that is to be made, empty for a
    // column left out or a cell left empty).
    std::vector<std::vector<std::u16string>> preview;
    int64_t rows = 0;       // the data rows, one instance each
    int64_t newValues = 0;  // the values to make (made, after an import)
    int64_t made = 0;       // the instances made
    // The first line labelled "Unknown", which stands for the class's Null prototype (the row
    // the table shows of it) and is not made again in a folder that holds it; 0 when none.
    int64_t prototypeLine = 0;
    ObjectRecord* first = nullptr;  // the first instance made
};

// The most problems a refusal lists.
inline constexpr size_t kMaxCsvProblems = 10;

// How far the work has come: `done` of `total` (bytes read while checking, then instances
// made).
enum class CsvPhase { kChecking, kMaking };
using CsvProgress = std::function<void(CsvPhase phase, int64_t done, int64_t total)>;

// The class the window imports into for the selected object s: s itself when it is a class
// (it has an alias), else the class of the first member of the folder s; none otherwise.
// `folder` becomes s in the second case and none in the first.
ObjectRecord* csvImportClass(const Obj& obj, ObjectRecord* s, ObjectRecord*& folder);

// Reads and checks the file against cls, filling the mapping, the preview of its first
// `previewRows` rows and the counts; makes nothing.
CsvImportResult checkCsv(const Obj& obj, std::istream& file, ObjectRecord* cls,
                         const CsvImportOptions& options, size_t previewRows = 0,
                         const CsvProgress& progress = {});

// Checks the file as checkCsv does and, when nothing is refused, makes its instances.
CsvImportResult importCsv(Obj& obj, std::istream& file, ObjectRecord* cls,
                          const CsvImportOptions& options, const CsvProgress& progress = {});

}  // namespace kvo
