// Commands on the selected object's value and quantity, and the propagation of a member to
// the instances of its owner.
#include "commands/command_support.h"
#include "commands/commands.h"

namespace kvo {

void editQty(CommandServices& view) {
    ObjectRecord* s = view.selectedObject();
    if (!s) return;
    if (Obj::isProperty(s)) {
        view.info(u"Can't edit qty of a property");
        return;
    }
    view.state().qtyEditMode = true;
    if (view.itemOf(s)) view.editLabel(s);
}

void editData(CommandServices& view) {
    ObjectRecord* s = view.selectedObject();
    if (!s) return;
    if (Obj::isSystem(s)) {
        view.info(u"Can't edit system object", Icon::kInformation);
        return;
    }
    if (!Obj::isEntity(s) && !Obj::isAlias(s)) {
        view.info(u"Can't edit object", Icon::kInformation);
        return;
    }
    std::u16string text;
    view.obj().ObjData_getAsStr(s, text);
    if (!view.dialogs().objectData(text, view.boxes())) return;
    // The dialog's text loses its trailing white space, line breaks included, as an edited
    // label does.
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\t' || text.back() == u'\r' ||
                             text.back() == u'\n'))
        text.pop_back();
    view.obj().Data_setAsStr_(s, text, 0);
    view.refreshLabel(s);
}

void cascadePropagate(CommandServices& view) {
    ObjectRecord* s = view.selectedObject();
    if (!s) return;
    ObjectRecord* parent = view.obj().parentOf(s);
    if (s->id == sys::kRoot || Obj::getId(parent) == sys::kRoot) {
        view.info(u"Invalid obj for propagation.");
        return;
    }
    offerPropagation(view, s);
}

}  // namespace kvo
