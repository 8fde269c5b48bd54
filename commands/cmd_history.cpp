// Undo and Redo: the steps of the history, each written as a commit of its own.
#include "commands/commands.h"
#include "storage/text.h"
#include "view/open_failure.h"

namespace kvo {

// The step's changes are shown as a command's are: the items that stay keep their sub-items
// and expansion, and the object the step worked on is shown. Changes kept in memory after a
// failed write were never shown: then every item is brought up to date.
// A step whose commit fails is taken back in memory and stays where it was in the history:
// nothing was undone or redone. The next commit writes the pages it touched again; the user has
// just heard of the failure, so a failure of that commit is not told again.
void undoOrRedo(CommandServices& view, bool redo) {
    ObjectDatabase& db = view.database();
    CommandState& state = view.state();
    ObjId selectedId = Obj::getId(view.selectedObject());
    ObjId heldId = Obj::getId(state.heldObject());
    ObjId foundId = Obj::getId(state.foundObj);
    bool unshown = view.changesUnwritten();
    ObjId shownId = 0;
    if (!(redo ? db.redo(&shownId) : db.undo(&shownId))) {
        view.boxes().show(u"Can't write the " + std::u16string(redo ? u"redo" : u"undo") +
                              u" into '" + fromUtf8(db.getPath()) + u"': " +
                              fromUtf8(commitFailureReason(db)) + u". Nothing was " +
                              (redo ? u"redone." : u"undone."),
                          kAppTitle, Buttons::kOk, Icon::kStop);
        view.setChangesUnwritten(true);
        return;
    }
    view.setChangesUnwritten(false);
    // The step may have freed the records they were in, or put other objects there.
    state.clipObj = heldId ? db.findById(heldId) : nullptr;
    if (!state.clipObj) state.clipMode = ClipNone;
    state.foundObj = foundId ? db.findById(foundId) : nullptr;
    view.showStepChanges(unshown);
    ObjectRecord* shown = db.findById(shownId);
    view.showObject(shown ? shown : db.findById(selectedId));
    view.refreshSelectionViews();
}

}  // namespace kvo
