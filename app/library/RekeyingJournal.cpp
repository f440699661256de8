/*
 * Keeps the list of files a master-password change has still to re-key as a small line-based text
 * file: a fixed first line, then one "notes" or "document" line per pending file. Fields are split
 * by tabs and escaped, so no field holds a raw tab or line break. Reading rejects the whole file
 * on any line it does not know. keepJournal writes at the given path or else at a digest-named
 * fallback in the private state folder, and readKeptJournal looks at that fallback first, so the
 * two are cleared together.
 */
#include "app/library/RekeyingJournal.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <sstream>

#include "app/services/PasswordCredentials.h"
#include "platform/AtomicWrite.h"
#include "platform/Paths.h"
#include "platform/StoredFile.h"

namespace m2 {
namespace {

constexpr const char* kFirstLine = "morvane2 password change 1";
// Far more than any library's paths; keeps a stray file from being read whole.
constexpr std::uint64_t kLargestJournal = 64 * 1024 * 1024;

// One field per line: tabs, line breaks and backslashes are escaped.
std::string escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            // The backslash is doubled so that a literal backslash followed by t or n cannot be
            // read back as a tab or line break; e.g. the two characters backslash and n come out
            // as three: backslash, backslash, n.
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Reverses escaped: each backslash must be followed by another backslash, t or n; e.g. a,
// backslash, t, b gives a, tab, b. A lone trailing backslash or any other escape makes the field,
// and so the whole journal, unreadable.
std::optional<std::string> unescaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) {
            return std::nullopt;
        }
        switch (text[i]) {
            case '\\':
                out += '\\';
                break;
            case 't':
                out += '\t';
                break;
            case 'n':
                out += '\n';
                break;
            default:
                return std::nullopt;
        }
    }
    return out;
}

}  // namespace

std::filesystem::path rekeyingJournalPath() {
    return std::filesystem::path(platform::baseFolderText()) / "passwordChange.journal";
}

std::optional<RekeyingJournal> readRekeyingJournal(const std::filesystem::path& path) {
    const platform::StoredFileContents read = platform::readStoredFile(path, kLargestJournal);
    // A missing file, one over kLargestJournal, or any other failed read all count as no journal.
    if (read.outcome != platform::StoredFileOutcome::read) {
        return std::nullopt;
    }
    std::istringstream lines(read.bytes);
    std::string line;
    if (!std::getline(lines, line) || line != kFirstLine) {
        return std::nullopt;
    }
    // A file holding only the first line gives an empty journal, not std::nullopt.
    RekeyingJournal journal;
    while (std::getline(lines, line)) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            return std::nullopt;
        }
        const std::string kind = line.substr(0, tab);
        const std::string rest = line.substr(tab + 1);
        // A second notes line replaces the first; an empty notes path is refused, as empty means
        // the notes are not pending.
        if (kind == "notes") {
            const auto path = unescaped(rest);
            if (!path || path->empty()) {
                return std::nullopt;
            }
            journal.notesPath = *path;
        } else if (kind == "document") {
            // The id ends at the first raw tab, which escaped never leaves inside a field; an
            // empty id is accepted, an empty path is not.
            const std::size_t second = rest.find('\t');
            const auto id =
                second == std::string::npos ? std::nullopt : unescaped(rest.substr(0, second));
            const auto documentPath =
                second == std::string::npos ? std::nullopt : unescaped(rest.substr(second + 1));
            if (!id || !documentPath || documentPath->empty()) {
                return std::nullopt;
            }
            journal.documents.push_back({*id, *documentPath});
        } else {
            return std::nullopt;
        }
    }
    return journal;
}

bool writeRekeyingJournal(const std::filesystem::path& path, const RekeyingJournal& journal) {
    // An empty journal means nothing is pending: the file is removed, and a file already gone
    // counts as done.
    if (journal.empty()) {
        return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    }
    std::string text = std::string(kFirstLine) + "\n";
    if (!journal.notesPath.empty()) {
        text += "notes\t" + escaped(journal.notesPath) + "\n";
    }
    for (const auto& document : journal.documents) {
        text += "document\t" + escaped(document.id) + "\t" + escaped(document.path) + "\n";
    }
    return platform::writeFileAtomically(path, text).ok();
}

std::filesystem::path fallbackJournalPath(const std::filesystem::path& path) {
    // Named for the journal it stands in for, so two Documents folders never share one.
    const std::string text = path.string();
    const auto digest = toSha256(std::vector<std::uint8_t>(text.begin(), text.end()));
    std::string name = "passwordChange-";
    static constexpr char hex[] = "0123456789abcdef";
    // The name takes the first 8 bytes of the SHA-256 of the path as 16 lowercase hex digits, high
    // nibble first; a byte 0xa3 adds "a3".
    for (std::size_t i = 0; digest && i < 8; ++i) {
        name += hex[(*digest)[i] >> 4];
        name += hex[(*digest)[i] & 0xf];
    }
    return platform::privateStateFolderLocation() / (name + ".journal");
}

std::optional<RekeyingJournal> readKeptJournal(const std::filesystem::path& path) {
    // The state folder's copy counts only when that folder is ours and closed to others.
    if (auto fallback = platform::privateStateFolder().ok()
                            ? readRekeyingJournal(fallbackJournalPath(path))
                            : std::nullopt) {
        return fallback;
    }
    return readRekeyingJournal(path);
}

// Traced: path written, so the fallback is cleared; a non-empty journal returns true even if that
// clearing fails, while an empty one returns false, since readKeptJournal would still find the
// fallback. Path not written: an empty journal still clears the fallback and returns false; a
// non-empty one goes to the fallback only when the private state folder is available.
bool keepJournal(const std::filesystem::path& path, const RekeyingJournal& journal) {
    const std::filesystem::path fallback = fallbackJournalPath(path);
    if (writeRekeyingJournal(path, journal)) {
        // The one at `path` is the newest now; a fallback left would hide it.
        return writeRekeyingJournal(fallback, RekeyingJournal{}) || !journal.empty();
    }
    if (journal.empty()) {
        (void)writeRekeyingJournal(fallback, journal);
        return false;  // the old one at `path` still names what it named
    }
    return platform::privateStateFolder().ok() && writeRekeyingJournal(fallback, journal);
}

std::string unfinishedChangeMessage(const RekeyingJournal& journal) {
    const std::size_t count = journal.documents.size();
    const std::string documents = std::to_string(count) + (count == 1 ? " document" : " documents");
    std::string what;
    // e.g. 1 document and no notes gives "1 document is", 2 documents with notes "2 documents and
    // your notes are", no documents "your notes are".
    if (count > 0 && !journal.notesPath.empty()) {
        what = documents + " and your notes are";
    } else if (count > 0) {
        what = documents + (count == 1 ? " is" : " are");
    } else {
        what = "your notes are";
    }
    return "A change of your master password did not finish: " + what +
           " still under your previous master password.";
}

}  // namespace m2
