// Order judgements from copies of a record's type and data words.
//
// Sorting and sorted insertion plan on copies of these two words, held together in memory,
// and read a record only where the words cannot decide. What is read here agrees with what
// compareObjs reads from the record itself.
#pragma once

#include <bit>
#include <cstdint>

#include "storage/format.h"

namespace kvo {

inline bool isNumberType(uint32_t dataType) {
    return dataType >= kInteger && dataType <= kDecimalPrecise;
}

// What getAsDouble gives for a number whose value is in its words: 0 for references and
// properties, which have no value of their own. False for a value in a block.
inline bool numberFromWords(uint32_t typeWord, uint32_t data, double& value) {
    uint32_t objType = objTypeOfWord(typeWord);
    uint32_t dataType = dataTypeOfWord(typeWord);
    if (objType == kRef || objType == kIncRef || objType == kPropertyVirtual ||
        objType == kPropertyStatic)
        value = 0.0;
    else if (dataType == kInteger)
        value = static_cast<int32_t>(data);
    else if (dataType == kDecimal)
        value = std::bit_cast<float>(data);
    else
        return false;
    return true;
}

}  // namespace kvo
