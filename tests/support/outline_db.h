// A test fixture that names the classes and objects it makes and prints subtrees as outlines,
// for tests of the operations that create, copy and delete whole subtrees.
#pragma once

#include <map>
#include <string>

#include "objmodel/obj.h"
#include "storage/text.h"
#include "support/temp_db.h"

namespace kvo::test {

class OutlineDbTest : public TempDbTest {
  protected:
    explicit OutlineDbTest(int32_t size = kDefaultFileSize) : TempDbTest(size) {}

    // A class with its folders, alias and Null prototype; outline() names it and its alias.
    ObjectRecord* newClass(const std::string& name, ObjectRecord* base = nullptr) {
        ObjectRecord* c = newCls(fromUtf8(name), base);
        names_[c] = name;
        names_[obj_.findClsAlias(c)] = name + "'";
        return c;
    }
    ObjectRecord* entity(ObjectRecord* parent, ObjectRecord* cls, const std::string& name = "",
                         int32_t qty = 1) {
        ObjectRecord* o = obj_.createObj(parent, cls, qty, kEntity, kUnInitialized);
        EXPECT_NE(o, nullptr);
        if (!name.empty()) names_[o] = name;
        return o;
    }

    // The subtree of o, one term per object: its kind (Entity, Ref, IncRef, Alias, Virtual or
    // Static property), its cls in brackets (by name, else "#id"), "*qty" unless the quantity
    // is 1, then its children in braces.
    std::string outline(const ObjectRecord* o) const {
        static const std::map<uint32_t, std::string> kinds = {
            {kEntity, "E"},          {kRef, "R"},           {kIncRef, "I"}, {kAlias, "A"},
            {kPropertyVirtual, "V"}, {kPropertyStatic, "S"}};
        if (!o) return "none";
        auto kind = kinds.find(Obj::getObjType(o));
        std::string text = kind == kinds.end() ? "?" : kind->second;
        const ObjectRecord* cls = obj_.clsOf(o);
        auto name = names_.find(cls);
        text += "(" +
                (name != names_.end() ? name->second : "#" + std::to_string(Obj::getId(cls))) + ")";
        if (o->qty != 1) text += "*" + std::to_string(o->qty);
        if (ObjectRecord* c = obj_.firstChildOf(o)) {
            text += "{";
            for (; c; c = obj_.sibNextOf(c))
                text += outline(c) + (obj_.sibNextOf(c) ? "," : "");
            text += "}";
        }
        return text;
    }

    std::map<const ObjectRecord*, std::string> names_;
};

}  // namespace kvo::test
