/*
 * Gives child processes a private desktop inside a temporary folder and reads back what they did.
 * The constructor lays out the folders. addApplication and setDefault write the desktop entries
 * and the defaults list that run the recorder helper. environment builds the child's entire
 * environment, probe runs the desktop_probe helper in it and parses its output, and recorded reads
 * the files each recorder start leaves in records.
 */
#include "support/PrivateDesktop.h"

#include <sys/stat.h>

#include <cstdlib>
#include <sstream>
#include <thread>

#include "support/CommandOutput.h"

// The test's own environment, scanned so that sanitizer options can be passed on to children.
extern char** environ;

namespace fs = std::filesystem;

namespace m2::test {

fs::path testHelper(const std::string& name) {
    return fs::path(M2_BINARY_DIR) / "test-helpers" / name;
}

// Polls every 10 ms, and the deadline is checked only after a miss, so a path that appears by the
// last look still counts.
bool waitForPath(const fs::path& path, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pathExists(path)) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The run folder is made owner-only (0700), as the XDG base directory rules require of a runtime
// folder.
PrivateDesktop::PrivateDesktop() {
    for (const char* folder :
         {"data/applications", "config", "empty", "cache", "home", "run", "records", "cwd"}) {
        fs::create_directories(dir_ / folder);
    }
    ::chmod((dir_ / "run").c_str(), 0700);
}

// Exec quotes the recorder's path and passes the file as %f; `lines` is appended after the fixed
// keys as more entries of the same group.
void PrivateDesktop::addApplication(const std::string& id, const std::string& lines) {
    writeFile(dir_ / ("data/applications/" + id + ".desktop"),
              "[Desktop Entry]\nType=Application\nName=" + id + "\nExec=\"" +
                  testHelper("recorder").string() + "\" %f\n" + lines);
}

// The whole list is rewritten from defaults_ on every call, in content-type order, so a second
// call for the same type replaces its entry.
void PrivateDesktop::setDefault(const std::string& type, const std::string& id) {
    defaults_[type] = id;
    std::string list = "[Default Applications]\n";
    for (const auto& [contentType, entry] : defaults_) {
        list += contentType + "=" + entry + ".desktop\n";
    }
    writeFile(dir_ / "config/mimeapps.list", list);
}

std::vector<std::string> PrivateDesktop::environment(const std::vector<std::string>& extra) const {
    std::vector<std::string> env = {
        "HOME=" + (dir_ / "home").string(),
        "XDG_DATA_HOME=" + (dir_ / "data").string(),
        "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
        "XDG_CACHE_HOME=" + (dir_ / "cache").string(),
        "XDG_DATA_DIRS=" + (dir_ / "empty").string(),
        "XDG_CONFIG_DIRS=" + (dir_ / "empty").string(),
        "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir_ / "no-bus").string(),
        "PATH=/usr/bin:/bin",
        "M2_TEST_RECORD=" + (dir_ / "records").string(),
        // GVFS started on a probe's bus would leave its FUSE daemon behind.
        "GIO_USE_VFS=local",
        "GVFS_DISABLE_FUSE=1",
    };
    // Sanitizer settings from this process are passed through, so children report under the same
    // options.
    for (char** var = environ; *var != nullptr; ++var) {
        const std::string text = *var;
        for (const char* sanitizer : {"ASAN_", "LSAN_", "UBSAN_", "TSAN_"}) {
            if (text.starts_with(sanitizer)) {
                env.push_back(text);
            }
        }
    }
    for (const std::string& setting : extra) {
        // A setting given here replaces the one above of the same name.
        const std::string name = setting.substr(0, setting.find('=') + 1);
        std::erase_if(env, [&](const std::string& old) { return old.starts_with(name); });
        env.push_back(setting);
    }
    return env;
}

std::map<std::string, std::string> PrivateDesktop::probe(
    const std::vector<std::string>& arguments, const std::vector<std::string>& extra,
    const std::vector<std::string>& wrapper) const {
    // The wrapper, when given, runs first and receives the probe path and its arguments as its own
    // arguments.
    std::vector<std::string> argv = wrapper;
    argv.push_back(testHelper("desktop_probe").string());
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::istringstream lines(
        m2test::programOutput(argv, environment(extra), (dir_ / "cwd").string()));
    std::map<std::string, std::string> answer;
    for (std::string line; std::getline(lines, line);) {
        // Each line is split at its first "=", so values may hold "=" themselves; lines without
        // one are skipped, and a repeated name keeps its last value.
        if (const auto equals = line.find('='); equals != std::string::npos) {
            answer[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return answer;
}

std::vector<PrivateDesktop::Recorded> PrivateDesktop::recorded() const {
    std::vector<Recorded> all;
    for (const std::string& name : listFolder(dir_ / "records")) {
        // Each start leaves <pid>.started plus sibling files with the same base; the 8 characters
        // cut are ".started", and stoi reads the pid from the leading digits of the name.
        if (!name.ends_with(".started")) {
            continue;
        }
        const std::string base = (dir_ / "records" / name.substr(0, name.size() - 8)).string();
        Recorded one;
        one.pid = std::stoi(name);
        std::istringstream arguments(readFile(base + ".argv"));
        // The .argv file separates arguments with NUL characters.
        for (std::string argument; std::getline(arguments, argument, '\0');) {
            one.arguments.push_back(argument);
        }
        one.session = std::stoi(readFile(base + ".sid"));
        one.temporaryFolder = readFile(base + ".tmpdir");
        // The .stdin file exists only when the recorder read its input, so input stays empty
        // otherwise; .after is a marker, and its presence alone is the answer.
        if (pathExists(base + ".stdin")) {
            one.input = readFile(base + ".stdin");
        }
        one.after = pathExists(base + ".after");
        all.push_back(std::move(one));
    }
    return all;
}

}  // namespace m2::test
