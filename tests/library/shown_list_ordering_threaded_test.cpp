// Sorting and searching long lists in the background: the results are exactly those of the
// plain rules (stable in both directions, names and texts compared lower-cased, flags
// unmarked first when ascending, the search a case-blind substring of the name), and a
// newer request or a change of the list wins over older work.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "app/library/CloudType.h"
#include "app/library/FileManager.h"
#include "app/library/FolderManager.h"
#include "platform/Dispatch.h"
#include "platform/Text.h"
#include "support/LibraryTesting.h"
#include "support/MemoryTableView.h"

using m2::FileItem;
using m2::FileItemPtr;
using m2::FileManager;
using m2::ShownList;
using Order = m2::FileManager::sortOrder;
using m2::test::namesOf;
using Names = std::vector<std::string>;

namespace {

FileItemPtr entry(const std::string& name, const std::string& path, const std::string& size,
                  bool favorite = false, bool encrypted = false) {
    auto item = std::make_shared<FileItem>();
    item->fileName = name;
    item->filePath = path;
    item->folder = "U";
    item->absolutePath = "file://" + path + "/" + name;
    item->size = size;
    item->favorite = favorite;
    item->encrypted = encrypted;
    return item;
}

// Names in both cases, with accents and numbers, and keys that tie in every column.
std::vector<FileItemPtr> mixedEntries() {
    return {entry("Report 10.pdf", "/Docs/b", "10 KB", true),
            entry("report 9.pdf", "/docs/B", "9 KB"),
            entry("Émile.txt", "/docs/a", "1 KB", false, true),
            entry("émile.txt", "/Docs/a", "1 KB", true, true),
            entry("Übersicht 2.odt", "/zeta", "-"),
            entry("übersicht 10.odt", "/Zeta", "-", true),
            entry("alpha", "/docs/a", "10 KB"),
            entry("ALPHA", "/docs/a", "10 KB", false, true),
            entry("Beta 1.txt", "/ä", "2 MB"),
            entry("beta 1.txt", "/Ä", "2 MB", true)};
}

// The plain rules, written out.
std::string key(const FileItem& e, Order order) {
    switch (order) {
        case Order::fileName:
            return m2::platform::lowercased(e.fileName);
        case Order::filePath:
            return m2::platform::lowercased(e.filePath);
        case Order::filesize:
            return m2::platform::lowercased(e.size);
        case Order::favourite:
            return e.favorite ? "1" : "0";
        case Order::encrypted:
            return e.encrypted ? "1" : "0";
    }
    return {};
}

std::vector<FileItemPtr> sortedByRule(std::vector<FileItemPtr> list, Order order, bool ascending) {
    std::stable_sort(list.begin(), list.end(), [&](const FileItemPtr& a, const FileItemPtr& b) {
        return ascending ? key(*a, order) < key(*b, order) : key(*b, order) < key(*a, order);
    });
    return list;
}

std::vector<FileItemPtr> foundByRule(const std::vector<FileItemPtr>& list,
                                     const std::string& text) {
    std::vector<FileItemPtr> found;
    for (const auto& e : list) {
        if (m2::platform::lowercased(e->fileName).find(m2::platform::lowercased(text)) !=
            std::string::npos) {
            found.push_back(e);
        }
    }
    return found;
}

// A list model showing folder "U", ordering every list in the background.
class BackgroundOrdering : public testing::Test, protected m2::test::LibraryHarness {
  protected:
    FileManager model;
    m2::LibraryTableSource source{model};
    m2::test::MemoryTableView table;

    void SetUp() override { showMixedEntries(model, source, table); }
    // The model ordering in the background, showing the mixed entries in "U" in the table.
    static void showMixedEntries(FileManager& shown, m2::LibraryTableSource& cells,
                                 m2::test::MemoryTableView& rows) {
        shown.shown.backgroundFrom = 0;
        shown.tableView = &rows;
        rows.setDataSource(&cells);
        shown.library = mixedEntries();
        shown.sortIntoFolders();
        shown.shown.setView("U");
        rows.reloadData();
    }
    // Runs the main queue, and waits for the worker, until nothing is being ordered.
    void settle() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            mainQueue.queue().drain();
            if (!model.isOrdering() && mainQueue.queue().pending() == 0) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        FAIL() << "still ordering";
    }
    Names shown() const { return table.columnTexts("fileName"); }
};

TEST_F(BackgroundOrdering, EverySortGivesTheOrderOfThePlainRules) {
    // One after the other, so ties rest on the order the previous sort left; then the same
    // again while a search shows part of the folder.
    const Order orders[] = {Order::fileName, Order::filePath, Order::filesize, Order::favourite,
                            Order::encrypted};
    for (const char* search : {"", "E"}) {
        if (*search != '\0') {
            model.shown.filter(search);
        }
        for (const Order order : orders) {
            for (const bool ascending : {true, false, true}) {
                const auto view = sortedByRule(model.shown.currentView(), order, ascending);
                const auto found = sortedByRule(model.shown.filtered, order, ascending);
                table.clearLog();
                source.sortDescriptorsDidChange(ShownList::rawValue(order), ascending);
                const std::string which =
                    ShownList::rawValue(order) + (ascending ? " up" : " down");
                // A long list, by a mark too: never ordered in the step of the click.
                EXPECT_TRUE(model.isOrdering()) << which;
                settle();
                EXPECT_EQ(namesOf(model.shown.currentView()), namesOf(view)) << which;
                EXPECT_EQ(namesOf(model.shown.filtered), namesOf(found)) << which;
                EXPECT_EQ(shown(), namesOf(model.shown.isFiltered ? found : view)) << which;
                ASSERT_FALSE(table.log().empty()) << which;
                EXPECT_EQ(table.log().back(), "reloadData") << which;
            }
        }
    }
}

// A sort that only moves the shown rows tells, while its caller is told, where each row came
// from, by a mark or a text, with or without a search, kept keys or not; a sort that a search
// or a rebuild joined tells nothing, as the rows are not the same.
TEST_F(BackgroundOrdering, ASortThatOnlyMovesTheRowsTellsWhereEachCameFrom) {
    const Order orders[] = {Order::favourite, Order::fileName, Order::encrypted, Order::filePath,
                            Order::filesize};
    for (const char* search : {"", "E"}) {
        model.shown.filter(search);
        for (const Order order : orders) {
            for (const bool ascending : {true, false, true}) {
                const std::string which = ShownList::rawValue(order) +
                                          (ascending ? " up" : " down") + " search '" + search +
                                          "'";
                const std::vector<FileItemPtr> before = model.shown.shownList();
                std::optional<std::vector<std::uint32_t>> told;
                model.shown.sortInBackground(order, ascending, [&] {
                    if (const auto* moved = model.shown.reorderedFrom()) {
                        told = *moved;
                    }
                });
                settle();
                ASSERT_TRUE(told) << which;
                const auto& after = model.shown.shownList();
                ASSERT_EQ(told->size(), after.size()) << which;
                std::vector<FileItemPtr> rebuilt;
                for (const auto from : *told) {
                    ASSERT_LT(from, before.size()) << which;
                    rebuilt.push_back(before[from]);
                }
                EXPECT_EQ(rebuilt, after) << which;
                EXPECT_EQ(model.shown.reorderedFrom(), nullptr) << which;
            }
        }
    }
    const struct {
        const char* name;
        std::function<void()> meanwhile;
    } joined[] = {
        {"a search", [&] { model.shown.filterInBackground("report", {}); }},
        {"a rebuild", [&] { model.shown.showAgainAndReload(); }},
    };
    for (const auto& c : joined) {
        bool told = true;
        model.shown.sortInBackground(Order::filePath, false,
                                     [&] { told = model.shown.reorderedFrom() != nullptr; });
        c.meanwhile();
        settle();
        EXPECT_FALSE(told) << c.name;
    }
}

TEST_F(BackgroundOrdering, EverySearchFindsWhatThePlainRuleFinds) {
    const char* texts[] = {"REPORT", "émile", "ÉMILE", "über", "10", " 1", "a", ".", "zzz", ""};
    // Searched in library order, then after a sort by name, whose kept keys the search reads,
    // and after a rename, which those keys must not hide.
    for (int round = 0; round < 3; ++round) {
        if (round == 1) {
            model.shown.sortInBackground(Order::fileName, false, {});
            settle();
        } else if (round == 2) {
            const FileItemPtr renamed = model.shown.currentView()[3];
            ASSERT_TRUE(model.updateItem(*renamed, "/docs/a/Zebra REPORT.txt", false));
        }
        for (const char* text : texts) {
            int done = 0;
            model.shown.filterInBackground(text, [&done] { ++done; });
            settle();
            EXPECT_EQ(done, 1) << text;
            EXPECT_EQ(model.shown.isFiltered, *text != '\0') << text;
            EXPECT_EQ(namesOf(model.shown.filtered),
                      namesOf(*text != '\0' ? foundByRule(model.shown.currentView(), text)
                                            : std::vector<FileItemPtr>{}))
                << round << " " << text;
        }
    }
}

TEST_F(BackgroundOrdering, ANewerRequestSupersedesAnOlderOneStillUnderWay) {
    Names ran;
    // Keystrokes: only the last text's search is applied and told.
    model.shown.filterInBackground("r", [&] { ran.push_back("r"); });
    model.shown.filterInBackground("re", [&] { ran.push_back("re"); });
    model.shown.filterInBackground("rep", [&] { ran.push_back("rep"); });
    settle();
    EXPECT_EQ(ran, (Names{"rep"}));
    EXPECT_EQ(namesOf(model.shown.filtered),
              namesOf(foundByRule(model.shown.currentView(), "rep")));

    // Header clicks: the last one decides, applied to the order before the first.
    ran.clear();
    model.shown.clearFilter();
    const auto before = model.shown.currentView();
    model.shown.sortInBackground(Order::fileName, true, [&] { ran.push_back("name"); });
    model.shown.sortInBackground(Order::filePath, false, [&] { ran.push_back("path"); });
    settle();
    EXPECT_EQ(ran, (Names{"path"}));
    EXPECT_EQ(namesOf(model.shown.currentView()),
              namesOf(sortedByRule(before, Order::filePath, false)));

    // Emptying the field or another folder drops a search still under way.
    ran.clear();
    model.shown.filterInBackground("beta", [&] { ran.push_back("beta"); });
    model.shown.clearFilter();
    model.shown.filterInBackground("alpha", [&] { ran.push_back("alpha"); });
    model.shown.sortInBackground(Order::fileName, true, [&] { ran.push_back("sort"); });
    model.shown.setView("U");
    settle();
    EXPECT_TRUE(ran.empty());
    EXPECT_FALSE(model.shown.isFiltered);
    EXPECT_EQ(namesOf(model.shown.currentView()), namesOf(model.library));
}

TEST_F(BackgroundOrdering, RequestsOfEveryKindUnderWayAtOnceAreAllMadeAndEachCallerToldOnce) {
    // Each case starts from the folder in library order, asks for what `ask` asks while
    // earlier requests are still under way (some already on the worker), and must end as
    // the plain rules give it: searched by `search`, sorted by `order` when there is one.
    struct Case {
        const char* what;
        std::function<void(FileManager&, Names&)> ask;
        const char* search;
        std::optional<std::pair<Order, bool>> order;
        Names told;
    };
    const auto sortBy = [](Order order, bool ascending, const char* name) {
        return [=](FileManager& m, Names& ran) {
            m.shown.sortInBackground(order, ascending, [&ran, name] { ran.push_back(name); });
        };
    };
    const auto search = [](const char* text) {
        return [=](FileManager& m, Names& ran) {
            m.shown.filterInBackground(text, [&ran, text] { ran.push_back(text); });
        };
    };
    const Case cases[] = {
        {"a search, then a sort",
         [&](FileManager& m, Names& ran) {
             search("e")(m, ran);
             sortBy(Order::fileName, false, "name")(m, ran);
         },
         "e",
         std::pair{Order::fileName, false},
         {"e", "name"}},
        {"a sort on the worker, then a search",
         [&](FileManager& m, Names& ran) {
             sortBy(Order::filePath, true, "path")(m, ran);
             ASSERT_TRUE(mainQueue.queue().runOne());
             search("1")(m, ran);
         },
         "1",
         std::pair{Order::filePath, true},
         {"1", "path"}},
        {"a sort by a mark, a search, another mark",
         [&](FileManager& m, Names& ran) {
             sortBy(Order::favourite, true, "favourite")(m, ran);
             search("T")(m, ran);
             sortBy(Order::encrypted, false, "encrypted")(m, ran);
         },
         "T",
         std::pair{Order::encrypted, false},
         {"T", "encrypted"}},
        {"a search, then the folder shown again before the search was applied",
         [&](FileManager& m, Names& ran) {
             search("E")(m, ran);
             m.shown.showAgainAndReload();
         },
         "E",
         std::nullopt,
         {"E"}},
        {"a sort on the worker, then the folder shown again after a change",
         [&](FileManager& m, Names& ran) {
             sortBy(Order::filesize, false, "size")(m, ran);
             ASSERT_TRUE(mainQueue.queue().runOne());
             m.library.push_back(entry("Zed 5.txt", "/docs/a", "5 KB", true));
             m.shown.showAgainAndReload();
         },
         "",
         std::pair{Order::filesize, false},
         {"size"}},
    };
    for (const auto& c : cases) {
        model.shown.setView("U");
        Names ran;
        c.ask(model, ran);
        // The older work is still on its way: whatever it brings back is not applied over
        // the newer request.
        settle();
        std::vector<FileItemPtr> view(model.library.begin(), model.library.end());
        if (c.order) {
            view = sortedByRule(view, c.order->first, c.order->second);
        }
        EXPECT_EQ(namesOf(model.shown.currentView()), namesOf(view)) << c.what;
        EXPECT_EQ(model.shown.isFiltered, *c.search != '\0') << c.what;
        EXPECT_EQ(
            namesOf(model.shown.filtered),
            namesOf(*c.search != '\0' ? foundByRule(view, c.search) : std::vector<FileItemPtr>{}))
            << c.what;
        EXPECT_EQ(ran, c.told) << c.what;
        model.shown.clearFilter();
    }
}

TEST_F(BackgroundOrdering, AListChangedWhileItIsOrderedIsOrderedAgainAsItIsNow) {
    int done = 0;
    model.shown.sortInBackground(Order::fileName, true, [&done] { ++done; });
    // One step reads the keys and hands them to the worker; its order reaches the main queue
    // only after the new entry came.
    ASSERT_TRUE(mainQueue.queue().runOne());
    ASSERT_TRUE(model.addFile(entry("Aardvark.txt", "/new", "3 KB")).success);
    settle();
    EXPECT_EQ(done, 1);
    EXPECT_EQ(namesOf(model.shown.currentView()),
              namesOf(sortedByRule(model.shown.currentView(), Order::fileName, true)));
    EXPECT_EQ(model.shown.currentView().front()->fileName, "Aardvark.txt");

    // The same while a search runs: it looks again at the list as it is.
    done = 0;
    model.shown.filterInBackground("ARD", [&done] { ++done; });
    ASSERT_TRUE(model.addFile(entry("Hard.txt", "/new", "3 KB")).success);
    settle();
    EXPECT_EQ(done, 1);
    EXPECT_EQ(namesOf(model.shown.filtered), (Names{"Aardvark.txt", "Hard.txt"}));
}

TEST_F(BackgroundOrdering, ShowingTheFolderAgainKeepsTheSearchAndTheSortOfThePlainRules) {
    struct Case {
        const char* search;
        Order order;
        bool ascending;
    };
    const Case cases[] = {{"", Order::fileName, false},  {"", Order::filePath, true},
                          {"E", Order::fileName, true},  {"e", Order::filesize, false},
                          {"1", Order::favourite, true}, {"É", Order::encrypted, false}};
    for (const auto& c : cases) {
        const std::string which = std::string(c.search) + " " + ShownList::rawValue(c.order) +
                                  (c.ascending ? " up" : " down");
        model.shown.setView("U");
        model.shown.filterInBackground(c.search, {});
        model.shown.sortInBackground(c.order, c.ascending, {});
        settle();
        table.reloadData();
        // A cloud-like change behind the shown list: only showing it again brings it in.
        model.library.push_back(entry("Zeal " + which, "/new", "5 KB", c.ascending));
        std::vector<FileItemPtr> inFolder(model.library.begin(), model.library.end());
        // The first and last shown entries are selected; they stay selected wherever the
        // rebuilt list puts them.
        const auto selectedNames = [&] {
            std::set<std::string> names;
            const auto texts = shown();
            for (const auto row : table.selectedRowIndexes()) {
                names.insert(texts.at(row));
            }
            return names;
        };
        if (!shown().empty()) {
            table.selectRowIndexes({0, shown().size() - 1}, false);
        }
        const auto selected = selectedNames();
        table.clearLog();
        model.shown.showAgainAndReload();
        settle();
        EXPECT_EQ(selectedNames(), selected) << which;
        const auto view = sortedByRule(inFolder, c.order, c.ascending);
        const auto found = sortedByRule(foundByRule(inFolder, c.search), c.order, c.ascending);
        EXPECT_EQ(namesOf(model.shown.currentView()), namesOf(view)) << which;
        EXPECT_EQ(model.shown.isFiltered, *c.search != '\0') << which;
        EXPECT_EQ(shown(), namesOf(model.shown.isFiltered ? found : view)) << which;
        EXPECT_EQ(table.log(), (Names{"reloadData"})) << which;
    }
}

TEST_F(BackgroundOrdering, ShowingAgainGivesWayToANewerRequestOrChange) {
    model.shown.filterInBackground("e", {});
    model.shown.sortInBackground(Order::fileName, true, {});
    settle();
    // Shown again twice, the search changed and an entry added before the first finished:
    // what is applied is the latest search over the library as it is at the end.
    model.library.push_back(entry("Eel.txt", "/new", "1 KB"));
    model.shown.showAgainAndReload();
    ASSERT_TRUE(mainQueue.queue().runOne());
    model.shown.showAgainAndReload();
    model.shown.filterInBackground("T", {});
    ASSERT_TRUE(model.addFile(entry("Tea.txt", "/new", "1 KB")).success);
    settle();
    std::vector<FileItemPtr> inFolder(model.library.begin(), model.library.end());
    EXPECT_EQ(namesOf(model.shown.currentView()),
              namesOf(sortedByRule(inFolder, Order::fileName, true)));
    EXPECT_EQ(shown(), namesOf(sortedByRule(foundByRule(inFolder, "t"), Order::fileName, true)));

    // Another folder shown meanwhile: the rebuild is dropped, not applied over it.
    model.shown.showAgainAndReload();
    model.shown.setView("U");
    settle();
    EXPECT_EQ(namesOf(model.shown.currentView()), namesOf(inFolder));
}

TEST_F(BackgroundOrdering, AFolderGatheredFromTheWholeLibraryShowsItAsItIsOnceGathered) {
    struct Case {
        std::string folder;
        bool (*holds)(const FileItem&);
    };
    const Case cases[] = {
        {m2::FolderManager::home, [](const FileItem& e) { return !e.cloudFile; }},
        {m2::FolderManager::favourite, [](const FileItem& e) { return e.favorite; }},
        {m2::FolderManager::encrypted, [](const FileItem& e) { return e.encrypted; }},
        {m2::CloudType(m2::CloudType::CloudRoot).id(),
         [](const FileItem& e) { return e.cloudFile; }},
    };
    int round = 0;
    for (const auto& c : cases) {
        ++round;
        model.shown.showFolder(c.folder);
        // Never another folder's entries while it is gathered.
        EXPECT_TRUE(model.shown.currentView().empty()) << c.folder;
        EXPECT_TRUE(model.shown.isGathering()) << c.folder;
        // The library changes once it was gathered, before it is shown: an entry of every
        // kind comes, and one already listed is marked and encrypted.
        ASSERT_TRUE(mainQueue.queue().runOne());
        auto added = entry("Late " + std::to_string(round), "/late", "1 KB", true, true);
        added->cloudFile = round % 2 == 0;
        model.library.push_back(added);
        const FileItemPtr marked = model.library[static_cast<std::size_t>(round)];
        {
            const auto changing = model.library.changingEntries();
            marked->favorite = true;
            marked->encrypted = true;
        }
        table.clearLog();
        settle();
        std::vector<FileItemPtr> expected;
        for (const auto& e : model.library) {
            if (c.holds(*e)) {
                expected.push_back(e);
            }
        }
        EXPECT_EQ(namesOf(model.shown.currentView()), namesOf(expected)) << c.folder;
        EXPECT_FALSE(model.shown.isGathering()) << c.folder;
        EXPECT_EQ(table.log(), (Names{"reloadData"})) << c.folder;
    }

    // Another folder shown meanwhile: what was gathered is dropped, not shown over it.
    model.shown.showFolder(m2::FolderManager::home);
    model.shown.setView("U");
    settle();
    EXPECT_EQ(namesOf(model.shown.currentView()), namesOf(model.library.entriesIn("U")));
}

}  // namespace

// A deletion told apart on a worker takes exactly the entries in the selected rows, from the
// library, the folder's group, the shown lists and the saved file, whatever the window did
// before the worker was done.
TEST_F(BackgroundOrdering, ADeletionOnAWorkerTakesExactlyTheSelectedEntriesWhateverCameMeanwhile) {
    using Step = std::function<void()>;
    const struct {
        const char* what;
        Step before;  // runs before the rows are selected
        m2::platform::RowIndexes rows;
        Step meanwhile;
    } cases[] = {
        {"nothing", [] {}, {0, 2, 3, 9}, [] {}},
        {"under a search",
         [&] {
             model.shown.filter("report");
             table.reloadData();
         },
         {1},
         [] {}},
        {"the folder shown again",
         [] {},
         {4, 5},
         [&] {
             model.shown.setView("U");
             table.reloadData();
         }},
        {"a sort",
         [] {},
         {0, 1, 2},
         [&] { model.shown.sortInBackground(Order::fileName, true, {}); }},
        {"a favourite mark changed", [] {}, {6, 7}, [&] { model.toggleFavourite(0); }},
        {"a second deletion",
         [] {},
         {8},
         [&] {
             table.selectRowIndexes({0}, false);
             model.deleteFiles();
         }},
    };
    for (const auto& c : cases) {
        model.shown.clearFilter();
        model.library = mixedEntries();
        model.sortIntoFolders();
        model.shown.setView("U");
        table.reloadData();
        c.before();
        table.selectRowIndexes(c.rows, false);
        std::set<std::string> gone;
        for (const auto row : table.selectedRowIndexes()) {
            gone.insert(model.shown.shownList()[row]->fileName);
        }
        const std::vector<std::string> shownBefore = shown();
        std::set<std::string> owners;
        model.deleteFiles([&](const std::unordered_set<std::string>& lost) {
            owners.insert(lost.begin(), lost.end());
        });
        c.meanwhile();
        const std::vector<std::string> shownNow = shown();
        for (const auto& name : shownBefore) {
            if (std::find(shownNow.begin(), shownNow.end(), name) == shownNow.end()) {
                gone.insert(name);  // the second deletion's row
            }
        }
        settle();
        std::set<std::string> left;
        for (const auto& e : mixedEntries()) {
            if (!gone.contains(e->fileName)) {
                left.insert(e->fileName);
            }
        }
        const auto names = [](const std::vector<FileItemPtr>& list) {
            const Names n = namesOf(list);
            return std::set<std::string>(n.begin(), n.end());
        };
        EXPECT_EQ(names(model.library), left) << c.what;
        EXPECT_EQ(names(model.libraryFolder["U"]), left) << c.what;
        EXPECT_EQ(owners, std::set<std::string>{"U"}) << c.what;
        for (const auto& name : shown()) {
            EXPECT_FALSE(gone.contains(name)) << c.what << ": " << name;
        }
        EXPECT_EQ(shown(), namesOf(model.shown.shownList())) << c.what;
        EXPECT_TRUE(table.consistent()) << c.what;
        model.shown.clearFilter();
        EXPECT_EQ(names(model.shown.currentView()), left) << c.what;
        const auto saved = m2::test::savedLibrary();
        ASSERT_TRUE(saved.has_value()) << c.what;
        EXPECT_EQ(names(*saved), left) << c.what;
    }
}

// A model that ends before its deletion's last step still saves the library without the
// deleted entries.
TEST_F(BackgroundOrdering, AModelEndingBeforeItsDeletionIsAppliedSavesTheLibraryWithoutThem) {
    std::set<std::string> left;
    {
        FileManager ending;
        m2::LibraryTableSource endingSource{ending};
        m2::test::MemoryTableView endingTable;
        showMixedEntries(ending, endingSource, endingTable);
        endingTable.selectRowIndexes({1, 4, 5}, false);
        for (const auto& e : ending.library) {
            left.insert(e->fileName);
        }
        for (const auto row : {1, 4, 5}) {
            left.erase(ending.shown.shownList()[row]->fileName);
        }
        ending.deleteFiles();
        ASSERT_TRUE(ending.isOrdering());  // its last step is still to come
    }
    const auto saved = m2::test::savedLibrary();
    ASSERT_TRUE(saved.has_value());
    const Names names = namesOf(*saved);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), left);
}
