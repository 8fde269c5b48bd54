// XML export of an object and everything below it, into a file of the caller's or beside the
// database.
//
// The file is read by other programs, so its bytes are fixed: the declaration
// <?xml version="1.0"?> and CR LF, then one element per object, nested as the objects are.
// An element is <TAG id="ID" Class="CLASS" Qty="QTY" PROP="VALUE"...> with its non-property
// children's elements, then </TAG> and CR LF. TAG is the object's value text ("ObjRef" and
// "IncRef" for references); each property child becomes an attribute. Texts are written as
// they are, without escaping, each UTF-16 unit narrowed to its low byte.
#pragma once

#include <string>
#include <string_view>

#include "interchange/export_file.h"
#include "objmodel/obj.h"

namespace kvo {

// Writes the element of x and of everything below it.
int writeXmlElement(const Obj& obj, const ObjectRecord* x, ExportFile& file);

// Exports s into the file at path, replacing one already there only by a complete export, and
// never while a Kvo program holds it.
int exportXmlTo(const Obj& obj, const ObjectRecord* s, const std::string& path);

// Exports s into `folder` (empty: the current folder) as V_I.xml, V being s's value text cut
// so that the path stays within 260 characters and I its id; the name goes to *fileName.
// Nothing is written when V holds a '/' or the file cannot be created; a file already there
// is replaced only by a complete export, and never while a Kvo program holds it.
int exportXml(const Obj& obj, const ObjectRecord* s, const std::string* folder,
              std::string* fileName);

}  // namespace kvo
