/*
 * Checks the library list's indexes by id, by folder and by place (directory plus file name)
 * against plain scans of the list after each kind of change. It also checks that removing marked
 * entries takes exactly the marked objects. The scan helpers skip null slots and give the answers
 * the indexes must match: the first entry with an id, every entry of a folder in list order, and
 * whether any entry sits at a place. Each case applies its steps to one fresh list and compares
 * after every step, including ids and places that no entry holds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/library/LibraryList.h"

using m2::FileItem;
using m2::FileItemPtr;
using m2::LibraryList;

namespace {

// Builds a shared entry with only the fields the indexes use. Because it is shared, the same
// object can be listed more than once or renamed in place.
FileItemPtr entry(const std::string& id, const std::string& dir, const std::string& name,
                  const std::string& folder) {
    auto item = std::make_shared<FileItem>();
    item->id = id;
    item->folder = folder;
    item->filePath = dir;
    item->fileName = name;
    return item;
}

// What the indexes must answer, found the slow way.
const FileItem* scanForId(const LibraryList& list, const std::string& id) {
    for (const auto& e : list) {
        if (e && e->id == id) {
            return e.get();
        }
    }
    return nullptr;
}
// Entries of one folder in list order, as entriesIn must return them.
std::vector<FileItemPtr> scanForFolder(const LibraryList& list, const std::string& folder) {
    std::vector<FileItemPtr> found;
    for (const auto& e : list) {
        if (e && e->folder == folder) {
            found.push_back(e);
        }
    }
    return found;
}
// True when any listed entry has both this directory and this name.
bool scanForFile(const LibraryList& list, const std::string& dir, const std::string& name) {
    for (const auto& e : list) {
        if (e && e->filePath == dir && e->fileName == name) {
            return true;
        }
    }
    return false;
}

// Marks each entry object. Entries are dereferenced, so none may be null.
m2::EntryMarks marks(const std::vector<FileItemPtr>& entries) {
    m2::EntryMarks marked;
    for (const auto& e : entries) {
        marked.mark(*e);
    }
    return marked;
}

// After every step of each sequence the indexes agree with a scan of the list, for every id,
// place and folder the sequence used (also those no longer listed).
TEST(LibraryList, TheIndexesAgreeWithTheListAfterEveryChange) {
    const auto a = entry("A", "/d", "a.txt", "F");
    const auto b = entry("B", "/d", "b.txt", "G");
    const auto twinOfA = entry("A", "/e", "a.txt", "G");   // a hand-edited file repeats an id
    const auto sameFile = entry("C", "/d", "a.txt", "F");  // and a place
    // Z is never listed, and the places include a rename target and B.txt, which differs from
    // b.txt only in case, so lookups of absent keys are checked too.
    const std::vector<std::string> ids{"A", "B", "C", "Z"};
    const std::vector<std::pair<std::string, std::string>> places{
        {"/d", "a.txt"}, {"/d", "b.txt"}, {"/e", "a.txt"}, {"/f", "a.txt.m2p"}, {"/d", "B.txt"}};
    using Step = std::function<void(LibraryList&)>;
    // Holds a pinned view across a removal in the fourth case. It is declared outside the cases so
    // the pin outlives the step that takes it.
    LibraryList::Pinned reading;
    const struct {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"appends and a rename",
         {[&](LibraryList& l) { l.push_back(a); }, [&](LibraryList& l) { l.push_back(b); },
          [&](LibraryList& l) { l.rename(*a, "a.txt.m2p", "/f"); },
          [&](LibraryList& l) { l.rename(*a, "a.txt", "/d"); }}},
        {"repeated ids and places, removed one at a time",
         {[&](LibraryList& l) {
              // Assigning a vector replaces the contents, listing id A twice and the place /d
              // a.txt twice.
              l = std::vector<FileItemPtr>{a, twinOfA, sameFile, b};
          },
          [&](LibraryList& l) { l.removeFirstOfEachId({"A"}); },
          [&](LibraryList& l) {
              // The second call removes the remaining A, while Z, listed nowhere, is asked for as
              // well.
              l.removeFirstOfEachId({"A", "Z"});
          },
          [&](LibraryList& l) {
              (void)l.eraseIf([](const FileItemPtr& e) { return e->id == "C"; });
          }}},
        {"one object listed twice and renamed",
         {[&](LibraryList& l) {
              // The same object appears twice with a null slot between. A rename moves both
              // listings, and removing by id drops only the first.
              l = std::vector<FileItemPtr>{b, nullptr, b};
          },
          [&](LibraryList& l) { l.rename(*b, "B.txt", "/d"); },
          [&](LibraryList& l) { l.removeFirstOfEachId({"B"}); },
          [&](LibraryList& l) { l.rename(*b, "b.txt", "/d"); }}},
        {"marked entries removed, most of the list (indexes made again), then few",
         {[&](LibraryList& l) {
              l = std::vector<FileItemPtr>{a, twinOfA, b, nullptr, sameFile, b};
          },
          [&](LibraryList& l) {
              (void)l.removeMarked(marks({twinOfA, b, sameFile}));
          },
          [&](LibraryList& l) { l.push_back(b); }, [&](LibraryList& l) { l.push_back(sameFile); },
          [&](LibraryList& l) { reading = l.pinned(); },  // a reader holds what goes next
          [&](LibraryList& l) { (void)l.removeMarked(marks({b})); },
          [&](LibraryList& /*l*/) { reading = {}; },
          [&](LibraryList& l) {
              // The objects are sorted by address before being handed over.
              std::vector<const FileItem*> objects{a.get(), sameFile.get()};
              std::sort(objects.begin(), objects.end());
              (void)l.removeObjects(objects);
          },
          [&](LibraryList& l) { (void)l.removeMarked(marks({})); }}},
        {"copies and clearing",
         {[&](LibraryList& l) {
              // The list is built from a vector, copied onto itself by way of a temporary, cleared
              // and appended to, so copying and clearing must carry or reset the indexes.
              l = LibraryList(std::vector<FileItemPtr>{sameFile, b});
          },
          [&](LibraryList& l) { l = LibraryList(l); }, [&](LibraryList& l) { l.clear(); },
          [&](LibraryList& l) { l.push_back(twinOfA); }}},
    };
    for (const auto& c : cases) {
        // Restore what an earlier case renamed.
        a->filePath = "/d";
        a->fileName = "a.txt";
        b->fileName = "b.txt";
        LibraryList list;
        for (std::size_t step = 0; step < c.steps.size(); ++step) {
            c.steps[step](list);
            for (const auto& id : ids) {
                EXPECT_EQ(list.findId(id), scanForId(list, id))
                    << c.what << ", step " << step << ", id " << id;
            }
            for (const std::string folder : {"F", "G"}) {
                EXPECT_EQ(list.entriesIn(folder), scanForFolder(list, folder))
                    << c.what << ", step " << step << ", folder " << folder;
            }
            for (const auto& [dir, name] : places) {
                EXPECT_EQ(list.containsFile(dir, name), scanForFile(list, dir, name))
                    << c.what << ", step " << step << ", " << dir << "/" << name;
            }
        }
    }
}

// A removal by marks takes the marked objects themselves (never another with the same id),
// every time they are listed, keeps the order of the rest and hands back what went.
TEST(LibraryList, RemovingMarkedEntriesTakesExactlyThoseObjects) {
    const auto a = entry("A", "/d", "a.txt", "F");
    const auto twinOfA = entry("A", "/e", "a.txt", "G");
    const auto b = entry("B", "/d", "b.txt", "G");
    const auto c = entry("C", "/d", "c.txt", "F");
    const struct {
        const char* what;
        // released lists every removed listing, so an object listed twice, such as b in the second
        // case, appears there twice.
        std::vector<FileItemPtr> listed, marked, left, released;
    } cases[] = {
        {"the second of two with one id", {a, twinOfA, b}, {twinOfA}, {a, b}, {twinOfA}},
        {"one object listed twice", {b, a, b, c}, {b}, {a, c}, {b, b}},
        {"everything", {a, b, c}, {c, a, b}, {}, {a, b, c}},
        {"nothing listed is marked", {a, b}, {c}, {a, b}, {}},
    };
    for (const auto& k : cases) {
        LibraryList list(k.listed);
        const auto before = list.version();
        const LibraryList::Released released = list.removeMarked(marks(k.marked));
        EXPECT_EQ(list.items(), k.left) << k.what;
        EXPECT_EQ(released.entries, k.released) << k.what;
        // The version changes exactly when something was released, so a removal that finds no
        // marked entry leaves it unchanged.
        EXPECT_EQ(list.version() != before, !k.released.empty()) << k.what;
    }
}

}  // namespace
