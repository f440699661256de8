/*
 * Builds the scratch world the notes tests run in, and makes and inspects sealed notes files with
 * the engine under the fixed test password. NotesEnvironment points the runtime, temporary, cache
 * and state folders into its own temporary folder and keeps the password logged into the shared
 * credentials for its lifetime. seal and plainOf go through Encryptor and Decryptor, the latter on
 * a copy, while withStoredPlainSize and damagedCopy rewrite sealed bytes to make broken files.
 */
#include "support/NotesTesting.h"

#include <sys/stat.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "Sealkit/SealkitFacade.h"
#include "app/services/PasswordCredentials.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;

namespace m2::test {

// The ScopedEnv members are declared after dir_, so dir_ already exists when their paths are taken
// from it.
NotesEnvironment::NotesEnvironment()
    : runtime_("XDG_RUNTIME_DIR", (dir_ / "run").string()),
      tmpdir_("TMPDIR", (dir_ / "tmp").string()),
      cache_("XDG_CACHE_HOME", (dir_ / "cache").string()),
      state_("XDG_STATE_HOME", (dir_ / "state").string()) {
    // Only run and tmp are created here, each with mode 0700 so only the owner can use them; cache
    // and state are not created.
    for (const char* name : {"run", "tmp"}) {
        fs::create_directories(dir_ / name);
        ::chmod((dir_ / name).c_str(), 0700);
    }
    fs::create_directories(folder());
    PasswordCredentials::instance().setPassword(Morvane::Security::Secret(kNotesPassword));
    PasswordCredentials::instance().setHint(kNotesHint);
}

// Clears the shared credentials so a later test does not start already logged in.
NotesEnvironment::~NotesEnvironment() {
    PasswordCredentials::instance().setPassword(Morvane::Security::Secret(""));
    PasswordCredentials::instance().setHint("");
}

// All three working locations are checked: runtime, fallback and disk.
bool NotesEnvironment::workingFoldersEmpty() const {
    return listFolder(platform::privateRuntimeFolderLocation()).empty() &&
           listFolder(platform::privateFallbackFolderLocation()).empty() &&
           listFolder(platform::privateDiskFolderLocation()).empty();
}

fs::path NotesEnvironment::seal(const std::string& plain, const fs::path& folder,
                                const std::string& name) const {
    const fs::path path = folder / name;
    writeFile(path, plain);
    Encryptor encryptor(kNotesPassword, kNotesHint, false, false);
    const SealkitOutcome outcome = encryptor.encryptFileOutcome(path.string(), kNotesHint);
    // A failure is recorded, but the outcome's path is still returned.
    EXPECT_TRUE(outcome.succeeded()) << outcome.message;
    return outcome.path;
}

std::string NotesEnvironment::plainOf(const fs::path& sealed) const {
    // The check folder is emptied before and after, so a copy left by an earlier call cannot
    // collide, and the sealed file itself stays as it is.
    const fs::path check = dir_ / "check";
    fs::remove_all(check);
    fs::create_directories(check);
    const fs::path copy = check / sealed.filename();
    fs::copy_file(sealed, copy);
    Decryptor decryptor(kNotesPassword, kNotesHint);
    const SealkitOutcome outcome = decryptor.decryptFileOutcome(copy.string(), kNotesHint);
    EXPECT_TRUE(outcome.succeeded()) << outcome.message;
    std::string plain = outcome.succeeded() ? readFile(outcome.path) : std::string();
    fs::remove_all(check);
    return plain;
}

namespace {

// Reads the member named by the pointer from each note, so labelsOf and idsOf share one loop.
std::vector<std::string> fieldOf(const std::vector<NoteItemPtr>& notes,
                                 std::string NoteItem::*field) {
    std::vector<std::string> out;
    for (const auto& note : notes) {
        out.push_back((*note).*field);
    }
    return out;
}

}  // namespace

std::string withStoredPlainSize(const std::string& sealed, std::uint64_t size) {
    // The trailer ends in its four-digit length, "," and "<qvx>"; the plain size is the
    // eighth field before that end.
    constexpr std::size_t tail = 10;
    const std::size_t length = std::stoul(sealed.substr(sealed.size() - tail, 4));
    const std::size_t start = sealed.size() - length;
    // Keeps the trailer up to and including its old length digits, dropping only ",<qvx>"; the old
    // digits are cut off by the resize below.
    std::string trailer = sealed.substr(start, length - tail + 4);
    std::size_t field = trailer.size();
    // Eight rfind steps leave field on the eighth comma counted back from the length digits, so
    // the trailer needs at least that many commas.
    for (int comma = 0; comma < 8; ++comma) {
        field = trailer.rfind(',', field - 1);
    }
    const std::size_t end = trailer.find(',', field + 1);
    trailer.replace(field + 1, end - field - 1, std::to_string(size));
    trailer.resize(trailer.size() - 4);
    char number[8];
    // Example: a 60-character trailer whose plain size field reads 123; writing 0 shortens it by
    // 2, so %4zu writes the new length as "  58".
    std::snprintf(number, sizeof number, "%4zu", trailer.size() + tail);
    return sealed.substr(0, start) + trailer + number + ",<qvx>";
}

// Each damage is built from the sealed bytes; an unknown name fails the test and returns the bytes
// unchanged.
std::string damagedCopy(const std::string& sealed, const std::string& damage) {
    if (damage == "plain size 0") {
        return withStoredPlainSize(sealed, 0);
    }
    if (damage == "truncated") {
        return sealed.substr(0, sealed.size() / 2);
    }
    if (damage == "block missing") {
        // Drops bytes 16 to 31, one 16-byte run, and keeps everything else in order.
        return sealed.substr(0, 16) + sealed.substr(32);
    }
    if (damage == "garbage") {
        // The same fixed byte pattern on every run, exactly as long as the sealed file.
        std::string bytes(sealed.size(), '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<char>((i * 131 + 7) % 251);
        }
        return bytes;
    }
    if (damage == "too short") {
        // Only the end marker, with no length or trailer before it.
        return ",<qvx>";
    }
    ADD_FAILURE() << "no such damage: " << damage;
    return sealed;
}

NoteItemPtr note(const std::string& label) {
    auto item = std::make_shared<NoteItem>();
    item->label = label;
    item->content = "text of " + label;
    return item;
}

std::vector<std::string> labelsOf(const std::vector<NoteItemPtr>& notes) {
    return fieldOf(notes, &NoteItem::label);
}

std::vector<std::string> idsOf(const std::vector<NoteItemPtr>& notes) {
    return fieldOf(notes, &NoteItem::id);
}

}  // namespace m2::test
