// M2 Launcher: opens one encrypted document for editing and seals it again afterwards.
#include <cstdio>

#include <string>
#include <vector>

#include "M2 Launcher/LauncherApplication.h"
#include "platform/CommandLine.h"
#include "platform/ProcessHardening.h"

namespace {

constexpr const char* kUsage =
    "Usage: m2-launcher [OPTION]... DOCUMENT,-,hint\n"
    "Opens the encrypted DOCUMENT (.m2p) for editing and encrypts it again when the editing\n"
    "application quits. Morvane 2 Riravevovavi starts it, with the password on standard input.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n";

}  // namespace

int main(int argc, char** argv) {
#ifdef M2_HARDEN
    // Before the password is read from the pipe.
    if (!m2::platform::protectProcessMemory()) {
        std::perror("M2 Launcher: could not protect its memory");
    }
#endif
    // Answered before any window; the document's argument is read after.
    if (const auto status = m2::platform::answerCommandLine(m2::platform::readCommandLine(
            std::vector<std::string>(argv, argv + argc), {"m2-launcher", M2_VERSION, kUsage}))) {
        return *status;
    }
    return m2::runLauncher(argc, argv);
}
