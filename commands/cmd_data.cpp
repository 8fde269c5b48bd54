// Commands on values, quantities, queries and propagation, the roll-up report, and the
// exports and the import of the selection (XML, JSON, CSV).
#include <fstream>

#include "interchange/csv.h"
#include "interchange/export_file.h"
#include "interchange/json_export.h"
#include "interchange/json_import.h"
#include "interchange/xml_export.h"
#include "objmodel/query_builder.h"
#include "objmodel/query_iter.h"
#include "objmodel/reports.h"
#include "objmodel/type_names.h"
#include "storage/text.h"
#include "view/kvo_view.h"
#include "view/table_csv.h"

namespace kvo {

namespace {

// The message of a failed export ("Failed XML export"), naming a target that is not a
// regular file, which no export replaces.
std::u16string exportFailure(std::u16string_view failure, int result, const std::string& path) {
    std::u16string text(failure);
    // Only this result adds the path to the message; any other failure gives the plain text.
    if (result == kExportNotRegularFile)
        text += u": '" + fromUtf8(path) + u"' is not a regular file";
    return text;
}

}  // namespace

void KvoView::editQty() {
    ObjectRecord* s = selectedObject();
    if (!s) return;
    if (Obj::isProperty(s)) {
        info(u"Can't edit qty of a property");
        return;
    }
    // Raised before editLabel, so the flag already holds when the label edit begins.
    qtyEditMode = true;
    if (itemOf(s)) editLabel(s);
}

void KvoView::editData() {
    ObjectRecord* s = selectedObject();
    if (!s) return;
    // Tested before the kind, because a system object may well be an entity and would pass the
    // next test.
    if (Obj::isSystem(s)) {
        info(u"Can't edit system object", Icon::kInformation);
        return;
    }
    if (!Obj::isEntity(s) && !Obj::isAlias(s)) {
        info(u"Can't edit object", Icon::kInformation);
        return;
    }
    std::u16string text;
    // The dialog starts from the current value and changes this copy; when it is cancelled,
    // nothing is written back.
    obj_.ObjData_getAsStr(s, text);
    if (!dialogs_.objectData(text, boxes_)) return;
    // The dialog's text loses its trailing white space, line breaks included, as an edited
    // label does.
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\t' || text.back() == u'\r' ||
                             text.back() == u'\n'))
        text.pop_back();
    // Only trailing white space is gone: "a b " followed by a line break is stored as "a b". A
    // text of nothing but white space is stored as empty text.
    obj_.Data_setAsStr_(s, text, 0);
    refreshLabel(s);
}

void KvoView::newQuery() {
    ObjectRecord* folder = selectedObject();
    if (!folder || clsHierarchyGuard()) return;
    QueryChoices choices{queryableClasses(obj_), {}};
    // Relies on the type numbers running without a gap from kEntity to kPropertyStatic. The names
    // are listed in that order, so entry i stands for type kEntity + i; a type numbered outside
    // the range would not be offered.
    for (uint32_t t = kEntity; t <= kPropertyStatic; ++t)
        choices.objTypes.push_back(fromUtf8(objTypeName(t)));
    QueryDraft draft;
    // Handed to the dialog so that a draft can be judged while the dialog is open; buildQuery
    // touches the database only after the dialog is accepted.
    auto check = [&](const QueryDraft& d) { return queryDraftProblem(obj_, d); };
    if (!dialogs_.newQuery(choices, check, draft)) return;
    ObjectRecord* q = buildQuery(obj_, folder, draft);
    if (!q) {
        info(u"Insufficient space for the query.\nIncrease file size.");
        return;
    }
    insertTreeItem(folder, q);
    selectTreeItem(q);
}

void KvoView::executeQuery() {
    ObjectRecord* q = selectedObject();
    if (!q) return;
    if (Obj::getId(obj_.clsOf(q)) != sys::kQuery) {
        info(u"Invalid Query.");
        return;
    }
    QueryIter query(db_);
    bool anyShown = false;
    // Hits are fetched one at a time, as the user asks for them. Declining at the second of three
    // hits returns at once: the third is not fetched and no closing message appears.
    for (ObjectRecord* hit = query.start(q); hit; hit = query.next()) {
        anyShown = true;
        if (!askFindNext(hit, u"Kvo")) return;
    }
    // Reached only when the hits run out; anyShown tells a query without hits from one whose last
    // hit has been shown.
    sayHitsEnded(anyShown, u"Kvo");
}

void KvoView::cascadePropagate() {
    ObjectRecord* s = selectedObject();
    if (!s) return;
    ObjectRecord* parent = obj_.parentOf(s);
    // Refuses the root and the objects directly below it; anything deeper goes on to
    // offerPropagation, the same step that follows a paste.
    if (s->id == sys::kRoot || Obj::getId(parent) == sys::kRoot) {
        info(u"Invalid obj for propagation.");
        return;
    }
    offerPropagation(s);
}

void KvoView::rollupStats() {
    ObjectRecord* s = selectedObject();
    if (!s) return;
    // The report needs two objects: the selection, and the property class held on the clipboard.
    // The mode is not looked at, so an object held by another clipboard command serves as well.
    ObjectRecord* p = heldObject();
    if (!p) {
        info(u"Select PropertyCls beforehand via Copy Command.", Icon::kInformation);
        return;
    }
    boxes_.show(obj_.rollupReport(s, p), u"Rollup Stats", Buttons::kOk, Icon::kNone);
}

// The file goes beside the current database: the folder of the "DefDb" path.
std::string KvoView::exportFolder() const {
    std::string path = readDefDb();
    size_t slash = path.rfind('/');
    // "/data/my.kvo" gives "/data"; a path without a slash gives an empty string.
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The chooser proposes the name the export has always had, in the database's folder; only the
// folder when the object's value cannot stand in a file name.
void KvoView::exportSelection(std::string_view extension, FileKind kind,
                              const SelectionExport& write, std::u16string_view failure) {
    // The common course of the XML, JSON and CSV exports: propose a path, let the user choose,
    // call write, report the outcome. The callers differ only in extension, file kind, writer and
    // failure text.
    ObjectRecord* s = selectedObject();
    if (!s) return;
    std::string folder = exportFolder();
    std::string name;
    std::string path;
    if (exportTarget(obj_, s, &folder, extension, name, path) != kExportOk) path = folder + "/";
    // The path goes in as the proposal and comes back as the user's choice, which is the one
    // written and named in the messages. The first argument is true for saving; the import passes
    // false.
    if (!dialogs_.chooseFile(true, kind, path)) return;
    if (int result = write(s, path); result != kExportOk) {
        info(exportFailure(failure, result, path));
        return;
    }
    info(u"Successfully exported to '" + fromUtf8(path) + u"'");
}

void KvoView::exportToXml() {
    exportSelection(
        "xml", FileKind::kXml,
        [&](ObjectRecord* s, const std::string& path) { return exportXmlTo(obj_, s, path); },
        u"Failed XML export");
}

void KvoView::exportToJson() {
    exportSelection(
        "json", FileKind::kJson,
        [&](ObjectRecord* s, const std::string& path) { return exportJsonTo(obj_, s, path); },
        u"Failed JSON export");
}

// The imported objects go under the selected one. Opening and reading can each fail, and both end
// as an ImportResult with a problem text, so one test below handles every failure before the tree
// is touched.
void KvoView::importFromJson() {
    ObjectRecord* s = selectedObject();
    if (!s || clsHierarchyGuard()) return;
    std::string path = exportFolder() + "/";
    if (!dialogs_.chooseFile(false, FileKind::kJson, path)) return;
    // A FIFO would block the open, and a directory fails the reading.
    bool regular = notRegularFileError(path) == 0;
    std::ifstream in;
    if (regular) in.open(path, std::ios::binary);
    ImportResult imported = in.is_open()
                                ? importJson(obj_, in, s)
                                : ImportResult{false, regular ? "the file cannot be read"
                                                              : "the file is not a regular file"};
    if (!imported.ok) {
        info(u"The file cannot be imported: " + fromUtf8(imported.problem), Icon::kStop);
        return;
    }
    // The import gives back the id of its top object, so the record is looked up before it can be
    // shown.
    ObjectRecord* top = db_.findById(imported.top);
    insertTreeItem(s, top);
    selectTreeItem(top);
    std::u16string count = formatInt(static_cast<int32_t>(imported.made));
    info(u"Imported " + count + (imported.made == 1 ? u" object" : u" objects"));
}

void KvoView::showWhereUsed() {
    ObjectRecord* s = selectedObject();
    if (!s) return;
    std::vector<Use> uses = whereUsed(obj_, s);
    if (uses.empty()) {
        info(noUseLine(obj_, s));
        return;
    }
    std::vector<std::u16string> lines;
    // One line per use, in the same order: the chosen line number is used below as the index into
    // uses, so lines must not be sorted or filtered on its own.
    for (const Use& use : uses)
        lines.push_back(useLine(obj_, use));
    int chosen = 0;
    if (dialogs_.chooseLine(u"Where Used", lines, chosen)) showObject(uses[chosen].user);
}

void KvoView::showBillOfMaterials() {
    ObjectRecord* s = selectedObject();
    if (!s) return;
    Bom bom = billOfMaterials(obj_, s);
    // Each ring is announced before the table opens. It does not stop the report, which is still
    // shown with the ring left unfollowed.
    for (const ObjectRecord* ring : bom.rings) {
        std::u16string label;
        obj_.getDisplayText(ring, false, true, label);
        info(u"A ring of inclusions is not followed: " + label);
    }
    std::vector<std::vector<std::u16string>> rows = bomTable(obj_, bom);
    std::string path = exportFolder() + "/";
    // A false answer ends the command with nothing saved; otherwise path holds where to write the
    // rows.
    if (!dialogs_.showTable(u"Bill of Materials", rows, path)) return;
    std::string text;
    for (const auto& row : rows)
        text += csvRow(row);
    int written = writeWholeFile(path, text);
    info(written == kExportOk ? u"Saved to '" + fromUtf8(path) + u"'"
                              : exportFailure(u"Failed CSV export", written, path));
}

void KvoView::exportTableToCsv() {
    // The selection only provides the proposed file name; the content is the table on view, so the
    // writer ignores the object it is given.
    exportSelection(
        "csv", FileKind::kCsv,
        [&](ObjectRecord*, const std::string& path) {
            // Tested after the file has been chosen: without a table nothing is written and the
            // failure text appears. The int{} gives both returns the same type, which a lambda
            // with a deduced return type requires.
            if (!hasTable_) return int{kExportNoObject};
            return writeWholeFile(path, tableCsv(table_));
        },
        u"Failed CSV export");
}

}  // namespace kvo
