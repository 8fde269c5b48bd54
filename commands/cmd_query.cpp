// The stored queries: New Query makes one under the selected folder, Execute Query walks the
// hits of the selected one.
#include "commands/command_support.h"
#include "commands/commands.h"
#include "objmodel/query_builder.h"
#include "objmodel/query_iter.h"
#include "objmodel/type_names.h"
#include "storage/text.h"

namespace kvo {

// The dialog runs each draft through queryDraftProblem, and buildQuery is reached only once the
// dialog returns true. A null from buildQuery leaves the tree and the selection as they were.
void newQuery(CommandServices& view) {
    ObjectRecord* folder = view.selectedObject();
    if (!folder || clsHierarchyGuard(view)) return;
    Obj& obj = view.obj();
    QueryChoices choices{queryableClasses(obj), {}};
    // Both ends are included, so entry i of objTypes names type kEntity + i, entry 0 being kEntity
    // itself.
    for (uint32_t t = kEntity; t <= kPropertyStatic; ++t)
        choices.objTypes.push_back(fromUtf8(objTypeName(t)));
    QueryDraft draft;
    auto check = [&](const QueryDraft& d) { return queryDraftProblem(obj, d); };
    if (!view.dialogs().newQuery(choices, check, draft)) return;
    ObjectRecord* q = buildQuery(obj, folder, draft);
    if (!q) {
        view.info(u"Insufficient space for the query.\nIncrease file size.");
        return;
    }
    view.insertTreeItem(folder, q);
    view.selectTreeItem(q);
}

void executeQuery(CommandServices& view) {
    ObjectRecord* q = view.selectedObject();
    if (!q) return;
    if (Obj::getId(view.obj().clsOf(q)) != sys::kQuery) {
        view.info(u"Invalid Query.");
        return;
    }
    QueryIter query(view.database());
    bool anyShown = false;
    // The next hit is sought only after a Yes; a No returns at once, with the hit still shown and
    // without the closing message.
    for (ObjectRecord* hit = query.start(q); hit; hit = query.next()) {
        anyShown = true;
        if (!askFindNext(view, hit, kAppTitle)) return;
    }
    sayHitsEnded(view, anyShown, kAppTitle);
}

}  // namespace kvo
