#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/library/CatalogueFile.h"
#include "app/library/FileItem.h"
#include "app/library/LibraryList.h"

namespace m2 {

// The library file "Morvane.m2l": every library entry, one "file" element each.
class FileReader {
  public:
    static constexpr const char* rootName = "libraryFiles";
    static constexpr const char* elemenName = "file";

    // "<Documents>/Morvane/Morvane.m2l".
    [[nodiscard]] static std::filesystem::path location();

    // Writes the whole list, leaving out entries that would not load back; true when the
    // file was replaced. `reason` (when given) receives why it was not.
    [[nodiscard]] static bool save(const std::vector<FileItemPtr>& files,
                                   std::string* reason = nullptr);
    // The file's text for the entries, as save would write it, made on a few threads from the
    // moment of the call, a few thousand entries at a time under the list's gate; the text's
    // writer reads it as it comes.
    [[nodiscard]] static std::shared_ptr<const CatalogueText> text(LibraryList::Pinned files);
    // The valid entries in file order; absent when there is no file or it cannot be read
    // as XML (such a file is moved aside, see CatalogueFile).
    [[nodiscard]] static std::optional<std::vector<FileItemPtr>> load();
    // The same entries as the library's list, indexed on other threads while they are made.
    [[nodiscard]] static std::optional<LibraryList> loadList();

    // How far the last load has come, for a window to show while it runs: the entries made
    // so far of the elements the file holds (none known while the file is still parsed).
    // Any thread may read it.
    struct LoadProgress {
        std::atomic<std::size_t> made{0};
        std::atomic<std::size_t> total{0};
    };
    [[nodiscard]] static LoadProgress& loadProgress();
};

}  // namespace m2
