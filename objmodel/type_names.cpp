/*
 * Translates between type ids and their names through one table indexed by id, built on first use
 * and kept for the rest of the program, so the returned views stay valid.
 */
#include "objmodel/type_names.h"

#include <array>
#include <string>

#include "storage/format.h"
#include "storage/system_schema.h"
#include "storage/text.h"

namespace kvo {

namespace {

// The names of the system objects, by id, as UTF-8.
const std::array<std::string, sys::kLastSystemId + 1>& systemNames() {
    static const auto names = [] {
        std::array<std::string, sys::kLastSystemId + 1> all;
        for (const SystemObjectRow& row : systemObjectRows())
            all[static_cast<size_t>(row.id)] = toUtf8(row.name);
        return all;
    }();
    return names;
}

// The range keeps the two lookups apart: the name of a system object outside it gives 0, even
// though the table holds that name.
uint32_t idOfName(std::string_view name, uint32_t first, uint32_t last) {
    for (uint32_t id = first; id <= last; ++id)
        if (systemNames()[id] == name) return id;
    return 0;
}

}  // namespace

std::string_view objTypeName(uint32_t objType) {
    return isValidObjType(objType) ? std::string_view(systemNames()[objType]) : "";
}
std::string_view dataTypeName(uint32_t dataType) {
    return isValidDataType(dataType) ? std::string_view(systemNames()[dataType]) : "";
}
uint32_t objTypeOfName(std::string_view name) {
    return idOfName(name, kEntity, kPropertyStatic);
}
uint32_t dataTypeOfName(std::string_view name) {
    return idOfName(name, kUnInitialized, kBlob);
}

}  // namespace kvo
