// The longest the window stops answering, at 1,000,000 library entries with the catalogue
// on a disk file system (the scratch folder under $TMPDIR or /tmp): a heartbeat posted every
// 10 ms on the real main queue, and the largest gap between two beats while each step runs:
// log-on to the first display, adding 10,000 files, a batch of 2,000, a favourite click, a
// folder change, a sort by each column, a search keystroke and clearing it, and a cloud
// folder receiving 20,000 and 100,000 files. Goal: every gap under 100 ms. Also the log-on
// (the catalogue read on a worker, then the main window built and painted) next to the
// catalogue's parse alone (goal: within 1.5x). Prints the machine's load with every step.
// "--quick" runs a tenth of every size, to check the program itself.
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
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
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
        const double stall = stallOf(
            heart, [&] { view->encryptSelectedItems(); },
            [&] { return idle() && !view->presentedViewControllers().empty(); });
        results.print("a batch of 2000 files of 4 KiB", stall);
        for (auto* sheet : view->presentedViewControllers()) {
            sheet->dismissController();
        }
    }
    results.print("a folder change (to Home)",
                  stallOf(
                      heart, [&] { selectFolder(*view, "Home"); }, [] { return true; }));
    QHeaderView* header = view->tableView->horizontalHeader();
    const char* columns[] = {"favourite", "name", "encrypted", "path", "size"};
    for (int column = 0; column < 5; ++column) {
        const double stall = stallOf(
            heart, [&] { header->setSortIndicator(column, Qt::AscendingOrder); },
            [&] { return !ordering(files); });
        results.print(std::string("a sort by ") + columns[column], stall);
    }
    for (const char* text : {"übersicht 12", ""}) {
        const double stall = stallOf(
            heart,
            [&] {
                view->searchEdit->setText(text);
                emit view->searchEdit->textEdited(view->searchEdit->text());
            },
            [&] { return !ordering(files); });
        results.print(*text != '\0' ? "a search keystroke" : "clearing the search", stall,
                      std::to_string(files.shownList().size()) + " rows shown");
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
            heart, [&] { files.showAgainAndReload(onlyWhenChanged); },
            [&] { return !ordering(files); });
        results.print(onlyWhenChanged ? "showing the searched list again, unless unchanged"
                                      : "showing the searched list again",
                      stall, std::to_string(files.shownList().size()) + " rows shown");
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
