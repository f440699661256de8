#pragma once

#include <filesystem>
#include <string>

#include "M2 Launcher/OpenFiles/EditingSession.h"

namespace m2 {

class OpenFileManager;

// The document being opened now, with the password the user gave for it: a plain copy an
// earlier opening of the same document left is sealed with it once it proves right.
struct RecoveryKey {
    std::string document;
    Morvane::Security::Secret password;
    std::string hint;
};

// Tells of the edits launchers of this machine and home that ended without finishing left
// (in their working folders, their checkpoints, sealed temporaries beside their documents),
// offers to put a sealed save in place, removes plain copies that hold nothing more than what
// is kept sealed, and forgets a record only when nothing of its edits is left unsaid. Working
// folders made after `madeBefore` are another launcher's on their way to their lock.
void recoverLeftEdits(OpenFileManager& records, SessionQuestions& questions,
                      std::filesystem::file_time_type madeBefore, const RecoveryKey* key = nullptr);

}  // namespace m2
