// Integrity check of a database file, run before anything in the file is followed or written.
//
// verifyDatabase reads the mapped file of a Database (open, or merely mapped by openFile or
// checkFile) with the file's own mapBase and writes nothing. It lists every problem it finds,
// up to the limit it is given: opening needs only enough to name the damage, a check of the
// file lists them all. Damage means the file cannot be used safely; a repairable problem can be
// mended at open without losing anything:
//  - damage: a header that does not describe the file; a non-zero free gap; an index slot or
//    a link word of a live record that does not land on a live record; ids that do not
//    increase from slot to slot or reach nextId; a live record without a slot; unknown ObjType
//    or DataType; a data block outside the data heap or misaligned; a text longer than its
//    capacity or than 255 characters; child or instance lists that are not well formed
//    (ends, back links, owners, cycles); records that Root does not reach through children
//    and through instances; a missing system object of SystemRefs; a header that says the
//    texts are 8-bit over text blocks that hold 16-bit texts (open would cut each to its
//    first letter converting them).
//  - repairable: an instQty that does not count its list; an IndexState that claims an order
//    or a packing the list does not have; a treeItem left non-zero; links of Root to list
//    neighbours (Root is in no list).
// The structural checks guarantee that every later walk of the object model stays inside the
// mapping and ends: both the parent and the class graph are trees rooted at Root.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "storage/format.h"

namespace kvo {

class Database;

struct FileProblem {
    ObjId id;          // the record concerned; 0 for the header and the file as a whole
    std::string what;  // what is wrong, naming the field
    bool repairable;

    // "header: ..." or "record N: ...", with "(repairable)" for repairable problems.
    std::string text() const;
};

// The problems opening lists; a file check lists every one (kEveryProblem).
inline constexpr size_t kProblemLimit = 100;
inline constexpr size_t kEveryProblem = SIZE_MAX;
// The problems of files that are no Kvo database at all: too short to hold a header, or
// with a header that neither names a format version nor describes the file.
inline constexpr const char* kShorterThanHeader = "the file is shorter than its header";
inline constexpr const char* kNoKvoHeader = "the file does not begin with a Kvo header";

// Why the header at the start of data (at least kHeaderBytes) does not describe a file of
// size bytes, its links read relative to its own mapBase; none when it does.
const char* headerMismatch(const std::byte* data, uint32_t size);

// With `compact`, also says whether compaction would find nothing to do in a file free of
// problems: no free index slot or record, and the data heap packed.
std::vector<FileProblem> verifyDatabase(Database& db, size_t limit = kProblemLimit,
                                        bool* compact = nullptr);
bool isDamaged(const std::vector<FileProblem>& problems);

// Mends the repairable problems of a file that verifyDatabase found free of damage: recounts
// every instQty, lowers every IndexState to what its list has, clears every treeItem and
// Root's neighbour links. Writes only the words that are wrong.
void repairDatabase(Database& db);

}  // namespace kvo
