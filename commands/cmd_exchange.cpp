// The exports of the selection (XML, JSON), of the property table (CSV), and the import of a
// JSON file under the selected object.
#include <fstream>

#include "commands/command_support.h"
#include "commands/commands.h"
#include "interchange/export_file.h"
#include "interchange/json_export.h"
#include "interchange/json_import.h"
#include "interchange/xml_export.h"
#include "storage/text.h"
#include "view/table_csv.h"

namespace kvo {

std::u16string exportFailure(std::u16string_view failure, int result, const std::string& path) {
    std::u16string text(failure);
    if (result == kExportNotRegularFile)
        text += u": '" + fromUtf8(path) + u"' is not a regular file";
    return text;
}

namespace {

// Exports the selected object with `write` into the file the user chooses, proposed as
// V_I.EXT in the database's folder (only the folder when the object's value cannot stand in a
// file name), and says how it went: `failure`, or the file's path. Cancel in the chooser does
// nothing.
using SelectionExport = std::function<int(ObjectRecord* s, const std::string& path)>;
void exportSelection(CommandServices& view, std::string_view extension, FileKind kind,
                     const SelectionExport& write, std::u16string_view failure) {
    ObjectRecord* s = view.selectedObject();
    if (!s) return;
    std::string folder = view.exportFolder();
    std::string name;
    std::string path;
    if (exportTarget(view.obj(), s, &folder, extension, name, path) != kExportOk)
        path = folder + "/";
    if (!view.dialogs().chooseFile(true, kind, path)) return;
    if (int result = write(s, path); result != kExportOk) {
        view.info(exportFailure(failure, result, path));
        return;
    }
    view.info(u"Successfully exported to '" + fromUtf8(path) + u"'");
}

}  // namespace

void exportToXml(CommandServices& view) {
    exportSelection(
        view, "xml", FileKind::kXml,
        [&](ObjectRecord* s, const std::string& path) { return exportXmlTo(view.obj(), s, path); },
        u"Failed XML export");
}

void exportToJson(CommandServices& view) {
    exportSelection(
        view, "json", FileKind::kJson,
        [&](ObjectRecord* s, const std::string& path) { return exportJsonTo(view.obj(), s, path); },
        u"Failed JSON export");
}

void importFromJson(CommandServices& view) {
    ObjectRecord* s = view.selectedObject();
    if (!s || clsHierarchyGuard(view)) return;
    std::string path = view.exportFolder() + "/";
    if (!view.dialogs().chooseFile(false, FileKind::kJson, path)) return;
    // A FIFO would block the open, and a directory fails the reading.
    bool regular = notRegularFileError(path) == 0;
    std::ifstream in;
    if (regular) in.open(path, std::ios::binary);
    ImportResult imported = in.is_open()
                                ? importJson(view.obj(), in, s)
                                : ImportResult{false, regular ? "the file cannot be read"
                                                              : "the file is not a regular file"};
    if (!imported.ok) {
        view.info(u"The file cannot be imported: " + fromUtf8(imported.problem), Icon::kStop);
        return;
    }
    ObjectRecord* top = view.database().findById(imported.top);
    view.insertTreeItem(s, top);
    view.selectTreeItem(top);
    std::u16string count = formatInt(static_cast<int32_t>(imported.made));
    view.info(u"Imported " + count + (imported.made == 1 ? u" object" : u" objects"));
}

void exportTableToCsv(CommandServices& view) {
    exportSelection(
        view, "csv", FileKind::kCsv,
        [&](ObjectRecord*, const std::string& path) {
            const TableControl* table = view.propertyTable();
            if (!table) return int{kExportNoObject};
            return writeWholeFile(path, tableCsv(*table));
        },
        u"Failed CSV export");
}

}  // namespace kvo
