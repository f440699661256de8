// What a stopped launcher's working folder holds of the edits: which file is named, and when
// the folder may go.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "M2 Launcher/OpenFiles/Checkpoints.h"
#include "M2 Launcher/OpenFiles/LeftEdits.h"
#include "Sealkit/SealkitFacade.h"
#include "platform/FileDescriptor.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;
using m2::examineFolder;
using m2::OpenFileItem;
using m2::test::TempDir;
using m2::test::writeFile;

namespace {

// A sealed copy of `text` at `folder`/<name>.m2p.
fs::path sealed(const fs::path& folder, const std::string& name, const std::string& text) {
    writeFile(folder / name, text);
    Encryptor encryptor("secret-password", "hint", false, false);
    return encryptor.encryptFileOutcome((folder / name).string(), "hint").path;
}

TEST(LeftEdits, TheFileHoldingTheEditsIsNamedAndShreddedRemainsAreNot) {
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> files;  // name, content
        bool withSealed;
        std::optional<std::string> plain;  // the file named as the plain copy
        bool nothingLeft;
    };
    const std::string ff(300, '\xff');
    const std::vector<Case> cases = {
        {"the recorded copy", {{"doc.txt", "edited"}, {"other.txt", "x"}}, false, "doc.txt", false},
        {"the copy kept while sealing",
         {{".m2-edited-copy", "edited"}},
         false,
         ".m2-edited-copy",
         false},
        {"a copy saved under another name",
         {{"saved-doc.txt", "edited"}},
         false,
         "saved-doc.txt",
         false},
        {"only overwritten bytes", {{".m2-edited-copy", ff}}, false, std::nullopt, true},
        {"the shredder's scrambled name", {{"ZZZ.ZZZ", "edited"}}, false, std::nullopt, true},
        {"an empty file", {{"doc.txt", ""}}, false, std::nullopt, true},
        {"only the editor's own copy in its temporary folder",
         {{".m2-editor-temp/lu1.tmp", "edited"}},
         false,
         std::nullopt,
         true},
        {"a sealed copy beside shredded remains",
         {{"ZZZZZZZZZZZZZZ", ff}},
         true,
         std::nullopt,
         false},
        {"nothing at all", {}, false, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir docs;
        TempDir folder;
        const fs::path document = sealed(docs.path(), "doc.txt", "before");
        for (const auto& [name, content] : c.files) {
            fs::create_directories((folder / name).parent_path());
            writeFile(folder / name, content);
        }
        std::optional<fs::path> copy;
        if (c.withSealed) {
            copy = sealed(folder.path(), "doc.txt", "edited");
        }
        const auto left = examineFolder(
            folder.path(), OpenFileItem(document.string(), (folder / "doc.txt").string()));
        EXPECT_EQ(left.plain, c.plain ? std::optional(folder / *c.plain) : std::nullopt);
        EXPECT_EQ(left.sealed, copy);
        EXPECT_FALSE(left.sealedInPlace);
        EXPECT_EQ(left.nothingLeft(), c.nothingLeft);
    }
}

// A sealed copy that is byte for byte the document is a duplicate: the folder may go, even
// with a half-overwritten plain copy beside it.
TEST(LeftEdits, ASealedCopyAlreadyInPlaceLeavesNothing) {
    TempDir docs;
    TempDir folder;
    const fs::path copy = sealed(folder.path(), "doc.txt", "edited");
    const fs::path document = docs / copy.filename();
    fs::copy_file(copy, document);
    writeFile(folder / ".m2-edited-copy", std::string(100, '\xff') + "ited");
    const auto left = examineFolder(folder.path(),
                                    OpenFileItem(document.string(), (folder / "doc.txt").string()));
    EXPECT_EQ(left.sealed, copy);
    EXPECT_TRUE(left.sealedInPlace);
    EXPECT_TRUE(left.nothingLeft());
}

// A record whose copy lies outside our working folders: only that file is looked at, never
// the folder around it.
TEST(LeftEdits, ACopyOutsideTheWorkingFoldersIsLookedAtAlone) {
    TempDir around;
    writeFile(around / "unrelated.txt", "someone else's");
    const OpenFileItem gone("/docs/a.m2p", (around / "a.txt").string());
    const auto left = m2::findLeftEdits({gone}, fs::file_time_type::min());
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(left[0].plain, std::nullopt);
    EXPECT_TRUE(left[0].folder.empty());
    EXPECT_TRUE(left[0].nothingLeft());
    writeFile(around / "a.txt", "edited");
    EXPECT_EQ(m2::findLeftEdits({gone}, fs::file_time_type::min())[0].plain, around / "a.txt");
}

// Only what the user saved is sealed beside the document: editors' lock, swap, backup and
// save-temporary files, the copy itself and its second name while sealing are not, and a
// link is never followed.
TEST(LeftEdits, WhatTheEditorSavedBesideTheCopyIsToldFromItsTraces) {
    TempDir folder;
    const fs::path copy = folder / "letter.txt";
    fs::create_directory(folder / "sub");
    fs::create_directory(folder / ".m2-checkpoint");
    fs::create_directories(folder / ".m2-editor-temp/lu1.tmp");
    for (const std::string name :
         {"letter.txt", "letter.txt~", ".letter.txt.swp", ".letter.txt.swo", ".swp",
          ".~lock.letter.txt#", ".goutputstream-K3Q9ZB", ".m2-edited-copy",
          // A save on its way to be sealed into its checkpoint.
          ".m2-checkpoint/letter.txt",
          // The editor's copy of the document in its temporary folder, made while it saves.
          ".m2-editor-temp/lu1.tmp/lu2.tmp",
          // The user's work: a Save As, a hidden one, a name like a trace's but not one.
          "other.txt", ".hidden notes", "letter.swp", "~notes", "sub/deeper.txt"}) {
        writeFile(folder / name, "edited");
    }
    fs::create_symlink("/etc/passwd", folder / "link.txt");
    std::vector<fs::path> expected;
    for (const std::string name :
         {".hidden notes", "letter.swp", "other.txt", "sub/deeper.txt", "~notes"}) {
        expected.push_back(folder / name);
    }
    std::sort(expected.begin(), expected.end());
    // The copy as the launcher names it, with the doubled slash.
    EXPECT_EQ(m2::savedBesideCopy(folder.path(), folder.path().string() + "//letter.txt"),
              expected);
    EXPECT_EQ(m2::savedBesideCopy(folder / "absent", copy), std::vector<fs::path>{});
}

// After a power cut the working folder is gone; what holds the edits then is the record's
// checkpoint, and a sealed temporary of ours beside the document, newest first. A temporary
// counts only when it was written after the document was opened, no other stopped launcher's
// document shares its folder (it could be that one's) and no live writer holds it; an
// incomplete one never.
TEST(LeftEdits, AfterAPowerCutTheSealedSavesOutsideTheFolderAreFound) {
    TempDir dir;
    fs::create_directories(dir / "run/morvane2");
    ::chmod((dir / "run").c_str(), 0700);
    ::chmod((dir / "run/morvane2").c_str(), 0700);
    const m2::test::ScopedEnv runtime("XDG_RUNTIME_DIR", (dir / "run").string());
    fs::create_directories(dir / "docs");
    const fs::path document = sealed(dir / "docs", "letter.txt", "before");
    const m2::test::ScopedEnv state("XDG_STATE_HOME", (dir / "state").string());
    fs::create_directories(dir / "state/morvane2/checkpoints");
    const fs::path checkpoint =
        sealed(dir / "state/morvane2/checkpoints", "document-Ab12Cd", "saved");
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    OpenFileItem record(document.string(),
                        (dir / "run/morvane2/document-Ab12Cd//letter.txt").string());
    record.checkpoint = checkpoint.string();
    record.opened = now - 60;

    const auto keptFor = [](const std::vector<OpenFileItem>& records) {
        const auto left = m2::findLeftEdits(records, fs::file_time_type::min());
        EXPECT_FALSE(left.empty());
        EXPECT_TRUE(left.empty() || left[0].folderGone);
        return left.empty() ? std::vector<fs::path>{} : left[0].kept;
    };
    EXPECT_EQ(keptFor({record}), std::vector<fs::path>{checkpoint});
    OpenFileItem elsewhere = record;  // a list from elsewhere naming some other file
    elsewhere.checkpoint = sealed(dir.path(), "elsewhere.txt", "not ours").string();
    EXPECT_EQ(keptFor({elsewhere}), std::vector<fs::path>{});

    // Cut while the sealed edits were on their way into place: newer than the checkpoint.
    const fs::path temporary = dir / "docs/.m2-Xy12Zw";
    fs::copy_file(sealed(dir.path(), "newer.txt", "saved again"), temporary);
    fs::last_write_time(temporary, fs::last_write_time(checkpoint) + std::chrono::seconds(5));
    EXPECT_EQ(keptFor({record}), (std::vector<fs::path>{temporary, checkpoint}));
    {
        // Still held by its writer: a running launcher's, on its way into place.
        const m2::platform::UniqueFd held(::open(temporary.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
        EXPECT_EQ(keptFor({record}), std::vector<fs::path>{checkpoint});
    }

    OpenFileItem neighbour(sealed(dir / "docs", "other.txt", "x").string(),
                           (dir / "run/morvane2/document-Ef34Gh//other.txt").string());
    neighbour.opened = record.opened;
    EXPECT_EQ(keptFor({record, neighbour}), std::vector<fs::path>{checkpoint});

    OpenFileItem later = record;
    later.opened = now + 3600;  // opened after the temporary was written
    EXPECT_EQ(keptFor({later}), std::vector<fs::path>{checkpoint});

    fs::resize_file(temporary, fs::file_size(temporary) - 5);  // cut before it was complete
    fs::remove(checkpoint);
    EXPECT_EQ(keptFor({record}), std::vector<fs::path>{});
}

// A plain copy a stopped launcher left may go only when it holds nothing more than is kept:
// exactly as it was decrypted (never saved), or exactly as its checkpoint holds it, with
// nothing else saved beside it. Anything newer stays, as the only copy of an edit.
TEST(LeftEdits, APlainCopyGoesOnlyWhenItIsExactlyWhatIsKept) {
    struct Case {
        std::string name;
        std::vector<std::string> saves;  // written to the copy in turn
        int checkpointAfter;             // saves the checkpoint holds; -1: none
        bool saveAs;                     // another file saved beside the copy
        bool asOpened;
        bool asSaved;
    };
    const std::vector<Case> cases = {
        {"never saved", {}, -1, false, true, false},
        {"as its checkpoint holds it", {"edit\n"}, 1, false, false, true},
        {"saved again after its checkpoint", {"edit\n", "edit again\n"}, 1, false, false, false},
        {"saved, never kept", {"edit\n"}, -1, false, false, false},
        {"a save as beside it", {"edit\n"}, 1, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::create_directories(dir / "run/morvane2/document-Ab12Cd");
        for (const char* folder : {"run", "run/morvane2", "run/morvane2/document-Ab12Cd"}) {
            ::chmod((dir / folder).c_str(), 0700);
        }
        const m2::test::ScopedEnv runtime("XDG_RUNTIME_DIR", (dir / "run").string());
        const m2::test::ScopedEnv state("XDG_STATE_HOME", (dir / "state").string());
        fs::create_directories(dir / "docs");
        const fs::path document = sealed(dir / "docs", "letter.txt", "before");
        const fs::path folder = dir / "run/morvane2/document-Ab12Cd";
        const fs::path copy = folder / "letter.txt";
        writeFile(copy, "before");
        OpenFileItem record(document.string(), folder.string() + "//letter.txt",
                            m2::DocumentIdentity::of(document.string()));
        record.copy = m2::DocumentIdentity::ofEntry(copy.string());
        record.checkpoint = m2::checkpointFor(folder).string();
        for (std::size_t i = 0; i < c.saves.size(); ++i) {
            writeFile(copy, "before" + c.saves[i]);
            if (static_cast<int>(i) + 1 == c.checkpointAfter) {
                const m2::CheckpointResult kept = m2::sealCheckpoint(
                    copy, record.checkpoint, "secret-password", "hint", false, false);
                ASSERT_TRUE(kept.ok) << kept.reason;
                record.saved = kept.saved;
            }
        }
        if (c.saveAs) {
            writeFile(folder / "saved-as.txt", "another");
        }
        const auto left = m2::findLeftEdits({record}, fs::file_time_type::min());
        ASSERT_FALSE(left.empty());
        EXPECT_EQ(left[0].plain, copy);
        EXPECT_EQ(left[0].plainAsOpened, c.asOpened);
        EXPECT_EQ(left[0].plainAsSaved, c.asSaved);
    }
}

}  // namespace
