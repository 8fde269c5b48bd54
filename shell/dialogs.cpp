/*
 * Gathers input or shows lists in small dialogs whose outcome the caller reads from members after
 * OK. Where input can be refused, accept reads the fields into locals, tests them, and on refusal
 * shows a message through MessageBoxes and returns without calling QDialog::accept; the dialog
 * then stays open and the stored values stay as they were. Tests that need knowledge from outside
 * come in as callbacks, check_, which return an empty string to agree or the text of the refusal.
 * Starting sizes are computed by dialogUnits, so they follow the font.
 */
#include "shell/dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "shell/pictures.h"
#include "shell/qt_text.h"
#include "storage/text.h"
#include "view/size_text.h"

// KVO_VERSION is the project's version, given by the build.
namespace kvo {

namespace {

constexpr int kProgramIconSize = 32;

// Qt gives the main Return key and the keypad's Enter different codes, so both are tested.
bool isEnter(const QKeyEvent& key) {
    return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
}

// The signal is connected to QDialog::accept, but that slot is virtual, so a dialog's own accept
// and its tests still run when OK is pressed.
QDialogButtonBox* okCancel(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

// The id is what the group's checkedId returns later, and FindDialog stores it in the request as
// is. The group only makes the buttons exclusive and numbers them; the caller still has to lay
// them out.
QRadioButton* radio(const char* text, QButtonGroup* group, int id, QWidget* parent) {
    auto* button = new QRadioButton(QString::fromLatin1(text), parent);
    group->addButton(button, id);
    return button;
}

}  // namespace

// The platform's dialog base units: the average width of the letters and the line height.
QSize dialogUnits(const QWidget& widget, int width, int height) {
    QFontMetrics metrics(widget.font());
    double letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The string holds 52 letters, so dividing by 26 gives twice the average width, and the added
    // 1 raises the average by half a pixel. If the letters measure 364 pixels, this is (14 + 1) /
    // 2 = 7.5.
    double baseX = (letters / 26.0 + 1.0) / 2.0;
    double baseY = metrics.height();
    // A horizontal unit is a quarter of baseX and a vertical one an eighth of baseY. With 7.5 and
    // a line height of 16, a request for 140 by 138 gives 262 by 276 pixels; the fraction of 262.5
    // is dropped.
    return QSize(static_cast<int>(width * baseX / 4.0), static_cast<int>(height * baseY / 8.0));
}

// ---- Object Data --------------------------------------------------------------------------

ObjectDataDialog::ObjectDataDialog(const QString& text, MessageBoxes& boxes, QWidget* parent)
    : QDialog(parent),
      boxes_(boxes),
      editor_(new QPlainTextEdit(text, this)),
      ok_(new QPushButton(QStringLiteral("OK"), this)),
      cancel_(new QPushButton(QStringLiteral("Cancel"), this)) {
    setWindowTitle(QStringLiteral("Object Data"));
    editor_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The editor has the keyboard focus while the user types and would take Enter as a new line,
    // so the dialog has to see its keys first.
    editor_->installEventFilter(this);
    ok_->setDefault(true);
    connect(ok_, &QPushButton::clicked, this, &ObjectDataDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &ObjectDataDialog::reject);
    resize(dialogUnits(*this, 138, 153));
}

// Runs for the OK button and for Enter in the editor. The length is counted in UTF-16 units, so a
// character outside the basic plane counts as two; a text of exactly kMaxObjectDataText units
// passes.
void ObjectDataDialog::accept() {
    QString typed = editor_->toPlainText();
    if (static_cast<size_t>(typed.size()) > kMaxObjectDataText) {
        boxes_.show(objectDataTooLong(), kAppTitle, Buttons::kOk, Icon::kNone);
        return;
    }
    text_ = typed;
    QDialog::accept();
}

void ObjectDataDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Set before place is called, which does nothing until then. From here on each resize lays the
    // controls out again.
    opened_ = true;
    place();
}

void ObjectDataDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    place();
}

// Plain Enter presses OK and Ctrl+Enter starts a new line. Only Ctrl is tested, so Shift+Enter
// also accepts.
bool ObjectDataDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (isEnter(*key)) {
            if (key->modifiers() & Qt::ControlModifier)
                editor_->insertPlainText(QStringLiteral("\n"));
            else
                accept();
            // Reports the key as handled in both cases, even when accept refused the text.
            // Otherwise the editor would go on to process the same key itself.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Stands in for a layout, which this dialog does not have: the buttons keep their size and the
// editor takes the rest. At 400 by 300 the editor is 390 by 262 and ends at y 267; the buttons run
// from y 272 to 295, OK from x 240 and Cancel from x 320, leaving a margin of 5.
void ObjectDataDialog::place() {
    if (!opened_) return;
    int w = width();
    int h = height();
    editor_->setGeometry(5, 5, w - 10, h - 38);
    ok_->setGeometry(w - 160, h - 28, 75, 23);
    cancel_->setGeometry(w - 80, h - 28, 75, 23);
}

// ---- PasteX -------------------------------------------------------------------------------

PasteXDialog::PasteXDialog(MessageBoxes& boxes, QWidget* parent)
    : QDialog(parent),
      boxes_(boxes),
      copiesEdit_(new QLineEdit(QStringLiteral("1"), this)),
      depthEdit_(new QLineEdit(QStringLiteral("1"), this)) {
    setWindowTitle(QStringLiteral("PasteX"));
    auto* grid = new QGridLayout(this);
    auto* copiesLabel = new QLabel(QStringLiteral("Copies:"), this);
    auto* depthLabel = new QLabel(QStringLiteral("Depth:"), this);
    copiesLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    depthLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    copiesLabel->setBuddy(copiesEdit_);
    depthLabel->setBuddy(depthEdit_);
    grid->addWidget(copiesLabel, 0, 0);
    grid->addWidget(copiesEdit_, 0, 1);
    grid->addWidget(depthLabel, 1, 0);
    grid->addWidget(depthEdit_, 1, 1);
    grid->addWidget(okCancel(this), 2, 0, 1, 2);
    resize(dialogUnits(*this, 123, 63));
}

// Accepts a whole number from kMinPasteX to kMaxPasteX, both included, with blanks around it
// ignored. Empty text, other text and a number too large for int all make toInt clear ok. The
// value is written only on success; on failure the field is focused and selected, so that typing
// replaces the bad entry.
bool PasteXDialog::read(QLineEdit* field, int& value) {
    bool ok = false;
    int v = field->text().trimmed().toInt(&ok);
    if (ok && v >= kMinPasteX && v <= kMaxPasteX) {
        value = v;
        return true;
    }
    boxes_.show(pasteXOutOfRange(), kAppTitle, Buttons::kOk, Icon::kNone);
    field->setFocus();
    field->selectAll();
    return false;
}

void PasteXDialog::accept() {
    int copies = 0;
    int depth = 0;
    // The second field is read only if the first one passed, so the user gets one message at a
    // time. Both numbers stay in locals until then, so copies_ and depth_ change together or not
    // at all.
    if (!read(copiesEdit_, copies) || !read(depthEdit_, depth)) return;
    copies_ = copies;
    depth_ = depth;
    QDialog::accept();
}

// ---- Resize Db ----------------------------------------------------------------------------

ResizeDialog::ResizeDialog(const ResizeFigures& figures, SizeCheck check, MessageBoxes& boxes,
                           QWidget* parent)
    : QDialog(parent),
      check_(std::move(check)),
      boxes_(boxes),
      sizeEdit_(new QLineEdit(QString::number(figures.size), this)),
      size_(figures.size) {
    setWindowTitle(QStringLiteral("Resize Db"));
    auto* grid = new QGridLayout(this);
    // Puts a caption and its field in one grid row. The buddy link makes the mnemonic of "&New
    // size:" move the focus to the edit field.
    auto row = [&](int at, const QString& caption, QWidget* field) {
        auto* label = new QLabel(caption, this);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setBuddy(field);
        grid->addWidget(label, at, 0);
        grid->addWidget(field, at, 1);
    };
    // Formats the figure with the default locale's digit grouping. The edit field starts with the
    // plain digits of QString::number instead.
    auto figure = [this](int64_t bytes) {
        return new QLabel(
            QLocale().toString(static_cast<qlonglong>(bytes)) + QStringLiteral(" bytes"), this);
    };
    row(0, QStringLiteral("Database size:"), figure(figures.size));
    row(1, QStringLiteral("Space in use:"), figure(figures.inUse));
    row(2, QStringLiteral("Smallest size:"), figure(figures.smallest));
    row(3, QStringLiteral("&New size:"), sizeEdit_);
    sizeEdit_->setToolTip(QStringLiteral("In bytes, or in MB (such as 4 MB)"));
    sizeEdit_->selectAll();
    grid->addWidget(okCancel(this), 4, 0, 1, 2);
}

void ResizeDialog::accept() {
    int64_t bytes = 0;
    // Parsing comes first because the check needs a byte count, and bytes holds no usable one
    // after a failed parse.
    if (!parseSizeText(toU16(sizeEdit_->text()), bytes)) {
        boxes_.show(kSizeTextHelp, kAppTitle, Buttons::kOk, Icon::kNone);
        retry();
        return;
    }
    // The callback decides whether the database can take this size. Its refusal is shown with the
    // stop icon, unlike the help text for an entry that could not be read.
    if (std::u16string refusal = check_(bytes); !refusal.empty()) {
        boxes_.show(refusal, kAppTitle, Buttons::kOk, Icon::kStop);
        retry();
        return;
    }
    size_ = bytes;
    QDialog::accept();
}

// Puts the user back in the size field with its text selected, ready to be typed over.
void ResizeDialog::retry() {
    sizeEdit_->setFocus();
    sizeEdit_->selectAll();
}

// ---- FIND ---------------------------------------------------------------------------------

FindDialog::FindDialog(const Properties& properties, QWidget* parent)
    : QDialog(parent),
      search_(new QLineEdit(this)),
      exactText_(new QCheckBox(QStringLiteral("ExactText"), this)),
      exactCase_(new QCheckBox(QStringLiteral("ExactCase"), this)),
      methodGroup_(new QButtonGroup(this)),
      locationGroup_(new QButtonGroup(this)),
      properties_(new QComboBox(this)) {
    setWindowTitle(QStringLiteral("FIND"));
    search_->setMaxLength(static_cast<int>(kMaxFindText));

    auto* method = new QGroupBox(QStringLiteral("Method"), this);
    auto* methodGrid = new QGridLayout(method);
    // The ids 0 to 2 equal the positions in methods_, and accept passes the checked id on as the
    // method number. The order here is thus part of what a request means; the same holds for
    // locations_ below.
    methods_ = {radio("by object data", methodGroup_, 0, method),
                radio("by ID", methodGroup_, 1, method),
                radio("by property", methodGroup_, 2, method)};
    for (int i = 0; i < 3; ++i)
        methodGrid->addWidget(methods_[static_cast<size_t>(i)], i, 0);
    // Sits in grid row 2, beside the "by property" button it belongs to.
    methodGrid->addWidget(properties_, 2, 1);
    methods_[0]->setChecked(true);

    auto* location = new QGroupBox(QStringLiteral("Location"), this);
    auto* locationBox = new QVBoxLayout(location);
    locations_ = {radio("all children", locationGroup_, 0, location),
                  radio("all objects", locationGroup_, 1, location),
                  radio("all but children", locationGroup_, 2, location)};
    for (QRadioButton* b : locations_)
        locationBox->addWidget(b);
    locations_[0]->setChecked(true);

    // The list sorts its items by text; equal texts keep the order they came in.
    Properties sorted = properties;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return compareNoCase(a.first, b.first) < 0;
    });
    // The list and objects_ are filled in the same step, so an item's index finds its object.
    // Sorting or inserting in one without the other would make accept return the wrong property.
    for (const auto& [label, object] : sorted) {
        properties_->addItem(toQString(label));
        objects_.push_back(object);
    }
    // Adding the first item to an empty list selects it. This undoes that, so no property counts
    // as chosen until the user picks one.
    properties_->setCurrentIndex(-1);

    auto* checks = new QHBoxLayout;
    checks->addWidget(exactText_);
    checks->addWidget(exactCase_);
    auto* box = new QVBoxLayout(this);
    box->addWidget(search_);
    box->addLayout(checks);
    box->addWidget(method);
    box->addWidget(location);
    box->addWidget(okCancel(this));
    resize(dialogUnits(*this, 133, 148));
}

QRadioButton* FindDialog::methodButton(int method) const {
    return method >= 0 && method < 3 ? methods_[static_cast<size_t>(method)] : nullptr;
}

QRadioButton* FindDialog::locationButton(int location) const {
    return location >= 0 && location < 3 ? locations_[static_cast<size_t>(location)] : nullptr;
}

// Builds the request afresh and always closes, since nothing here is refused. The property is
// filled in whichever method is checked.
void FindDialog::accept() {
    request_ = FindRequest{};
    // The field's own length limit may have cut a surrogate pair in half; the cut drops
    // the half that is left.
    request_.text = prefixWithin(toU16(search_->text()), kMaxFindText);
    // checkedId is -1 when no button is checked; such a group counts as its first choice.
    request_.method = std::max(methodGroup_->checkedId(), 0);
    request_.location = std::max(locationGroup_->checkedId(), 0);
    request_.exactCase = exactCase_->isChecked();
    request_.exactText = exactText_->isChecked();
    int chosen = properties_->currentIndex();
    // With nothing picked the index is -1 and the property becomes null.
    request_.property =
        chosen >= 0 && chosen < static_cast<int>(objects_.size()) ? objects_[chosen] : nullptr;
    QDialog::accept();
}

// ---- New Query ----------------------------------------------------------------------------

NewQueryDialog::NewQueryDialog(const QueryChoices& choices, DraftCheck check, MessageBoxes& boxes,
                               QWidget* parent)
    : QDialog(parent),
      choices_(choices),
      check_(std::move(check)),
      boxes_(boxes),
      name_(new QLineEdit(this)),
      classes_(new QComboBox(this)) {
    setWindowTitle(QStringLiteral("New Query"));
    // Items are added in the order of choices_.classes, with none left out, so typedDraft can use
    // the item index to find the class.
    for (const auto& [label, cls] : choices_.classes)
        classes_->addItem(toQString(label));
    name_->setPlaceholderText(QStringLiteral("Query"));
    QString objTypes;
    for (const std::u16string& name : choices_.objTypes)
        objTypes += (objTypes.isEmpty() ? QString() : QStringLiteral(", ")) + toQString(name);

    auto* grid = new QGridLayout(this);
    auto caption = [&](const QString& text, QWidget* buddy, int row) {
        auto* label = new QLabel(text, this);
        label->setBuddy(buddy);
        grid->addWidget(label, row, 0);
    };
    caption(QStringLiteral("&Name:"), name_, 0);
    grid->addWidget(name_, 0, 1, 1, 3);
    caption(QStringLiteral("&Search instances of:"), classes_, 1);
    grid->addWidget(classes_, 1, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Where every criterion holds:"), this), 2, 0, 1, 4);
    for (size_t r = 0; r < rows_.size(); ++r) {
        Row& row = rows_[r];
        row.subject = new QComboBox(this);
        // These three fixed items come before the classes, so kNothing, kOwnValue and kObjType
        // must match their positions, and kFirstProperty must equal their number.
        row.subject->addItems(
            {QString(), QStringLiteral("its own value"), QStringLiteral("its ObjType")});
        for (const auto& [label, cls] : choices_.classes)
            row.subject->addItem(toQString(label));
        row.op = new QComboBox(this);
        // Relies on the operator ids running without gaps from kCritEquals to kCritNotEqual. Item
        // 0 is kCritEquals, and typedDraft gets an id back by adding the item index to it.
        for (ObjId op = sys::kCritEquals; op <= sys::kCritNotEqual; ++op)
            row.op->addItem(toQString(operatorText(op)));
        row.value = new QLineEdit(this);
        row.value->setMaxLength(kMaxTextLength);
        // Enables the fields that make sense for the chosen subject: none for a blank one, only
        // the value for ObjType, which also shows the known names as a hint. Both captures are
        // copies because the lambda outlives this constructor and its local objTypes.
        auto follow = [row, objTypes](int subject) {
            row.op->setEnabled(subject != kNothing && subject != kObjType);
            row.value->setEnabled(subject != kNothing);
            row.value->setPlaceholderText(subject == kObjType ? objTypes : QString());
            // The operator list is disabled for ObjType, so an operator chosen earlier could not
            // be changed back by hand; it is reset to equality here.
            if (subject == kObjType) row.op->setCurrentIndex(0);
        };
        connect(row.subject, &QComboBox::currentIndexChanged, this, follow);
        // The subject list got its first item before the signal was connected, so the state for a
        // blank row has to be set by hand once.
        follow(kNothing);
        // Grid rows 0 to 2 hold the name, the class and the heading. The first criterion, labelled
        // "1.", therefore goes into row 3, and the buttons follow after the last one.
        int at = static_cast<int>(r) + 3;
        grid->addWidget(new QLabel(QString::number(r + 1) + QLatin1Char('.'), this), at, 0,
                        Qt::AlignRight);
        grid->addWidget(row.subject, at, 1);
        grid->addWidget(row.op, at, 2);
        grid->addWidget(row.value, at, 3);
    }
    grid->setColumnStretch(3, 1);
    grid->addWidget(okCancel(this), static_cast<int>(rows_.size()) + 3, 0, 1, 4);
    resize(dialogUnits(*this, 280, 150));
}

// Reads the fields into a new draft without testing them or changing the dialog. An empty name or
// value is passed on as it is, for check_ to judge.
QueryDraft NewQueryDialog::typedDraft() const {
    QueryDraft draft;
    draft.name = toU16(name_->text().trimmed());
    int cls = classes_->currentIndex();
    // With no classes to choose from the index is -1, and the draft keeps its default target.
    if (cls >= 0 && cls < static_cast<int>(choices_.classes.size()))
        draft.target = choices_.classes[static_cast<size_t>(cls)].second;
    for (const Row& row : rows_) {
        int subject = row.subject->currentIndex();
        // Rows without a subject are skipped, wherever they stand, so a gap between filled rows
        // does no harm. Text left in such a row's value field is ignored.
        if (subject <= kNothing) continue;
        CriterionDraft c;
        c.on = subject == kOwnValue  ? CriterionOn::kOwnValue
               : subject == kObjType ? CriterionOn::kObjType
                                     : CriterionOn::kProperty;
        // Takes the fixed items off the index again: with three of them, item 4 is the second
        // class, classes[1].
        if (c.on == CriterionOn::kProperty)
            c.property = choices_.classes[static_cast<size_t>(subject - kFirstProperty)].second;
        c.op = sys::kCritEquals + row.op->currentIndex();
        c.value = toU16(row.value->text().trimmed());
        draft.criteria.push_back(std::move(c));
    }
    return draft;
}

void NewQueryDialog::accept() {
    QueryDraft typed = typedDraft();
    // The draft is moved into draft_ only after the check agrees, so the caller finds there a
    // draft that passed.
    if (std::u16string problem = check_(typed); !problem.empty()) {
        boxes_.show(problem, kAppTitle, Buttons::kOk, Icon::kNone);
        return;
    }
    draft_ = std::move(typed);
    QDialog::accept();
}

// ---- About --------------------------------------------------------------------------------

LineListDialog::LineListDialog(const QString& title, const std::vector<std::u16string>& lines,
                               QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(title);
    auto* list = new QListWidget(this);
    for (const std::u16string& line : lines)
        list->addItem(toQString(line));
    // Preselects the first line, so Open works at once. In an empty list there is no such row and
    // the current row stays -1.
    list->setCurrentRow(0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Close, this);
    // Shared by the Open button and by activating a line, for instance with a double click.
    // chosen_ becomes the index into lines; with no current row it is -1 and the dialog stays
    // open.
    auto accept = [this, list] {
        chosen_ = list->currentRow();
        if (chosen_ >= 0) QDialog::accept();
    };
    connect(list, &QListWidget::itemActivated, this, accept);
    connect(buttons, &QDialogButtonBox::accepted, this, accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* box = new QVBoxLayout(this);
    box->addWidget(list);
    box->addWidget(buttons);
    resize(dialogUnits(*this, 240, 160));
}

TableDialog::TableDialog(const QString& title, const std::vector<std::vector<std::u16string>>& rows,
                         QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(title);
    // The first row holds the headings and fixes the number of columns. Five rows thus make a
    // table of four, which is why the data rows below are placed one higher. Without rows there is
    // no front to read, so the table is empty.
    size_t columns = rows.empty() ? 0 : rows.front().size();
    auto* table = new QTableWidget(rows.empty() ? 0 : static_cast<int>(rows.size()) - 1,
                                   static_cast<int>(columns), this);
    for (size_t c = 0; c < columns; ++c)
        table->setHorizontalHeaderItem(static_cast<int>(c),
                                       new QTableWidgetItem(toQString(rows.front()[c])));
    for (size_t r = 1; r < rows.size(); ++r)
        for (size_t c = 0; c < columns && c < rows[r].size(); ++c)
            table->setItem(static_cast<int>(r) - 1, static_cast<int>(c),
                           new QTableWidgetItem(toQString(rows[r][c])));
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->horizontalHeader()->setStretchLastSection(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton* save =
        buttons->addButton(QStringLiteral("Save As CSV..."), QDialogButtonBox::AcceptRole);
    save->setAutoDefault(false);
    // Saving also closes the dialog: the accepted result tells the caller that the user asked for
    // the CSV file, and nothing is written here.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* box = new QVBoxLayout(this);
    box->addWidget(table);
    box->addWidget(buttons);
    resize(dialogUnits(*this, 300, 180));
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About Kvo"));
    auto* icon = new QLabel(this);
    icon->setPixmap(programIcon().pixmap(kProgramIconSize, kProgramIconSize));
    icon->setAlignment(Qt::AlignHCenter);
    auto* product = new QLabel(productLine(), this);
    product->setAlignment(Qt::AlignHCenter);
    auto* box = new QVBoxLayout(this);
    // Only the height is wanted, so the width is 0. With a line height of 16 the gap above the
    // icon is 10 * 16 / 8 = 20 pixels.
    box->addSpacing(dialogUnits(*this, 0, 10).height());
    box->addWidget(icon);
    box->addWidget(product);
    box->addStretch();
    setFixedSize(dialogUnits(*this, 140, 138));
}

QString AboutDialog::productLine() {
    // The version is joined to the text at compile time, so KVO_VERSION has to be defined as a
    // quoted string literal; a bare number would not compile.
    return QStringLiteral("Kvo Version " KVO_VERSION);
}

}  // namespace kvo
