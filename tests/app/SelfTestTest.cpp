#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "ProcessRun.h"
#include "SelfTestReport.h"

namespace zanifa {
namespace {

namespace fs = std::filesystem;
using testing::ProcessResult;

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
    bad.check("c", true);
    EXPECT_EQ(bad.finish(), 1);
    EXPECT_EQ(failing.str(), "ok   a\nFAIL b\nok   c\nПРОВАЛЕНО: 1\n");
}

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
    const std::string original =
        "{\n    \"timeout\": 20.5,\n  \"prompt\" : \"Мой промпт\",\n\"apps\": [\"a\", \"b\"],  \"enabled\": false\n}\n";
    std::ofstream(settings(), std::ios::binary) << original;

    ProcessResult r = selftest();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "");
    auto out = lines(r.out);
    ASSERT_EQ(out.size(), 114u) << r.out;
    EXPECT_EQ(out.front(), "ok   clean: кавычки");
    EXPECT_EQ(out[1], "ok   clean: \"\"");
    EXPECT_EQ(out[6], "ok   rewrite: Enter проглочен");
    EXPECT_EQ(out[21], "ok   пусто: отправлено без LLM");
    EXPECT_EQ(out[80], "ok   Shortcut.display");
    EXPECT_EQ(out[105], "ok   l10n: plural en");
    EXPECT_EQ(out[106], "ok   guard: отказ");
    EXPECT_EQ(out.back(), "ВСЕ ТЕСТЫ ПРОШЛИ");
    for (size_t i = 0; i + 1 < out.size(); ++i) EXPECT_EQ(out[i].rfind("ok   ", 0), 0u) << out[i];

    EXPECT_EQ(readAll(settings()), original);
}

TEST_F(SelfTestCommandTest, RunsBeforeAnyOtherOption) {
    ProcessResult r = selftest({"--lang", "de", "--ask", "x", "--selftest"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(lines(r.out).back(), "ВСЕ ТЕСТЫ ПРОШЛИ");
}

TEST_F(SelfTestCommandTest, AbsentPromptStaysAbsent) {
    ProcessResult none = selftest();
    EXPECT_EQ(none.status, 0);
    if (fs::exists(settings())) {
        auto j = nlohmann::json::parse(readAll(settings()));
        EXPECT_FALSE(j.contains("prompt")) << j.dump();
    }

    const std::string withoutPrompt = R"({"model":"m/x","minWords":2})";
    std::ofstream(settings(), std::ios::binary | std::ios::trunc) << withoutPrompt;
    ProcessResult other = selftest();
    EXPECT_EQ(other.status, 0);
    EXPECT_EQ(readAll(settings()), withoutPrompt);
}

TEST_F(SelfTestCommandTest, DamagedFileIsKeptAside) {
    const std::string damaged = "{\"prompt\": \"half";
    std::ofstream(settings(), std::ios::binary) << damaged;
    ProcessResult r = selftest();
    EXPECT_EQ(r.status, 0) << r.out;
    bool kept = false;
    for (const auto& e : fs::directory_iterator(settings().parent_path())) {
        if (readAll(e.path()) == damaged) kept = true;
    }
    EXPECT_TRUE(kept);
}

}  // namespace
}  // namespace zanifa
