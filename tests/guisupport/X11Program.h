#pragma once

#include <QImage>
#include <QProcess>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <string>

#include "support/X11Programs.h"

namespace m2::test {

// The real `morvane2` started on the X server of the test (xvfb-run) in a KeyringHome (private
// home, Documents, session bus and unlocked keyring), and xdotool to drive it. The program,
// then the keyring and the bus, are ended when the object goes, so no daemon outlives the test.
class X11Program {
  public:
    X11Program() = default;
    ~X11Program();
    X11Program(const X11Program&) = delete;
    X11Program& operator=(const X11Program&) = delete;

    [[nodiscard]] std::filesystem::path home() const { return session_.home(); }
    [[nodiscard]] std::filesystem::path documents() const { return session_.documents(); }
    [[nodiscard]] QProcess& process() { return program_; }
    // Adds a variable for the session and the program; set it before start().
    void setEnvironment(const QString& name, const QString& value) {
        session_.setEnvironment(name, value);
    }
    // Starts another program in the same home and session (a screen reader's probe), its
    // output kept for the caller.
    void runInSession(QProcess& process, const QString& program,
                      const QStringList& arguments) const {
        process.setProcessEnvironment(session_.environment());
        process.start(program, arguments);
    }

    // Starts the private session bus and keyring, then the program; false when one of them
    // could not be started.
    [[nodiscard]] bool start();
    // Starts the program again in the same session once it has ended (with these arguments,
    // such as documents to open); false when it did not start.
    [[nodiscard]] bool restartProgram(const QStringList& arguments = {});
    // Ends the program, then the keyring and the bus; answers whether no process that runs in
    // the private home is left.
    [[nodiscard]] bool stop();
    // Completes the first-run setup sheet shown over the main window titled `title`: the
    // master password twice and its hint, then "No" to the getting-started question. The
    // main window's id once the sheet has gone; 0 when a step did not come. `paced`, when
    // given, is asked before the keys go to each field (0 Password, 1 Confirm, 2 Hint;
    // typed false) and once they are typed (typed true); false from it ends the set-up.
    [[nodiscard]] unsigned long setUpMasterPassword(
        const std::string& title, const std::string& password, const std::string& hint,
        const std::function<bool(int field, bool typed)>& paced = {});
    // Starts the session and the program for a first run, and completes its setup with a
    // fixed password; the main window's id, 0 when a step did not come.
    [[nodiscard]] unsigned long startFirstRun(const std::string& title);
    // Ctrl+Q to the window; answers whether the program ended within 20 s.
    [[nodiscard]] bool quitWithCtrlQ(unsigned long window);
    // The X window id of the visible window with exactly this title, waiting up to the
    // given time; 0 when none appeared.
    [[nodiscard]] static unsigned long waitForWindow(const std::string& title, int seconds);
    // The id of a visible window of ours other than `window` (a dialog it opened), waiting up
    // to the given time; empty when none appeared.
    [[nodiscard]] std::string waitForOtherWindow(unsigned long window, int seconds) const;
    [[nodiscard]] static bool isVisible(const std::string& window);
    // The program's visible windows, sheets and alerts included.
    [[nodiscard]] QStringList visibleWindows() const;
    // A visible window of the program not among `known`, waiting up to the given time; empty
    // when none appeared.
    [[nodiscard]] QString waitForNewWindow(const QStringList& known, int seconds) const;
    // Whether the window becomes the active one and holds the keyboard focus, waiting a
    // little for the window manager to say so.
    [[nodiscard]] static bool becomesActive(unsigned long window);
    // Whether the window holds the keyboard focus (no window manager needed), waiting up to
    // the given time.
    [[nodiscard]] static bool holdsFocus(unsigned long window, int seconds);
    // Runs xdotool with these arguments (no shell); answers its standard output.
    static std::string xdotool(const QStringList& arguments);
    // The window's picture, also saved as screenshots/<name>.png under the build folder.
    static QImage screenshot(unsigned long window, const std::string& name);

  private:
    // Visible windows of the program with exactly this title.
    [[nodiscard]] QStringList windowsTitled(const std::string& title) const;

    KeyringHome session_;
    QProcess program_;
};

// A reparenting window manager (openbox) on the test's X server, ended with the object.
class WindowManager {
  public:
    WindowManager() = default;
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
    // Starts it and waits until it manages the screen; false when it did not come.
    [[nodiscard]] bool start();

  private:
    QProcess process_;
};

}  // namespace m2::test
