#include "app/library/FileReader.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <numeric>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>

#include "app/library/CatalogueFile.h"
#include "app/library/LibraryManager.h"
#include "app/library/XmlUtils.h"
#include "platform/Allocator.h"
#include "platform/Paths.h"

namespace m2 {

namespace {

// About what one entry takes in the file, so each chunk of text is allocated once.
constexpr std::size_t kBytesPerEntry = 384;
// Entries per chunk: small enough that the first is on its way to the disk early.
constexpr std::size_t kEntriesPerChunk = 5000;
// Entries read under one hold of the library's gate.
constexpr std::size_t kEntriesPerRead = 200;
constexpr unsigned kMostThreads = 4;

bool keeps(const FileItem* file) {
    return file != nullptr && file->validate();
}

std::vector<const FileItem*> pointersTo(const std::vector<FileItemPtr>& files) {
    std::vector<const FileItem*> entries;
    entries.reserve(files.size());
    for (const auto& file : files) {
        entries.push_back(file.get());
    }
    return entries;
}

// The library file's text, byte for byte what the document tree would give, made chunk by
// chunk in file order on a few threads while earlier chunks are compared or written. The
// entries are only read meanwhile; `pin` keeps them alive.
class LibraryText {
  public:
    explicit LibraryText(std::vector<const FileItem*> files)
        : LibraryText(std::span<const FileItem* const>(files), {}, {}) {
        owned_ = std::move(files);  // the span's storage moves with it
    }
    LibraryText(std::span<const FileItem* const> files, std::shared_ptr<const void> pin,
                std::shared_ptr<LibraryList::Gate> gate)
        : files_(files),
          pin_(std::move(pin)),
          gate_(std::move(gate)),
          chunks_((files_.size() + kEntriesPerChunk - 1) / kEntriesPerChunk),
          texts_(chunks_),
          digests_(chunks_, 0),
          skipped_(chunks_, 0),
          done_(chunks_, false) {
        head_ = R"(<?xml version="1.0" encoding="UTF-8"?><)";
        head_ += FileReader::rootName;
        platform::appendXmlAttribute(head_, "version", "1");
        if (std::none_of(files_.begin(), files_.end(), keeps)) {
            head_ += "/>";
        } else {
            head_ += '>';
            tail_ = std::string("</") + FileReader::rootName + ">";
        }
        const unsigned threads = std::min<std::size_t>(
            {kMostThreads, std::max(1U, std::thread::hardware_concurrency()), chunks_});
        for (unsigned t = 0; chunks_ > 1 && t < threads; ++t) {
            try {
                workers_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break;  // fewer threads, or none: piece() then formats what is missing
            }
        }
    }
    ~LibraryText() {
        next_ = chunks_;  // chunks nobody took yet are not needed any more
    }
    LibraryText(const LibraryText&) = delete;
    LibraryText& operator=(const LibraryText&) = delete;

    // The head, then every chunk, then the tail; nothing after that.
    std::optional<std::string_view> piece(std::size_t i) {
        if (i == 0) {
            return head_;
        }
        if (i <= chunks_) {
            return chunk(i - 1);
        }
        if (i != chunks_ + 1) {
            return std::nullopt;
        }
        // Every chunk was asked for before the tail.
        if (const std::size_t left = skipped(); left > 0 && !told_.exchange(true)) {
            std::cout << left << " incomplete library entries were not saved" << std::endl;
        }
        return tail_;
    }

    // The digest of piece i, once it is made; nothing for a piece not made yet.
    std::optional<std::size_t> digest(std::size_t i) {
        if (i == 0) {
            return CatalogueFile::digestOf(head_);
        }
        if (i <= chunks_) {
            const std::lock_guard lock(mutex_);
            return done_[i - 1] ? std::optional<std::size_t>(digests_[i - 1]) : std::nullopt;
        }
        return i == chunks_ + 1 ? std::optional<std::size_t>(CatalogueFile::digestOf(tail_))
                                : std::nullopt;
    }

  private:
    // Entries left out because the reader would drop them, once every chunk was asked for.
    [[nodiscard]] std::size_t skipped() {
        const std::lock_guard lock(mutex_);
        return std::accumulate(skipped_.begin(), skipped_.end(), std::size_t{0});
    }

    std::string_view chunk(std::size_t c) {
        std::unique_lock lock(mutex_);
        while (!done_[c]) {
            // A chunk no thread took yet (or no thread at all) is made here.
            if (const std::size_t mine = next_.fetch_add(1); mine < chunks_) {
                lock.unlock();
                format(mine);
                lock.lock();
                continue;
            }
            ready_.wait(lock);
        }
        return texts_[c];
    }

    void work() {
        for (std::size_t c = next_.fetch_add(1); c < chunks_; c = next_.fetch_add(1)) {
            format(c);
        }
    }

    void format(std::size_t c) {
        const std::size_t begin = c * kEntriesPerChunk;
        const std::size_t end = std::min(files_.size(), begin + kEntriesPerChunk);
        std::string text;
        text.reserve((end - begin) * kBytesPerEntry);
        std::size_t skipped = 0;
        // The entries may be changed between a few hundred of them, never while one is read:
        // a change on the main thread waits for those few hundred at most, even while this
        // thread waits for a core.
        for (std::size_t from = begin; from < end; from += kEntriesPerRead) {
            std::shared_lock<LibraryList::Gate> reading;
            if (gate_) {
                reading = std::shared_lock(*gate_);
            }
            for (std::size_t i = from; i < std::min(end, from + kEntriesPerRead); ++i) {
                // An entry the reader would drop is not written, so files never carry one.
                if (!keeps(files_[i])) {
                    ++skipped;
                    continue;
                }
                files_[i]->appendXml(text);
            }
        }
        const std::size_t digest = CatalogueFile::digestOf(text);
        const std::lock_guard lock(mutex_);
        texts_[c] = std::move(text);
        digests_[c] = digest;
        skipped_[c] = skipped;
        done_[c] = true;
        ready_.notify_all();
    }

    std::vector<const FileItem*> owned_;
    const std::span<const FileItem* const> files_;
    const std::shared_ptr<const void> pin_;
    const std::shared_ptr<LibraryList::Gate> gate_;
    const std::size_t chunks_;
    std::atomic<bool> told_{false};
    std::string head_;
    std::string tail_;
    std::vector<std::string> texts_;
    std::vector<std::size_t> digests_;
    std::vector<std::size_t> skipped_;
    std::vector<bool> done_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::atomic<std::size_t> next_{0};
    std::vector<std::jthread> workers_;  // last: joined before anything they use goes
};

}  // namespace

std::filesystem::path FileReader::location() {
    return platform::documentsFolder().string() + LibraryManager::fileViewFilename;
}

bool FileReader::save(const std::vector<FileItemPtr>& files, std::string* reason) {
    // As text, without a document tree: a tree of a large library costs many times the
    // write itself.
    LibraryText text(pointersTo(files));
    return CatalogueFile::save(
        location(), [&text](std::size_t i) { return text.piece(i); }, reason);
}

FileReader::LoadProgress& FileReader::loadProgress() {
    static LoadProgress progress;
    return progress;
}

std::shared_ptr<const CatalogueText> FileReader::text(LibraryList::Pinned files) {
    // Made on a few threads while its writer already writes the first chunks.
    auto text =
        std::make_shared<LibraryText>(files.entries, std::move(files.pin), std::move(files.gate));
    auto made = std::make_shared<CatalogueText>();
    made->source = [text](std::size_t i) { return text->piece(i); };
    made->digest = [text](std::size_t i) { return text->digest(i); };
    return made;
}

namespace {

// Reads the file into what `make(count)` gives, one valid entry at a time; false when there
// is no file or it cannot be read as XML.
template <typename Make>
bool loadEntries(Make make) {
    FileReader::LoadProgress& progress = FileReader::loadProgress();
    progress.total = 0;
    progress.made = 0;
    const std::filesystem::path path = FileReader::location();
    const auto document = CatalogueFile::load(path);
    if (!document) {
        return false;
    }
    bool dropped = false;
    const std::vector<platform::XmlElement> elements =
        document->root().childElements(FileReader::elemenName);
    progress.total = elements.size();
    auto& files = make(elements.size());
    for (const auto& element : elements) {
        progress.made.fetch_add(1, std::memory_order_relaxed);
        auto item = std::make_shared<FileItem>(element);
        if (item->validate()) {
            files.push_back(std::move(item));
        } else {
            dropped = true;
        }
    }
    if (dropped) {
        CatalogueFile::keepOriginalBeforeNextSave(path);
    }
    return true;
}

}  // namespace

std::optional<std::vector<FileItemPtr>> FileReader::load() {
    std::vector<FileItemPtr> files;
    if (!loadEntries([&files](std::size_t count) -> std::vector<FileItemPtr>& {
            files.reserve(count);
            return files;
        })) {
        return std::nullopt;
    }
    return files;
}

std::optional<LibraryList> FileReader::loadList() {
    std::optional<LibraryList::Filling> filling;
    if (!loadEntries([&filling](std::size_t count) -> LibraryList::Filling& {
            return filling.emplace(count);
        })) {
        return std::nullopt;
    }
    LibraryList list = filling->finish();
    filling.reset();
    // The document read was about as large again as the entries and lay between them.
    platform::giveFreeMemoryBack();
    return list;
}

}  // namespace m2
