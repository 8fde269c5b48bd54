#include "interchange/csv_import.h"

#include <csv.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "objmodel/date_time.h"
#include "objmodel/numeric.h"
#include "objmodel/obj_iter.h"
#include "objmodel/value_entry.h"
#include "storage/text.h"

namespace kvo {

namespace {

constexpr size_t kChunkBytes = 1 << 16;
constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::u16string textOf(const Obj& obj, const ObjectRecord* o) {
    std::u16string text;
    obj.ObjData_getAsStr(o, text);
    return text;
}

std::u16string folded(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out)
        c = foldCase(c);
    return out;
}

bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

std::u16string_view trimmed(std::u16string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool isUtf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t n = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 ? 1 : 0;
        if (n == 0 || b > 0xF4 || i + n >= bytes.size()) return false;
        auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[i + k]); };
        for (size_t k = 1; k <= n; ++k)
            if ((at(k) & 0xC0) != 0x80) return false;
        if (n == 2 && ((b == 0xE0 && at(1) < 0xA0) || (b == 0xED && at(1) >= 0xA0))) return false;
        if (n == 3 && ((b == 0xF0 && at(1) < 0x90) || (b == 0xF4 && at(1) >= 0x90))) return false;
        i += n + 1;
    }
    return true;
}

// The separator the first line uses most outside quotes: a comma, a semicolon or a tab (a
// comma when none).
char detectSeparator(std::string_view start) {
    std::array<int64_t, 3> counts{};
    bool quoted = false;
    for (char c : start) {
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '\r' || c == '\n') break;
        if (c == ',') ++counts[0];
        if (c == ';') ++counts[1];
        if (c == '\t') ++counts[2];
    }
    if (counts[1] > counts[0] && counts[1] >= counts[2]) return ';';
    if (counts[2] > counts[0] && counts[2] > counts[1]) return '\t';
    return ',';
}

// Line breaks inside a quoted field: LF, and CR not followed by LF.
int64_t lineBreaks(std::string_view field) {
    int64_t n = 0;
    for (size_t i = 0; i < field.size(); ++i)
        if (field[i] == '\n' ||
            (field[i] == '\r' && (i + 1 == field.size() || field[i + 1] != '\n')))
            ++n;
    return n;
}

// A property column: C's property, its value class, and what its cells resolve to.
struct PropColumn {
    size_t column = 0;
    ObjectRecord* holderCls = nullptr;  // the property's cls, which the instances' copies share
    ObjectRecord* k = nullptr;          // the value class
    std::u16string kName;
    ValueKind kind = ValueKind::kNone;
    std::u16string unit;            // the unit of the class's numbers, or empty
    bool needsRef = false;          // the property has no value Ref, so each cell makes one
    ObjectRecord* place = nullptr;  // where new values go: beside the class's first Entity
    // Value indexes by the folded text of a cell (the value list's texts, and cells met
    // before), and for a class of numbers or dates by the value.
    std::unordered_map<std::u16string, uint32_t> byText;
    std::map<double, uint32_t> byValue;
    std::array<uint32_t, 2> byTruth{};
};

struct NewValue {
    uint32_t index = 0;
    size_t propColumn = 0;
    std::u16string text;
};

// The rows' labels, and how each is stored: as the label edit stores it, or as a Text when the
// edit would not keep it as typed.
struct Labels {
    std::u16string text;
    std::vector<uint64_t> ends;  // end of each row's label in text; the top bit: stored as Text

    static constexpr uint64_t kAsText = uint64_t{1} << 63;
    void add(std::u16string_view label, bool asText) {
        text += label;
        ends.push_back(text.size() | (asText ? kAsText : 0));
    }
    std::u16string_view at(size_t row, bool& asText) const {
        uint64_t begin = row == 0 ? 0 : ends[row - 1] & ~kAsText;
        asText = (ends[row] & kAsText) != 0;
        return std::u16string_view(text).substr(begin, (ends[row] & ~kAsText) - begin);
    }
};

// The checked file, kept for the making: the mapping, the values the cells name (index 0 is
// none: the cell was empty), the new values, the labels and a value index per property cell.
class Plan {
  public:
    Plan(const Obj& obj, ObjectRecord* cls, ObjectRecord* parent, const CsvImportOptions& options,
         size_t previewRows, CsvImportResult& result)
        : obj_(obj),
          cls_(cls),
          parent_(parent),
          options_(options),
          previewRows_(previewRows),
          result_(result) {}

    bool stopped() const { return result_.problems.size() >= kMaxCsvProblems; }
    void problem(std::string text) {
        if (!stopped()) result_.problems.push_back(std::move(text));
    }

    // Maps the header row; false when the file is refused already.
    bool header(const std::vector<std::string>& fields, int64_t line);
    void row(const std::vector<std::string>& fields, size_t count, int64_t line);
    // The room the new records, blocks and ids take.
    void checkRoom();
    void make(Obj& obj, const CsvProgress& progress);

  private:
    std::string where(int64_t line, size_t column) const {
        return "line " + std::to_string(line) + ", column " +
               toUtf8(result_.columns[column].heading) + ": ";
    }
    void mapProperties();
    void indexValues(PropColumn& pc);
    std::optional<uint32_t> resolve(PropColumn& pc, std::u16string_view cell, int64_t line);
    uint32_t addValue(size_t pcIndex, std::u16string stored);
    std::u16string previewText(uint32_t index) const;
    bool holdsPrototype();

    const Obj& obj_;
    ObjectRecord* cls_;
    ObjectRecord* parent_;
    const CsvImportOptions& options_;
    size_t previewRows_;
    CsvImportResult& result_;
    size_t labelColumn_ = 0;
    std::vector<PropColumn> props_;
    std::vector<ObjectRecord*> values_{nullptr};
    std::vector<NewValue> newValues_;
    Labels labels_;
    std::vector<uint32_t> cells_;  // rows x props_
    uint64_t labelBytes_ = 0;      // the blocks the labels take
    uint64_t extraRefs_ = 0;       // Refs made for properties without one
    std::u16string cellText_;
    std::optional<bool> holdsPrototype_;
};

// Whether the folder the instances go into holds the class's Null prototype, which a row
// labelled "Unknown" (the table's row of it) stands for.
bool Plan::holdsPrototype() {
    if (!holdsPrototype_) {
        holdsPrototype_ = false;
        ObjIter it(obj_);
        for (ObjectRecord* i = it.setInstances(cls_); i && !*holdsPrototype_; i = it.next())
            holdsPrototype_ =
                Obj::isEntity(i) && Obj::getDataType(i) == kNull && obj_.parentOf(i) == parent_;
    }
    return *holdsPrototype_;
}

bool Plan::header(const std::vector<std::string>& fields, int64_t line) {
    std::u16string clsName = textOf(obj_, cls_);
    for (size_t c = 0; c < fields.size(); ++c) {
        if (!isUtf8(fields[c])) {
            problem("line " + std::to_string(line) + ": the heading of column " +
                    std::to_string(c + 1) + " is not UTF-8");
            return false;
        }
        CsvColumn column;
        column.heading = std::u16string(trimmed(fromUtf8(fields[c])));
        result_.columns.push_back(std::move(column));
    }
    if (options_.labelColumn >= static_cast<int>(fields.size())) {
        problem("there is no column " + std::to_string(options_.labelColumn + 1) +
                " to take the labels from");
        return false;
    }
    if (options_.labelColumn >= 0) {
        labelColumn_ = static_cast<size_t>(options_.labelColumn);
    } else {
        labelColumn_ = 0;
        for (size_t c = 0; c < result_.columns.size(); ++c)
            if (compareNoCase(result_.columns[c].heading, clsName) == 0) {
                labelColumn_ = c;
                break;
            }
    }
    result_.columns[labelColumn_].role = CsvColumnRole::kLabel;
    mapProperties();
    return !stopped();
}

void Plan::mapProperties() {
    std::u16string clsName = textOf(obj_, cls_);
    ObjIter it(obj_);
    for (size_t c = 0; c < result_.columns.size(); ++c) {
        CsvColumn& column = result_.columns[c];
        if (column.role == CsvColumnRole::kLabel) continue;
        // Two properties whose classes have the same name take the columns so headed in
        // turn, as the table shows them.
        ObjectRecord* match = nullptr;
        for (ObjectRecord* p = it.setPropChildren(cls_); p && !match; p = it.next()) {
            ObjectRecord* k = obj_.clsOf(obj_.clsOf(p));
            bool taken = false;
            for (const PropColumn& pc : props_)
                taken = taken || pc.holderCls == obj_.clsOf(p);
            if (k && !taken && compareNoCase(textOf(obj_, k), column.heading) == 0) match = p;
        }
        if (!match) {
            column.note = u"matches no property of " + clsName;
            if (options_.refuseUnmatched)
                problem("column " + toUtf8(column.heading) + ": " + toUtf8(column.note));
            continue;
        }
        if (Obj::isPropertyStatic(match)) {
            column.note = u"a static property, which stays on the class";
            continue;
        }
        // The instances get a copy of the class's value: one held by an object of its own
        // cannot be pointed elsewhere, as the value list refuses it too.
        if (ObjectRecord* value = obj_.firstChildOf(match); value && !Obj::isRef(value)) {
            column.note = u"the property's value is an object of its own";
            continue;
        }
        column.role = CsvColumnRole::kProperty;
        column.property = match;
        PropColumn pc;
        pc.column = c;
        pc.holderCls = obj_.clsOf(match);
        pc.k = obj_.clsOf(pc.holderCls);
        pc.kName = textOf(obj_, pc.k);
        pc.needsRef = !obj_.firstChildOf(match);
        pc.place = obj_.parentOf(obj_.firstEntityInst(pc.k));
        pc.kind = valueKindOf(valuesTypeOf(obj_, pc.k));
        if (pc.kind == ValueKind::kText) pc.kind = ValueKind::kNone;
        indexValues(pc);
        props_.push_back(std::move(pc));
    }
}

// The value list's texts of the value class's Entity instances (the first of equal ones
// wins), and their values for a class of numbers, dates or truth values.
void Plan::indexValues(PropColumn& pc) {
    ObjIter it(obj_);
    for (ObjectRecord* i = it.setInstances(pc.k); i; i = it.next()) {
        if (!Obj::isEntity(i)) continue;
        auto index = static_cast<uint32_t>(values_.size());
        values_.push_back(i);
        pc.byText.emplace(folded(valueListText(obj_, i)), index);
        uint32_t type = Obj::getDataType(i);
        if (valueKindOf(type) != pc.kind) continue;
        if (pc.kind == ValueKind::kNumber) {
            pc.byValue.emplace(obj_.getAsDouble(i), index);
            if (pc.unit.empty()) obj_.getUomStr(i, pc.unit);
        } else if (DateValue date; pc.kind == ValueKind::kDate && obj_.getDateTime(i, date)) {
            pc.byValue.emplace(date.date, index);
        } else if (pc.kind == ValueKind::kTruth && !pc.byTruth[type == kBoolean1]) {
            pc.byTruth[type == kBoolean1] = index;
        }
    }
}

uint32_t Plan::addValue(size_t pcIndex, std::u16string stored) {
    auto index = static_cast<uint32_t>(values_.size());
    values_.push_back(nullptr);
    newValues_.push_back({index, pcIndex, std::move(stored)});
    return index;
}

// The value a non-empty cell names, or none with a problem noted.
std::optional<uint32_t> Plan::resolve(PropColumn& pc, std::u16string_view cell, int64_t line) {
    std::u16string key = folded(cell);
    if (auto it = pc.byText.find(key); it != pc.byText.end()) return it->second;
    std::u16string quotedCell = quoted(cell);
    std::u16string stored(cell);
    double value = 0;
    uint32_t type = 0;
    if (pc.kind != ValueKind::kNone) {
        std::u16string_view text = cell;
        std::u16string suffix = u" " + pc.unit;
        if (!pc.unit.empty() && text.size() > suffix.size() &&
            compareNoCase(text.substr(text.size() - suffix.size()), suffix) == 0)
            text = trimmed(text.substr(0, text.size() - suffix.size()));
        type = obj_.dataTypeFromStr(nullptr, text);
        if (valueKindOf(type) != pc.kind) {
            problem(where(line, pc.column) + toUtf8(quotedCell) + " is not " +
                    toUtf8(kindName(pc.kind)));
            return std::nullopt;
        }
        if (std::string loss = conversionLoss(text, type); !loss.empty()) {
            problem(where(line, pc.column) + loss);
            return std::nullopt;
        }
        if (pc.kind == ValueKind::kNumber) {
            value = type == kInteger   ? parseLeadingInt(text)
                    : type == kDecimal ? narrowToFloat(parseLeadingDouble(text))
                                       : parseLeadingDouble(text);
        } else if (pc.kind == ValueKind::kDate) {
            parseDateTime(text, value);
        }
        if (pc.kind == ValueKind::kTruth) {
            if (uint32_t found = pc.byTruth[type == kBoolean1]) return pc.byText[key] = found;
        } else if (auto it = pc.byValue.find(value); it != pc.byValue.end()) {
            return pc.byText[key] = it->second;
        }
        stored = text;
    }
    if (!options_.createValues) {
        problem(where(line, pc.column) + "no " + toUtf8(pc.kName) + " is named " +
                toUtf8(quotedCell));
        return std::nullopt;
    }
    if (stored.size() > static_cast<size_t>(kMaxTextLength)) {
        problem(where(line, pc.column) + "the value is longer than 255 characters");
        return std::nullopt;
    }
    if (!pc.place) {
        problem(where(line, pc.column) + toUtf8(pc.kName) +
                " has no instance beside which a new value could go");
        return std::nullopt;
    }
    uint32_t index = addValue(static_cast<size_t>(&pc - props_.data()), std::move(stored));
    pc.byText[key] = index;
    if (pc.kind == ValueKind::kTruth)
        pc.byTruth[type == kBoolean1] = index;
    else if (pc.kind != ValueKind::kNone)
        pc.byValue.emplace(value, index);
    return index;
}

std::u16string Plan::previewText(uint32_t index) const {
    if (index == 0) return {};
    if (const ObjectRecord* v = values_[index]) return valueListText(obj_, v);
    for (const NewValue& nv : newValues_)
        if (nv.index == index) return nv.text + u" (new)";
    return {};
}

void Plan::row(const std::vector<std::string>& fields, size_t count, int64_t line) {
    if (count > result_.columns.size()) {
        problem("line " + std::to_string(line) + ": " + std::to_string(count) +
                " fields, where the header row has " + std::to_string(result_.columns.size()));
        return;
    }
    bool empty = true;
    for (size_t c = 0; c < count && empty; ++c)
        empty = fields[c].empty();
    if (empty) return;  // a row of empty cells, as spreadsheets write them at the end
    auto cell = [&](size_t c) -> std::optional<std::u16string_view> {
        if (c >= count) return std::u16string_view();
        if (!isUtf8(fields[c])) {
            problem(where(line, c) + "the text is not UTF-8");
            return std::nullopt;
        }
        cellText_ = fromUtf8(fields[c]);
        if (cellText_.find(u'\0') != std::u16string::npos) {
            problem(where(line, c) + "the text holds a NUL character");
            return std::nullopt;
        }
        return trimmed(cellText_);
    };
    std::vector<std::u16string> preview;
    bool previewed = result_.preview.size() < previewRows_;
    if (previewed) preview.resize(result_.columns.size());

    std::optional<std::u16string_view> label = cell(labelColumn_);
    if (label && label->size() > static_cast<size_t>(kMaxTextLength)) {
        problem(where(line, labelColumn_) + "the label is longer than 255 characters");
        label.reset();
    }
    if (label && obj_.dataTypeFromStr(nullptr, *label) == kNull && holdsPrototype()) {
        if (result_.prototypeLine == 0) result_.prototypeLine = line;
        return;
    }
    if (label) {
        uint32_t type = obj_.dataTypeFromStr(nullptr, *label);
        bool asText = !conversionLoss(*label, type).empty();
        if (asText) type = kText;
        labelBytes_ += isTextBearing(type) ? textBlockBytes(static_cast<uint32_t>(label->size()))
                                           : fixedBlockBytes(type);
        labels_.add(*label, asText);
        if (previewed) preview[labelColumn_] = std::u16string(*label);
    }
    for (PropColumn& pc : props_) {
        std::optional<std::u16string_view> text = cell(pc.column);
        std::optional<uint32_t> index = 0;
        if (text && !text->empty()) index = resolve(pc, *text, line);
        cells_.push_back(index.value_or(0));
        if (index && *index) extraRefs_ += pc.needsRef ? 1 : 0;
        if (previewed && index) preview[pc.column] = previewText(*index);
    }
    if (previewed) result_.preview.push_back(std::move(preview));
    ++result_.rows;
}

// Each new record takes a slot and 64 bytes of the gap, each value its block (as the JSON
// import counts them); new ids follow nextId up to the last id the database gives.
void Plan::checkRoom() {
    constexpr uint64_t kSpare = 1024;
    const Database& db = obj_.database();
    auto records =
        static_cast<uint64_t>(result_.rows) * static_cast<uint64_t>(obj_.instantiateCount(cls_)) +
        extraRefs_;
    uint64_t bytes = labelBytes_;
    for (const NewValue& nv : newValues_) {
        const PropColumn& pc = props_[nv.propColumn];
        records += static_cast<uint64_t>(obj_.instantiateCount(pc.k));
        uint32_t type = obj_.dataTypeFromStr(nullptr, nv.text);
        bytes += isTextBearing(type) ? textBlockBytes(static_cast<uint32_t>(nv.text.size()))
                                     : fixedBlockBytes(type);
    }
    bytes += records * kRecordBytes;
    result_.newValues = static_cast<int64_t>(newValues_.size());
    if (bytes + kSpare > static_cast<uint64_t>(db.dataSpaceAvail()) ||
        (records + 16) * kSlotBytes > static_cast<uint64_t>(db.indexSpaceAvail()))
        problem("the database is too full for the file's rows (Resize Db... makes it larger)");
    else if (int64_t{db.nextId()} + static_cast<int64_t>(records) - 1 > sys::kLastUserId)
        problem("the database has no ids left for the file's rows");
}

void Plan::make(Obj& obj, const CsvProgress& progress) {
    for (const NewValue& nv : newValues_) {
        const PropColumn& pc = props_[nv.propColumn];
        ObjectRecord* v = obj.newInstance(pc.k, pc.place, 1);
        assert(v);  // checkRoom counted the room
        obj.Data_setAsStr_(v, nv.text, 0);
        values_[nv.index] = v;
    }
    const size_t n = static_cast<size_t>(result_.rows);
    for (size_t r = 0; r < n; ++r) {
        if (progress && r % 4096 == 0) progress(CsvPhase::kMaking, int64_t(r), int64_t(n));
        ObjectRecord* o = obj.newInstance(cls_, parent_, 1);
        assert(o);
        if (!o) break;
        if (r == 0) result_.first = o;
        ++result_.made;
        bool asText = false;
        std::u16string_view label = labels_.at(r, asText);
        if (!label.empty()) obj.Data_setAsStr_(o, label, asText ? kText : 0);
        for (size_t p = 0; p < props_.size(); ++p) {
            uint32_t index = cells_[r * props_.size() + p];
            if (index == 0) continue;
            ObjectRecord* h = obj.findPropChild(o, props_[p].holderCls);
            pointPropertyAt(obj, h, values_[index]);
        }
    }
    if (progress) progress(CsvPhase::kMaking, int64_t(n), int64_t(n));
}

// Feeds the file through libcsv, handing each row with the line it begins on to the plan:
// the header row first.
class Reader {
  public:
    Reader(std::istream& file, char separator, Plan& plan, const CsvProgress& progress)
        : file_(file), separator_(separator), plan_(plan), progress_(progress) {
        std::streampos start = file.tellg();
        if (start != std::streampos(-1) && file.seekg(0, std::ios::end)) {
            total_ = static_cast<int64_t>(file.tellg() - start);
            file.seekg(start);
        }
        file.clear();
    }

    // The separator used; false when the file is refused.
    bool read(char& separator);

  private:
    static void onField(void* data, size_t length, void* self) {
        auto* r = static_cast<Reader*>(self);
        if (r->count_ == r->fields_.size()) r->fields_.emplace_back();
        std::string& field = r->fields_[r->count_++];
        field.assign(static_cast<const char*>(data ? data : ""), length);
        r->inside_ += lineBreaks(field);
    }
    static void onRow(int end, void* self) { static_cast<Reader*>(self)->endRow(end); }
    void endRow(int end);

    std::istream& file_;
    char separator_;
    Plan& plan_;
    const CsvProgress& progress_;
    std::vector<std::string> fields_;
    size_t count_ = 0;
    int64_t line_ = 1;    // the line the current row begins on
    int64_t inside_ = 0;  // line breaks inside the current row's quoted fields
    bool afterCr_ = false;
    int64_t total_ = 0;  // the bytes to read, when the stream tells
    bool headerSeen_ = false;
    bool refused_ = false;
};

void Reader::endRow(int end) {
    bool blank = count_ == 0;
    if (!blank && !refused_ && !plan_.stopped()) {
        if (!headerSeen_) {
            headerSeen_ = true;
            std::vector<std::string> heading(fields_.begin(), fields_.begin() + count_);
            refused_ = !plan_.header(heading, line_);
        } else {
            plan_.row(fields_, count_, line_);
        }
    }
    // Every unquoted CR and LF ends a row here; the LF of a CR LF ends an empty one.
    bool secondHalf = blank && afterCr_ && end == '\n';
    if (!secondHalf) line_ += 1 + inside_;
    afterCr_ = end == '\r';
    inside_ = 0;
    count_ = 0;
}

bool Reader::read(char& separator) {
    std::string chunk(kChunkBytes, '\0');
    file_.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    chunk.resize(static_cast<size_t>(file_.gcount()));
    std::string_view first = chunk;
    if (first.starts_with(kBom)) first.remove_prefix(kBom.size());
    separator = separator_ ? separator_ : detectSeparator(first);

    csv_parser parser;
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL) != 0) {
        plan_.problem("the file cannot be read: no memory");
        return false;
    }
    csv_set_delim(&parser, static_cast<unsigned char>(separator));
    csv_set_space_func(&parser, [](unsigned char) { return 0; });  // blanks are field text
    int64_t done = 0;
    std::string problem;
    for (std::string_view piece = first; !piece.empty() && !refused_ && !plan_.stopped();) {
        if (csv_parse(&parser, piece.data(), piece.size(), onField, onRow, this) != piece.size()) {
            problem = csv_strerror(csv_error(&parser));
            break;
        }
        done += static_cast<int64_t>(chunk.size());
        if (progress_) progress_(CsvPhase::kChecking, std::min(done, total_), total_);
        chunk.resize(kChunkBytes);
        file_.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        chunk.resize(static_cast<size_t>(file_.gcount()));
        piece = chunk;
    }
    if (problem.empty() && !refused_ && !plan_.stopped() &&
        csv_fini(&parser, onField, onRow, this) != 0)
        problem = csv_strerror(csv_error(&parser));
    csv_free(&parser);
    if (!problem.empty()) {
        plan_.problem("line " + std::to_string(line_ + inside_) + ": the file is not CSV (" +
                      problem + ")");
        return false;
    }
    if (file_.bad()) {
        plan_.problem("the file cannot be read");
        return false;
    }
    if (!headerSeen_ && !refused_) {
        plan_.problem("the file has no header row");
        return false;
    }
    return !refused_;
}

std::string parentProblem(const Obj& obj, const ObjectRecord* cls, const ObjectRecord* parent) {
    if (!parent)
        return toUtf8(textOf(obj, cls)) +
               " has no Instances folder: choose the folder the instances go into";
    if (Obj::isRef(parent) || Obj::isIncRef(parent) || Obj::isProperty(parent) ||
        isValidObjType(static_cast<uint32_t>(parent->id)))
        return "object " + std::to_string(parent->id) + " holds no instances";
    if (obj.isParAncestorOrSelf(cls, parent))
        return "the instances cannot go inside the class itself";
    return {};
}

// The Instances folder made with the class: where its alias stands. A list in order holds its
// aliases after its Entities, Refs and IncRefs (ObjType first), mostly at its end: the walk
// along a value's long list of references is spared on every change of the selection.
ObjectRecord* instancesFolder(const Obj& obj, const ObjectRecord* cls) {
    ObjectRecord* last = obj.lastInstOf(cls);
    if (Obj::isAlias(last) && Obj::getDataType(last) == kUnInitialized) return obj.parentOf(last);
    if (last && Obj::getIndexState(cls) != kUnsorted && Obj::getObjType(last) < kAlias)
        return nullptr;
    return obj.parentOf(obj.findClsAlias(cls));
}

CsvImportResult run(const Obj& obj, std::istream& file, ObjectRecord* cls,
                    const CsvImportOptions& options, size_t previewRows,
                    const CsvProgress& progress, Obj* making) {
    CsvImportResult result;
    if (!obj.database().isOpen() || !Obj::isEntity(cls) || cls->id == sys::kRoot) {
        result.problems.push_back("there is no class to import into");
        return result;
    }
    ObjectRecord* parent = options.parent ? options.parent : instancesFolder(obj, cls);
    if (std::string why = parentProblem(obj, cls, parent); !why.empty()) {
        result.problems.push_back(why);
        return result;
    }
    Plan plan(obj, cls, parent, options, previewRows, result);
    Reader reader(file, options.separator, plan, progress);
    if (reader.read(result.separator) && result.problems.empty()) plan.checkRoom();
    if (!result.problems.empty()) return result;
    if (making) plan.make(*making, progress);
    result.ok = true;
    return result;
}

}  // namespace

ObjectRecord* csvImportClass(const Obj& obj, ObjectRecord* s, ObjectRecord*& folder) {
    folder = nullptr;
    if (!Obj::isEntity(s) || Obj::isSystem(s)) return nullptr;
    if (instancesFolder(obj, s)) return s;
    ObjIter it(obj);
    ObjectRecord* cls = obj.clsOf(it.setMemberChildren(s));
    if (!cls || cls->id == sys::kRoot || !instancesFolder(obj, cls)) return nullptr;
    folder = s;
    return cls;
}

CsvImportResult checkCsv(const Obj& obj, std::istream& file, ObjectRecord* cls,
                         const CsvImportOptions& options, size_t previewRows,
                         const CsvProgress& progress) {
    return run(obj, file, cls, options, previewRows, progress, nullptr);
}

CsvImportResult importCsv(Obj& obj, std::istream& file, ObjectRecord* cls,
                          const CsvImportOptions& options, const CsvProgress& progress) {
    return run(obj, file, cls, options, 0, progress, &obj);
}

}  // namespace kvo
