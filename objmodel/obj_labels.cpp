// What the user sees of an object: its class text, its label and its display text.
#include <string>

#include "objmodel/obj.h"
#include "storage/text.h"

namespace kvo {

namespace {

// Builds the texts shown for an object in layers. getLabel joins a type prefix to the object's
// value, and getDisplayText takes that label, adds the quantity and then at most one bracketed
// block, either the debug words or the class and id. Results replace what the caller's string
// held. Past the label, each piece is appended whole or left out, so a block is not cut in the
// middle.
constexpr size_t kMaxLabelLength = 782;
constexpr size_t kMaxDisplayLength = kMaxTextLength;  // a label is as long as a text value

std::u16string_view prefixOf(uint32_t objType) {
    switch (objType) {
        case kRef:
            return u"->";
        case kIncRef:
            return u"+>";
        case kAlias:
            return u"..";
        case kPropertyVirtual:
        case kPropertyStatic:
            return u".";
        default:
            return u"";
    }
}

// Appends piece when the text stays within the display limit; false when it would not.
bool appendWithin(std::u16string& text, std::u16string_view piece) {
    // Lengths are in UTF-16 units. A text that lands exactly on the limit is accepted, and on
    // false the text is unchanged.
    if (text.size() + piece.size() > kMaxDisplayLength) return false;
    text += piece;
    return true;
}

}  // namespace

void Obj::getClsStr(const ObjectRecord* o, std::u16string& out) const {
    if (ObjectRecord* cls = clsOf(o))
        ObjData_getAsStr(cls, out);
    else
        out = u"Unknown";
}

void Obj::getLabel(const ObjectRecord* o, std::u16string& out) const {
    out.clear();
    if (!o) return;
    out = prefixOf(getObjType(o));
    std::u16string part;
    getAsStrWithUom(o, part);
    out += part;
    // A property also shows its first child's value: with the texts Color and Red, a
    // PropertyVirtual reads ".Color=Red" and a PropertyStatic ".Color-Red".
    if (isProperty(o) && o->firstChild) {
        out += isPropertyVirtual(o) ? u"=" : u"-";
        getAsStrWithUom(firstChildOf(o), part);
        out += part;
    }
}

void Obj::getDisplayText(const ObjectRecord* o, bool debug, bool clsAndId,
                         std::u16string& out) const {
    out.clear();
    if (!o) return;
    std::u16string label;
    getLabel(o, label);
    // An overlong label is not shortened: 782 units still pass, 783 leave out empty.
    if (label.size() > kMaxLabelLength) return;
    out = label;
    // A quantity of 1 is left unsaid, and so is a negative one: 0 gives "(0)", 3 gives "(3)". If
    // the piece does not fit, the label stands alone and no block follows.
    if (o->qty == 0 || o->qty >= 2) {
        if (!appendWithin(out, u"(" + formatInt(o->qty) + u")")) return;
    }
    // Debug wins over clsAndId, as this branch returns.
    if (debug) {
        // The words shown are those of the lists with their waiting members merged.
        mergePendingOf(o);
        // The class's list needs merging too, because o's clsSibPrev and clsSibNext printed below
        // are links in that list.
        mergePendingOf(clsOf(o));
        bool root = o->id == sys::kRoot;
        auto idOf = [&](uint32_t link) { return formatInt(Obj::getId(db_.rec(link))); };
        // Root prints 0 for its cls, parent and sibling links whatever they hold; its child links
        // still go through idOf.
        auto rootZero = [&](uint32_t link) { return root ? u"0" : idOf(link); };
        std::u16string objTypeName, dataTypeName, clsText;
        // Type numbers double as object ids, so the name of a type is the text of the record with
        // that id.
        ObjData_getAsStr(db_.findById(static_cast<ObjId>(getObjType(o))), objTypeName);
        ObjData_getAsStr(db_.findById(static_cast<ObjId>(getDataType(o))), dataTypeName);
        getClsStr(o, clsText);
        std::u16string text =
            u" [" + formatInt(o->id) + u",q" + formatInt(o->qty) + u",o" + objTypeName +
            formatInt(static_cast<int32_t>(getObjType(o))) + u",d" + dataTypeName +
            formatInt(static_cast<int32_t>(getDataType(o))) + u",Cls" + clsText + rootZero(o->cls) +
            u",Fi" + formatHex(o->firstInst) + u",Li" + formatHex(o->lastInst) + u",Iq" +
            formatInt(o->instQty) + u",cSPv" + rootZero(o->clsSibPrev) + u",cSNx" +
            rootZero(o->clsSibNext) + u",Par" + rootZero(o->parent) + u",Fc" + idOf(o->firstChild) +
            u",Lc" + idOf(o->lastChild) + u",SPv" + rootZero(o->sibPrev) + u",SNx" +
            rootZero(o->sibNext) + u",da" + formatHex(db_.linkOf(o)) + u"]";
        appendWithin(out, text);
        return;
    }
    if (clsAndId) {
        std::u16string suffix;
        // Entities and aliases show their class with the id; references, inclusions and properties
        // show the id alone.
        if (isEntity(o) || isAlias(o)) {
            std::u16string clsText;
            getClsStr(o, clsText);
            suffix = u" [" + clsText + u"," + formatInt(o->id) + u"]";
        } else {
            suffix = u" [" + formatInt(o->id) + u"]";
        }
        appendWithin(out, suffix);
    }
}

}  // namespace kvo
