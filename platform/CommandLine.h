#pragma once

#include <optional>
#include <string>
#include <vector>

namespace m2::platform {

// What a program says about itself on its command line.
struct ProgramDescription {
    std::string name;     // as typed: "morvane2"
    std::string version;  // "2.1.0"
    std::string usage;    // the usage text, from "Usage:" on, ending in a line feed
};

// The answer to a command line read before any window is made.
struct CommandLineAnswer {
    // Set when the program ends here with this status, after writing `out` and `err`:
    // 0 after --help, -h or --version, 2 after an option it does not know.
    std::optional<int> exitStatus;
    std::string out;  // for standard output
    std::string err;  // for standard error
    // The arguments that are neither options nor their values, in order ("--" ends the
    // options: what follows is taken as it is).
    std::vector<std::string> operands;
};

// Reads the desktop's common options: -h and --help print the usage, --version the version;
// the toolkit's own options (-platform, -display, -session, -style...) pass with their values
// for the toolkit to take; any other argument starting with "-" is an unknown option. The first
// of these decides. `arguments` includes the program's own path, which is skipped.
[[nodiscard]] CommandLineAnswer readCommandLine(const std::vector<std::string>& arguments,
                                                const ProgramDescription& program);

// Writes the answer's texts; when it ends the program, returns its exit status.
[[nodiscard]] std::optional<int> answerCommandLine(const CommandLineAnswer& answer);

}  // namespace m2::platform
