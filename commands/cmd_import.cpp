// File > Import CSV...: the rows of a CSV table made instances of the selected class, or of
// the class whose instances the selected folder holds, in one step.
#include <fstream>

#include "commands/command_support.h"
#include "commands/commands.h"
#include "interchange/csv_import.h"
#include "interchange/export_file.h"
#include "storage/text.h"

namespace kvo {

namespace {

// The file opened for reading, or why it cannot be: a FIFO would block the open, and a
// directory fails the reading.
std::u16string openCsv(const std::string& path, std::ifstream& in) {
    if (notRegularFileError(path) != 0) return u"the file is not a regular file";
    in.open(path, std::ios::binary);
    return in.is_open() ? std::u16string() : u"the file cannot be read";
}

std::u16string problemLines(const CsvImportResult& result) {
    std::u16string text;
    for (const std::string& problem : result.problems)
        text += u"\n" + fromUtf8(problem);
    return text;
}

}  // namespace

void importFromCsv(CommandServices& view) {
    ObjectRecord* s = view.selectedObject();
    if (!s || clsHierarchyGuard(view)) return;
    CsvImportOptions options;
    Obj& obj = view.obj();
    ObjectRecord* cls = csvImportClass(obj, s, options.parent);
    if (!cls) {
        view.info(u"Select a class, or a folder of its instances, to import a CSV file into.");
        return;
    }
    std::string path = view.exportFolder() + "/";
    if (!view.dialogs().chooseFile(false, FileKind::kCsv, path)) return;
    auto read = [&](const CsvImportOptions& chosen, Obj* making) {
        std::ifstream in;
        if (std::u16string why = openCsv(path, in); !why.empty()) {
            CsvImportResult refused;
            refused.problems.push_back(toUtf8(why));
            return refused;
        }
        auto progress = [&](CsvPhase phase, int64_t done, int64_t total) {
            // In thousandths, which any file's bytes fit in.
            int shown = total > 0 ? static_cast<int>(done * 1000 / total) : 0;
            view.dialogs().progress(
                phase == CsvPhase::kChecking ? u"Reading the file..." : u"Making the instances...",
                shown, 1000);
        };
        return making ? importCsv(*making, in, cls, chosen, progress)
                      : checkCsv(obj, in, cls, chosen, kCsvPreviewRows, progress);
    };
    std::u16string name;
    obj.ObjData_getAsStr(cls, name);
    auto check = [&](const CsvImportOptions& chosen) { return read(chosen, nullptr); };
    if (!view.dialogs().importCsv(name, check, options)) return;
    CsvImportResult imported = read(options, &obj);
    if (!imported.ok) {
        view.info(u"The file cannot be imported:" + problemLines(imported), Icon::kStop);
        return;
    }
    if (imported.first) {
        ObjectRecord* folder = obj.parentOf(imported.first);
        if (view.itemOf(folder)) view.refillChildren(folder);
        view.showObject(imported.first);
    }
    std::u16string count = formatInt(static_cast<int32_t>(imported.made));
    view.info(u"Imported " + count + (imported.made == 1 ? u" object" : u" objects"));
}

}  // namespace kvo
