// The Delete command: removes the selected object with its subtree after confirmation,
// optionally its counterparts in the instances of its owner too.
#include "commands/command_support.h"
#include "commands/commands.h"
#include "storage/text.h"

namespace kvo {

namespace {

// Deletes s's counterparts in the instances of its owner with it, saying what could not go;
// the object that blocked the delete, or none.
ObjectRecord* deleteFromInstances(CommandServices& view, ObjectRecord* s,
                                  const std::u16string& sText, const std::u16string& parentText) {
    int32_t leftAlone = 0;
    ObjectRecord* blocker = view.obj().deleteFromInstances(s, nullptr, &leftAlone);
    if (blocker)
        view.info(
            u"Failed to delete " + quoted(sText) + u" from all instances of " + quoted(parentText),
            Icon::kInformation);
    else if (leftAlone > 0)
        view.info(quoted(sText) + u" was left in " + formatInt(leftAlone) +
                      (leftAlone == 1 ? u" instance" : u" instances") + u" of " +
                      quoted(parentText) + u": its copy there cannot be told apart.",
                  Icon::kInformation);
    return blocker;
}

}  // namespace

void deleteSelected(CommandServices& view) {
    if (clsHierarchyGuard(view)) return;
    ObjectRecord* s = view.selectedObject();
    if (!s) return;
    if (Obj::isSystem(s)) {
        view.info(u"Can't delete system object", Icon::kInformation);
        return;
    }
    if (!view.itemOf(s)) return;
    ItemHandle neighbour = view.siblingItemOf(s);
    Obj& obj = view.obj();
    ObjectRecord* parent = obj.parentOf(s);
    if (!parent || !view.itemOf(parent)) return;
    std::u16string sText, parentText;
    obj.ObjData_getAsStr(s, sText);
    if (view.boxes().show(u"Delete " + quoted(sText) + u"?", u"Confirm", Buttons::kOkCancel,
                          Icon::kQuestion) != Answer::kOk)
        return;
    obj.ObjData_getAsStr(parent, parentText);
    ObjectRecord* owner = obj.ownerOf(s);
    bool fromInstances = owner && owner->id != sys::kRoot && obj.firstValuedInst(owner) &&
                         view.ask(u"Delete " + quoted(sText) + u" from instances of " +
                                      quoted(parentText) + u" also?",
                                  Buttons::kYesNo) == Answer::kYes;
    ObjectRecord* blocker =
        fromInstances ? deleteFromInstances(view, s, sText, parentText) : obj.deleteObj(s);
    view.dropItemsOfFreedObjects();
    if (blocker) {
        // The selection stays on S: its table and value list must not show freed objects.
        view.updateForSelection();
        if (view.ask(u"Can't complete delete. Jump to referring obj?", Buttons::kYesNo) ==
            Answer::kYes)
            view.showObject(blocker);
        return;
    }
    view.selectTreeItem(view.objectOf(neighbour ? neighbour : view.itemOf(parent)));
}

}  // namespace kvo
