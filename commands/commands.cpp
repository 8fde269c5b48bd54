// The dispatch of a command id to its command.
#include "commands/commands.h"

#include "view/command_ids.h"

namespace kvo {

// True means that the id has a case here, not that the command changed something: the commands
// return nothing, and showStructure, for one, simply returns when no object is selected. A new
// command needs a case here as well as its table entry, or its id falls through to false.
bool runCommand(CommandServices& view, int id) {
    switch (id) {
        case cmd::kExportXml:
            exportToXml(view);
            return true;
        case cmd::kExportJson:
            exportToJson(view);
            return true;
        case cmd::kImportJson:
            importFromJson(view);
            return true;
        case cmd::kImportCsv:
            importFromCsv(view);
            return true;
        case cmd::kWhereUsed:
            showWhereUsed(view);
            return true;
        case cmd::kBillOfMaterials:
            showBillOfMaterials(view);
            return true;
        case cmd::kShowStructure:
            showStructure(view);
            return true;
        case cmd::kExportTableCsv:
            exportTableToCsv(view);
            return true;
        case cmd::kNewDb:
            newDatabase(view);
            return true;
        case cmd::kOpenDb:
            openChosenDatabase(view);
            return true;
        case cmd::kSave:
            saveDatabase(view);
            return true;
        case cmd::kAddFolder:
            addFolder(view);
            return true;
        case cmd::kTogglePropType:
            togglePropertyType(view);
            return true;
        // The menu item and the tool bar button have different ids but one effect, so both labels
        // share the call. The ClipMode value is what tells the copy-as commands apart.
        case cmd::kInstance:
        case cmd::kToolInstance:
            copyAs(view, ClipInstance);
            return true;
        case cmd::kAlias:
            copyAs(view, ClipAlias);
            return true;
        case cmd::kPropVirtual:
        case cmd::kToolProperty:
            copyAs(view, ClipPropVirtual);
            return true;
        case cmd::kPropStatic:
            copyAs(view, ClipPropStatic);
            return true;
        case cmd::kObjectRef:
        case cmd::kToolReference:
            copyAs(view, ClipObjRef);
            return true;
        case cmd::kInclusionRef:
        case cmd::kToolIncludeRef:
            copyAs(view, ClipIncRef);
            return true;
        // Both ids run the same function, and the comparison passes true for Cut and false for
        // Copy. A third label added here would count as Copy.
        case cmd::kCut:
        case cmd::kCopy:
            cutOrCopy(view, id == cmd::kCut);
            return true;
        case cmd::kPaste:
            paste(view);
            return true;
        case cmd::kPasteX:
            pasteX(view);
            return true;
        case cmd::kDelete:
            deleteSelected(view);
            return true;
        case cmd::kEditQty:
            editQty(view);
            return true;
        // editData refuses system objects, and objects that are neither entity nor alias, with a
        // message. The id still counts as handled.
        case cmd::kEditData:
            editData(view);
            return true;
        case cmd::kFind:
            find(view);
            return true;
        case cmd::kFindAll:
            findAll(view);
            return true;
        // The flag is true for the search in the class and false for the one in the parent.
        case cmd::kFindPropInClass:
        case cmd::kFindPropInParent:
            findProperty(view, id == cmd::kFindPropInClass);
            return true;
        case cmd::kRollupStats:
            rollupStats(view);
            return true;
        case cmd::kCascadePropagate:
            cascadePropagate(view);
            return true;
        // Here the flag marks the second label: true is Redo, false is Undo.
        case cmd::kUndo:
        case cmd::kRedo:
            undoOrRedo(view, id == cmd::kRedo);
            return true;
        case cmd::kNewQuery:
            newQuery(view);
            return true;
        case cmd::kExecuteQuery:
            executeQuery(view);
            return true;
        case cmd::kDbInfo:
            dbInfo(view);
            return true;
        case cmd::kOptimizeDb:
            optimizeDb(view);
            return true;
        case cmd::kResizeDb:
            resizeDb(view);
            return true;
        // kExit, kAbout, the display options and the navigation buttons have table entries but no
        // case, so they end here and the caller must handle them itself.
        default:
            return false;
    }
}

}  // namespace kvo
