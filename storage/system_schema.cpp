/*
 * Supplies the fixed rows from which a new database's named system objects are made, together with
 * the heap space their names need and the ids to keep direct references to. All of it is constant
 * data handed out as spans, so nothing is allocated and the spans stay valid for the whole run.
 */
#include "storage/system_schema.h"

#include <array>

namespace kvo {

namespace {

// Fills in the common case, an Entity holding Text; the two rows that differ are written out in
// full.
constexpr SystemObjectRow row(ObjId id, std::u16string_view name, ObjId parent, ObjId cls) {
    return {id, name, parent, kEntity, kText, cls};
}

// Each parent other than Root (1) stands in an earlier row than its children, so keep that when
// adding rows. Classes may come later: the first row names class 5, which is listed further down.
constexpr std::array kRows = {
    row(15, u"MyData", 1, 5),
    row(16, u"Uom", 15, 5),
    row(6, u"Uom", 16, 1),
    row(17, u"Instances", 16, 5),
    SystemObjectRow{38, u"", 17, kAlias, kUnInitialized, 6},
    SystemObjectRow{37, u"", 17, kEntity, kNull, 6},
    row(19, u"Queries", 1, 5),
    row(11, u"System", 1, 5),
    row(10, u"Roots", 11, 5),
    row(3, u"ObjType", 10, 1),
    row(2, u"Primitive", 10, 1),
    row(4, u"DataType", 10, 1),
    row(5, u"Folder", 10, 1),
    row(7, u"Spare", 10, 1),
    row(13, u"ObjTypes", 11, 5),
    row(60, u"Entity", 13, 3),
    row(61, u"Ref", 13, 3),
    row(62, u"IncRef", 13, 3),
    row(63, u"Alias", 13, 3),
    row(64, u"PropertyVirtual", 13, 3),
    row(65, u"PropertyStatic", 13, 3),
    row(12, u"Primitives", 11, 5),
    row(30, u"pName", 12, 2),
    row(31, u"pSeqNbr", 12, 2),
    row(32, u"pDescr", 12, 2),
    row(33, u"pMin", 12, 2),
    row(34, u"pMax", 12, 2),
    row(35, u"pDefVal", 12, 2),
    row(14, u"DataTypes", 11, 5),
    row(40, u"UnInitialized", 14, 4),
    row(41, u"Null", 14, 4),
    row(42, u"Boolean0", 14, 4),
    row(43, u"Boolean1", 14, 4),
    row(44, u"Integer", 14, 4),
    row(45, u"Decimal", 14, 4),
    row(46, u"DecimalPrecise", 14, 4),
    row(47, u"DateTime", 14, 4),
    row(48, u"Text", 14, 4),
    row(49, u"BLOB", 14, 4),
    row(18, u"QueryClasses", 11, 5),
    row(70, u"Query", 18, 1),
    row(71, u"Type", 70, 70),
    row(72, u"Select", 71, 70),
    row(73, u"Update", 71, 70),
    row(74, u"Delete", 71, 70),
    row(75, u"SearchMode", 70, 70),
    row(76, u"Children", 75, 70),
    row(77, u"Instances", 75, 70),
    row(78, u"Criteria", 70, 70),
    row(79, u"AncestCls", 78, 70),
    row(80, u"AncestPar", 78, 70),
    row(81, u"ObjQty", 78, 70),
    row(82, u"ObjType", 78, 70),
    row(83, u"DataType", 78, 70),
    row(84, u"Data", 78, 70),
    row(85, u"=", 84, 70),
    row(86, u"<", 84, 70),
    row(87, u"<=", 84, 70),
    row(88, u">", 84, 70),
    row(89, u">=", 84, 70),
    row(90, u"<>", 84, 70),
    row(91, u"Prop", 78, 70),
    row(92, u"NavPar", 78, 70),
    row(93, u"NavParAny", 78, 70),
    row(94, u"NavProp", 78, 70),
    row(95, u"NavPropAny", 78, 70),
    row(96, u"NavChild", 78, 70),
    row(20, u"Spares", 11, 5),
};

// The length is written out: one id too many fails to compile, but a length set too high would
// leave zero ids at the end.
constexpr std::array<ObjId, 50> kSystemRefIds = {
    1,  2,  3,  4,  5,  6,  7,  10, 11, 12, 14, 15, 16, 20, 40, 41, 42,
    43, 44, 45, 46, 47, 48, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80,
    81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96,
};

}  // namespace

std::span<const SystemObjectRow> systemObjectRows() {
    return kRows;
}
std::span<const ObjId> systemRefIds() {
    return kSystemRefIds;
}

uint32_t systemNameBytes() {
    // Root is not in the table, so its name is counted first. Lengths are in UTF-16 units: "Uom"
    // counts as 3.
    uint32_t bytes = textBlockBytes(static_cast<uint32_t>(kRootName.size()));
    for (const SystemObjectRow& r : kRows)
        if (r.dataType == kText) bytes += textBlockBytes(static_cast<uint32_t>(r.name.size()));
    return bytes;
}

}  // namespace kvo
