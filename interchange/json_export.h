// JSON export: an object and everything below it as one document of the format "kvo-json",
// version 1, written in pieces as the objects are walked, so that no document is built in
// memory. UTF-8, escaped as JSON requires; the format is described in the README.
//
// {"format":"kvo-json","version":1,"root":ID,"objects":[OBJECT],"outside":[OUTSIDE,...]}
// OBJECT: {"id":..,"objType":NAME,"dataType":NAME[,"value":..][,"text":..][,"oleDate":..]
//          [,"dateStatus":..],"qty":..[,"cls":ID][,"children":[OBJECT,...]]}
// NAME is the name of the ObjType or DataType system object. Every child is written, in
// child-list order; cls is the class, or what a Ref, IncRef, alias or property points to.
// OUTSIDE: {"id":..,"objType":NAME,"value":TEXT}, each object that a cls names and the
// document does not hold, in id order, with its value as text.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "objmodel/obj.h"

namespace kvo {

inline constexpr std::string_view kJsonFormat = "kvo-json";
inline constexpr int kJsonVersion = 1;

// Receives the document piece by piece.
using JsonSink = std::function<void(std::string_view)>;

// Writes the document of x and everything below it.
void writeJson(const Obj& obj, const ObjectRecord* x, const JsonSink& out);

// Exports s into the file at path, as exportXmlTo writes its file.
int exportJsonTo(const Obj& obj, const ObjectRecord* s, const std::string& path);

// Exports s into `folder` (empty: the current folder) as V_I.json, named as the XML export
// names its file, and refused as it refuses one; the name goes to *fileName.
int exportJson(const Obj& obj, const ObjectRecord* s, const std::string* folder,
               std::string* fileName);

}  // namespace kvo
