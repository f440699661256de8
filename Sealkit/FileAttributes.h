#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Morvane::Security {

// What a file system holds about a file besides its content and mode that a user may give
// another file: its access ACL and its extended attributes of the "user." namespace. An
// encrypted file takes them from its plain file, and decryption gives them back.
class FileAttributes {
  public:
    // Those of the open file fd; none where the file system keeps none.
    [[nodiscard]] static FileAttributes of(int fd);

    [[nodiscard]] bool empty() const { return items.empty(); }
    // Gives them to the open file fd and syncs it. Answers a sentence for the user that names
    // those the file system would not take; empty when all were kept.
    [[nodiscard]] std::string giveTo(int fd) const;

  private:
    std::vector<std::pair<std::string, std::string>> items;  // name, value
};

}  // namespace Morvane::Security
