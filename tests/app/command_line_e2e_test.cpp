// Both programs answer the desktop's common options on the command line, as built, before
// any window and without reaching a running instance.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "platform/Paths.h"
#include "platform/ui/SingleInstance.h"
#include "support/TestFiles.h"

namespace {

using m2::platform::ui::SingleInstance;

struct Outcome {
    bool ended = false;    // within the time allowed
    bool crashed = false;  // ended by a signal
    int status = -1;
    std::string out;
    std::string err;
};

// What the test's own running instance was handed, while the program ran.
std::vector<std::vector<std::string>> g_handedOver;

// Runs `program` of the build with `arguments` in `environment`, in the folder HOME names,
// the event loop turning meanwhile, so a hand-over to the running instance would be taken and
// recorded.
Outcome run(const std::string& program, const QStringList& arguments,
            const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(environment.value("HOME"));
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    process.start(QString::fromStdString(std::string(M2_BINARY_DIR "/") + program), arguments);
    loop.exec();
    Outcome outcome;
    outcome.ended = process.state() == QProcess::NotRunning;
    if (!outcome.ended) {
        process.kill();
        process.waitForFinished();
    }
    outcome.crashed = process.exitStatus() == QProcess::CrashExit;
    outcome.status = process.exitCode();
    outcome.out = process.readAllStandardOutput().toStdString();
    outcome.err = process.readAllStandardError().toStdString();
    QCoreApplication::processEvents();
    return outcome;
}

class CommandLine : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "command_line_e2e_test";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr) {
            new QCoreApplication(argc, argv);
        }
    }

    void SetUp() override {
        // The programs' private folders are this test's, and one instance already runs there.
        cache_ =
            std::make_unique<m2::test::ScopedEnv>("XDG_CACHE_HOME", (home_ / "cache").string());
        const auto folder = m2::platform::privateInstanceFolder();
        ASSERT_TRUE(folder.ok()) << folder.message;
        auto claim = SingleInstance::claim(folder.path, {});
        ASSERT_EQ(claim.role, SingleInstance::Role::primary) << claim.message;
        instance_ = std::move(claim.instance);
        g_handedOver.clear();
        instance_->setHandler(
            [](const std::vector<std::string>& paths) { g_handedOver.push_back(paths); });
    }

    // Nowhere to show a window: a program that tries fails to reach the display.
    QProcessEnvironment withoutDisplay() const {
        QProcessEnvironment environment = offscreen();
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("DISPLAY", ":nowhere");
        return environment;
    }
    // Windows that are made, offscreen: a program that starts would reach the running instance.
    QProcessEnvironment offscreen() const {
        QProcessEnvironment environment;
        environment.insert("PATH", "/usr/bin:/bin");
        environment.insert("HOME", QString::fromStdString(home_.path().string()));
        environment.insert("XDG_CACHE_HOME", QString::fromStdString((home_ / "cache").string()));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        return environment;
    }

    m2::test::TempDir home_;
    std::unique_ptr<m2::test::ScopedEnv> cache_;
    std::unique_ptr<SingleInstance> instance_;
};

TEST_F(CommandLine, OptionsAreAnsweredBeforeAnyWindow) {
    enum class Answer { usage, version, unknown };
    const struct {
        QStringList arguments;
        Answer answer;
        const char* unknown;  // the option named in the error
    } cases[] = {
        {{"--help"}, Answer::usage, ""},
        {{"-h"}, Answer::usage, ""},
        {{"--version"}, Answer::version, ""},
        {{"--bogus"}, Answer::unknown, "--bogus"},
        {{"-x"}, Answer::unknown, "-x"},
        {{"--version=2"}, Answer::unknown, "--version=2"},
        // The first option decides; a document before it changes nothing.
        {{"--help", "--bogus"}, Answer::usage, ""},
        {{"--bogus", "--help"}, Answer::unknown, "--bogus"},
        {{"/home/u/Report.m2p", "--version"}, Answer::version, ""},
        // The toolkit's own options pass with their values, a session manager's included.
        {{"-platform", "offscreen", "-session", "1a2b", "--version"}, Answer::version, ""},
        {{"--style=fusion", "-reverse", "-h"}, Answer::usage, ""},
    };
    for (const std::string program : {"morvane2", "m2-launcher"}) {
        const std::string usage = run(program, {"--help"}, withoutDisplay()).out;
        EXPECT_EQ(usage.rfind("Usage: " + program + " ", 0), 0U) << usage;
        EXPECT_NE(usage.find("--version"), std::string::npos) << usage;
        EXPECT_EQ(usage.back(), '\n');
        for (const auto& c : cases) {
            for (const bool display : {false, true}) {
                const std::string what = program + " " + c.arguments.join(' ').toStdString() +
                                         (display ? " (offscreen)" : " (no display)");
                const Outcome outcome =
                    run(program, c.arguments, display ? offscreen() : withoutDisplay());
                ASSERT_TRUE(outcome.ended) << what << ": still running, a window was made";
                EXPECT_FALSE(outcome.crashed) << what << "\n" << outcome.err;
                switch (c.answer) {
                    case Answer::usage:
                        EXPECT_EQ(outcome.status, 0) << what;
                        EXPECT_EQ(outcome.out, usage) << what;
                        EXPECT_EQ(outcome.err, "") << what;
                        break;
                    case Answer::version:
                        EXPECT_EQ(outcome.status, 0) << what;
                        EXPECT_EQ(outcome.out, program + " " M2_VERSION "\n") << what;
                        EXPECT_EQ(outcome.err, "") << what;
                        break;
                    case Answer::unknown:
                        EXPECT_EQ(outcome.status, 2) << what;
                        EXPECT_EQ(outcome.out, "") << what;
                        EXPECT_EQ(outcome.err,
                                  program + ": unknown option '" + c.unknown + "'\n" + usage)
                            << what;
                        break;
                }
                EXPECT_TRUE(g_handedOver.empty()) << what << ": reached the running instance";
                g_handedOver.clear();
            }
        }
    }
}

// Without an option the program does go on to the display and the running instance: what the
// table above shows is the options' doing, not the surroundings'. The launcher, which has
// nothing to do without a document, says so and ends before any window.
TEST_F(CommandLine, WithoutOptionsTheProgramsGoOn) {
    const Outcome outcome = run("morvane2", {}, withoutDisplay());
    ASSERT_TRUE(outcome.ended);
    EXPECT_TRUE(outcome.crashed || outcome.status != 0);
    EXPECT_NE(outcome.err.find("could not connect to display"), std::string::npos) << outcome.err;
    const std::string usage = run("m2-launcher", {"--help"}, withoutDisplay()).out;
    for (const bool display : {false, true}) {
        const Outcome launcher = run("m2-launcher", {}, display ? offscreen() : withoutDisplay());
        ASSERT_TRUE(launcher.ended) << "a window was made";
        EXPECT_EQ(launcher.status, 2);
        EXPECT_EQ(launcher.out, "");
        EXPECT_EQ(launcher.err, "m2-launcher: no document given\n" + usage);
    }
    const Outcome second = run("morvane2", {"--", "-h"}, offscreen());
    ASSERT_TRUE(second.ended);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, "");
    ASSERT_EQ(g_handedOver.size(), 1U);
    EXPECT_EQ(g_handedOver[0], std::vector<std::string>{(home_ / "-h").string()});
}

}  // namespace
