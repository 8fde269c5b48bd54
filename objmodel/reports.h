// Reports over the objects: every object that refers to one, and the parts an assembly is
// made of.
//
// whereUsed reads the record table once, in table order, and follows no chain, so a million
// objects take one pass. billOfMaterials sums the quantities along every path of inclusions
// (IncRefs) below an assembly. Where those inclusions close no ring it visits each part once,
// in an order that puts a part after everything that includes it, so parts shared by many
// paths cost nothing more; otherwise it walks the paths on an explicit stack, and an inclusion
// whose target is already on the path closes a ring, which is reported and not entered.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "objmodel/obj.h"

namespace kvo {

// How an object refers to the one asked about.
enum class UseKind {
    kRef,            // a Ref child of `user` points to it
    kIncRef,         // an IncRef child of `user` includes it, `qty` times
    kPropertyValue,  // the value of property `via` of `user` is it
    kAlias,          // `user` is an alias of it
    kInstance,       // `user` is an instance of it (it is a class)
};

struct Use {
    UseKind kind;
    ObjectRecord* user;
    ObjectRecord* via;  // the Ref, IncRef or property that refers; none for aliases, instances
    int32_t qty;
};

// Every use of target, grouped by kind in the order above, each group in table order.
std::vector<Use> whereUsed(const Obj& obj, const ObjectRecord* target);
// How a use reads in a report: "IncRef: Car [Part,261] x2", "Property value: Car [Root,263]
// as .Color=Red [267]".
std::u16string useLine(const Obj& obj, const Use& use);
// What a report says when nothing refers to target.
std::u16string noUseLine(const Obj& obj, const ObjectRecord* target);

struct BomLine {
    ObjectRecord* part;
    int64_t quantity;  // the product of the quantities along each path, summed over the paths
};

struct Bom {
    // Each leaf part (the target of an inclusion that includes nothing itself), by the text of
    // its class, then its own text, each without letter case.
    std::vector<BomLine> lines;
    std::vector<ObjectRecord*> rings;  // inclusions that were not followed, each once
};

Bom billOfMaterials(const Obj& obj, const ObjectRecord* assembly);
// The bill as a table of texts: the headings Part, Class, Unit and Quantity, then a row for
// each line.
std::vector<std::vector<std::u16string>> bomTable(const Obj& obj, const Bom& bom);

}  // namespace kvo
