/*
 * Runs the real program with its option for rendering the settings window to PNG files and checks
 * what it leaves behind. Each test gets a temporary folder holding its own configuration and
 * state, passed to the program through XDG variables. The tests compare the printed paths with the
 * expected list, read picture sizes straight from the file headers, and look at exit status, error
 * text and files that must stay unchanged.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "ProcessRun.h"

namespace zanifa {
namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::optional<std::string>>;

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Width and height from a PNG's IHDR chunk; (0, 0) when the file is no PNG.
std::pair<int, int> pngSize(const fs::path& p) {
    const std::string b = readAll(p);
    // 24 bytes are enough for the signature (8), the chunk length (4), the chunk type (4), the
    // width at 16 and the height at 20.
    if (b.size() < 24 || b.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || b.compare(12, 4, "IHDR") != 0) return {0, 0};
    auto be = [&](size_t at) {
        // Each byte goes through uint8_t because char may be signed. A width of 720 is stored as
        // 00 00 02 D0, so 2 * 256 + 208; a signed D0 would contribute -48 instead.
        return (int(uint8_t(b[at])) << 24) | (int(uint8_t(b[at + 1])) << 16) | (int(uint8_t(b[at + 2])) << 8) |
               int(uint8_t(b[at + 3]));
    };
    return {be(16), be(20)};
}

// A final newline adds no empty entry, so the result has one element per printed line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time out of each
        // other's folders.
        dir_ = fs::temp_directory_path() / ("zanifa-render-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process id may have left when it ended before
        // TearDown.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "config" / "zanifa");
    }
    void TearDown() override { fs::remove_all(dir_); }

    testing::ProcessResult zanifa(const std::vector<std::string>& args) const {
        // An empty optional removes the variable, so the pictures cannot depend on the display,
        // platform plugin or scale factor of the session the tests are started from.
        const Env env = {{"DISPLAY", std::nullopt},
                         {"WAYLAND_DISPLAY", std::nullopt},
                         {"QT_QPA_PLATFORM", std::nullopt},
                         {"QT_SCALE_FACTOR", std::nullopt},
                         {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                         {"XDG_STATE_HOME", (dir_ / "state").string()}};
        // Rendering gets three times the default limit of 60 seconds; a run beyond that is killed
        // and returns status -1.
        return testing::runProcess(ZANIFA_BINARY, args, env, 180);
    }

    fs::path dir_;
};

// The order matters: the test below expects the program to print its paths in this order, first
// all light pictures and then all dark ones, 40 in total.
const std::vector<std::string> ordinaryNames = {
    "overview-empty", "overview-edit", "overview-off", "model", "model-nokey", "model-advanced",
    "model-custom", "model-local", "model-check-ok", "model-check-error", "prompt", "prompt-custom",
    "apps", "apps-shortcut", "apps-recording", "apps-conflict", "model-full", "model-full-error",
    "overview-nokey", "overview-full"};

TEST_F(RenderTest, OrdinarySeriesNamesSizesAndUntouchedSettings) {
    // The user's settings, including what the shots change on their models, with a template.
    const std::string settings =
        R"({"enabled": true, "baseURL": "http://localhost:1234/v1", "prompt": "Mine.", "apps": ["org.telegram.desktop"],)"
        R"( "userPresets": [{"id": "user-1", "title": "T", "text": "Mine."}]})";
    std::ofstream(dir_ / "config" / "zanifa" / "settings.json", std::ios::binary) << settings;
    const fs::path out = dir_ / "not" / "yet" / "there";
    // Confirms that no part of the nested path exists yet, so the program has to create all three
    // levels itself.
    ASSERT_FALSE(fs::exists(dir_ / "not"));

    const auto first = zanifa({"--lang", "ru", "--render-settings", out.string()});
    ASSERT_EQ(first.status, 0) << first.err;

    std::vector<std::string> expected;
    for (const char* appearance : {"light", "dark"})
        for (const std::string& name : ordinaryNames)
            expected.push_back((fs::absolute(out) / ("settings-" + name + "-" + appearance + ".png")).string());
    EXPECT_EQ(lines(first.out), expected) << "every written path, in order, on standard output";
    for (const std::string& path : expected) {
        const std::string name = fs::path(path).filename().string();
        // Matches the taller shots, including names where something follows "full":
        // settings-model-full-error-dark.png is expected at 720 by 820, settings-model-dark.png at
        // 720 by 520.
        const bool full = name.find("-full-") != std::string::npos || name.find("-full.") != std::string::npos;
        EXPECT_EQ(pngSize(path), std::make_pair(720, full ? 820 : 520)) << name;
    }
    // The comparison is on raw bytes, so even rewriting the same settings in another layout would
    // fail.
    EXPECT_EQ(readAll(dir_ / "config" / "zanifa" / "settings.json"), settings) << "the settings file is untouched";
    EXPECT_FALSE(fs::exists(dir_ / "state" / "zanifa" / "zanifa.log")) << "nothing logged";
}

TEST_F(RenderTest, MarketingSeriesReplacesFilesOfTheSameName) {
    const fs::path out = dir_ / "pictures";
    fs::create_directories(out);
    // This text is no PNG, so pngSize would give (0, 0) if the program left the old file in place.
    std::ofstream(out / "model.png") << "an older picture";
    const auto r = zanifa({"--render-settings", out.string(), "--marketing"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::pair<std::string, int>> shots = {{"overview", 520}, {"model", 640}, {"prompt", 520}, {"apps", 520}};
    std::vector<std::string> expected;
    for (const auto& [name, height] : shots) {
        expected.push_back((fs::absolute(out) / (name + ".png")).string());
        EXPECT_EQ(pngSize(out / (name + ".png")), std::make_pair(720, height)) << name;
    }
    EXPECT_EQ(lines(r.out), expected);
    // Exactly the four pictures may be there: a leftover temporary file, or a new name beside the
    // old model.png, would raise the count.
    size_t files = std::distance(fs::directory_iterator(out), fs::directory_iterator());
    EXPECT_EQ(files, shots.size());
}

TEST_F(RenderTest, PlainFileInTheWayIsAnError) {
    const fs::path blocker = dir_ / "blocker";
    std::ofstream(blocker) << "x";
    // Covers both ways a file can block the folder: the target is the file itself, or lies beneath
    // it.
    for (const fs::path& target : {blocker, blocker / "sub"}) {
        const auto r = zanifa({"--render-settings", target.string(), "--marketing"});
        EXPECT_EQ(r.status, 1) << target;
        EXPECT_EQ(r.err, "Не создать " + target.string() + "\n");
        EXPECT_TRUE(r.out.empty());
    }
    EXPECT_EQ(readAll(blocker), "x");
}

}  // namespace
}  // namespace zanifa
