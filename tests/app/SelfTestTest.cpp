/*
 * Tests the program's built-in self-test from two sides. The report class is checked directly on
 * string streams, for its line format, verdict and exit code. The command is then run as a
 * separate process with temporary configuration and state folders and no display, and its output
 * is compared line by line. Much of the work goes into proving that the run leaves the user's
 * files alone, by comparing snapshots taken before and after, also for damaged settings and for
 * two runs at once.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <thread>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "ProcessRun.h"
#include "SelfTestReport.h"

namespace zanifa {
namespace {

namespace fs = std::filesystem;
using testing::ProcessResult;

// A file that cannot be opened reads as empty text, so a deleted settings file fails a comparison
// with its non-empty original.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

TEST(SelfTestReportTest, OneLinePerCheckAndTheVerdict) {
    std::ostringstream passing;
    SelfTestReport ok(passing);
    ok.check("a", true);
    ok.check("b", true);
    EXPECT_EQ(ok.finish(), 0);
    EXPECT_EQ(passing.str(), "ok   a\nok   b\nВСЕ ТЕСТЫ ПРОШЛИ\n");

    std::ostringstream failing;
    SelfTestReport bad(failing);
    bad.check("a", true);
    bad.check("b", false);
    // A check after the failed one shows that a failure does not stop the report; the verdict then
    // counts failures, here 1 of 3.
    bad.check("c", true);
    EXPECT_EQ(bad.finish(), 1);
    EXPECT_EQ(failing.str(), "ok   a\nFAIL b\nok   c\nПРОВАЛЕНО: 1\n");
}

// Gives each test a folder of its own and runs the program against it; the settings file itself is
// not created here, so a test that needs one writes it.
class SelfTestCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("zanifa-selftest-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "config" / "zanifa");
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path settings() const { return dir_ / "config" / "zanifa" / "settings.json"; }

    // Neither a display nor a session bus.
    ProcessResult selftest(std::vector<std::string> args = {"--selftest"}) const {
        return testing::runProcess(ZANIFA_BINARY, args,
                                   {{"DISPLAY", std::nullopt},
                                    {"WAYLAND_DISPLAY", std::nullopt},
                                    {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                                    {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                                    {"XDG_STATE_HOME", (dir_ / "state").string()}});
    }

    fs::path dir_;
};

TEST_F(SelfTestCommandTest, PassesAndLeavesTheSettingsFileByteForByte) {
    // The uneven spacing and indentation are deliberate: loading and saving the same values would
    // hardly reproduce them, so a rewrite shows up as a difference.
    const std::string original =
        "{\n    \"timeout\": 20.5,\n  \"prompt\" : \"Мой промпт\",\n\"apps\": [\"a\", \"b\"],  \"enabled\": false\n}\n";
    std::ofstream(settings(), std::ios::binary) << original;

    ProcessResult r = selftest();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "");
    auto out = lines(r.out);
    // 117 checks and the verdict. Adding or removing a check in the program changes this number
    // and may shift the indices below, which pin a few names to their places.
    ASSERT_EQ(out.size(), 118u) << r.out;
    EXPECT_EQ(out.front(), "ok   clean: кавычки");
    EXPECT_EQ(out[1], "ok   clean: \"\"");
    EXPECT_EQ(out[6], "ok   rewrite: Enter проглочен");
    EXPECT_EQ(out[22], "ok   пусто: отправлено без LLM");
    EXPECT_EQ(out[84], "ok   Shortcut.display");
    EXPECT_EQ(out[109], "ok   l10n: plural en");
    EXPECT_EQ(out[110], "ok   guard: отказ");
    EXPECT_EQ(out.back(), "ВСЕ ТЕСТЫ ПРОШЛИ");
    // Stops one short of the end because the last line is the verdict, which has no "ok" prefix.
    for (size_t i = 0; i + 1 < out.size(); ++i) EXPECT_EQ(out[i].rfind("ok   ", 0), 0u) << out[i];

    EXPECT_EQ(readAll(settings()), original);
}

TEST_F(SelfTestCommandTest, RunsBeforeAnyOtherOption) {
    // The self-test option stands last here, so it has to win over options that come before it.
    ProcessResult r = selftest({"--lang", "de", "--ask", "x", "--selftest"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(lines(r.out).back(), "ВСЕ ТЕСТЫ ПРОШЛИ");
}

// Every entry under a folder with what identifies its version.
std::vector<std::string> listing(const fs::path& root) {
    std::vector<std::string> out;
    std::error_code ec;
    // A missing root gives an empty list rather than an error.
    if (!fs::exists(root, ec)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root, ec)) {
        struct stat st {};
        // lstat describes a link itself rather than its target. The inode number reveals a file
        // replaced by a new one with equal content, and the modification time reveals a rewrite in
        // place.
        lstat(e.path().c_str(), &st);
        std::string line = e.path().string() + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_ino) + " " +
                           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        // Only regular files are read: opening the FIFO of one case below would block, as nobody
        // writes to it.
        if (S_ISREG(st.st_mode)) line += " " + readAll(e.path());
        out.push_back(line);
    }
    // Directory iteration has no fixed order, so without sorting two equal trees could compare as
    // different.
    std::sort(out.begin(), out.end());
    return out;
}

// The suite runs on settings of its own: whatever the user's hold, it passes the same and
// leaves them, their folder and the runtime folder as they were.
TEST_F(SelfTestCommandTest, NeverTouchesTheUsersSettings) {
    // Each function prepares the settings in a folder that has just been recreated, and runs
    // before the first snapshot is taken.
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"own prompt and odd values",
         [&] { std::ofstream(settings()) << R"({"prompt": "Мой промпт", "minWords": 99, "trigger": "shortcut", "apps": []})"; }},
        {"damaged", [&] { std::ofstream(settings()) << "{\"prompt\": \"half"; }},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(settings().c_str(), 0600), 0); }},
        {"no folder", [&] { fs::remove_all(dir_ / "config"); }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        // All cases share one dir_, so the remains of the previous case have to go first;
        // otherwise the FIFO would still be there for the next one.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "config" / "zanifa");
        fs::create_directories(dir_ / "run");
        fs::permissions(dir_ / "run", fs::perms::owner_all);
        make();
        // The state folder does not exist at this point, so even creating it would show up in the
        // second listing.
        const auto before = listing(dir_);
        // The limit of 30 seconds turns a program stuck on reading the FIFO into status -1 instead
        // of a stalled suite.
        ProcessResult r = testing::runProcess(ZANIFA_BINARY, {"--selftest"},
                                              {{"DISPLAY", std::nullopt},
                                               {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                                               {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                                               {"XDG_STATE_HOME", (dir_ / "state").string()},
                                               {"XDG_RUNTIME_DIR", (dir_ / "run").string()}},
                                              30);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(lines(r.out).back(), "ВСЕ ТЕСТЫ ПРОШЛИ");
        EXPECT_EQ(listing(dir_), before) << "nothing created, changed or removed";
    }
}

TEST_F(SelfTestCommandTest, RunsAtOnceEachPass) {
    const std::string own = R"({"prompt": "Мой промпт"})";
    std::ofstream(settings()) << own;
    for (int round = 0; round < 3; ++round) {
        // The two threads write to different elements, and the join comes before both are read, so
        // no lock is needed.
        ProcessResult results[2];
        std::thread other([&] { results[1] = selftest(); });
        results[0] = selftest();
        other.join();
        for (const auto& r : results) EXPECT_EQ(r.status, 0) << r.out;
    }
    // Checked once after all six runs, since damage from any of them would remain in the file.
    EXPECT_EQ(readAll(settings()), own);
}

}  // namespace
}  // namespace zanifa
