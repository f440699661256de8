// Batches end to end: the real `morvane2` on an X server (xvfb-run) with its own bus and
// keyring in a private home. Three plain documents are in the library; the program logs in,
// encrypts all three with the logged-in password, decrypts one and shreds another, each
// batch ending in the report sheet. The files on disk and the saved library file show what
// each batch did; screenshots of the window and the report sheets go under the build folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/library/LibraryManager.h"
#include "guisupport/X11Program.h"
#include "support/RekeyingLibrary.h"
#include "support/TestFiles.h"
#include "support/X11Driving.h"
#include "support/X11Programs.h"

namespace fs = std::filesystem;
using namespace m2::test;

namespace {

const char* const kDocuments[] = {"alpha.txt", "beta.txt", "gamma.txt"};
const std::string kTitle = "Morvane 2 Riravevovavi";

std::string textOf(const std::string& name) {
    return "the text of " + name + "\n";
}

// Runs inside the keyring session: the master password in the keyring, and a library whose
// shown folder, Documents, holds the three plain files.
int seed(const fs::path& files) {
    if (!m2::test::storeMasterPassword(kOldPassword, m2::test::kOldHint)) {
        return 2;
    }
    fs::create_directories(files);
    std::vector<fs::path> plain;
    for (const char* name : kDocuments) {
        m2::test::writeFile(files / name, textOf(name));
        plain.push_back(files / name);
    }
    m2::test::saveDocumentsLibrary(plain, false);
    return 0;
}

// The report sheet of the batch just started: screenshot, then closed with its default
// button, "Close".
void closeReport(const QProcess& program, unsigned long main, const std::string& name) {
    const unsigned long report = waitForOtherWindow(program, main, 60);
    ASSERT_NE(report, 0UL) << "no report sheet for " << name;
    (void)waitForDrawn(report);
    screenshot(report, name);
    press(report, "Return");
    ASSERT_TRUE(waitForOnlyMain(program, main, 10)) << "the report sheet did not close";
}

// The saved library file's entries, by file name, with their "encrypted" flag.
std::map<std::string, bool> savedEntries(const m2::test::KeyringHome& home) {
    qputenv("M2_DOCUMENTS_DIR", QByteArray::fromStdString(home.documents().string()));
    const m2::LibraryManager library;
    std::map<std::string, bool> entries;
    for (const auto& entry : library.fileManager.library) {
        entries[entry->fileName] = entry->encrypted;
    }
    return entries;
}

// Rows of the library table are 30 pixels apart from the top of the table, below the
// toolbar and the header; `row` counts from 0.
int rowY(int row) {
    return 145 + 30 * row;
}

// Whether the row's name shows: pixels of its name cell unlike the cell's own background.
bool rowShown(const QImage& shot, int row) {
    const QRgb background = shot.pixel(525, rowY(row));
    int text = 0;
    for (int y = rowY(row) - 7; y <= rowY(row) + 7; ++y) {
        for (int x = 275; x < 520; ++x) {
            text += shot.pixel(x, y) != background ? 1 : 0;
        }
    }
    return text > 20;
}

// Whether the row is drawn selected: its Size cell's background is not white.
bool rowSelected(const QImage& shot, int row) {
    return shot.pixel(1050, rowY(row)) != qRgb(255, 255, 255);
}

// The row taken by a click on its name; answers whether it alone is then shown selected.
bool selectRow(unsigned long main, int row) {
    clickAt(main, 400, rowY(row));
    const QImage shot = waitForDrawn(main, [row](const QImage& shown) {
        for (int other = 0; other < 3; ++other) {
            if (rowSelected(shown, other) != (other == row)) {
                return false;
            }
        }
        return true;
    });
    return rowSelected(shot, row);
}

TEST(BatchX11, EncryptAllThenDecryptOneAndShredOne) {
    ASSERT_FALSE(xdo({"getdisplaygeometry"}).empty()) << "no X server? run under xvfb-run";
    m2::test::KeyringHome home;
    ASSERT_TRUE(home.start()) << "no private bus and keyring";
    const fs::path files = home.home() / "files";
    {
        QProcess seeding;
        home.run(seeding, QCoreApplication::applicationFilePath(),
                 {"--seed", QString::fromStdString(files.string())});
        ASSERT_TRUE(seeding.waitForFinished(60000));
        ASSERT_EQ(seeding.exitCode(), 0) << "seeding the keyring and the library failed";
    }

    QProcess program;
    home.run(program, M2_BINARY_DIR "/morvane2");
    ASSERT_TRUE(program.waitForStarted(10000));
    const unsigned long login = X11Program::waitForWindow("Login", 60);
    ASSERT_NE(login, 0UL) << "the login window did not appear";
    xdo({"windowfocus", "--sync", QString::number(login), "type", "--delay", "20", kOldPassword});
    press(login, "Return");
    const unsigned long main = X11Program::waitForWindow(kTitle, 30);
    ASSERT_NE(main, 0UL) << "the password did not open the main window";
    ASSERT_TRUE(
        rowShown(waitForDrawn(main, [](const QImage& shot) { return rowShown(shot, 2); }), 2))
        << "the table did not show the three documents";

    // Select All, then Encrypt: single sign-on uses the logged-in password, no sheet.
    // Three small files take milliseconds: the progress panel is gone before a screenshot.
    press(main, "ctrl+a");
    const auto allSelected = [](const QImage& shot) {
        return rowSelected(shot, 0) && rowSelected(shot, 1) && rowSelected(shot, 2);
    };
    ASSERT_TRUE(allSelected(waitForDrawn(main, allSelected))) << "Select All selected nothing";
    screenshot(main, "x11_batch_selected.png");
    press(main, "ctrl+e");
    closeReport(program, main, "x11_batch_encrypt_report.png");
    for (const char* name : kDocuments) {
        EXPECT_FALSE(fs::exists(files / name)) << name << " is still plain";
        EXPECT_EQ(m2::test::plainWith(files / (std::string(name) + ".m2p"), kOldPassword),
                  std::optional<std::string>(textOf(name)));
    }
    screenshot(main, "x11_batch_encrypted.png");

    // One row, Decrypt.
    ASSERT_TRUE(selectRow(main, 0)) << "the first row was not selected";
    press(main, "ctrl+d");
    closeReport(program, main, "x11_batch_decrypt_report.png");

    // Another row, the toolbar's Shred: Return on the question answers "No" and destroys
    // nothing; then "Yes" (Tab from the default "No", then Space).
    ASSERT_TRUE(selectRow(main, 2)) << "the third row was not selected";
    clickAt(main, 391, 45);  // the toolbar's Shred button, left-aligned in a fixed order
    unsigned long question = waitForOtherWindow(program, main, 10);
    ASSERT_NE(question, 0UL) << "no question before the shred";
    (void)waitForDrawn(question);
    screenshot(question, "x11_batch_shred_question.png");
    press(question, "Return");
    ASSERT_TRUE(waitForOnlyMain(program, main, 10)) << "Return left the question or a report up";
    EXPECT_TRUE(fs::exists(files / "gamma.txt.m2p")) << "Return on the question shredded";
    clickAt(main, 391, 45);
    question = waitForOtherWindow(program, main, 10);
    ASSERT_NE(question, 0UL) << "no question before the second shred";
    press(question, "Tab");
    press(question, "space");
    closeReport(program, main, "x11_batch_shred_report.png");
    screenshot(main, "x11_batch_after.png");
    press(main, "ctrl+q");
    ASSERT_TRUE(program.waitForFinished(20000)) << "Ctrl+Q did not end the program";
    EXPECT_TRUE(home.stop()) << "a process started in the private home outlived the test";

    // The table is sorted by name: alpha is plain again, beta still sealed, gamma gone, on
    // the disk and in the saved library.
    EXPECT_EQ(m2::test::readFile(files / "alpha.txt"), textOf("alpha.txt"));
    EXPECT_FALSE(fs::exists(files / "alpha.txt.m2p")) << "the decryption left its sealed file";
    EXPECT_EQ(m2::test::plainWith(files / "beta.txt.m2p", kOldPassword),
              std::optional<std::string>(textOf("beta.txt")));
    EXPECT_FALSE(fs::exists(files / "beta.txt"));
    EXPECT_FALSE(fs::exists(files / "gamma.txt.m2p")) << "the shredded file is still there";
    EXPECT_FALSE(fs::exists(files / "gamma.txt"));
    EXPECT_EQ(savedEntries(home),
              (std::map<std::string, bool>{{"alpha.txt", false}, {"beta.txt.m2p", true}}));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--seed") {
        return seed(argv[2]);
    }
    return m2::test::runX11Tests(argc, argv);
}
