// The database file format: every constant that is stored on disk.
//
// A database is one file of 32-bit little-endian words, mapped whole and changed in place:
//
//   byte 0           1024            recordBase        recordCursor      heapTop        dataEnd
//   +----------------+---------------+-----------------+-----------------+--------------+
//   | header         | record index  | record table    | free gap        | data heap    |
//   | words 0..255   | slots grow -> | records grow -> | all bytes zero  | <- grows     |
//   +----------------+---------------+-----------------+-----------------+--------------+
//
// Invariants of a sound file:
//  1. 1024 <= indexCursor <= recordBase = 1024 + 4 * floor(W / 32), W = file size / 4.
//  2. recordBase <= recordCursor <= heapTop <= dataEnd = end of file; the record table is a
//     whole number of 64-byte records.
//  3. Every byte of the free gap is zero.
//  4. The used index slots (1024 up to indexCursor) link to records whose live ids strictly
//     increase from slot to slot, all below nextId.
//
// A link is mapBase + byte offset of its target (mod 2^32); 0 means none. Links are held by
// header words 3, 4, 5, 7 and 8, every used index slot, record words 4 to 13, and record word
// 15 unless the record's DataType is Integer or Decimal.
//
// Every value below is part of the file format and never changes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kvo {

static_assert(std::endian::native == std::endian::little,
              "the mapping is used in place, so the host must be little-endian like the file");

using ObjId = int32_t;

inline constexpr int32_t kFormatVersion = 23;
inline constexpr int32_t kTextEncodingUtf16 = 1;

inline constexpr uint32_t kHeaderBytes = 1024;
inline constexpr uint32_t kRecordBytes = 64;
inline constexpr uint32_t kSlotBytes = 4;
inline constexpr int32_t kMinFileSize = 16384;
inline constexpr int32_t kDefaultFileSize = 1024000;
// The largest file: sizes are int32 figures.
inline constexpr int32_t kMaxFileSize = INT32_MAX / 4 * 4;

// Number of index slots, and so the size of the record index, for a file of w words; the
// record table starts right after it.
inline constexpr uint32_t indexSlotsFor(uint32_t w) {
    return w / 32;
}
inline constexpr uint32_t recordBaseFor(uint32_t w) {
    return kHeaderBytes + kSlotBytes * indexSlotsFor(w);
}
// A mapBase is usable when no byte offset from 0 to the end of the file turns into link 0.
inline constexpr bool usableBase(uint32_t base, uint32_t size) {
    return base != 0 && uint64_t{base} + size <= UINT32_MAX;
}

// Header words (index into the file's word array).
enum HeaderWord : uint32_t {
    kHdrVersion = 0,
    kHdrMapBase = 1,
    kHdrIndexCursor = 3,
    kHdrRecordBase = 4,
    kHdrRecordCursor = 5,
    kHdrNextId = 6,
    kHdrHeapTop = 7,
    kHdrDataEnd = 8,
    kHdrTextEncoding = 9,
};

// One object: sixteen 32-bit words. A record whose id is 0 is free (all words zero).
struct ObjectRecord {
    int32_t id;
    uint32_t typeWord;  // objType bits 0-7, dataType bits 8-15, markBits (IndexState) 16-17
    int32_t qty;
    int32_t instQty;  // number of records in this object's instance list
    uint32_t cls;     // link: class, Ref/IncRef target, aliased object or property class alias
    uint32_t firstInst;
    uint32_t lastInst;
    uint32_t clsSibPrev;
    uint32_t clsSibNext;
    uint32_t parent;
    uint32_t firstChild;
    uint32_t lastChild;
    uint32_t sibPrev;
    uint32_t sibNext;
    uint32_t treeItem;  // always 0: a view keeps its tree items to itself; not a link
    uint32_t data;      // Integer value, Decimal float bits, or link to the value's data block
};
static_assert(sizeof(ObjectRecord) == kRecordBytes);

// Sets a word of a record only when its value changes: a page of the mapping is copied once it
// is written, and journaled by the next commit, even when it keeps its bytes.
template <typename Word>
void setWord(Word& word, Word value) {
    if (word != value) word = value;
}

// Word numbers inside a record, for code that walks records as words (relocation).
inline constexpr uint32_t kRecFirstLinkWord = 4;
inline constexpr uint32_t kRecLastLinkWord = 13;
inline constexpr uint32_t kRecDataWord = 15;

// Type word fields.
inline constexpr uint32_t kObjTypeMask = 0x000000FFu;
inline constexpr uint32_t kDataTypeShift = 8;
inline constexpr uint32_t kDataTypeMask = 0x0000FF00u;
inline constexpr uint32_t kMarkBitsShift = 16;
inline constexpr uint32_t kMarkBitsMask = 0x00030000u;

// The ObjType and DataType a type word holds, and the word with one of them replaced.
inline constexpr uint32_t objTypeOfWord(uint32_t typeWord) {
    return typeWord & kObjTypeMask;
}
inline constexpr uint32_t dataTypeOfWord(uint32_t typeWord) {
    return (typeWord & kDataTypeMask) >> kDataTypeShift;
}
inline constexpr uint32_t withObjType(uint32_t typeWord, uint32_t objType) {
    return (typeWord & ~kObjTypeMask) | (objType & kObjTypeMask);
}
inline constexpr uint32_t withDataType(uint32_t typeWord, uint32_t dataType) {
    return (typeWord & ~kDataTypeMask) | ((dataType << kDataTypeShift) & kDataTypeMask);
}
// The IndexState in markBits, and the word with another one.
inline constexpr uint32_t indexStateOfWord(uint32_t typeWord) {
    return (typeWord & kMarkBitsMask) >> kMarkBitsShift;
}
inline constexpr uint32_t withIndexState(uint32_t typeWord, uint32_t state) {
    return (typeWord & ~kMarkBitsMask) | ((state << kMarkBitsShift) & kMarkBitsMask);
}

// ObjType ids: the ids of the ObjType system objects.
enum ObjType : uint8_t {
    kEntity = 60,
    kRef = 61,
    kIncRef = 62,
    kAlias = 63,
    kPropertyVirtual = 64,
    kPropertyStatic = 65,
};

// DataType ids: the ids of the DataType system objects. 40 to 49 are the only valid ones.
enum DataType : uint8_t {
    kUnInitialized = 40,
    kNull = 41,
    kBoolean0 = 42,
    kBoolean1 = 43,
    kInteger = 44,
    kDecimal = 45,
    kDecimalPrecise = 46,
    kDateTime = 47,
    kText = 48,
    kBlob = 49,
};
inline constexpr bool isValidDataType(uint32_t t) {
    return t >= kUnInitialized && t <= kBlob;
}
inline constexpr bool isValidObjType(uint32_t t) {
    return t >= kEntity && t <= kPropertyStatic;
}
inline constexpr bool isTextBearing(uint32_t t) {
    return t == kText || t == kBoolean0 || t == kBoolean1;
}
// Whether record word 15 holds a link for this DataType.
inline constexpr bool dataIsLink(uint32_t t) {
    return t != kInteger && t != kDecimal;
}

// State of an object's own instance list, kept in markBits.
enum IndexState : uint32_t {
    kUnsorted = 0,
    kSorted = 1,
    kSortedUnpacked = 2,
    kPacked = 3,
};

// Data blocks in the heap.
//  Text: int32 capacity (characters), then capacity + 1 UTF-16 units (zero-terminated) padded
//        to whole words; `data` links to the first character, just after the capacity word.
//  DecimalPrecise: one IEEE double.
//  DateTime: IEEE double (days since 30 December 1899) then int32 status.
inline constexpr int kMaxTextLength = 255;
inline constexpr uint32_t kTextCapacityBytes = 4;
// The bytes after the capacity word of a text block made for `capacity` units of `unitBytes`
// each (2 in this version's files, 1 in the 8-bit files of older ones): the units and a 0, in
// whole words.
inline constexpr uint64_t textAreaBytes(uint64_t capacity, uint64_t unitBytes) {
    return (unitBytes * (capacity + 1) + 3) / 4 * 4;
}
inline constexpr uint32_t paddedTextBytes(uint32_t length) {
    return static_cast<uint32_t>(textAreaBytes(length, 2));
}
inline constexpr uint32_t textBlockBytes(uint32_t length) {
    return kTextCapacityBytes + paddedTextBytes(length);
}
// The capacity word in front of a text block's first character; 0 without a block.
inline int32_t textCapacity(const std::byte* firstChar) {
    if (!firstChar) return 0;
    int32_t capacity;
    std::memcpy(&capacity, firstChar - kTextCapacityBytes, sizeof capacity);
    return capacity;
}
inline constexpr uint32_t kDecimalPreciseBytes = 8;
inline constexpr uint32_t kDateTimeBytes = 12;
// The size of the block of a DataType whose blocks have one size; 0 for the others (texts,
// whose blocks follow their length, and the types without a block).
inline constexpr uint32_t fixedBlockBytes(uint32_t dataType) {
    return dataType == kDecimalPrecise ? kDecimalPreciseBytes
           : dataType == kDateTime     ? kDateTimeBytes
                                       : 0;
}
// Whether a record of this DataType has a data block (its data word links to it).
inline constexpr bool ownsBlock(uint32_t dataType) {
    return fixedBlockBytes(dataType) != 0 || isTextBearing(dataType);
}

// A DateTime value as it is read from or written to its 12-byte block. Blocks are only
// word-aligned, so the fields are copied in and out rather than overlaid.
struct DateValue {
    double date = 0;  // days since 30 December 1899 00:00; the fraction is the time of day
    int32_t status = 0;
};
inline constexpr uint32_t kDateStatusOffset = 8;
inline constexpr int32_t kDateValid = 0;
inline constexpr int32_t kDateInvalid = 1;
inline constexpr int32_t kDateNull = 2;

// Ids of the system objects that the code names.
namespace sys {
inline constexpr ObjId kRoot = 1;
inline constexpr ObjId kPrimitive = 2;
inline constexpr ObjId kObjType = 3;
inline constexpr ObjId kDataType = 4;
inline constexpr ObjId kFolder = 5;
inline constexpr ObjId kUom = 6;
inline constexpr ObjId kSpare = 7;
inline constexpr ObjId kRoots = 10;
inline constexpr ObjId kSystem = 11;
inline constexpr ObjId kPrimitives = 12;
inline constexpr ObjId kObjTypes = 13;
inline constexpr ObjId kDataTypes = 14;
inline constexpr ObjId kMyData = 15;
inline constexpr ObjId kUomFolder = 16;
inline constexpr ObjId kUomInstances = 17;
inline constexpr ObjId kQueryClasses = 18;
inline constexpr ObjId kQueries = 19;
inline constexpr ObjId kSpares = 20;
inline constexpr ObjId kUomNull = 37;
inline constexpr ObjId kUomAlias = 38;
inline constexpr ObjId kQuery = 70;
inline constexpr ObjId kQueryType = 71;
inline constexpr ObjId kSelect = 72;
inline constexpr ObjId kUpdate = 73;
inline constexpr ObjId kDelete = 74;
inline constexpr ObjId kSearchMode = 75;
inline constexpr ObjId kSearchChildren = 76;
inline constexpr ObjId kSearchInstances = 77;
inline constexpr ObjId kCriteria = 78;
// The kinds of criterion under Criteria, and the Data criterion's operators.
inline constexpr ObjId kCritAncestCls = 79;
inline constexpr ObjId kCritAncestPar = 80;
inline constexpr ObjId kCritObjQty = 81;
inline constexpr ObjId kCritObjType = 82;
inline constexpr ObjId kCritDataType = 83;
inline constexpr ObjId kCritData = 84;
inline constexpr ObjId kCritEquals = 85;
inline constexpr ObjId kCritLess = 86;
inline constexpr ObjId kCritLessOrEqual = 87;
inline constexpr ObjId kCritGreater = 88;
inline constexpr ObjId kCritGreaterOrEqual = 89;
inline constexpr ObjId kCritNotEqual = 90;
inline constexpr ObjId kCritProp = 91;
inline constexpr ObjId kCritNavPar = 92;
inline constexpr ObjId kCritNavParAny = 93;
inline constexpr ObjId kCritNavProp = 94;
inline constexpr ObjId kCritNavPropAny = 95;
inline constexpr ObjId kCritNavChild = 96;
inline constexpr ObjId kLastSystemId = 255;
inline constexpr ObjId kFirstUserId = 256;
// The largest id newRecord gives, so that nextId, one past the last id given, stays below
// INT32_MAX. The ids above are held back: there are more of them than a file of kMaxFileSize
// has records, so an id plus the count of objects that one command, import or salvage makes
// never leaves what an ObjId and the header's nextId word hold.
inline constexpr ObjId kLastUserId = INT32_MAX - (1 << 25);
static_assert(kMaxFileSize / (kRecordBytes + kSlotBytes) < INT32_MAX - kLastUserId);
}  // namespace sys

}  // namespace kvo
