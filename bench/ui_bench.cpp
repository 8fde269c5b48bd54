// kvo_ui_bench: what a person waits for in the window, and in `kvo-tool run`, with 100,000 and
// 1,000,000 objects in one folder.
//
//   kvo_ui_bench [--data=DIR] [--sizes=100000,1000000] [--make | --memory | --writes]
//
// --make only makes the databases (DIR/ui-N.kvo) and leaves them there, for profiling;
// --memory only measures the memory the window holds; --writes only what expanding and
// collapsing the folder write into the file.
// Each size gets a database with a folder "Big" of N named instances of a class Part, in
// random order. Every action runs on a fresh window (Qt's offscreen platform, the real
// widgets) opened on a fresh copy of the file, and is timed up to the moment the window has
// handled its events (repainted); the same actions run as `kvo-tool run` scripts, timed from
// the end of the steps before them to the end of their own (commits included). The table
// shows the median of a few runs per size, the growth from the smaller size to the larger and
// whether the targets are met (renaming an object inside and pasting one copy into the folder
// have none: they show what keeping the tree with a change costs in a large folder); then Undo and
// Redo in the window (of a new folder on the default database, and of the PasteX against the paste
// itself); then the bytes that expanding and collapsing the folder in the window write into the
// file (none: the tree's items are the window's own); then the memory the window holds with the
// folder expanded and one of its objects selected.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "objmodel/obj.h"
#include "objmodel/object_database.h"
#include "shell/dialogs.h"
#include "shell/main_frame.h"
#include "storage/mapped_file.h"
#include "storage/text.h"
#include "tools/script_runner.h"
#include "view/command_ids.h"
#include "view/settings.h"

namespace kvo::bench {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPasteCopies = 100000;
constexpr int kRuns = 3;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The ids an action needs: the folder and one of its objects.
struct UiDataset {
    int items = 0;
    std::string path;
    ObjId folder = 0;
    ObjId inside = 0;
};

// Room for the items, the pasted copies and their index slots, texts included.
int32_t fileBytesFor(int items) {
    return static_cast<int32_t>(160 * (static_cast<int64_t>(items) + kPasteCopies + 4096)) / 4 * 4;
}

UiDataset makeUiDataset(int items, const std::string& folder) {
    std::filesystem::create_directories(folder);
    UiDataset data{items, folder + "/ui-" + std::to_string(items) + ".kvo", 0, 0};
    std::filesystem::remove(data.path);
    ObjectDatabase db;
    db.setPath(data.path);
    db.setJournaled(false);
    if (db.createFile(fileBytesFor(items)) != kCreateOk || db.openFile() != kOpenOk) return data;
    Obj& obj = db.obj();
    ObjectRecord* myData = db.findById(sys::kMyData);
    ObjectRecord* big =
        obj.createObj(myData, db.findById(sys::kFolder), 1, kEntity, kUnInitialized);
    obj.Data_setAsStr_(big, u"Big", kText);
    ObjectRecord* part = obj.newClass(db.findById(sys::kRoot), myData, u"Part");
    std::vector<int> order(static_cast<size_t>(items));
    for (int i = 0; i < items; ++i)
        order[static_cast<size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(items));
    for (int i : order) {
        ObjectRecord* o = obj.createObj(big, part, 1, kEntity, kUnInitialized);
        if (!o) break;
        obj.Data_setAsStr_(o, u"part " + formatInt(i), kText);
        if (i == items / 2) data.inside = o->id;
    }
    data.folder = big->id;
    db.closeFile();
    return data;
}

// A window on a fresh copy of the dataset, as the program starts it; message boxes are answered
// No (or OK), the PasteX dialog is given its numbers.
class Window {
  public:
    explicit Window(const UiDataset& data) : path_(data.path + ".work") {
        std::filesystem::copy_file(data.path, path_,
                                   std::filesystem::copy_options::overwrite_existing);
        settings_.write("Settings", "DefDb", path_);
        frame_ = std::make_unique<MainFrame>(settings_);
        frame_->setModalRunner([](QDialog& d) {
            if (auto* box = dynamic_cast<QMessageBox*>(&d)) {
                bool no = box->standardButtons() & QMessageBox::No;
                box->done(no ? QMessageBox::No : QMessageBox::Ok);
            } else if (auto* paste = dynamic_cast<PasteXDialog*>(&d)) {
                paste->copiesEdit()->setText(QString::number(kPasteCopies));
                paste->depthEdit()->setText(QStringLiteral("1"));
                paste->accept();
            } else {
                d.reject();
            }
        });
        ok_ = frame_->startUp();
        frame_->show();
        settle();
    }
    ~Window() {
        frame_.reset();
        std::filesystem::remove(path_);
    }
    bool ok() const { return ok_; }
    KvoView& view() { return frame_->view(); }
    MainFrame& frame() { return *frame_; }
    ObjectRecord* byId(ObjId id) { return view().database().findById(id); }
    void settle() { QCoreApplication::processEvents(); }

    // Opens the object's item as a click on its expander does.
    void expand(ObjId id) {
        QtTree& tree = frame_->form().tree();
        tree.widget()->expand(tree.indexOf(view().itemOf(byId(id))));
    }

    // Names the selected object in its label editor, as F2, typing and Enter do.
    void rename(const QString& text) {
        QWidget* tree = frame_->form().tree().widget();
        QKeyEvent f2(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
        QCoreApplication::sendEvent(tree, &f2);
        auto* editor = tree->findChild<QLineEdit*>();
        if (!editor) return;
        editor->setText(text);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(editor, &enter);
    }

  private:
    std::string path_;
    MemorySettings settings_;
    std::unique_ptr<MainFrame> frame_;
    bool ok_ = false;
};

// The actions, each given the window and timed from its start to the window's settling.
constexpr double kNoTarget = 0;

struct Action {
    const char* name;
    double maxSeconds;  // at the larger size, or kNoTarget
    std::function<void(Window&, const UiDataset&)> prepare;
    std::function<void(Window&, const UiDataset&)> run;
    // The same through kvo-tool run, as the steps before the timed ones and the timed ones;
    // %F stands for the folder, %I for the object inside.
    std::string scriptLead;
    std::string scriptSteps;
};

std::vector<Action> actions() {
    auto none = [](Window&, const UiDataset&) {};
    // The folder selected and open, then the object inside selected.
    auto openOnInside = [](Window& w, const UiDataset& d) {
        w.view().showObject(w.byId(d.folder));
        w.expand(d.folder);
        w.view().showObject(w.byId(d.inside));
    };
    return {
        {"select the folder", 1.0, none,
         [](Window& w, const UiDataset& d) { w.view().showObject(w.byId(d.folder)); }, "",
         "select %F\n"},
        {"expand it, sorted", 2.0,
         [](Window& w, const UiDataset& d) { w.view().showObject(w.byId(d.folder)); },
         [](Window& w, const UiDataset& d) { w.expand(d.folder); }, "select %F\n", "expand %F\n"},
        {"select one inside", 0.5,
         [](Window& w, const UiDataset& d) {
             w.view().showObject(w.byId(d.folder));
             w.expand(d.folder);
         },
         [](Window& w, const UiDataset& d) { w.view().showObject(w.byId(d.inside)); },
         "select %F\nexpand %F\n", "select %I\n"},
        {"rename one inside", kNoTarget, openOnInside,
         [](Window& w, const UiDataset&) { w.rename(QStringLiteral("zzz")); },
         "select %F\nexpand %F\nselect %I\n", "edit zzz\n"},
        {"paste one copy", kNoTarget,
         [openOnInside](Window& w, const UiDataset& d) {
             openOnInside(w, d);
             w.frame().runCommand(cmd::kCopy);
             w.view().showObject(w.byId(d.folder));
         },
         [](Window& w, const UiDataset&) { w.frame().runCommand(cmd::kPaste); },
         "select %F\nexpand %F\nselect %I\ndo Copy\nselect %F\n", "do Paste\n"},
        {"PasteX 100,000", 3.0,
         [](Window& w, const UiDataset& d) {
             w.view().showObject(w.byId(d.inside));
             w.frame().runCommand(cmd::kCopy);
             w.view().showObject(w.byId(d.folder));
         },
         [](Window& w, const UiDataset&) { w.frame().runCommand(cmd::kPasteX); },
         "select %I\ndo Copy\nselect %F\n",
         "dialog copies=100000 depth=1\nanswer no\ndo PasteX...\n"},
    };
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double timeInWindow(const Action& a, const UiDataset& d) {
    std::vector<double> runs;
    for (int i = 0; i < kRuns; ++i) {
        Window w(d);
        if (!w.ok()) return -1;
        a.prepare(w, d);
        w.settle();
        auto start = Clock::now();
        a.run(w, d);
        w.settle();
        runs.push_back(secondsSince(start));
    }
    return median(runs);
}

std::string filled(std::string script, const UiDataset& d) {
    for (auto [mark, id] : {std::pair{"%F", d.folder}, std::pair{"%I", d.inside}})
        for (size_t at; (at = script.find(mark)) != std::string::npos;)
            script.replace(at, 2, std::to_string(id));
    return script;
}

// A script in two parts, lead and timed steps, that notes when its reader first asks for the
// steps and when it asks for more after them: the runner reads a line, runs it and commits,
// then reads the next, so the time between is what the steps took.
class TimedScript : public std::streambuf {
  public:
    TimedScript(std::string lead, std::string steps)
        : lead_(std::move(lead)), steps_(std::move(steps)) {}
    double stepsSeconds() const {
        return std::chrono::duration<double>(stepsEnd_ - stepsStart_).count();
    }

  protected:
    int_type underflow() override {
        if (part_ == 0 && !lead_.empty()) {
            part_ = 1;
            setg(lead_.data(), lead_.data(), lead_.data() + lead_.size());
        } else if (part_ < 2) {
            part_ = 2;
            stepsStart_ = Clock::now();
            setg(steps_.data(), steps_.data(), steps_.data() + steps_.size());
        } else {
            if (part_ == 2) stepsEnd_ = Clock::now();
            part_ = 3;
            return traits_type::eof();
        }
        return traits_type::to_int_type(*gptr());
    }

  private:
    std::string lead_;
    std::string steps_;
    int part_ = 0;
    Clock::time_point stepsStart_;
    Clock::time_point stepsEnd_;
};

// The timed steps of kvo-tool run, each run on a fresh copy of the file, the lead run first.
double timeInTool(const Action& a, const UiDataset& d) {
    std::vector<double> runs;
    for (int i = 0; i < kRuns; ++i) {
        std::string work = d.path + ".tool";
        std::filesystem::copy_file(d.path, work, std::filesystem::copy_options::overwrite_existing);
        TimedScript script(filled(a.scriptLead, d), filled(a.scriptSteps, d));
        std::istream in(&script);
        std::ostringstream out;
        std::ostringstream err;
        bool ok = runScript(work, in, out, err) == 0;
        std::filesystem::remove(work);
        if (!ok) return -1;
        runs.push_back(script.stepsSeconds());
    }
    return median(runs);
}

// The resident memory of this process in bytes.
int64_t residentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    return 0;
}

// The memory this process holds with a window on the largest folder expanded and one of its
// objects selected, measured before any other window has run.
std::string memoryHeld(const UiDataset& largest) {
    int64_t fileBytes = static_cast<int64_t>(std::filesystem::file_size(largest.path));
    int64_t before = residentBytes();
    Window w(largest);
    w.view().showObject(w.byId(largest.folder));
    w.settle();
    w.expand(largest.folder);
    w.settle();
    w.view().showObject(w.byId(largest.inside));
    w.settle();
    int64_t held = residentBytes();
    char text[256];
    std::snprintf(text, sizeof text,
                  "RSS with the %d-item folder expanded and one object selected: %.0f MB (%.0f MB "
                  "before the window; file %.0f MB; target file + 300 MB: %s)\n",
                  largest.items, held / 1e6, before / 1e6, fileBytes / 1e6,
                  held <= fileBytes + 300000000 ? "yes" : "no");
    return text;
}

std::string seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, s < 0 ? "failed" : "%.3f s", s);
    return text;
}

// The medians of an action, its undo and its redo.
struct Timed {
    double paste = 0;
    double undo = 0;
    double redo = 0;
};

// An action, then Undo and Redo of it, each timed to the window's settling; failed (-1) when
// the action left nothing to undo, or the undo nothing to redo.
Timed timeUndoRedo(const UiDataset& d, const std::function<void(Window&)>& prepare,
                   const std::function<void(Window&)>& act) {
    std::vector<double> acts;
    std::vector<double> undos;
    std::vector<double> redos;
    for (int i = 0; i < kRuns; ++i) {
        Window w(d);
        if (!w.ok()) return {-1, -1, -1};
        prepare(w);
        w.settle();
        auto timed = [&](const std::function<void()>& step) {
            auto start = Clock::now();
            step();
            w.settle();
            return secondsSince(start);
        };
        acts.push_back(timed([&] { act(w); }));
        for (auto [command, times] :
             {std::pair{cmd::kUndo, &undos}, std::pair{cmd::kRedo, &redos}}) {
            if (!w.view().isEnabled(command)) return {-1, -1, -1};
            times->push_back(timed([&] { w.frame().runCommand(command); }));
        }
    }
    return {median(acts), median(undos), median(redos)};
}

// The rows of Undo and Redo: of a new folder on the default database (within 5 ms), and of
// PasteX 100,000 on each dataset (within the time the paste took).
std::string undoRows(const std::vector<UiDataset>& datasets, const std::string& folder,
                     bool& allMet) {
    std::string rows;
    char line[256];
    auto row = [&](const std::string& name, double undo, double redo, double target,
                   const char* targetText) {
        bool met = undo >= 0 && redo >= 0 && undo <= target && redo <= target;
        allMet = allMet && met;
        std::snprintf(line, sizeof line, "%-44s %10s %10s  %-24s %s\n", name.c_str(),
                      seconds(undo).c_str(), seconds(redo).c_str(), targetText, met ? "yes" : "no");
        rows += line;
    };
    std::snprintf(line, sizeof line, "\n%-44s %10s %10s  %-24s %s\n", "Undo and Redo (kvo)", "undo",
                  "redo", "Target", "Met");
    rows += line;

    UiDataset fresh{0, folder + "/ui-default.kvo", sys::kMyData, 0};
    {
        ObjectDatabase db;
        db.setPath(fresh.path);
        std::filesystem::remove(fresh.path);
        if (db.createFile(kDefaultFileSize) != kCreateOk) return rows + "failed\n";
    }
    Timed folderStep = timeUndoRedo(
        fresh, [&](Window& w) { w.view().showObject(w.byId(sys::kMyData)); },
        [&](Window& w) {
            w.frame().runCommand(cmd::kAddFolder);
            w.frame().form().commitLabelEdit();
        });
    row("Add Folder, default database", folderStep.undo, folderStep.redo, 0.005, "<= 5 ms");
    std::filesystem::remove(fresh.path);

    for (const UiDataset& d : datasets) {
        Timed paste = timeUndoRedo(
            d,
            [&](Window& w) {
                w.view().showObject(w.byId(d.inside));
                w.frame().runCommand(cmd::kCopy);
                w.view().showObject(w.byId(d.folder));
            },
            [&](Window& w) { w.frame().runCommand(cmd::kPasteX); });
        char target[64];
        std::snprintf(target, sizeof target, "<= the paste, %s", seconds(paste.paste).c_str());
        row("PasteX 100,000, " + std::to_string(d.items) + " items", paste.undo, paste.redo,
            paste.paste, target);
    }
    return rows;
}

// The bytes the window would commit after it expands the folder and after it collapses it
// again, what the start-up and selecting the folder changed committed first. The view is told
// as the tree widget tells it, so that the pages are counted before the window's own commit.
// -1 when the window does not open.
int64_t bytesOfExpandAndCollapse(const UiDataset& d) {
    Window w(d);
    if (!w.ok()) return -1;
    KvoView& view = w.view();
    view.showObject(w.byId(d.folder));
    view.commitChanges();
    w.settle();
    ItemHandle item = view.itemOf(w.byId(d.folder));
    int64_t bytes = 0;
    for (bool expanding : {true, false}) {
        view.onItemExpanding(item, expanding);
        w.frame().form().tree().setExpanded(item, expanding);
        w.settle();
        bytes +=
            static_cast<int64_t>(view.database().writtenPages().size()) * MappedFile::pageSize();
        view.commitChanges();
    }
    return bytes;
}

// The rows of what expanding and collapsing the folder write into the file: nothing.
std::string writeRows(const std::vector<UiDataset>& datasets, bool& allMet) {
    std::string rows;
    char line[256];
    std::snprintf(line, sizeof line, "\n%-44s %21s  %-24s %s\n", "Writes to the file (kvo)",
                  "bytes", "Target", "Met");
    rows += line;
    for (const UiDataset& d : datasets) {
        int64_t bytes = bytesOfExpandAndCollapse(d);
        bool met = bytes == 0;
        allMet = allMet && met;
        std::string name = "expand and collapse, " + std::to_string(d.items) + " items";
        std::string figure = bytes < 0 ? "failed" : std::to_string(bytes);
        std::snprintf(line, sizeof line, "%-44s %21s  %-24s %s\n", name.c_str(), figure.c_str(),
                      "0", met ? "yes" : "no");
        rows += line;
    }
    return rows;
}

std::string option(int argc, char** argv, const std::string& name, std::string fallback) {
    std::string prefix = "--" + name + "=";
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind(prefix, 0) == 0) return argv[i] + prefix.size();
    return fallback;
}

}  // namespace

int run(int argc, char** argv) {
    std::string folder = option(argc, argv, "data", "bench-data");
    std::vector<int> sizes;
    std::stringstream list(option(argc, argv, "sizes", "100000,1000000"));
    for (std::string item; std::getline(list, item, ',');)
        sizes.push_back(std::stoi(item));
    std::vector<UiDataset> datasets;
    for (int n : sizes) {
        std::fprintf(stderr, "making the %d-item folder...\n", n);
        datasets.push_back(makeUiDataset(n, folder));
    }
    auto given = [&](const char* flag) {
        return std::any_of(argv + 1, argv + argc,
                           [&](const char* a) { return std::string(a) == flag; });
    };
    if (given("--make")) return 0;
    if (given("--writes")) {
        bool met = true;
        std::printf("%s", writeRows(datasets, met).c_str());
        return 0;
    }
    std::string memory = memoryHeld(datasets.back());
    if (given("--memory")) {
        std::printf("%s", memory.c_str());
        return 0;
    }
    std::map<std::pair<std::string, int>, double> times;
    for (const Action& a : actions()) {
        for (const UiDataset& d : datasets) {
            times[{std::string("kvo: ") + a.name, d.items}] = timeInWindow(a, d);
            times[{std::string("kvo-tool run: ") + a.name, d.items}] = timeInTool(a, d);
            std::fprintf(stderr, "  %-40s %8d  %s / %s\n", a.name, d.items,
                         seconds(times[{std::string("kvo: ") + a.name, d.items}]).c_str(),
                         seconds(times[{std::string("kvo-tool run: ") + a.name, d.items}]).c_str());
        }
    }
    int small = sizes.front();
    int large = sizes.back();
    std::printf("\n%-34s %12s %12s %8s  %-16s %s\n", "Action", std::to_string(small).c_str(),
                std::to_string(large).c_str(), "growth", "Target", "Met");
    bool allMet = true;
    for (const char* front : {"kvo: ", "kvo-tool run: "}) {
        for (const Action& a : actions()) {
            std::string name = std::string(front) + a.name;
            double s = times[{name, small}];
            double l = times[{name, large}];
            double growth = s > 0 ? l / s : 0;
            bool met = s >= 0 && l >= 0 && l <= a.maxSeconds && (small == large || growth <= 12);
            char target[32] = "-";
            if (a.maxSeconds != kNoTarget) {
                allMet = allMet && met;
                std::snprintf(target, sizeof target, "<= %.1f s, 12x", a.maxSeconds);
            }
            const char* verdict = a.maxSeconds == kNoTarget ? "-" : met ? "yes" : "no";
            std::printf("%-34s %12s %12s %7.1fx  %-16s %s\n", name.c_str(), seconds(s).c_str(),
                        seconds(l).c_str(), growth, target, verdict);
        }
    }
    std::printf("%s", undoRows(datasets, folder, allMet).c_str());
    std::printf("%s", writeRows(datasets, allMet).c_str());
    std::printf("%s", memory.c_str());
    for (const UiDataset& d : datasets)
        std::filesystem::remove(d.path);
    std::printf("%s\n", allMet ? "All targets met." : "Some targets are not met.");
    return 0;
}

}  // namespace kvo::bench

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return kvo::bench::run(argc, argv);
}
