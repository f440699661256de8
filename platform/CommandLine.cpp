#include "platform/CommandLine.h"

#include <array>
#include <cstdio>
#include <string_view>

namespace m2::platform {
namespace {

// The toolkit's options that take the next argument as their value, and those that stand
// alone. A session manager restarts the program with "-session <id>".
constexpr std::array<std::string_view, 15> kToolkitOptionsWithValue = {
    "platform",        "platformpluginpath",
    "platformtheme",   "plugin",
    "qwindowgeometry", "geometry",
    "qwindowtitle",    "title",
    "qwindowicon",     "icon",
    "display",         "name",
    "session",         "style",
    "stylesheet"};
constexpr std::array<std::string_view, 6> kToolkitFlags = {"reverse",     "nograb",      "dograb",
                                                           "testability", "widgetcount", "sync"};

template <std::size_t N>
bool oneOf(std::string_view name, const std::array<std::string_view, N>& names) {
    for (const std::string_view candidate : names) {
        if (name == candidate) {
            return true;
        }
    }
    return false;
}

// How many arguments a toolkit option takes up (itself included), or 0 when `argument` is
// not one. The toolkit reads "-name" and "--name" alike, and "-style=x" beside "-style x".
std::size_t toolkitOption(std::string_view argument) {
    std::string_view name = argument.substr(argument.starts_with("--") ? 2 : 1);
    if (const auto equals = name.find('='); equals != std::string_view::npos) {
        name = name.substr(0, equals);
        return name == "style" || name == "stylesheet" || name == "qmljsdebugger" ? 1 : 0;
    }
    if (oneOf(name, kToolkitOptionsWithValue)) {
        return 2;
    }
    return oneOf(name, kToolkitFlags) ? 1 : 0;
}

}  // namespace

CommandLineAnswer readCommandLine(const std::vector<std::string>& arguments,
                                  const ProgramDescription& program) {
    CommandLineAnswer answer;
    bool options = true;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!options || argument.size() < 2 || argument.front() != '-') {
            answer.operands.push_back(argument);  // a lone "-" too
            continue;
        }
        if (argument == "--") {
            options = false;
        } else if (argument == "-h" || argument == "--help") {
            answer.out = program.usage;
            answer.exitStatus = 0;
            return answer;
        } else if (argument == "--version") {
            answer.out = program.name + " " + program.version + "\n";
            answer.exitStatus = 0;
            return answer;
        } else if (const std::size_t taken = toolkitOption(argument); taken > 0) {
            i += taken - 1;
        } else {
            answer.err = program.name + ": unknown option '" + argument + "'\n" + program.usage;
            answer.exitStatus = 2;
            return answer;
        }
    }
    return answer;
}

std::optional<int> answerCommandLine(const CommandLineAnswer& answer) {
    std::fputs(answer.out.c_str(), stdout);
    std::fputs(answer.err.c_str(), stderr);
    std::fflush(stdout);
    return answer.exitStatus;
}

}  // namespace m2::platform
