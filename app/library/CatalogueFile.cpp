#include "app/library/CatalogueFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/AtomicWrite.h"
#include "platform/FileDescriptor.h"
#include "platform/Paths.h"
#include "platform/StoredFile.h"

namespace m2 {

namespace {

enum class Pending {
    none,
    moveAside,     // damaged and still in place: never write over it
    keepOriginal,  // loaded with entries dropped: copy it aside before writing
};

std::mutex stateMutex;
std::map<std::filesystem::path, Pending>& states() {
    static std::map<std::filesystem::path, Pending> map;
    return map;
}

void setPending(const std::filesystem::path& path, Pending pending) {
    std::lock_guard lock(stateMutex);
    if (pending == Pending::none) {
        states().erase(path);
    } else {
        states()[path] = pending;
    }
}

Pending pendingFor(const std::filesystem::path& path) {
    std::lock_guard lock(stateMutex);
    const auto it = states().find(path);
    return it == states().end() ? Pending::none : it->second;
}

bool entryExists(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The first free "<path>.unreadable", "<path>.unreadable.2", ...: an earlier copy set aside
// may be the only one of an older library, so none is replaced.
std::optional<std::filesystem::path> asideName(const std::filesystem::path& path) {
    for (int n = 1; n <= 1000; ++n) {
        std::filesystem::path candidate = path;
        candidate += ".unreadable";
        if (n > 1) {
            candidate += "." + std::to_string(n);
        }
        if (!entryExists(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

bool moveAside(const std::filesystem::path& path) {
    // Whatever stands there (a file, a FIFO, a folder, a link) is renamed, never copied.
    if (const auto aside = platform::moveStoredFileAside(path, ".unreadable")) {
        std::cout << path.filename().string() << " could not be read; it was kept as "
                  << aside->filename().string() << std::endl;
        return true;
    }
    std::cout << path.string() << " could not be read and could not be moved aside ("
              << std::strerror(errno) << "); it will not be written over" << std::endl;
    return false;
}

bool copyAside(const std::filesystem::path& path) {
    const auto aside = asideName(path);
    if (aside) {
        if (const platform::WriteResult result = platform::copyFileAtomically(path, *aside)) {
            std::cout << "Entries of " << path.filename().string()
                      << " could not be used; the original was kept as "
                      << aside->filename().string() << std::endl;
            return true;
        }
    }
    std::cout << "The original " << path.string()
              << " could not be kept aside; it will not be written over" << std::endl;
    return false;
}

// Catalogues of a million entries stay well below these; a larger file or a longer value
// than any path can make is damage (or a trap), read as unreadable.
constexpr std::uint64_t kMaximumCatalogueBytes = std::uint64_t{1} << 30;
constexpr std::size_t kMaximumValueBytes = 64 * 1024;

// What a save last wrote to a file: the file as it stood right after (so a change by anyone
// else shows), and a digest of every piece. A save of the same pieces to the same file then
// writes nothing, without reading the file back.
struct Written {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    std::vector<std::pair<std::size_t, std::size_t>> pieces;  // length and hash of each
};

std::mutex writtenMutex;
std::map<std::filesystem::path, Written>& written() {
    static std::map<std::filesystem::path, Written> map;
    return map;
}

std::optional<Written> statOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    Written file;
    file.device = info.st_dev;
    file.inode = info.st_ino;
    file.size = info.st_size;
    file.modified = info.st_mtim;
    return file;
}

bool sameFile(const Written& a, const Written& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
}

// The pieces' digests, each piece asked for once (asking waits for it to be made).
class Digests {
  public:
    // `known`, when given, tells the digests of pieces taken as they were made.
    using Known = std::function<std::optional<std::size_t>(std::size_t)>;
    Digests(const platform::PieceSource& pieces, const Known* known)
        : pieces_(pieces), known_(known) {}
    std::optional<std::string_view> piece(std::size_t i) {
        const std::optional<std::string_view> piece = pieces_(i);
        if (piece && i == digests_.size()) {
            const std::optional<std::size_t> told =
                known_ != nullptr && *known_ ? (*known_)(i) : std::nullopt;
            digests_.emplace_back(piece->size(), told ? *told : CatalogueFile::digestOf(*piece));
        }
        return piece;
    }
    void complete() {
        for (std::size_t i = digests_.size(); piece(i); ++i) {
        }
    }
    [[nodiscard]] const std::vector<std::pair<std::size_t, std::size_t>>& digests() const {
        return digests_;
    }

  private:
    const platform::PieceSource& pieces_;
    const Known* known_;
    std::vector<std::pair<std::size_t, std::size_t>> digests_;
};

// Whether the file still stands as the last save left it, holding these pieces. Only then
// are the pieces' digests taken before the write, so a changed library costs no extra pass.
bool holdsAlready(const std::filesystem::path& path, Digests& digests) {
    std::optional<Written> last;
    {
        const std::lock_guard lock(writtenMutex);
        const auto it = written().find(path);
        if (it == written().end()) {
            return false;
        }
        last = it->second;
    }
    const std::optional<Written> now = statOf(path);
    if (!now || !sameFile(*now, *last)) {
        return false;
    }
    digests.complete();
    return digests.digests() == last->pieces;
}

void remember(const std::filesystem::path& path, Digests& digests) {
    std::optional<Written> now = statOf(path);
    const std::lock_guard lock(writtenMutex);
    if (!now) {
        written().erase(path);
        return;
    }
    digests.complete();
    now->pieces = digests.digests();
    written()[path] = std::move(*now);
}

void forget(const std::filesystem::path& path) {
    const std::lock_guard lock(writtenMutex);
    written().erase(path);
}

}  // namespace

std::optional<platform::XmlDocument> CatalogueFile::load(const std::filesystem::path& path,
                                                         std::size_t maximumDepth) {
    const platform::StoredFileContents contents =
        platform::readStoredFile(path, kMaximumCatalogueBytes);
    if (contents.outcome == platform::StoredFileOutcome::missing) {
        setPending(path, Pending::none);
        return std::nullopt;
    }
    std::optional<platform::XmlDocument> document;
    if (contents.outcome == platform::StoredFileOutcome::read) {
        document = platform::XmlDocument::parse(contents.bytes, {maximumDepth, kMaximumValueBytes});
    }
    if (document) {
        setPending(path, Pending::none);
        return document;
    }
    setPending(path, moveAside(path) ? Pending::none : Pending::moveAside);
    return std::nullopt;
}

void CatalogueFile::setAside(const std::filesystem::path& path) {
    setPending(path, moveAside(path) ? Pending::none : Pending::moveAside);
}

void CatalogueFile::keepOriginalBeforeNextSave(const std::filesystem::path& path) {
    if (pendingFor(path) == Pending::none) {
        setPending(path, Pending::keepOriginal);
    }
}

bool CatalogueFile::save(const std::filesystem::path& path, const platform::XmlDocument& document,
                         std::string* reason) {
    const std::string bytes = document.serialize();
    return save(
        path,
        [&bytes](std::size_t i) {
            return i == 0 ? std::optional<std::string_view>(bytes) : std::nullopt;
        },
        reason);
}

std::size_t CatalogueFile::digestOf(std::string_view piece) {
    return std::hash<std::string_view>{}(piece);
}

bool CatalogueFile::save(const std::filesystem::path& path, const CatalogueText& text,
                         std::string* reason) {
    if (text.source) {
        return saveDigested(path, text.source, &text.digest, reason);
    }
    const std::function<std::optional<std::size_t>(std::size_t)> known =
        [&text](std::size_t i) -> std::optional<std::size_t> {
        if (text.digests.size() == text.pieces.size() && i < text.digests.size()) {
            return text.digests[i];
        }
        return std::nullopt;
    };
    return saveDigested(
        path,
        [&text](std::size_t i) {
            return i < text.pieces.size() ? std::optional<std::string_view>(text.pieces[i])
                                          : std::nullopt;
        },
        &known, reason);
}

bool CatalogueFile::save(const std::filesystem::path& path, const platform::PieceSource& pieces,
                         std::string* reason) {
    return saveDigested(path, pieces, nullptr, reason);
}

bool CatalogueFile::saveDigested(
    const std::filesystem::path& path, const platform::PieceSource& pieces,
    const std::function<std::optional<std::size_t>(std::size_t)>* digestsKnown,
    std::string* reason) {
    const auto fail = [&](const std::string& why) {
        if (reason != nullptr) {
            *reason = why;
        }
        return false;
    };
    switch (pendingFor(path)) {
        case Pending::moveAside:
            if (entryExists(path) && !moveAside(path)) {
                return fail("A damaged copy of the file could not be moved aside");
            }
            break;
        case Pending::keepOriginal:
            if (entryExists(path) && !copyAside(path)) {
                return fail("The file's earlier version could not be kept");
            }
            break;
        case Pending::none:
            break;
    }
    setPending(path, Pending::none);

    if (path.parent_path() == platform::documentsFolder() / "Morvane") {
        if (const platform::FolderResult base = platform::ensureBaseFolder(); !base) {
            std::cout << "File not written successfully: " << base.message << std::endl;
            return fail(base.message);
        }
    }
    // An operation that changed nothing writes nothing.
    Digests digests(pieces, digestsKnown);
    if (holdsAlready(path, digests)) {
        return true;
    }
    const platform::WriteResult result =
        platform::writeFileAtomically(path, [&digests](std::size_t i) { return digests.piece(i); });
    if (result) {
        remember(path, digests);
    } else {
        forget(path);
    }
    if (!result) {
        std::cout << "File not written successfully: " << path.string() << ": " << result.message
                  << std::endl;
        return fail(result.message);
    }
    return true;
}

}  // namespace m2
