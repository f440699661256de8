// The longest the window stops answering, at 1,000,000 library entries with the catalogue
// on a disk file system (the scratch folder under $TMPDIR or /tmp): a heartbeat posted every
// 10 ms on the real main queue, and the largest gap between two beats while each step runs:
// log-on to the first display, adding 10,000 files, a batch of 2,000, a favourite click, a
// folder change, Select All, a Shift+click over the whole list, a sort by each column, a
// search keystroke and clearing it, a cloud folder receiving 20,000 and 100,000 files, and
// deleting every selected row of Home. Goal: every gap under 100 ms; sorted and searched
// rows shown within 1.5x a plain sort or filter of the keys. Also the log-on
// (the catalogue read on a worker, then the main window built and painted) next to the
// catalogue's parse alone (goal: within 1.5x). Prints the machine's load with every step.
// "--quick" runs a tenth of every size, to check the program itself.
#include <malloc.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "app/library/CloudManager.h"
#include "app/library/FileManager.h"
#include "app/library/FileReader.h"
#include "app/library/FolderManager.h"
#include "app/library/LibraryManager.h"
#include "app/services/Settings.h"
#include "app/ui/projectViewController.h"
#include "bench/support/LibraryData.h"
#include "bench/support/PatternFiles.h"
#include "bench/support/WindowBench.h"
#include "platform/Dispatch.h"
#include "platform/OpenPanel.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/ui/QtRunLoop.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kPassword = "bench password";
constexpr auto kBeat = std::chrono::milliseconds(10);

fs::path scratch() {
    static const fs::path dir = m2bench::scratchFolder("stalls");
    return dir;
}
fs::path documents() {
    return scratch() / "Documents";
}
fs::path cloudFolder() {
    return scratch() / "Dropbox";
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double load() {
    double one = 0;
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &one) != 1) {
            one = 0;
        }
        std::fclose(file);
    }
    return one;
}

// A line of /proc/self/status in kB ("VmRSS", "VmHWM"); 0 when unreadable.
double statusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::strtod(line.c_str() + prefix.size(), nullptr);
        }
    }
    return 0;
}

// The process's memory from a starting point on: resident now, and at its peak since.
struct Memory {
    double resident = 0;
    // Gives back what is free and starts counting the peak afresh.
    static Memory now() {
        (void)malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        return {statusKb("VmRSS")};
    }
    // Also prints the figure once the heap gave back what is free (what the entries really
    // hold), and the whole process's resident size per entry, as it was counted before.
    void print(const char* when, std::size_t entries) const {
        const double count = static_cast<double>(std::max<std::size_t>(entries, 1));
        const auto each = [&](double kb) { return (kb - resident) / count; };
        const double rss = statusKb("VmRSS");
        const double peak = statusKb("VmHWM");
        (void)malloc_trim(0);
        const double trimmed = statusKb("VmRSS");
        std::printf(
            "  memory per entry %s: %.2f KB resident, %.2f KB at peak (%zu entries; "
            "goal: at most 0.95 KB resident at a million); %.2f KB once free memory is given "
            "back; whole process %.2f KB resident, %.2f KB once given back\n",
            when, each(rss), each(peak), entries, each(trimmed), rss / count, trimmed / count);
        std::fflush(stdout);
    }
};

// A beat posted every 10 ms on the program's main queue; the largest gap between two beats
// is the longest the window could not answer.
class Heartbeat {
  public:
    Heartbeat() : state_(std::make_shared<State>()) { beat(state_); }
    ~Heartbeat() { state_->running = false; }
    Heartbeat(const Heartbeat&) = delete;
    Heartbeat& operator=(const Heartbeat&) = delete;

    void restart() {
        state_->last = Clock::now();
        state_->longest = Clock::duration::zero();
    }
    [[nodiscard]] double longestMs() const {
        return std::chrono::duration<double, std::milli>(
                   std::max(state_->longest, Clock::now() - state_->last))
            .count();
    }

  private:
    struct State {
        bool running = true;
        Clock::time_point last = Clock::now();
        Clock::duration longest{};
    };
    static void beat(const std::shared_ptr<State>& state) {
        const auto now = Clock::now();
        state->longest = std::max(state->longest, now - state->last);
        state->last = now;
        if (state->running) {
            m2::platform::Dispatch::main().asyncAfter(kBeat, [state] { beat(state); });
        }
    }
    std::shared_ptr<State> state_;
};

// Runs the event loop until `done`.
void waitUntil(const std::function<bool()>& done) {
    QTimer wake;
    wake.start(5);
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void runFor(std::chrono::milliseconds time) {
    const auto until = Clock::now() + time;
    waitUntil([&] { return Clock::now() >= until; });
}

// A sort or search still being applied; the model of an older build does both at once.
template <typename Model>
bool ordering(const Model& model) {
    if constexpr (requires { model.isOrdering(); }) {
        return model.isOrdering();
    } else {
        return false;
    }
}

class ChoosingPanel final : public m2::platform::OpenPanel {
  public:
    std::string chosen;
    m2::platform::OpenPanelResult runModal(const m2::platform::OpenPanelOptions&) override {
        return {m2::platform::PanelResponse::ok, {chosen}};
    }
};

struct Results {
    std::vector<std::pair<std::string, double>> stalls;
    void print(const std::string& step, double stallMs, const std::string& more = {}) {
        stalls.emplace_back(step, stallMs);
        std::printf("  %-34s stall %8.1f ms  load %5.2f%s%s\n", step.c_str(), stallMs, load(),
                    more.empty() ? "" : "  ", more.c_str());
        std::fflush(stdout);
    }
};

// A plain sort of the keys of a column over the list, as a program would do it with no window
// to keep answering: the keys read and lower-cased, then the positions ordered (the marks in
// one stable pass).
double plainSortSeconds(const std::vector<m2::FileItemPtr>& list, int column) {
    const auto start = Clock::now();
    std::vector<std::uint32_t> order(list.size());
    std::iota(order.begin(), order.end(), 0U);
    if (column == 0 || column == 2) {
        std::stable_partition(order.begin(), order.end(), [&](std::uint32_t at) {
            return !(column == 0 ? list[at]->favorite : list[at]->encrypted);
        });
    } else {
        std::vector<std::string> keys;
        keys.reserve(list.size());
        for (const auto& entry : list) {
            keys.push_back(m2::platform::lowercased(column == 1   ? entry->fileName
                                                    : column == 3 ? entry->filePath
                                                                  : entry->size));
        }
        std::stable_sort(order.begin(), order.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    }
    return secondsSince(start);
}

// A plain filter of the names by the text, ignoring case.
double plainFilterSeconds(const std::vector<m2::FileItemPtr>& list, const std::string& text) {
    const auto start = Clock::now();
    const std::string wanted = m2::platform::lowercased(text);
    std::vector<m2::FileItemPtr> hits;
    for (const auto& entry : list) {
        if (m2::platform::lowercased(entry->fileName).find(wanted) != std::string::npos) {
            hits.push_back(entry);
        }
    }
    return secondsSince(start);
}

// Whether no sort or search is being applied any more, noting when that was first seen.
std::function<bool()> orderedBy(const m2::FileManager& files, Clock::time_point& shown) {
    return [&files, &shown] {
        if (ordering(files)) {
            return false;
        }
        if (shown == Clock::time_point{}) {
            shown = Clock::now();
        }
        return true;
    };
}

// Starts the step, runs the window until it is over, and answers the largest gap meanwhile
// (the window also runs a little before and after, so a stall at either end is seen).
double stallOf(Heartbeat& heart, const std::function<void()>& start,
               const std::function<bool()>& over) {
    runFor(std::chrono::milliseconds(30));
    heart.restart();
    start();
    waitUntil(over);
    runFor(std::chrono::milliseconds(50));
    return heart.longestMs();
}

void selectFolder(m2::projectViewController& view, const std::string& label) {
    QTreeView* tree = view.folderView;
    tree->expandAll();
    for (QModelIndex index = tree->model()->index(0, 0); index.isValid();
         index = tree->indexBelow(index)) {
        if (index.data().toString() == QString::fromStdString(label)) {
            tree->selectionModel()->select(
                index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            return;
        }
    }
    std::printf("no folder %s\n", label.c_str());
}

// Files in folders of 1,000 below `root`, written on a thread of their own.
void writeTree(const fs::path& root, int files) {
    for (int i = 0; i < files; ++i) {
        const fs::path folder = root / ("part " + std::to_string(i / 1000));
        if (i % 1000 == 0) {
            fs::create_directories(folder);
        }
        std::ofstream(folder / ("scan " + std::to_string(i) + ".pdf"));
    }
}

// The catalogue the program finds: `entries` entries filed under 50 folders, the user
// folders "Bench" and "Batch" (holding 2,000 files of 4 KiB), and a watched cloud folder.
void writeCatalogue(int entries, const fs::path& batchFiles) {
    fs::remove_all(documents());
    fs::remove_all(cloudFolder());
    fs::create_directories(cloudFolder());
    const m2::Settings& settings = m2::Settings::instance();
    settings.setMonitorCloudFolders(true);
    settings.setDropboxIncluded(true);
    settings.setDropboxPath(cloudFolder().string());
    m2::LibraryManager seed;
    seed.setupViews(nullptr, nullptr);
    const auto parent = seed.folderManager.find(m2::FolderManager::document);
    std::string batchId;
    for (const char* label : {"Bench", "Batch"}) {
        auto folder = std::make_shared<m2::FolderItem>(label, parent->id, "folder-16");
        (void)seed.folderManager.addFolder(*parent, folder);
        batchId = folder->id;
    }
    // Every entry's file exists, as a cloud rescan drops entries whose file is gone.
    std::vector<m2::FileItemPtr> made = m2bench::makeLibrary(entries, 50);
    for (const auto& entry : made) {
        const fs::path folder = scratch() / "library" / fs::path(entry->filePath).filename();
        entry->filePath = folder.string();
        entry->absolutePath = "file://" + entry->filePath + "/" + entry->fileName;
        fs::create_directories(folder);
        std::ofstream(folder / entry->fileName);
    }
    seed.fileManager.library = std::move(made);
    (void)m2bench::writePatternFiles(batchFiles, 2000, 4096);
    seed.fileManager.addFilesByUrl({batchFiles.string()}, true, batchId);
    {
        m2::CloudManager cloud(seed);
        (void)cloud.addCloudProvider(m2::CloudType::DropBox, cloudFolder().string());
    }
    seed.save();
}

void windowStalls(int scale) {
    const int entries = 1000000 / scale;
    const fs::path batchFiles = scratch() / "batch";
    writeCatalogue(entries, batchFiles);
    std::printf("%d library entries, catalogue %.0f MB on %s; largest gap between 10 ms beats\n",
                entries, static_cast<double>(fs::file_size(m2::FileReader::location())) / 1e6,
                scratch().c_str());
    Results results;
    Heartbeat heart;

    // The parse alone, then the log-on as the program does it: the catalogue read on a
    // worker while the password is typed (here: at once), the main window once it is read.
    const auto parseStart = Clock::now();
    (void)m2::FileReader::load();
    const double parse = secondsSince(parseStart);
    // The memory from here on is the program's: what the seeding and the parse freed goes
    // back to the system first, and the peak is counted afresh.
    const Memory base = Memory::now();
    std::unique_ptr<m2::platform::ui::WindowController> window;
    m2::projectViewController* view = nullptr;
    double logon = 0;
    {
        const auto start = Clock::now();
        const double stall = stallOf(
            heart,
            [&] {
                m2::LibraryManager::preload(
                    m2::platform::Dispatch::global(m2::platform::QualityOfService::userInitiated));
                m2::LibraryManager::whenLoaded([&] {
                    auto& board = m2::platform::ui::Storyboard::main();
                    window = board.instantiate<m2::platform::ui::WindowController>("benchWindow");
                    auto content =
                        std::make_unique<m2::projectViewController>(m2::LibraryManager::instance());
                    content->startupComplete = true;
                    window->setContentViewController(std::move(content));
                    view = static_cast<m2::projectViewController*>(window->contentViewController());
                    window->showWindow();
                    view->tableView->viewport()->repaint();
                    logon = secondsSince(start);
                });
            },
            [&] { return view != nullptr; });
        char more[128];
        std::snprintf(more, sizeof more, "log-on %.2f s, parse alone %.2f s, ratio %.2f (goal 1.5)",
                      logon, parse, logon / parse);
        results.print("log-on to the first display", stall, more);
    }
    m2::LibraryManager& library = m2::LibraryManager::instance();
    base.print("after log-on", library.fileManager.library.size());
    m2::FileManager& files = library.fileManager;
    const auto idle = [&] { return view->currentState() == m2::CurrentProcess::idel; };

    selectFolder(*view, "Bench");
    runFor(std::chrono::milliseconds(50));
    {
        const int count = 10000 / scale;
        const fs::path tree = scratch() / "add";
        writeTree(tree, count);
        auto panel = std::make_shared<ChoosingPanel>();
        panel->chosen = tree.string();
        (void)m2::platform::setOpenPanel(panel);
        const double stall = stallOf(
            heart, [&] { view->addFiles(true); },
            [&] { return idle() && view->tableView->model()->rowCount() == count; });
        results.print("adding " + std::to_string(count) + " files", stall);
    }
    results.print("a favourite click",
                  stallOf(
                      heart, [&] { view->toggleFavourite(0); }, [] { return true; }));
    selectFolder(*view, "Batch");
    runFor(std::chrono::milliseconds(50));
    {
        view->selectAll();
        // The largest gap of each part: up to the first entry sealed, up to the last, and
        // up to the report.
        const auto sealed = [&] {
            std::size_t count = 0;
            for (const auto& entry : files.shown.currentView()) {
                count += entry->encrypted ? 1 : 0;
            }
            return count;
        };
        const std::size_t total = files.shown.currentView().size();
        double parts[3] = {0, 0, 0};
        int part = 0;
        const auto movePast = [&](int next) {
            parts[part] = heart.longestMs();
            heart.restart();
            part = next;
        };
        const double stall = stallOf(
            heart, [&] { view->encryptSelectedItems(); },
            [&] {
                if (part == 0 && sealed() > 0) {
                    movePast(1);
                }
                if (part == 1 && (sealed() == total || idle())) {
                    movePast(2);
                }
                return part == 2 && idle() && !view->presentedViewControllers().empty();
            });
        parts[2] = stall;
        const char* names[] = {"its start", "its progress", "its end"};
        for (int i = 0; i < 3; ++i) {
            results.print(std::string("a batch of 2000 files of 4 KiB: ") + names[i], parts[i]);
        }
        for (auto* sheet : view->presentedViewControllers()) {
            sheet->dismissController();
        }
    }
    results.print("a folder change (to Home)",
                  stallOf(
                      heart, [&] { selectFolder(*view, "Home"); }, [] { return true; }));
    // Home gathers its entries from the whole library first.
    (void)stallOf(
        heart, [] {}, [&] { return !ordering(files) && !files.shown.isGathering(); });
    QTableView* table = view->tableView;
    const auto rowCount = [&] { return table->model()->rowCount(); };
    const auto selectedAll = [&] {
        return table->selectionModel()->isRowSelected(0, {}) &&
               table->selectionModel()->isRowSelected(rowCount() - 1, {});
    };
    results.print("Select All",
                  stallOf(
                      heart,
                      [&] {
                          table->clearSelection();
                          view->selectAll();
                      },
                      selectedAll),
                  std::to_string(rowCount()) + " rows");
    results.print(
        "Shift+click over the whole list",
        stallOf(
            heart,
            [&] {
                table->selectRow(0);
                // What a Shift+click on the last row does: the rows from the anchor.
                const QItemSelection rows(
                    table->model()->index(0, 0),
                    table->model()->index(rowCount() - 1, table->model()->columnCount() - 1));
                table->selectionModel()->select(
                    rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                table->selectionModel()->setCurrentIndex(table->model()->index(rowCount() - 1, 0),
                                                         QItemSelectionModel::NoUpdate);
            },
            selectedAll));
    QHeaderView* header = table->horizontalHeader();
    const char* columns[] = {"favourite", "name", "encrypted", "path", "size"};
    for (int column = 0; column < 5; ++column) {
        Clock::time_point shown{};
        Clock::time_point clicked{};
        // Timed over the list as the click finds it.
        const double plain = plainSortSeconds(files.shown.shownList(), column);
        const double stall = stallOf(
            heart,
            [&] {
                clicked = Clock::now();
                header->setSortIndicator(column, Qt::AscendingOrder);
            },
            orderedBy(files, shown));
        const double took = std::chrono::duration<double>(shown - clicked).count();
        char more[128];
        std::snprintf(more, sizeof more,
                      "rows shown after %.2f s, plain sort of the keys %.2f s, ratio %.2f "
                      "(goal 1.5)",
                      took, plain, took / plain);
        results.print(std::string("a sort by ") + columns[column], stall, more);
    }
    for (const char* text : {"übersicht 12", ""}) {
        Clock::time_point shown{};
        // Timed over the list the search runs over.
        const double plain =
            *text != '\0' ? plainFilterSeconds(files.shown.shownList(), text) : 0.0;
        Clock::time_point typed{};
        const double stall = stallOf(
            heart,
            [&] {
                typed = Clock::now();
                view->searchEdit->setText(text);
                emit view->searchEdit->textEdited(view->searchEdit->text());
            },
            orderedBy(files, shown));
        std::string more = std::to_string(files.shown.shownList().size()) + " rows shown";
        if (*text != '\0') {
            const double took = std::chrono::duration<double>(shown - typed).count();
            char ratio[128];
            std::snprintf(ratio, sizeof ratio,
                          ", after %.2f s, plain filter of the names %.2f s, ratio %.2f (goal "
                          "1.5)",
                          took, plain, took / plain);
            more += ratio;
        }
        results.print(*text != '\0' ? "a search keystroke" : "clearing the search", stall, more);
    }
    // The list shown again after a change behind it (an add into a folder not shown, a
    // batch, a cloud change), while a search and a sort are on and rows are selected.
    view->searchEdit->setText("1");
    emit view->searchEdit->textEdited(view->searchEdit->text());
    (void)stallOf(
        heart, [] {}, [&] { return !ordering(files); });
    header->setSortIndicator(1, Qt::AscendingOrder);
    (void)stallOf(
        heart, [] {}, [&] { return !ordering(files); });
    for (const bool onlyWhenChanged : {false, true}) {
        view->tableView->selectRow(0);
        const double stall = stallOf(
            heart, [&] { files.shown.showAgainAndReload(onlyWhenChanged); },
            [&] { return !ordering(files); });
        results.print(onlyWhenChanged ? "showing the searched list again, unless unchanged"
                                      : "showing the searched list again",
                      stall, std::to_string(files.shown.shownList().size()) + " rows shown");
    }
    view->searchEdit->setText("");
    emit view->searchEdit->textEdited(view->searchEdit->text());
    (void)stallOf(
        heart, [] {}, [&] { return !ordering(files); });

    view->cloudManager->startObservers();
    runFor(std::chrono::milliseconds(100));
    for (const int count : {20000 / scale, 100000 / scale}) {
        const std::size_t before = files.library.size();
        std::thread writer;
        std::atomic<bool> written{false};
        bool checked = false;
        const auto arrivalStart = Clock::now();
        const double stall = stallOf(
            heart,
            [&] {
                writer = std::thread([count, &written] {
                    writeTree(cloudFolder() / ("arrived " + std::to_string(count)), count);
                    written = true;
                });
            },
            [&] {
                if (writer.joinable() && written) {
                    writer.join();
                }
                // What the 15-second check does once it comes, after the events were seen.
                if (!writer.joinable() && !checked &&
                    !view->cloudManager->detectedChanges.empty()) {
                    checked = true;
                    view->cloudManager->actionDetectedChanges();
                }
                if (secondsSince(arrivalStart) > 120) {
                    std::printf(
                        "  the cloud step did not end: %zu changes seen, %s, %s\n",
                        view->cloudManager->detectedChanges.size(),
                        checked ? "checked" : "not checked",
                        view->cloudManager->isRefreshing() ? "refreshing" : "not refreshing");
                    if (writer.joinable()) {
                        writer.join();
                    }
                    return true;
                }
                return checked && !view->cloudManager->isRefreshing() && idle();
            });
        results.print("a cloud folder receiving " + std::to_string(count) + " files", stall,
                      std::to_string(files.library.size() - before) + " entries added");
    }
    view->cloudManager->stopObservers();

    base.print("after every step", files.library.size());
    // Last, as it empties the library: every entry of Home selected and deleted.
    selectFolder(*view, "Home");
    (void)stallOf(
        heart, [] {}, [&] { return !ordering(files) && !files.shown.isGathering() && idle(); });
    view->selectAll();
    {
        const std::size_t before = files.library.size();
        const double stall = stallOf(
            heart, [&] { view->deleteFiles(); }, [&] { return !ordering(files) && idle(); });
        results.print("deleting the selected rows of Home", stall,
                      std::to_string(before - files.library.size()) + " entries deleted");
    }

    double worst = 0;
    for (const auto& [step, ms] : results.stalls) {
        worst = std::max(worst, ms);
    }
    std::printf("  largest stall %.1f ms (goal: every one under 100 ms)\n", worst);
    window.reset();
    QCoreApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
    int scale = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            scale = 10;
        }
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings, library and every file stay in the scratch folder, not the user's home.
    qputenv("XDG_CONFIG_HOME", (scratch() / "config").c_str());
    m2::platform::setDocumentsFolderOverride(documents());
    QApplication app(argc, argv);
    const auto mainQueue = m2bench::startLoggedOnWindows(kPassword);
    // File events reach the cloud folders through the main loop, as in the program.
    const auto runLoop = m2::platform::ui::QtRunLoop::install();
    windowStalls(scale);
    fs::remove_all(scratch());
    // The library lives on with the process, as in the program.
    std::fflush(stdout);
    std::_Exit(0);
}
