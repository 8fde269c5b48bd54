// JSON import: the objects of a kvo-json document (interchange/json_export.h) made under an
// object of the database.
//
// The document is read as a stream into a compact list of the objects to make, never as a
// whole document in memory, and everything the file's invariants need is checked before
// anything is made: the format and version, no key twice in an object, every field and value
// (a text without NUL, a date whose text and number agree), ids that are unique and within
// what the database gives, every cls, cls chains that end (so every object reaches Root
// through the instance lists), and a parent that holds members. A cls naming an object of the
// document becomes the new object made for it; one naming an object outside the document is
// kept only when the database holds that id with the ObjType and value text the document's
// "outside" list gives it. The records, blocks and ids the objects need are counted against
// what is left too, so an import either makes every object or changes nothing. New objects
// get new ids; children keep their order, and each object joins its class's instance list
// where creation puts it.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

#include "objmodel/obj.h"

namespace kvo {

struct ImportResult {
    bool ok = false;
    std::string problem;  // why nothing was made
    int64_t made = 0;
    ObjId top = 0;  // the id of the new object made for the document's root
};

// With `whole`, the document of a whole database (its root Root) is made in this new
// database under the ids it gives: it must hold each of this database's system objects, with
// the same types and names, and gives them their parents, places, classes and quantities; the
// others are made under their ids and in their parents' lists, so that the tree is the one
// exported. parent is then not used. Otherwise parent must be no Ref, IncRef, property or
// ObjType.
ImportResult importJson(Obj& obj, std::istream& document, ObjectRecord* parent, bool whole = false);

}  // namespace kvo
