#pragma once

#include <filesystem>
#include <string>

namespace m2 {

// How a save of a catalogue file (the library, the folder tree) went: a failure is told to the
// user once, with the system's reason, and not again until a save of that file has worked,
// so a batch that saves at every file does not ask a hundred times. What is in memory is
// left as it is; the file's writer tries again, and writes it (or asks) before log off and
// quit. Any thread.
void tellSaveOutcome(const std::filesystem::path& file, bool saved, const std::string& reason,
                     const std::string& whatWasNotSaved);

// Why a file in this folder may not be replaced, in the user's words: "the folder <folder>
// cannot be written" when it refuses this user, else "the disk may be full".
[[nodiscard]] std::string whyNotReplaced(const std::filesystem::path& file);

}  // namespace m2
