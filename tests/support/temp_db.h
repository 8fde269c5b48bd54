// Test fixtures: a fresh database in a temporary file, and small builders of user objects.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "objmodel/obj.h"
#include "objmodel/object_database.h"
#include "storage/clean_close.h"

namespace kvo::test {

// Makes the next open of the file at path verify it in full, as after a change by another
// program: for tests whose own raw edits (lists linked out of order, damage) were committed
// and closed cleanly, and which count on the open to find them.
inline void forgetCleanCloseOf(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    FileIdentity identity;
    if (fd >= 0 && identityOf(fd, identity)) forgetCleanClose(identity);
    if (fd >= 0) ::close(fd);
}

// A path in the test's temporary folder that no other test uses.
inline std::string tempDbPath(const std::string& stem = "db") {
    static std::atomic<int> counter{0};
    return ::testing::TempDir() + "kvo_" + stem + "_" + std::to_string(::getpid()) + "_" +
           std::to_string(counter++) + ".kvo";
}

// A freshly created and opened database; the file is removed afterwards.
class TempDbTest : public ::testing::Test {
  protected:
    explicit TempDbTest(int32_t size = kDefaultFileSize) : size_(size) {}

    void SetUp() override {
        path_ = tempDbPath();
        db_.setPath(path_);
        ASSERT_EQ(db_.createFile(size_), kCreateOk);
        ASSERT_EQ(db_.openFile(), kOpenOk);
    }
    void TearDown() override {
        db_.closeFile();
        std::remove(path_.c_str());
    }

    ObjectRecord* byId(ObjId id) const { return db_.findById(id); }

    // A new record as last child of parent and first instance of cls, with qty 1; the
    // caller sets its value. Fails the test when the database is full.
    ObjectRecord* makeObject(ObjectRecord* parent, ObjectRecord* cls, ObjType objType = kEntity,
                             DataType dataType = kUnInitialized) {
        ObjectRecord* r = db_.newRecord();
        EXPECT_NE(r, nullptr);
        if (!r) return nullptr;
        obj_.linkChildLast(r, parent);
        obj_.linkInstFirst(r, cls);
        r->qty = 1;
        Obj::setObjType(r, objType);
        Obj::setDataType(r, dataType);
        return r;
    }

    ObjectRecord* myData() const { return byId(sys::kMyData); }
    // A user class under MyData, derived from base (none: Root), made as the application
    // makes one.
    ObjectRecord* newCls(std::u16string_view name, ObjectRecord* base = nullptr) {
        ObjectRecord* c = obj_.newClass(base ? base : byId(sys::kRoot), myData(), name);
        EXPECT_NE(c, nullptr);
        return c;
    }
    // A new instance of cls under parent whose value is text, read as type (0: as the class's
    // values are read).
    ObjectRecord* valuedAs(ObjectRecord* cls, ObjectRecord* parent, std::u16string_view text,
                           uint32_t type, int32_t qty = 1) {
        ObjectRecord* o = obj_.newInstance(cls, parent, qty);
        EXPECT_NE(o, nullptr);
        obj_.Data_setAsStr_(o, text, type);
        return o;
    }
    ObjectRecord* valued(ObjectRecord* cls, ObjectRecord* parent, std::u16string_view text,
                         int32_t qty = 1) {
        return valuedAs(cls, parent, text, 0, qty);
    }
    // A property of class k on owner, with a value Ref to value when one is given.
    ObjectRecord* property(ObjectRecord* owner, ObjectRecord* k, ObjectRecord* value,
                           uint32_t objType = kPropertyVirtual) {
        ObjectRecord* p = obj_.createObj(owner, obj_.findClsAlias(k), 1, objType, kUnInitialized);
        EXPECT_NE(p, nullptr);
        if (p && value) {
            EXPECT_NE(obj_.createRef(p, value, kRef, 1), nullptr);
        }
        return p;
    }

    // A class under MyData: an instance of Root with a Text name.
    ObjectRecord* makeClass(std::u16string_view name) {
        ObjectRecord* c = makeObject(byId(sys::kMyData), byId(sys::kRoot), kEntity, kText);
        obj_.setText(c, name);
        return c;
    }

    int32_t size_;
    std::string path_;
    ObjectDatabase db_;
    Obj& obj_ = db_.obj();
};

}  // namespace kvo::test
