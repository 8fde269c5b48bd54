// File > Import CSV... in the window: the dialog shows what each column becomes and the first
// rows, reads the file again as the choices change and offers OK only while the file can be
// imported; the command makes the rows in one step that one Undo takes back.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QTableWidget>

#include "shell/csv_import_dialog.h"
#include "shell_fixture.h"

namespace kvo {
namespace {

using test::ShellTest;

// Tests the import first through the dialog alone and then through the whole window. The first
// test hands the dialog a fake check whose outcome depends on the options it receives, and records
// those options, so both directions can be compared: what the dialog sends and what it shows of
// the result. The second test writes a real file and queues handlers for the modal dialogs before
// giving the command, because the command does not return until they are answered.
TEST(CsvImportDialogTest, ItShowsTheCheckOfTheChoicesAndHandsThemBack) {
    std::vector<CsvImportOptions> checked;
    auto check = [&](const CsvImportOptions& o) {
        checked.push_back(o);
        CsvImportResult r;
        // A separator of 0 stands for "not chosen": the fake then reports a comma, which the list
        // shows as the detected one.
        r.separator = o.separator ? o.separator : ',';
        r.columns = {{u"Car", CsvColumnRole::kLabel, nullptr, {}},
                     {u"Color", CsvColumnRole::kProperty, nullptr, {}},
                     {u"Size", CsvColumnRole::kLeftOut, nullptr, u"matches no property of Car"}};
        r.preview = {{u"Polo", o.createValues ? u"Cyan (new)" : u"", u""}};
        r.rows = 1;
        r.ok = o.createValues;
        if (!r.ok) r.problems = {"line 2, column Color: no Color is named 'Cyan'"};
        return r;
    };
    CsvImportDialog dialog(QStringLiteral("Car"), check, {}, nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Import CSV into Car"));
    // The constructor runs the check once by itself, so the tables are already filled for the
    // lines below.
    ASSERT_EQ(checked.size(), 1u);
    ASSERT_EQ(dialog.mappingTable()->rowCount(), 3);
    EXPECT_EQ(dialog.mappingTable()->item(0, 1)->text(), QStringLiteral("label"));
    EXPECT_EQ(dialog.mappingTable()->item(1, 1)->text(), QStringLiteral("property Color"));
    EXPECT_EQ(dialog.separatorList()->itemText(0), QStringLiteral("Detected: comma"));
    EXPECT_EQ(dialog.mappingTable()->item(2, 1)->text(),
              QStringLiteral("left out: matches no property of Car"));
    EXPECT_EQ(dialog.rowsTable()->horizontalHeaderItem(1)->text(), QStringLiteral("Color"));
    EXPECT_EQ(dialog.rowsTable()->item(0, 0)->text(), QStringLiteral("Polo"));
    EXPECT_TRUE(dialog.problemsLabel()->text().contains(QStringLiteral("named 'Cyan'")));
    EXPECT_FALSE(dialog.okButton()->isEnabled()) << "a file with problems is not imported";
    // The label list offers the file's columns.
    EXPECT_EQ(dialog.labelList()->count(), 4);
    // Entry 0 is no column, so column n stands at n + 1: Size, column 2, is entry 3, and choosing
    // entry 1 below gives labelColumn 0.
    EXPECT_EQ(dialog.labelList()->itemText(3), QStringLiteral("Size"));

    dialog.createValuesBox()->setChecked(true);
    dialog.separatorList()->setCurrentIndex(2);
    dialog.labelList()->setCurrentIndex(1);
    // Each of the three changes ran the check once more: 1 + 3 = 4.
    ASSERT_EQ(checked.size(), 4u);
    EXPECT_TRUE(checked.back().createValues);
    EXPECT_EQ(checked.back().separator, ';');
    EXPECT_EQ(checked.back().labelColumn, 0);
    EXPECT_EQ(dialog.rowsTable()->item(0, 1)->text(), QStringLiteral("Cyan (new)"));
    EXPECT_TRUE(dialog.okButton()->isEnabled());
    EXPECT_EQ(dialog.problemsLabel()->text(), QStringLiteral("1 rows to import."));
    dialog.okButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.options().createValues);
    EXPECT_EQ(dialog.options().separator, ';');
}

class CsvImportWindowTest : public ShellTest {};

TEST_F(CsvImportWindowTest, TheRowsComeInAsOneStepThatUndoTakesBack) {
    Garage ids;
    ASSERT_TRUE(startOnGarage(ids));
    QString csv = homePath() + QStringLiteral("/cars.csv");
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Car,Color\r\nPolo,blue\r\nUp,Cyan\r\n");
    // Closing flushes the buffered bytes, so the import finds both rows in the file.
    file.close();

    // Offered with the class selected, not with one of its values.
    QAction* import = frame().action(cmd::kImportCsv);
    ASSERT_NE(import, nullptr);
    clickObject(ids.red);
    EXPECT_FALSE(import->isEnabled());
    clickObject(ids.car);
    EXPECT_TRUE(import->isEnabled());

    // Queued in the order the command opens them: the file chooser, then the import dialog.
    queueDialog([csv](QDialog& d) {
        auto& chooser = dynamic_cast<QFileDialog&>(d);
        chooser.selectFile(csv);
        // QFileDialog makes accept() protected; through the base class it is public, and the
        // virtual call still reaches the chooser's own version.
        static_cast<QDialog&>(chooser).accept();
    });
    bool refusedFirst = false;
    queueDialog([&](QDialog& d) {
        auto& dialog = dynamic_cast<CsvImportDialog&>(d);
        refusedFirst = !dialog.okButton()->isEnabled();
        dialog.createValuesBox()->setChecked(true);
        // Ticking the box has already run the check again, so OK is enabled by now; a click on a
        // disabled button would do nothing.
        dialog.okButton()->click();
    });
    give(u"Import CSV...");
    EXPECT_TRUE(refusedFirst) << "Cyan names no Color until new values are made";
    ASSERT_FALSE(boxLines().empty());
    EXPECT_EQ(boxLines().back(), "message Kvo: Imported 2 objects -> ok");
    // The selection is left on the object of the first row, Polo, not on the last one, Up.
    ObjectRecord* polo = view().selectedObject();
    ASSERT_NE(polo, nullptr);
    std::u16string text;
    view().obj().ObjData_getAsStr(polo, text);
    EXPECT_EQ(text, u"Polo");
    EXPECT_TRUE(frame().action(cmd::kUndo)->text().contains(QStringLiteral("Import CSV")));

    give(cmd::kUndo);
    EXPECT_EQ(view().database().findById(polo->id), nullptr) << "one Undo takes all back";
}

}  // namespace
}  // namespace kvo
