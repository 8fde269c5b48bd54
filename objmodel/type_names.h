// The names of the ObjTypes and DataTypes: the names of their system objects ("Entity",
// "BLOB") as UTF-8, as documents and queries spell them. A name stands for one type at most.
#pragma once

#include <cstdint>
#include <string_view>

namespace kvo {

// The name of an ObjType or DataType: empty for an id that is neither.
std::string_view objTypeName(uint32_t objType);
std::string_view dataTypeName(uint32_t dataType);
// The ObjType or DataType a name stands for; 0 for none.
uint32_t objTypeOfName(std::string_view name);
uint32_t dataTypeOfName(std::string_view name);

}  // namespace kvo
