// Test fixtures: a fresh database in a temporary file, and small builders of user objects.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "objmodel/obj.h"
#include "storage/database.h"

namespace kvo::test {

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

    // A class under MyData: an instance of Root with a Text name.
    ObjectRecord* makeClass(std::u16string_view name) {
        ObjectRecord* c = makeObject(byId(sys::kMyData), byId(sys::kRoot), kEntity, kText);
        obj_.setText(c, name);
        return c;
    }

    int32_t size_;
    std::string path_;
    Database db_;
    Obj& obj_ = db_.obj();
};

}  // namespace kvo::test
