// The system schema: the objects 1 to 255 that every new database holds.
//
// The table lists the named system objects (and the two unnamed Uom objects 37 and 38) in
// the order the bootstrap creates them; that order is also the order of the children under
// each parent. Every id from 2 to 255 that the table leaves out is a spare: an unnamed
// UnInitialized Entity under Spares (20), instance of Spare (7).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "storage/format.h"

namespace kvo {

inline constexpr std::u16string_view kRootName = u"Root";

struct SystemObjectRow {
    ObjId id;
    std::u16string_view name;  // empty for the unnamed objects 37 and 38
    ObjId parent;
    ObjType objType;
    DataType dataType;
    ObjId cls;
};

// Every row after Root, in creation order.
std::span<const SystemObjectRow> systemObjectRows();
// Bytes of data heap that the names of the system objects take.
uint32_t systemNameBytes();
// The ids that SystemRefs keeps a direct reference to.
std::span<const ObjId> systemRefIds();

}  // namespace kvo
