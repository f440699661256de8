#include "Sealkit/PathUtils.h"

#include "Sealkit/FileOperations.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace Morvane::PathUtils {

namespace {

// Position of the extension's "." within the last component, or npos.
std::string::size_type extensionDot(const std::string& path) {
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
    // A dot before the last slash belongs to a folder: "a.b/c" has no extension, while "dir/.rc"
    // has the extension "rc".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return std::string::npos;
    }
    return dot;
}

}  // namespace

std::string GetFileExtension(const std::string& path) {
    const auto dot = extensionDot(path);
    return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

std::string RemoveExtension(const std::string& path) {
    const auto dot = extensionDot(path);
    return dot == std::string::npos ? path : path.substr(0, dot);
}

bool doesFileExist(const std::string& path) {
    return FileOperations::nameTaken(path);
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    // Unlike parentFolder, "/x" gives an empty folder, not "/".
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string FileNameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool NameFits(const std::string& path) {
    // The file system's own lookup decides: a byte count against NAME_MAX would refuse names
    // that NTFS and exFAT hold.
    struct stat st {};
    // Any other failure, such as ENOENT, still counts as fitting.
    return ::lstat(path.c_str(), &st) == 0 || errno != ENAMETOOLONG;
}

std::string StandInName(const std::string& name, std::size_t maxBytes) {
    static constexpr std::string_view kRefused = "\\:*?\"<>|";
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        const bool control = static_cast<unsigned char>(c) < 0x20;
        out += (control || kRefused.find(c) != std::string_view::npos) ? '_' : c;
    }
    // Trailing dots and spaces become '_': "a:b. " gives "a_b__".
    for (auto end = out.size(); end > 0 && (out[end - 1] == '.' || out[end - 1] == ' '); --end) {
        out[end - 1] = '_';
    }
    if (out.size() <= maxBytes) {
        return out;
    }
    constexpr std::size_t kLongestKeptExtension = 16;
    const auto dot = out.rfind('.');
    // An extension is kept only if its dot is not the first byte, it is at most 16 bytes including
    // the dot, and it is shorter than maxBytes. For example, a 300-byte name ending in ".pdf" with
    // maxBytes 255 keeps 251 bytes plus ".pdf".
    const std::string extension =
        (dot != std::string::npos && dot > 0 && out.size() - dot <= kLongestKeptExtension &&
         out.size() - dot < maxBytes)
            ? out.substr(dot)
            : std::string();
    std::size_t cut = maxBytes - extension.size();
    // The first byte left out must start a character, so no character is cut in half.
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return out.substr(0, cut) + extension;
}

}  // namespace Morvane::PathUtils
