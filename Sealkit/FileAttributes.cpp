/*
 * Carries a file's access ACL and its "user." extended attributes from one open file to another.
 * of() lists the attribute names, keeps those that carried() accepts and reads each value;
 * giveTo() writes each value, syncs the file and names the ones that failed. The size query and
 * the read are separate calls, so both reads retry up to kReadAttempts times when ERANGE shows the
 * data grew in between.
 */
#include "Sealkit/FileAttributes.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "Sealkit/FileOperations.h"

namespace Morvane::Security {

namespace {

constexpr std::string_view kAccessAcl = "system.posix_acl_access";
constexpr std::string_view kUserPrefix = "user.";
// Lists and values change between the size query and the read: a few tries.
constexpr int kReadAttempts = 4;

bool carried(std::string_view name) {
    // substr on a name shorter than the prefix just yields the whole name, so "user.comment" is
    // carried while "security.selinux" or "trusted.x" are not.
    return name == kAccessAcl || name.substr(0, kUserPrefix.size()) == kUserPrefix;
}

// The names of the attributes of fd, "\0"-separated; empty when there are none or the file
// system keeps none.
std::string listNames(int fd) {
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        // Zero means no attributes; a negative size (for example, a file system without xattrs) is
        // also treated as none.
        if (size <= 0) {
            return {};
        }
        std::string names(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::flistxattr(fd, names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            return names;
        }
        // ERANGE means the list grew after the size query, so the loop asks again; any other error
        // gives up.
        if (errno != ERANGE) {
            return {};
        }
    }
    return {};
}

bool readValue(int fd, const std::string& name, std::string& value) {
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0) {
            return false;
        }
        value.assign(static_cast<std::size_t>(size), '\0');
        // A value of length zero is still read and carried, as an empty string.
        const ssize_t got = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE) {
            return false;
        }
    }
    // Every attempt lost the race, so this attribute is skipped.
    return false;
}

}  // namespace

FileAttributes FileAttributes::of(int fd) {
    FileAttributes attributes;
    const std::string names = listNames(fd);
    for (std::size_t start = 0; start < names.size();) {
        // Each name ends in '\0', so npos only appears for an unterminated tail, which is then
        // taken whole.
        const std::size_t end = names.find('\0', start);
        const std::string name = names.substr(start, end - start);
        // For example, "user.a\0system.posix_acl_access\0" yields "user.a" and then the ACL name.
        start = end == std::string::npos ? names.size() : end + 1;
        std::string value;
        if (carried(name) && readValue(fd, name, value)) {
            attributes.items.emplace_back(name, std::move(value));
        }
    }
    return attributes;
}

std::string FileAttributes::giveTo(int fd) const {
    bool aclLost = false;
    std::string lost;
    for (const auto& [name, value] : items) {
        // Flags 0 create the attribute or replace an existing value.
        if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) == 0) {
            continue;
        }
        if (name == kAccessAcl) {
            aclLost = true;
        } else {
            // Lost names are joined with commas, for example "user.a, user.b"; the ACL gets its
            // own wording.
            lost += (lost.empty() ? "" : ", ") + name;
        }
    }
    if (!empty()) {
        (void)FileOperations::syncFile(fd);
    }
    if (!aclLost && lost.empty()) {
        return {};
    }
    std::string kept = aclLost ? "its access control list (ACL)" : "";
    if (!lost.empty()) {
        // With both kinds lost, this gives "its access control list (ACL) and its extended
        // attributes (user.a)".
        kept += (aclLost ? " and " : "") + std::string("its extended attributes (") + lost + ")";
    }
    return "This drive could not keep " + kept + ": the file no longer has them.";
}

}  // namespace Morvane::Security
