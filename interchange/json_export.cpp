/*
 * Turns an object and everything below it into JSON text and passes that text to a caller's sink
 * in pieces. A walk over the child lists appends each object to one shared buffer, which is
 * emptied into the sink whenever it has grown past a threshold. During the walk two bit sets
 * record which ids were written and which were named as a class. Once the walk is over, their
 * difference gives the closing "outside" list, so that list cannot be produced earlier. The file
 * exports run the same writer with a sink that writes to an ExportFile.
 */
#include "interchange/json_export.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "interchange/export_file.h"
#include "objmodel/date_time.h"
#include "objmodel/type_names.h"
#include "storage/text.h"

namespace kvo {

namespace {

// The text is handed on once it holds this much.
constexpr size_t kPieceBytes = size_t{1} << 16;

// Good for one document: the buffer and both id sets start empty and are not reset after
// document().
class JsonWriter {
  public:
    JsonWriter(const Obj& obj, const JsonSink& out) : obj_(obj), out_(out) {}

    // Depth first with an explicit stack: for each object whose children are being written,
    // the next child and whether one was written already.
    void document(const ObjectRecord* x) {
        text_ += "{\"format\":\"";
        text_ += kJsonFormat;
        text_ += "\",\"version\":";
        number(kJsonVersion);
        text_ += ",\"root\":";
        number(x->id);
        text_ += ",\"objects\":[";
        // next is the child still to be written, null once the list is used up; started decides
        // whether a comma goes before it.
        struct Level {
            ObjectRecord* next;
            bool started;
        };
        std::vector<Level> levels;
        // Leaves the object's brace open when it has children; the "]}" written when its level is
        // popped closes both the array and the object. A childless object is closed here.
        auto open = [&](const ObjectRecord* o) {
            fields(o);
            if (ObjectRecord* child = obj_.firstChildOf(o)) {
                text_ += ",\"children\":[";
                levels.push_back({child, false});
            } else {
                text_ += '}';
            }
        };
        open(x);
        while (!levels.empty()) {
            Level& top = levels.back();
            if (ObjectRecord* o = top.next) {
                // The level is advanced before open(o), because open may push onto levels and
                // reallocate it, which would leave top dangling.
                top.next = obj_.sibNextOf(o);
                if (top.started) text_ += ',';
                top.started = true;
                open(o);
            } else {
                levels.pop_back();
                text_ += "]}";
            }
            handOn();
        }
        // Only now are both id sets complete: a cls may name an object that comes later in the
        // walk.
        text_ += "],\"outside\":[";
        outside();
        text_ += "]}\n";
        // Hands on whatever is left below the threshold; a small document reaches the sink as this
        // single piece.
        out_(text_);
    }

  private:
    // The objects that the document's objects point to and that it does not hold, in id order,
    // each with its ObjType and value text, so that a reader can tell whether its database has
    // the same object under that id.
    void outside() {
        bool first = true;
        for (ObjId id = 1; id < static_cast<ObjId>(referred_.size()); ++id) {
            // written_ reaches only as far as the highest id written, so it may be shorter than
            // referred_. With ids up to 12 written and 7 and 40 referred to, 7 is skipped if it
            // was written, and 40 lies past the end of written_ and is listed.
            if (!referred_[id] || (id < static_cast<ObjId>(written_.size()) && written_[id]))
                continue;
            const ObjectRecord* o = obj_.database().findById(id);
            if (!o) continue;
            if (!first) text_ += ',';
            first = false;
            text_ += "{\"id\":";
            number(id);
            text_ += ",\"objType\":\"";
            text_ += objTypeName(Obj::getObjType(o));
            text_ += "\",\"value\":";
            std::u16string value;
            obj_.ObjData_getAsStr(o, value);
            string(value);
            text_ += '}';
            handOn();
        }
    }

    // The set grows to the highest id marked, one bit per id, with the gaps false. Ids of zero or
    // below are ignored, which keeps the index valid.
    static void mark(std::vector<bool>& ids, ObjId id) {
        if (id <= 0) return;
        if (static_cast<size_t>(id) >= ids.size()) ids.resize(static_cast<size_t>(id) + 1);
        ids[static_cast<size_t>(id)] = true;
    }

    void fields(const ObjectRecord* o) {
        mark(written_, o->id);
        text_ += "{\"id\":";
        number(o->id);
        text_ += ",\"objType\":\"";
        text_ += objTypeName(Obj::getObjType(o));
        text_ += "\",\"dataType\":\"";
        text_ += dataTypeName(Obj::getDataType(o));
        text_ += '"';
        value(o);
        text_ += ",\"qty\":";
        number(o->qty);
        // An object without a class gets no "cls" key at all; the importer reads the missing key
        // as 0 and accepts that only for the Root of a whole document.
        if (o->cls) {
            ObjId cls = Obj::getId(obj_.clsOf(o));
            mark(referred_, cls);
            text_ += ",\"cls\":";
            number(cls);
        }
    }

    void value(const ObjectRecord* o) {
        switch (Obj::getDataType(o)) {
            case kNull:
                text_ += ",\"value\":null";
                return;
            case kBoolean0:
            case kBoolean1:
                // The truth value comes from the DataType itself; the object's own text is stored
                // separately and goes out under "text".
                text_ += Obj::getDataType(o) == kBoolean1 ? ",\"value\":true" : ",\"value\":false";
                text_ += ",\"text\":";
                string(obj_.getText(o));
                return;
            case kInteger:
                text_ += ",\"value\":";
                number(obj_.getInteger(o));
                return;
            case kDecimal:
                text_ += ",\"value\":";
                real(obj_.getDecimal(o));
                return;
            case kDecimalPrecise:
                text_ += ",\"value\":";
                real(obj_.getDecimalPrecise(o));
                return;
            case kDateTime:
                date(o);
                return;
            case kText:
                text_ += ",\"value\":";
                string(obj_.getText(o));
                return;
            default:
                return;  // UnInitialized and BLOB have no value
        }
    }

    // ISO 8601 to the second; the stored number too when the text does not give it back.
    void date(const ObjectRecord* o) {
        DateValue v;
        obj_.getDateTime(o, v);
        DateFields f;
        double back = 0;
        // Converts to calendar fields and back to see what the text would lose. 2.25 is
        // 1900-01-01T06:00:00 and comes back as 2.25, so the text is enough; a number with a
        // fraction of a second comes back different and needs "oleDate" too.
        bool fields = oleDateToFields(v.date, f) && fieldsToOleDate(f, back);
        if (fields) {
            char iso[32];
            std::snprintf(iso, sizeof iso, "%04d-%02d-%02dT%02d:%02d:%02d", f.year, f.month, f.day,
                          f.hour, f.minute, f.second);
            text_ += ",\"value\":\"";
            text_ += iso;
            text_ += '"';
        } else {
            // A null value beside an "oleDate" is how the importer recognises a number that has no
            // calendar form.
            text_ += ",\"value\":null";
        }
        if (!fields || back != v.date) {
            text_ += ",\"oleDate\":";
            real(v.date);
        }
        // A valid date gets no "dateStatus", and the importer takes the missing key as valid.
        if (v.status == kDateInvalid) text_ += ",\"dateStatus\":\"invalid\"";
        if (v.status == kDateNull) text_ += ",\"dateStatus\":\"null\"";
    }

    template <typename T>
    void number(T v) {
        // 24 characters hold any 64-bit integer, whose longest form is 20 with its sign. to_chars
        // writes no terminator, so the end pointer marks the length.
        char digits[24];
        append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
    }
    // The shortest text that reads back as the same value of T; JSON has no infinities or
    // NaN, so they are the strings "inf", "-inf" and "nan".
    template <typename T>
    void real(T v) {
        if (std::isnan(v)) {
            text_ += "\"nan\"";
        } else if (std::isinf(v)) {
            text_ += v > 0 ? "\"inf\"" : "\"-inf\"";
        } else {
            char digits[40];
            append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
        }
    }

    void string(std::u16string_view text) {
        text_ += '"';
        for (unsigned char c : toUtf8(text)) {
            if (c == '"' || c == '\\') {
                text_ += '\\';
                text_ += static_cast<char>(c);
            } else if (c < 0x20) {
                static constexpr char kHex[] = "0123456789abcdef";
                text_ += "\\u00";
                text_ += kHex[c >> 4];
                text_ += kHex[c & 15];
            } else {
                text_ += static_cast<char>(c);
            }
        }
        text_ += '"';
    }

    void append(const char* from, const char* to) {
        text_.append(std::string_view(from, static_cast<size_t>(to - from)));
    }

    // Called between objects, so a piece can be larger than kPieceBytes when an object has a long
    // text. The buffer is cleared right after the call, so a sink must use or copy the piece
    // before it returns.
    void handOn() {
        if (text_.size() < kPieceBytes) return;
        out_(text_);
        text_.clear();
    }

    // Both references must outlive the writer; writeJson uses it as a temporary within one
    // statement.
    const Obj& obj_;
    const JsonSink& out_;
    std::string text_;
    std::vector<bool> written_;   // by id: the objects of the document
    std::vector<bool> referred_;  // by id: the objects a cls of the document names
};

}  // namespace

// For a null x the sink is never called, so not even an empty document comes out.
void writeJson(const Obj& obj, const ObjectRecord* x, const JsonSink& out) {
    if (!x) return;
    JsonWriter(obj, out).document(x);
}

namespace {

void writeJsonFile(const Obj& obj, const ObjectRecord* s, ExportFile& file) {
    writeJson(obj, s, [&](std::string_view piece) { file.write(piece); });
}

}  // namespace

int exportJsonTo(const Obj& obj, const ObjectRecord* s, const std::string& path) {
    return exportInto(obj, s, path, [&](ExportFile& file) { writeJsonFile(obj, s, file); });
}

int exportJson(const Obj& obj, const ObjectRecord* s, const std::string* folder,
               std::string* fileName) {
    return exportNamed(obj, s, folder, "json", fileName,
                       [&](ExportFile& file) { writeJsonFile(obj, s, file); });
}

}  // namespace kvo
