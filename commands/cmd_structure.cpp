// Show Structure...: the drawings of the selected object in a window of their own.
#include "commands/commands.h"
#include "interchange/export_file.h"
#include "interchange/graph_dot.h"

namespace kvo {

void showStructure(CommandServices& view) {
    ObjectRecord* s = view.selectedObject();
    if (!s) return;
    Obj& obj = view.obj();
    StructureDrawings drawings;
    drawings.assembly = assemblyGraph(obj, s);
    drawings.classModel = classModelGraph(obj, s);
    // A folder holds classes rather than an assembly: its model comes first.
    drawings.classModelFirst = Obj::getId(obj.clsOf(s)) == sys::kFolder;
    // V_I.svg in the database's folder, or the folder alone when the value cannot name a file.
    std::string folder = view.exportFolder();
    std::string name;
    if (exportTarget(obj, s, &folder, "svg", name, drawings.savePath) != kExportOk)
        drawings.savePath = folder + "/";
    view.dialogs().showStructure(drawings, [&view](ObjId id) {
        ObjectRecord* chosen = view.database().findById(id);
        if (!chosen) return;
        view.showObject(chosen);
        view.updateForSelection();
    });
}

}  // namespace kvo
