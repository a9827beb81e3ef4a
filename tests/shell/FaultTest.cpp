// The whole program under faults: whatever happens to the process, the keys typed in another
// window keep flowing. Each test runs its own zanifa (and its guard) on the test display with
// settings and state of its own, and types into a window that logs when each key arrived.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "StandInServer.h"
#include "XTestSupport.h"

namespace zanifa {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Holds are differences between times taken in two processes, so both must use the same clock.
// CLOCK_MONOTONIC is shared by the processes of a machine and does not jump when the wall time is
// set.
double monotonicNow() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// A file that does not exist yet reads as empty text, so callers can poll for one.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A zanifa with folders of its own under `root`.
class Program {
public:
    // Starts the program at once and does not wait until it is ready; callers watch its log for
    // that. Programs given the same root share settings, log and runtime folder, which
    // EachDisplayGetsItsOwnInstance relies on.
    Program(const std::filesystem::path& root, const std::string& settings, const std::string& display = "")
        : root_(root) {
        for (const char* d : {"home", "config/zanifa", "state", "data", "cache"}) std::filesystem::create_directories(root / d);
        std::filesystem::create_directories(root / "run");
        // The XDG base directory specification wants the runtime folder open to its owner alone.
        std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
        // The temporary stream closes at the end of this statement, so the settings are complete
        // before the fork and the new program cannot read half a file.
        std::ofstream(settingsPath()) << settings;
        const std::string out = (root / "stderr.txt").string();
        pid_ = fork();
        if (pid_ == 0) {
            // In a process group of its own, the program and the helpers that stay in its group
            // can be ended together without touching the test.
            setpgid(0, 0);
            setenv("HOME", (root / "home").c_str(), 1);
            setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
            setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
            setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
            setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
            if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            freopen(out.c_str(), "w", stderr);
            freopen("/dev/null", "w", stdout);
            // Another build may be measured in the same way (figures before a change).
            const char* binary = std::getenv("ZANIFA_FAULT_BINARY");
            execl(binary && *binary ? binary : ZANIFA_BINARY, "zanifa", static_cast<char*>(nullptr));
            // Reached only when execl() failed. _exit() skips the exit handlers and buffers copied
            // from the test process, and 127 is the status a shell gives for a command it cannot
            // run.
            _exit(127);
        }
    }
    ~Program() {
        // After wait() has reaped the program, its id may already belong to another process, so
        // nothing may be sent to it.
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGCONT);
            // The minus addresses the whole group; waitpid() then reaps the program itself so that
            // no zombie stays behind.
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    int pid() const { return pid_; }
    std::filesystem::path settingsPath() const { return root_ / "config/zanifa/settings.json"; }
    std::string log() const { return slurp(root_ / "state/zanifa/zanifa.log"); }
    std::string stderrText() const { return slurp(root_ / "stderr.txt"); }
    // Reads the log again from its beginning on every call, so lines of earlier starts count too.
    // A test that expects a second start therefore waits for "tap installed" to be there 2 times.
    int count(const std::string& part) const {
        std::string text = log();
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
    bool waitForLog(const std::string& part, int times = 1, std::chrono::milliseconds limit = 20s) const {
        return testing::spinUntil([&] { return count(part) >= times; }, limit);
    }
    void signal(int sig) { kill(pid_, sig); }
    // Its state letter in /proc (R, S, T, …), or 0 once gone.
    char state() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string s;
        std::getline(stat, s);
        // The program's name stands in brackets and may itself contain spaces or brackets, so the
        // last bracket is the one to go by. In "123 (zanifa) T 1" the letter T stands two
        // characters after it. A program that ended but has not been waited for still has a line,
        // with the letter Z.
        size_t close = s.rfind(')');
        return close == std::string::npos || close + 2 >= s.size() ? 0 : s[close + 2];
    }
    // Its exit status once it ended within `limit`.
    std::optional<int> wait(std::chrono::milliseconds limit) {
        // Polls instead of blocking, so a program that hangs costs the test no more than the
        // limit.
        auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                // A process can be reaped once only, so its status is given by a single call, and
                // the destructor must leave the id alone from here on.
                ended_ = true;
                // An end by signal is given as 128 plus its number, as shells do: SIGKILL, number
                // 9, gives 137, while a plain exit(0) gives 0.
                return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            }
            std::this_thread::sleep_for(5ms);
        }
        return std::nullopt;
    }

private:
    std::filesystem::path root_;
    int pid_ = -1;
    bool ended_ = false;
};

// An unlisted window that logs every key it gets, with the time it came.
class KeyLog {
public:
    // The title becomes part of a file name, a quoted shell word and, in activate(), a search
    // pattern, so it should be made of plain letters.
    explicit KeyLog(const std::string& title) : title_(title) {
        out_ = std::filesystem::temp_directory_path() / ("zanifa-keylog-" + std::to_string(getpid()) + "-" + title);
        // The pipe from sleep keeps the window program's standard input open, without any data,
        // for up to ten minutes.
        child_ = std::make_unique<testing::Child>("sleep 600 | exec " KEYLOG_BINARY " '" + title + "' >'" +
                                                  out_.string() + "' 2>/dev/null");
        ready_ = testing::spinUntil([&] { return slurp(out_).rfind("ready", 0) == 0; }, 10s);
    }
    ~KeyLog() {
        child_.reset();
        std::filesystem::remove(out_);
    }
    bool ready() const { return ready_; }
    bool activate() {
        // The ^ and $ demand the whole title, so a longer one that contains it is not picked.
        // timeout ends the search after 10 seconds, as --sync would otherwise wait for a window
        // that never comes.
        return testing::run("timeout 10 xdotool search --sync --name '^" + title_ +
                            "$' windowactivate --sync >/dev/null 2>&1")
            .has_value();
    }
    // Arrival times of the presses of this keycode, in order.
    std::vector<double> presses(int keycode) const {
        // The log has a "ready" line with one more word, and lines of kind, time, keycode and
        // name. Kinds other than "press" are read and passed over.
        std::vector<double> out;
        std::istringstream in(slurp(out_));
        std::string kind, name;
        double t;
        int code;
        while (in >> kind) {
            if (kind == "ready") {
                in >> name;
                continue;
            }
            in >> t >> code >> name;
            if (kind == "press" && code == keycode) out.push_back(t);
        }
        return out;
    }

private:
    std::string title_;
    std::filesystem::path out_;
    std::unique_ptr<testing::Child> child_;
    bool ready_ = false;
};

// Neither A, C nor V: a run sends those (with Ctrl) to whatever window has the focus.
constexpr int keycodeReturn = 36, keycodeK = 45, keycodeB = 56;

// Types through XTEST from this process and remembers when each press was sent.
class Typist {
public:
    Typist() : dpy_(XOpenDisplay(nullptr)) {}
    ~Typist() {
        if (dpy_) XCloseDisplay(dpy_);
    }
    double press(int keycode) {
        // The time is taken before the event leaves, so a hold includes the way through the X
        // server and is not measured too short.
        const double t = monotonicNow();
        XTestFakeKeyEvent(dpy_, static_cast<unsigned>(keycode), True, CurrentTime);
        // The release follows at once, so the key does not stay down and repeat.
        XTestFakeKeyEvent(dpy_, static_cast<unsigned>(keycode), False, CurrentTime);
        // Without the flush the events could stay in Xlib's own buffer, and the measured hold
        // would include that wait.
        XFlush(dpy_);
        return t;
    }

private:
    Display* dpy_;
};

class FaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_DISPLAY();
        root = std::filesystem::temp_directory_path() /
               ("zanifa-fault-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
        model = std::make_unique<testing::StandInServer>([this](const testing::StandInServer::Request&) {
            testing::StandInServer::Reply r;
            r.body = testing::StandInServer::chatAnswer("Fixed by the stand-in.");
            // The delay is read for each request, so a test may set modelDelay before or after
            // start().
            r.delay = modelDelay.load();
            return r;
        });
    }
    void TearDown() override {
        // The program ends first, while the service it talks to is still there and its folder
        // still exists.
        program.reset();
        model.reset();
        std::filesystem::remove_all(root);
    }

    // The port is known once the service listens, so this text can be made only after SetUp() has
    // created the model.
    std::string settings() const {
        return R"({"welcomed": true, "apps": ["Zenity"], "minWords": 1, "timeout": 20, "model": "stand-in",)"
               R"( "baseURL": "http://127.0.0.1:)" +
               std::to_string(model->port()) + R"(/v1"})";
    }
    void start() {
        program = std::make_unique<Program>(root, settings());
        // The tests type only after this line is in the log. The program's stderr is shown when it
        // never comes, for instance because the binary could not be run.
        ASSERT_TRUE(program->waitForLog("tap installed")) << program->stderrText();
    }

    // Types Return, K and B into the window and gives the longest time one of them was held on
    // its way, in seconds; none when one never came.
    std::optional<double> longestHold(KeyLog& log, std::chrono::milliseconds limit = 3s) {
        Typist typist;
        // The log keeps growing, so the counts before typing say where the new presses begin: with
        // 2 presses of K already there, the new one has index 2. This lets a test measure several
        // times with one window.
        size_t before[3] = {log.presses(keycodeReturn).size(), log.presses(keycodeK).size(), log.presses(keycodeB).size()};
        // Braces evaluate from left to right, so the keys go out as Return, K, B. They are sent
        // without waiting in between, so a held Return also shows in the times of the keys behind
        // it.
        double sent[3] = {typist.press(keycodeReturn), typist.press(keycodeK), typist.press(keycodeB)};
        const int codes[3] = {keycodeReturn, keycodeK, keycodeB};
        std::optional<double> longest = 0.0;
        // The result is not needed here: after a timeout the loop below finds the missing key and
        // returns nullopt.
        testing::spinUntil(
            [&] {
                for (int i = 0; i < 3; ++i)
                    if (log.presses(codes[i]).size() <= before[i]) return false;
                return true;
            },
            limit);
        for (int i = 0; i < 3; ++i) {
            auto p = log.presses(codes[i]);
            if (p.size() <= before[i]) return std::nullopt;
            // A Return sent at 10.00 s and logged at 10.25 s was held for 0.25 s.
            longest = std::max(*longest, p[before[i]] - sent[i]);
            lastHolds[i] = p[before[i]] - sent[i];
        }
        return longest;
    }

    void expectKeysFlow(KeyLog& log, const char* what) {
        auto held = longestHold(log);
        ASSERT_TRUE(held.has_value()) << what << ": a key never reached the window";
        std::printf("[ figure ] %s: longest hold %.0f ms (Return %.0f, K %.0f, B %.0f)\n", what, *held * 1000,
                    lastHolds[0] * 1000, lastHolds[1] * 1000, lastHolds[2] * 1000);
        // Generous against a loaded machine; a frozen keyboard stays frozen for the whole stop.
        EXPECT_LT(*held, 1.5) << what;
    }

    std::filesystem::path root;
    std::unique_ptr<testing::StandInServer> model;
    std::atomic<double> modelDelay{0};
    std::unique_ptr<Program> program;
    double lastHolds[3] = {};
};

TEST_F(FaultTest, AStoppedProcessHoldsNoKeyAndStartsAfreshWhenContinued) {
    start();
    KeyLog log("ZanifaStoppedIdle");
    ASSERT_TRUE(log.ready());
    ASSERT_TRUE(log.activate());
    // SIGSTOP cannot be caught, so the program gets no chance to let go of its grabs; freeing the
    // keyboard is left to the guard.
    program->signal(SIGSTOP);
    // kill() does not wait until the process has stopped, so its state is polled before any key is
    // typed.
    ASSERT_TRUE(testing::spinUntil([&] { return program->state() == 'T'; }, 2s));
    expectKeysFlow(log, "stopped while idle");
    // Its grabs are gone with its connections: the next keys are not held at all.
    expectKeysFlow(log, "stopped, after the guard");
    program->signal(SIGCONT);
    EXPECT_TRUE(program->waitForLog("starting afresh"));
    EXPECT_TRUE(program->waitForLog("tap installed", 2));
    // 36 is the keycode of Return, the first key typed after the stop.
    EXPECT_NE(program->log().find("keyboard guard: key 36"), std::string::npos) << program->log();
    expectKeysFlow(log, "after the fresh start");
}

TEST_F(FaultTest, AProcessStoppedDuringARunHoldsNoKey) {
    // The answer takes 4 seconds, which keeps the run open while the process is being stopped.
    modelDelay = 4.0;
    start();
    KeyLog log("ZanifaStoppedRun");
    ASSERT_TRUE(log.ready());
    testing::EntryWindow chat("ZanifaChat");
    ASSERT_TRUE(chat.ready());
    ASSERT_TRUE(testing::run("xdotool type 'a message that waits for the model'"));
    ASSERT_TRUE(testing::run("xdotool key Return"));
    // A request at the service proves that the run has begun; a stop before that would only repeat
    // the idle case.
    ASSERT_TRUE(testing::spinUntil([&] { return !model->requests().empty(); }, 10s)) << program->log();
    program->signal(SIGSTOP);
    ASSERT_TRUE(log.activate());
    expectKeysFlow(log, "stopped during a run");
    program->signal(SIGCONT);
    EXPECT_TRUE(program->waitForLog("tap installed", 2));
}

TEST_F(FaultTest, ASettingsFileThatBlocksHoldsNoKeyAndSigtermStillEndsIt) {
    start();
    KeyLog log("ZanifaFifo");
    ASSERT_TRUE(log.ready());
    ASSERT_TRUE(log.activate());
    // mkfifo() fails when the path exists, so the regular file has to go first.
    std::filesystem::remove(program->settingsPath());
    // Opening a FIFO to read blocks until someone opens it to write, and here nobody does, so a
    // plain read of the settings would never return.
    ASSERT_EQ(mkfifo(program->settingsPath().c_str(), 0600), 0);
    std::this_thread::sleep_for(300ms);
    expectKeysFlow(log, "settings file made a FIFO");
    expectKeysFlow(log, "settings file made a FIFO, again");
    // Neither the tap's watchdog nor the guard had to help: the tap never waited for the file.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(program->count("waited 250 ms"), 0) << program->log();
    EXPECT_EQ(program->count("starting afresh"), 0) << program->log();
    auto sent = Clock::now();
    program->signal(SIGTERM);
    // The wait is longer than the second allowed below, so a late end can be told from no end at
    // all.
    EXPECT_TRUE(program->wait(3s).has_value());
    EXPECT_LT(Clock::now() - sent, 1s);
}

// Owns the clipboard and never answers anybody: its connection is never read.
class SilentOwner {
public:
    SilentOwner() : dpy_(XOpenDisplay(nullptr)) {
        Window w = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(dpy_, XInternAtom(dpy_, "CLIPBOARD", False), w, CurrentTime);
        // Waits until the server has handled the requests, so the clipboard has changed hands when
        // the constructor returns. Requests for its content then arrive as events on this
        // connection and stay unread.
        XSync(dpy_, False);
    }
    ~SilentOwner() { XCloseDisplay(dpy_); }

private:
    Display* dpy_;
};

TEST_F(FaultTest, AClipboardOwnerThatNeverAnswersHoldsNoKeyElsewhere) {
    start();
    KeyLog log("ZanifaSilentOwner");
    ASSERT_TRUE(log.ready());
    // Takes the clipboard before the message is typed, so the run that Return starts already meets
    // the silent owner.
    SilentOwner owner;
    testing::EntryWindow chat("ZanifaSilentChat");
    ASSERT_TRUE(chat.ready());
    ASSERT_TRUE(testing::run("xdotool type 'a message while the clipboard is silent'"));
    ASSERT_TRUE(testing::run("xdotool key Return"));
    ASSERT_TRUE(log.activate());
    expectKeysFlow(log, "a silent clipboard owner");
    expectKeysFlow(log, "a silent clipboard owner, again");
}

struct TermCase {
    const char* name;
    bool duringRun;
    bool fifo;
};

class SigtermTest : public FaultTest, public ::testing::WithParamInterface<TermCase> {};

TEST_P(SigtermTest, EndsTheProcessWithinASecond) {
    const TermCase c = GetParam();
    // Ten seconds is more than the 3 second wait below, so the program cannot pass by simply
    // waiting for the model's answer.
    modelDelay = 10.0;
    start();
    // Declared outside the if, so the chat window stays open until the test ends.
    std::unique_ptr<testing::EntryWindow> chat;
    if (c.duringRun) {
        chat = std::make_unique<testing::EntryWindow>("ZanifaTermChat");
        ASSERT_TRUE(chat->ready());
        ASSERT_TRUE(testing::run("xdotool type 'a message for a slow model'"));
        ASSERT_TRUE(testing::run("xdotool key Return"));
        ASSERT_TRUE(testing::spinUntil([&] { return !model->requests().empty(); }, 10s));
    }
    if (c.fifo) {
        std::filesystem::remove(program->settingsPath());
        ASSERT_EQ(mkfifo(program->settingsPath().c_str(), 0600), 0);
        // Leaves the program 300 ms to run into the FIFO before the signal comes.
        std::this_thread::sleep_for(300ms);
    }
    auto sent = Clock::now();
    program->signal(SIGTERM);
    EXPECT_TRUE(program->wait(3s).has_value());
    const auto took = Clock::now() - sent;
    std::printf("[ figure ] SIGTERM %s: ended after %.0f ms\n", c.name,
                std::chrono::duration<double, std::milli>(took).count());
    EXPECT_LT(took, 1s) << c.name;
}

// The four cases are all the combinations of a run and a FIFO. Their names become part of the test
// names, where GoogleTest accepts letters, digits and underscores, hence "during_a_run".
INSTANTIATE_TEST_SUITE_P(States, SigtermTest,
                         ::testing::Values(TermCase{"idle", false, false}, TermCase{"during_a_run", true, false},
                                           TermCase{"settings_fifo", false, true},
                                           TermCase{"fifo_during_a_run", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FaultTest, AStopFromTheTerminalLetsGoOfTheKeyboardAndTakesItBackAfter) {
    start();
    KeyLog log("ZanifaTstp");
    ASSERT_TRUE(log.ready());
    ASSERT_TRUE(log.activate());
    // Unlike SIGSTOP, this signal can be handled, so the program can release its grabs itself
    // before it stops. The check at the end therefore expects no fresh start.
    program->signal(SIGTSTP);
    ASSERT_TRUE(testing::spinUntil([&] { return program->state() == 'T'; }, 2s));
    expectKeysFlow(log, "stopped from the terminal");
    program->signal(SIGCONT);
    ASSERT_TRUE(testing::spinUntil([&] { return program->state() != 'T'; }, 2s));
    EXPECT_TRUE(program->waitForLog("every grab released")) << program->log();
    // Nothing was ended: the same program holds Return again.
    testing::EntryWindow chat("ZanifaAfterTstp");
    ASSERT_TRUE(chat.ready());
    ASSERT_TRUE(testing::run("xdotool type 'held again after the stop'"));
    ASSERT_TRUE(testing::spinUntil(
        [&] {
            // Return is pressed anew on each try, since an early press may come before the program
            // holds the key again. A request at the service shows that one was taken.
            testing::run("xdotool key Return");
            return !model->requests().empty();
        },
        5s));
    EXPECT_EQ(program->count("starting afresh"), 0) << program->log();
}

// A display of our own, so two instances can meet.
class OwnDisplay {
public:
    // Takes the first number from 180 to 219 that can be claimed. If none can, or the chosen
    // server shows no socket within 10 seconds, ready() stays false and no other number is tried.
    OwnDisplay() {
        for (int n = 180; n < 220; ++n) {
            if (!claimable(n)) continue;
            name_ = ":" + std::to_string(n);
            server_ = std::make_unique<testing::Child>("exec Xvfb " + name_ + " -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1");
            ready_ = testing::spinUntil([&] { return std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)); }, 10s);
            return;
        }
    }
    const std::string& name() const { return name_; }
    bool ready() const { return ready_; }
    void stop() { server_.reset(); }

private:
    // A display is ours when no live server holds its lock. A server that was killed leaves its
    // lock and socket behind: both go, so the wait below sees the new server's socket.
    static bool claimable(int n) {
        const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        std::ifstream in(lock);
        if (in) {
            long pid = 0;
            in >> pid;
            // Signal 0 sends nothing and just asks whether the process exists. ESRCH alone proves
            // that it is gone; EPERM would mean that it lives under another user. A lock without a
            // readable process id counts as taken.
            if (pid <= 0 || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) return false;
        } else if (std::filesystem::exists(socket)) {
            // A socket without a lock names no process that could be checked, so the number is
            // left alone.
            return false;
        }
        // Either file may be missing, and that is no reason to stop, so errors are dropped.
        std::error_code ignored;
        std::filesystem::remove(lock, ignored);
        std::filesystem::remove(socket, ignored);
        return true;
    }

    std::string name_;
    std::unique_ptr<testing::Child> server_;
    bool ready_ = false;
};

TEST_F(FaultTest, EachDisplayGetsItsOwnInstance) {
    start();
    OwnDisplay other;
    ASSERT_TRUE(other.ready());
    // The same root means one log for both programs, so the second "tap installed" in the first
    // one's log comes from this one.
    Program second(root, settings(), other.name());
    ASSERT_TRUE(program->waitForLog("tap installed", 2)) << second.stderrText();
    EXPECT_EQ(second.state() == 0, false);
    EXPECT_FALSE(second.wait(500ms).has_value());
    // The same display still hands over to the first.
    Program third(root, settings());
    // Status 0 within the limit means that the third program left by itself, and the count still
    // being 2 shows that it installed no tap.
    EXPECT_EQ(third.wait(10s), 0);
    EXPECT_EQ(program->count("tap installed"), 2);
}

TEST_F(FaultTest, TheDisplayGoingAwayEndsTheProcessFromTheMainThread) {
    OwnDisplay own;
    ASSERT_TRUE(own.ready());
    // start() would use the shared test display, and this test takes its display down, so the
    // program gets one of its own.
    Program alone(root, settings(), own.name());
    ASSERT_TRUE(alone.waitForLog("tap installed")) << alone.stderrText();
    own.stop();
    auto status = alone.wait(10s);
    ASSERT_TRUE(status.has_value());
    // wait() gives 128 or more for an end by signal, so a smaller number means that the program
    // exited by itself.
    EXPECT_LT(*status, 128) << "ended by a signal";
    EXPECT_TRUE(alone.waitForLog("the X display is gone", 1, 2s)) << alone.log();
    EXPECT_EQ(alone.stderrText().find("another thread"), std::string::npos) << alone.stderrText();
}

}  // namespace
}  // namespace zanifa
