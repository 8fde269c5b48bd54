// The reports on the selected object: the roll-up of a property over an assembly, where it is
// used, and its Bill of Materials.
#include "commands/command_support.h"
#include "commands/commands.h"
#include "interchange/csv.h"
#include "interchange/export_file.h"
#include "objmodel/reports.h"
#include "storage/text.h"

namespace kvo {

// Works on two objects: the selected one is rolled up, and the property is the one held by the
// Copy Command; with none held, no report is made.
void rollupStats(CommandServices& view) {
    ObjectRecord* s = view.selectedObject();
    if (!s) return;
    ObjectRecord* p = view.state().heldObject();
    if (!p) {
        view.info(u"Select PropertyCls beforehand via Copy Command.", Icon::kInformation);
        return;
    }
    view.boxes().show(view.obj().rollupReport(s, p), u"Rollup Stats", Buttons::kOk, Icon::kNone);
}

void showWhereUsed(CommandServices& view) {
    ObjectRecord* s = view.selectedObject();
    if (!s) return;
    Obj& obj = view.obj();
    std::vector<Use> uses = whereUsed(obj, s);
    if (uses.empty()) {
        view.info(noUseLine(obj, s));
        return;
    }
    std::vector<std::u16string> lines;
    for (const Use& use : uses)
        lines.push_back(useLine(obj, use));
    int chosen = 0;
    if (view.dialogs().chooseLine(u"Where Used", lines, chosen)) view.showObject(uses[chosen].user);
}

void showBillOfMaterials(CommandServices& view) {
    ObjectRecord* s = view.selectedObject();
    if (!s) return;
    Obj& obj = view.obj();
    Bom bom = billOfMaterials(obj, s);
    // Each ring is told in a message of its own before the table appears; rings do not stop the
    // report, which goes on with the same bom.
    for (const ObjectRecord* ring : bom.rings) {
        std::u16string label;
        obj.getDisplayText(ring, false, true, label);
        view.info(u"A ring of inclusions is not followed: " + label);
    }
    std::vector<std::vector<std::u16string>> rows = bomTable(obj, bom);
    std::string path = view.exportFolder() + "/";
    // The path goes in as the export folder alone, and a false return ends the command with
    // nothing written.
    if (!view.dialogs().showTable(u"Bill of Materials", rows, path)) return;
    std::string text;
    for (const auto& row : rows)
        text += csvRow(row);
    int written = writeWholeFile(path, text);
    view.info(written == kExportOk ? u"Saved to '" + fromUtf8(path) + u"'"
                                   : exportFailure(u"Failed CSV export", written, path));
}

}  // namespace kvo
