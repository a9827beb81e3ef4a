/*
 * Exercises the Prefs settings store against real files in a temporary home: defaults, wrong
 * types, damaged or blocked files, links, and writes from several threads and processes. A typical
 * test puts bytes on disk or calls Prefs::set, then checks three views of the same state: the
 * accessors, the FlowConfig snapshot and the JSON text in settings.json. Prefs is global to the
 * process, so a test that adds an observer over its own locals removes it before they go. Changes
 * from outside come from a hand edit of the file or from a writer process started with runWriter.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "Prefs.h"
#include "PromptPresets.h"
#include "ShortcutGate.h"
#include "StoreTesting.h"

using namespace zanifa;
using namespace zanifa::testing;
using nlohmann::json;

namespace {

class PrefsTest : public TempHome {};

TEST_F(PrefsTest, FileLivesUnderXdgConfigHome) {
    EXPECT_EQ(Prefs::filePath(), settingsPath());
    // HOME takes effect here because XDG_CONFIG_HOME is gone first; the expected path then gains
    // the .config part that the XDG path does not need.
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", (root + "/home").c_str(), 1);
    Prefs::resetForTesting();
    EXPECT_EQ(Prefs::filePath(), root + "/home/.config/zanifa/settings.json");
}

// What every accessor answers when nothing usable is stored.
void expectEveryAccessorAtItsDefault() {
    EXPECT_TRUE(Prefs::enabled());
    EXPECT_TRUE(Prefs::autoOn());
    EXPECT_EQ(Prefs::minWords(), 4);
    EXPECT_EQ(Prefs::trigger(), Trigger::enter);
    EXPECT_EQ(Prefs::shortcutKeyCode(), 15);
    EXPECT_EQ(Prefs::shortcutModifiers(), 6);
    EXPECT_DOUBLE_EQ(Prefs::temperature(), 0.2);
    EXPECT_DOUBLE_EQ(Prefs::timeout(), 15);
    EXPECT_EQ(Prefs::model(), "google/gemini-2.5-flash-lite");
    EXPECT_EQ(Prefs::baseURL(), "https://openrouter.ai/api/v1");
    // Compared with defaultApps() and not with literals, so this helper does not notice a change
    // to the list itself; EmptyStoreGivesEveryDefault spells the names out for that.
    EXPECT_EQ(Prefs::apps(), defaultApps());
    EXPECT_TRUE(Prefs::appsDisabled().empty());
}

TEST_F(PrefsTest, EmptyStoreGivesEveryDefault) {
    expectEveryAccessorAtItsDefault();
    // The prompt has no stored default: an absent key is a normal state, and Prefs::prompt() then
    // picks a text by language.
    EXPECT_FALSE(Prefs::contains("prompt"));
    EXPECT_FALSE(Prefs::getBool("welcomed", false));
    EXPECT_EQ(Prefs::getString("settingsPane"), std::nullopt);

    const std::vector<std::string> linuxApps{
        "org.telegram.desktop", "com.rtosta.zapzap", "com.slack.Slack",   "slack",           "com.discordapp.Discord",
        "discord",              "org.signal.Signal", "signal-desktop",    "im.riot.Riot",    "element-desktop"};
    EXPECT_EQ(defaultApps(), linuxApps);

    FlowConfig c = Prefs::flowConfig();
    EXPECT_TRUE(c.enabled);
    EXPECT_TRUE(c.autoOn);
    EXPECT_EQ(c.minWords, 4);
    EXPECT_EQ(c.trigger, Trigger::enter);
    EXPECT_EQ(c.shortcut, Shortcut::defaultShortcut());
    EXPECT_EQ(c.apps, std::set<std::string>(linuxApps.begin(), linuxApps.end()));
    EXPECT_FALSE(c.shortcutPaused);
    // Checked last, so that it covers all the reads above.
    EXPECT_FALSE(std::filesystem::exists(root + "/config")) << "reading creates no file and no folder";
}

// A value of another kind reads as the default, whatever the accessor.
struct WrongTypeCase {
    const char* key;
    const char* stored;
};

// Each case stores one JSON value that parses but does not fit its key. Nothing is converted: 0 is
// not false, 7.5 is not cut to 7, "Shortcut" does not match "shortcut", and one number in a list
// of names rejects the whole list. 18446744073709551615 is 2^64-1, an integer too large for a
// signed 64-bit value; it must give 4, not wrap to -1.
TEST_F(PrefsTest, ValuesOfAnotherTypeReadAsDefaults) {
    const WrongTypeCase cases[] = {
        {"enabled", R"("false")"},       {"enabled", "0"},          {"autoOn", "null"},
        {"minWords", R"("7")"},          {"minWords", "7.5"},       {"minWords", "true"},
        {"minWords", "18446744073709551615"},
        {"trigger", R"("Shortcut")"},    {"trigger", R"("hotkey")"}, {"trigger", "1"},
        {"shortcutKeyCode", R"("96")"},  {"shortcutModifiers", "[2]"},
        {"temperature", R"("0.7")"},     {"timeout", "false"},
        {"baseURL", "42"},               {"model", R"(["m"])"},
        {"apps", R"(["slack", 3])"},     {"apps", R"("slack")"},     {"appsDisabled", R"({"a": 1})"},
    };
    for (const auto& c : cases) {
        // Parsing the text first stores the value with its own JSON kind; passing the text
        // directly would store a string in each case.
        Prefs::set(c.key, json::parse(c.stored));
        SCOPED_TRACE(std::string(c.key) + " = " + c.stored);
        expectEveryAccessorAtItsDefault();
        FlowConfig fc = Prefs::flowConfig();
        EXPECT_EQ(fc.minWords, 4);
        EXPECT_EQ(fc.trigger, Trigger::enter);
        EXPECT_EQ(fc.shortcut, Shortcut::defaultShortcut());
        EXPECT_EQ(fc.apps.size(), defaultApps().size());
        // Leaves one bad value in the store at a time, so a failure belongs to the case named in
        // the trace.
        Prefs::remove(c.key);
    }
}

TEST_F(PrefsTest, StoredValuesAreReadBackAndFeedTheEngineSnapshot) {
    Prefs::set("enabled", false);
    Prefs::set("autoOn", false);
    Prefs::set("minWords", 7);
    Prefs::set("trigger", "shortcut");
    Prefs::set("shortcutKeyCode", 96);
    Prefs::set("shortcutModifiers", 9);
    Prefs::set("temperature", 0.7);
    Prefs::set("timeout", 30);  // an integer is a number too
    Prefs::set("baseURL", "http://localhost:1234/v1");
    Prefs::set("model", "m");
    Prefs::set("apps", {"a", "b", "c"});
    Prefs::set("appsDisabled", {"b", "zzz"});

    EXPECT_FALSE(Prefs::enabled());
    EXPECT_FALSE(Prefs::autoOn());
    EXPECT_EQ(Prefs::minWords(), 7);
    EXPECT_EQ(Prefs::trigger(), Trigger::shortcut);
    EXPECT_EQ(Prefs::shortcutKeyCode(), 96);
    EXPECT_EQ(Prefs::shortcutModifiers(), 9);
    EXPECT_DOUBLE_EQ(Prefs::temperature(), 0.7);
    EXPECT_DOUBLE_EQ(Prefs::timeout(), 30);
    EXPECT_EQ(Prefs::baseURL(), "http://localhost:1234/v1");
    EXPECT_EQ(Prefs::model(), "m");
    EXPECT_EQ(Prefs::apps(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(Prefs::appsDisabled(), (std::vector<std::string>{"b", "zzz"}));

    FlowConfig c = Prefs::flowConfig();
    EXPECT_FALSE(c.enabled);
    EXPECT_FALSE(c.autoOn);
    EXPECT_EQ(c.minWords, 7);
    EXPECT_EQ(c.trigger, Trigger::shortcut);
    EXPECT_EQ(c.shortcut, (Shortcut{96, Mods(9)}));
    // The snapshot holds apps minus appsDisabled: {a, b, c} without {b, zzz} is {a, c}. A disabled
    // name that is not in apps, such as zzz, has no effect.
    EXPECT_EQ(c.apps, (std::set<std::string>{"a", "c"}));

    // The paused flag reaches the snapshot from ShortcutGate and not from a settings key. It is
    // set back to false so that it does not stay raised.
    ShortcutGate::setFlag(true);
    EXPECT_TRUE(Prefs::flowConfig().shortcutPaused);
    ShortcutGate::setFlag(false);
    EXPECT_FALSE(Prefs::flowConfig().shortcutPaused);

    Prefs::set("apps", json::array());
    EXPECT_TRUE(Prefs::apps().empty()) << "an empty stored list is not the default list";
    EXPECT_TRUE(Prefs::flowConfig().apps.empty());
}

TEST_F(PrefsTest, WritesAreAtomicPrivateAndKeepOtherKeys) {
    // These keys have no accessor in this test. They stand for data that a write must carry over
    // untouched.
    writeFile(settingsPath(), R"({"windowFrame.ZanifaSettings2": "1 2 3 4", "nested": {"x": [1, 2]}})");
    Prefs::set("minWords", 5);
    // Removing an absent key must neither fail nor disturb the others.
    Prefs::remove("nothing-there");
    // The nested braces build an array with one object of three members, since a list of
    // string-keyed pairs becomes a JSON object.
    Prefs::set("userPresets", json::array({{{"id", "u"}, {"title", "t"}, {"text", "x"}}}));

    json onDisk = json::parse(readFile(settingsPath()));
    EXPECT_EQ(onDisk["windowFrame.ZanifaSettings2"], "1 2 3 4");
    EXPECT_EQ(onDisk["nested"], json::parse(R"({"x": [1, 2]})"));
    EXPECT_EQ(onDisk["minWords"], 5);
    EXPECT_TRUE(onDisk["userPresets"].is_array()) << "stored as the JSON array itself";

    struct stat st {};
    ASSERT_EQ(stat(settingsPath().c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(filesInSettingsDir(), std::vector<std::string>{"settings.json"}) << "no lock or temporary file left";
}

TEST_F(PrefsTest, WriteFromAnotherProcessIsSeenByTheNextRead) {
    EXPECT_EQ(Prefs::minWords(), 4);
    int notified = 0;
    // The callback refers to a local counter, so the observer has to be removed before this test
    // returns.
    int id = Prefs::addObserver([&] { ++notified; });

    ASSERT_EQ(runWriter({"set", "minWords", "9"}), 0);
    EXPECT_EQ(Prefs::minWords(), 9);
    EXPECT_EQ(Prefs::flowConfig().minWords, 9);
    // Two reads have followed the outside write, yet the count is 1: once the change has been
    // picked up, later reads find nothing new.
    EXPECT_EQ(notified, 1) << "a change noticed on disk notifies once";
    EXPECT_EQ(Prefs::minWords(), 9);
    EXPECT_EQ(notified, 1);

    // Same size, same file: a hand edit in place is still noticed.
    std::string text = readFile(settingsPath());
    // The file holds just minWords, so the first 9 is its value. Swapping one digit keeps the
    // length the same.
    auto pos = text.find('9');
    ASSERT_NE(pos, std::string::npos);
    text[pos] = '8';
    // Size and inode will not change, so the time stamps must; the pause keeps the edit from
    // falling on the same clock tick as the earlier write.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        // Mode r+ overwrites in place. Mode w would truncate the file first, and a rename would
        // bring a new inode, which is easier to notice.
        std::FILE* f = std::fopen(settingsPath().c_str(), "r+");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    EXPECT_EQ(Prefs::flowConfig().minWords, 8);
    EXPECT_EQ(notified, 2);

    ASSERT_EQ(unlink(settingsPath().c_str()), 0);
    EXPECT_EQ(Prefs::minWords(), 4) << "a deleted file reads as defaults";

    // The whole folder removed and made again by another process.
    std::filesystem::remove_all(root + "/config");
    // This read lets the store meet the missing folder before another process makes it again.
    EXPECT_EQ(Prefs::minWords(), 4);
    std::filesystem::remove_all(root + "/config");
    ASSERT_EQ(runWriter({"set", "minWords", "3"}), 0);
    EXPECT_EQ(Prefs::flowConfig().minWords, 3);
    // A second outside write shows that the store follows the new file in the new folder, and did
    // not just notice once that something had changed.
    ASSERT_EQ(runWriter({"set", "minWords", "2"}), 0);
    EXPECT_EQ(Prefs::flowConfig().minWords, 2);
    Prefs::removeObserver(id);
}

TEST_F(PrefsTest, ObserversHearEveryWriteUntilRemoved) {
    std::vector<std::string> heard;
    // The callback calls back into Prefs, so notification must allow reads without a deadlock and
    // must come after the new value is in place.
    int id = Prefs::addObserver([&] { heard.push_back(Prefs::model()); });
    Prefs::set("model", "a");
    Prefs::set("model", "b");
    Prefs::remove("model");
    Prefs::set("model", "a");
    Prefs::set("model", "a");  // unchanged: nothing written, nothing to hear
    Prefs::removeObserver(id);
    Prefs::set("model", "c");
    // Six writes and one removal give four entries: the removal is heard as the default model, the
    // repeated "a" is not heard, and "c" comes after the observer has gone.
    EXPECT_EQ(heard, (std::vector<std::string>{"a", "b", "google/gemini-2.5-flash-lite", "a"}));
}

TEST_F(PrefsTest, UpdateSeesAndKeepsTheWholeObject) {
    Prefs::set("statsCount", 2);
    // The callback edits the live object in place, so a read and the write that depends on it form
    // one step: 2 becomes 3. Keys it does not touch stay as they are.
    Prefs::update([](json& o) {
        EXPECT_EQ(o["statsCount"], 2);
        o["statsCount"] = o["statsCount"].get<int>() + 1;
        o["statsDay"] = "2025-01-01";
    });
    EXPECT_EQ(Prefs::getInt("statsCount", 0), 3);
    EXPECT_EQ(Prefs::getString("statsDay"), "2025-01-01");
}

// Both members are borrowed pointers, so a string built at run time has to outlive the array of
// cases.
struct DamagedCase {
    const char* name;
    const char* bytes;
};

// A value nested `levels` deep, counting the settings object as the first level.
std::string nestedSettings(const char* key, int levels) {
    // The settings object is level one, so levels - 1 brackets follow: key x with 3 levels gives
    // {"minWords": 7, "x": [[]]}. The minWords of 7 differs from the default 4 and so tells
    // whether the file was accepted.
    return std::string("{\"minWords\": 7, \"") + key + "\": " + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
}

// Most cases contain minWords 7, so a store that salvaged part of the file would answer 7 and not
// 4. Some are valid JSON and are refused for another reason: the top level is not an object, the
// nesting passes 64 levels, or the size passes the limit.
TEST_F(PrefsTest, DamagedFileReadsAsDefaultsAndIsKeptAsideBeforeAWrite) {
    const std::string nested65 = nestedSettings("x", 65);
    // At this depth, code that recurses once per level could run out of stack, so the file must be
    // turned down without walking it that way.
    const std::string deepPresets = nestedSettings("userPresets", 300000);
    // The filler alone is 4 * 1024 * 1024 bytes, so the keys and quotes around it take the file
    // just over the limit.
    const std::string huge = "{\"minWords\": 7, \"x\": \"" + std::string(4 * 1024 * 1024, 'a') + "\"}";
    const DamagedCase cases[] = {
        {"not JSON", "minWords = 7\n"},
        {"truncated", R"({"minWords": 7, "enabled": fal)"},
        {"an array", R"([{"minWords": 7}])"},
        {"a string", R"("minWords")"},
        {"invalid UTF-8", "{\"model\": \"\xff\xfe\", \"minWords\": 7}"},
        {"nested 65 deep", nested65.c_str()},
        {"templates nested 300 000 deep", deepPresets.c_str()},
        {"over 4 MB", huge.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the copy kept aside in the previous case; the count of one below depends on it.
        std::filesystem::remove_all(root + "/config");
        writeFile(settingsPath(), c.bytes);
        EXPECT_EQ(Prefs::minWords(), 4);
        EXPECT_TRUE(Prefs::enabled());
        EXPECT_EQ(Prefs::flowConfig().minWords, 4);

        Prefs::set("model", "x");
        EXPECT_EQ(Prefs::model(), "x");
        // Nothing from the damaged file is merged in: the new file holds the key just set and no
        // more.
        EXPECT_EQ(json::parse(readFile(settingsPath())), json::parse(R"({"model": "x"})"));

        std::vector<std::string> broken;
        for (const auto& name : filesInSettingsDir()) {
            // rfind with position 0 looks for a match at the start only, so this is a prefix test.
            if (name.rfind("settings.json.broken-", 0) == 0) broken.push_back(name);
        }
        // Must stop the test on failure, because broken[0] is read next.
        ASSERT_EQ(broken.size(), 1u);
        EXPECT_EQ(readFile(root + "/config/zanifa/" + broken[0]), c.bytes) << "the user's bytes are kept";

        Prefs::set("model", "y");
        int brokenAfter = 0;
        for (const auto& name : filesInSettingsDir()) brokenAfter += name.rfind("settings.json.broken-", 0) == 0;
        EXPECT_EQ(brokenAfter, 1) << "a sound file is not kept aside";
    }
}

TEST_F(PrefsTest, TwoDamagedFilesInOneSecondAreBothKept) {
    writeFile(settingsPath(), "first{");
    Prefs::set("a", 1);
    // Overwrites the sound file holding a = 1, which is why that key is missing at the end. The
    // second copy needs a name of its own, or it would replace the first.
    writeFile(settingsPath(), "second{");
    Prefs::set("b", 2);
    std::vector<std::string> kept;
    for (const auto& name : filesInSettingsDir()) {
        if (name.rfind("settings.json.broken-", 0) == 0) kept.push_back(readFile(root + "/config/zanifa/" + name));
    }
    // Directory order is unspecified, so the contents are sorted before they are compared.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"first{", "second{"}));
    EXPECT_EQ(json::parse(readFile(settingsPath())), json::parse(R"({"b": 2})"));
}

// White space alone is not valid JSON, but it counts as no settings and not as damage, so the
// write keeps no copy aside.
TEST_F(PrefsTest, EmptyFileIsAnEmptyStore) {
    writeFile(settingsPath(), "  \n");
    EXPECT_EQ(Prefs::minWords(), 4);
    Prefs::set("minWords", 6);
    for (const auto& name : filesInSettingsDir()) EXPECT_EQ(name.find("broken"), std::string::npos) << name;
}

// The accepted side of the limit whose refused side, 65 levels, is among the damaged cases.
// Reading 7 shows that the file was taken as it is.
TEST_F(PrefsTest, NestingOf64IsSettings) {
    writeFile(settingsPath(), nestedSettings("x", 64));
    EXPECT_EQ(Prefs::minWords(), 7);
    Prefs::set("model", "m");
    for (const auto& name : filesInSettingsDir()) EXPECT_EQ(name.find("broken"), std::string::npos) << name;
}

// Every level on its own indented line would grow with the square of the depth.
TEST_F(PrefsTest, WrittenFileStaysNearTheSizeOfItsData) {
    json deep = json::array();
    // 62 wraps around one empty array make 63 nested arrays; with the settings object around them
    // that is 64 levels, the deepest that is still accepted.
    for (int i = 0; i < 62; ++i) deep = json::array({deep, i});
    json object = {{"deep", deep}, {"model", "m"}, {"apps", {"a", "b"}}};
    for (const auto& [key, value] : object.items()) Prefs::set(key, value);
    const std::string text = readFile(settingsPath());
    // The 64 spare bytes cover line breaks and a little spacing for three keys, but not
    // indentation at each of the 64 levels.
    EXPECT_LE(text.size(), object.dump().size() + 64) << text;
    EXPECT_EQ(json::parse(text), object);
    // Three keys on a line each, plus the lines of the two braces, make five line ends.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5) << "one key per line";
}

TEST_F(PrefsTest, TimeoutIsHeldToTheOfferedRange) {
    const std::pair<const char*, double> cases[] = {
        {"1e308", 60}, {"61", 60}, {"-1e308", 5}, {"0", 5}, {"4.9", 5}, {"5", 5}, {"30.5", 30.5}, {"\"20\"", 15},
    };
    for (const auto& [stored, expected] : cases) {
        writeFile(settingsPath(), std::string("{\"timeout\": ") + stored + "}");
        EXPECT_DOUBLE_EQ(Prefs::timeout(), expected) << stored;
    }
}

// Reads the settings in a child process, which must answer with the defaults at once: the
// file would block a reader (a FIFO) or never end (a device).
void expectDefaultsReadPromptly() {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Caps the child's address space at 512 MiB, so a read of /dev/zero without end fails in
        // the child and does not use up the machine's memory.
        rlimit memory{512 << 20, 512 << 20};
        setrlimit(RLIMIT_AS, &memory);
        // _exit ends the child without running exit handlers or flushing buffers copied from the
        // parent, so the test program's own shutdown does not run twice.
        _exit(Prefs::minWords() == 4 && Prefs::model() == "google/gemini-2.5-flash-lite" ? 0 : 1);
    }
    int status = -1;
    // Polls up to 300 times at 10 ms, about 3 s. A non-zero answer means that the child has been
    // reaped and status is filled in.
    for (int i = 0; i < 300 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Zero means that the child is still running. If the loop has already reaped it, this call
    // returns -1 and leaves status as it was for the check at the end.
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        // SIGKILL cannot be caught, so this blocking wait ends and leaves no zombie.
        waitpid(pid, &status, 0);
        FAIL() << "the read did not end within 3 s";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST_F(PrefsTest, ANonRegularFileReadsAsDefaultsAndIsLeftAlone) {
    const std::string dir = root + "/config/zanifa";
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(settingsPath().c_str(), 0600), 0); }},
        {"a link to /dev/zero", [&] { ASSERT_EQ(symlink("/dev/zero", settingsPath().c_str()), 0); }},
        {"a folder", [&] { std::filesystem::create_directories(settingsPath()); }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        std::filesystem::remove_all(root + "/config");
        std::filesystem::create_directories(dir);
        make();
        // A forked child starts with a copy of this process's memory, so the reset comes before
        // the fork to keep state from an earlier case out of its answer.
        Prefs::resetForTesting();
        expectDefaultsReadPromptly();
        EXPECT_EQ(Prefs::minWords(), 4);

        Prefs::set("minWords", 9);
        EXPECT_EQ(Prefs::minWords(), 9) << "the change applies for this run";
        // The value lives in memory alone: set has no way to replace the odd file, and
        // saveProblem() is how a caller learns of it.
        ASSERT_TRUE(Prefs::saveProblem().has_value());
        EXPECT_EQ(Prefs::saveProblem()->path, settingsPath());
        // lstat looks at the entry itself; stat would follow the link to the device and could not
        // tell whether the link had been replaced.
        struct stat st {};
        ASSERT_EQ(lstat(settingsPath().c_str(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode)) << "not replaced";
        // Unlike a damaged file, this one is not moved aside either.
        EXPECT_EQ(filesInSettingsDir(), std::vector<std::string>{"settings.json"});
    }
    // Runs after the loop, so it checks the reason left by the last case, the folder.
    EXPECT_EQ(Prefs::saveProblem()->reason, "not a regular file");
}

// Dotfile managers keep settings.json as a link into their repository.
TEST_F(PrefsTest, ALinkedSettingsFileStaysALink) {
    const std::string repo = root + "/dotfiles";
    std::filesystem::create_directories(repo);
    std::filesystem::create_directories(root + "/config/zanifa");
    writeFile(repo + "/zanifa.json", R"({"minWords": 6})");
    // Differs from the 0600 of an ordinary settings file, so the later check can tell a kept mode
    // from a newly applied one.
    ASSERT_EQ(chmod((repo + "/zanifa.json").c_str(), 0644), 0);
    // A relative target resolves from the folder of the link: two levels up from config/zanifa is
    // root, which leads to root/dotfiles.
    ASSERT_EQ(symlink("../../dotfiles/zanifa.json", settingsPath().c_str()), 0);

    EXPECT_EQ(Prefs::minWords(), 6);
    Prefs::set("model", "m");
    struct stat st {};
    ASSERT_EQ(lstat(settingsPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link is kept";
    EXPECT_EQ(json::parse(readFile(repo + "/zanifa.json")), json::parse(R"({"minWords": 6, "model": "m"})"));
    ASSERT_EQ(stat((repo + "/zanifa.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "the target keeps its mode";
    // Lists the repository folder to show that writing through the link leaves no temporary file
    // or lock beside the target.
    std::vector<std::string> inRepo;
    for (const auto& e : std::filesystem::directory_iterator(repo)) inRepo.push_back(e.path().filename().string());
    EXPECT_EQ(inRepo, std::vector<std::string>{"zanifa.json"});

    // An edit of the target itself (the repository pulled) is seen by the next read.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The link itself does not change here, so a check for changes has to look at the target
    // behind it.
    writeFile(repo + "/zanifa.json", R"({"minWords": 3})");
    EXPECT_EQ(Prefs::minWords(), 3);

    // A link whose target is not made yet.
    ASSERT_EQ(unlink(settingsPath().c_str()), 0);
    ASSERT_EQ(symlink((repo + "/new.json").c_str(), settingsPath().c_str()), 0);
    Prefs::set("minWords", 8);
    // The model written through the earlier link is absent: values from the old file are not
    // carried over to a new target.
    EXPECT_EQ(json::parse(readFile(repo + "/new.json")), json::parse(R"({"minWords": 8})"));
    ASSERT_EQ(lstat(settingsPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A folder that cannot be written (read-only, full disk; here a file stands where the folder
// should be, which holds for root too).
TEST_F(PrefsTest, ChangesThatCannotBeSavedApplyForThisRunAndAreSavedLater) {
    // With a regular file in place of the folder, any path below it fails with ENOTDIR, whatever
    // the user's rights.
    writeFile(root + "/config/zanifa", "");
    int heard = 0;
    int id = Prefs::addObserver([&] { ++heard; });
    Prefs::set("minWords", 7);
    Prefs::set("model", "m");
    Prefs::update([](json& o) { o["statsCount"] = o.value("statsCount", 0) + 1; });
    // Gives 2 only if this update sees the unsaved result of the one before; starting again from
    // disk would give 1 twice.
    Prefs::update([](json& o) { o["statsCount"] = o.value("statsCount", 0) + 1; });
    EXPECT_EQ(Prefs::minWords(), 7);
    EXPECT_EQ(Prefs::flowConfig().minWords, 7);
    EXPECT_EQ(Prefs::model(), "m");
    EXPECT_EQ(Prefs::getInt("statsCount", 0), 2);
    EXPECT_EQ(heard, 4) << "observers learn of every change, saved or not";
    ASSERT_TRUE(Prefs::saveProblem().has_value());
    EXPECT_EQ(Prefs::saveProblem()->path, settingsPath());
    EXPECT_EQ(Prefs::saveProblem()->reason, std::strerror(ENOTDIR));

    const std::string log = readFile(root + "/state/zanifa/zanifa.log");
    // Four writes have failed but the log has one line, so a lasting problem does not fill it.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("settings not saved: " + settingsPath()), std::string::npos) << log;

    std::filesystem::remove(root + "/config/zanifa");
    // With the obstacle gone, one write brings the whole state in memory to disk: minWords and
    // statsCount are saved, and model, which never reached the file, is left out.
    Prefs::remove("model");
    EXPECT_EQ(Prefs::saveProblem(), std::nullopt);
    EXPECT_EQ(json::parse(readFile(settingsPath())), json::parse(R"({"minWords": 7, "statsCount": 2})"))
        << "what could not be saved is saved with the next write";
    Prefs::removeObserver(id);
}

TEST_F(PrefsTest, TheLockLivesInTheRuntimeFolderAndIsRemoved) {
    const std::string runtime = root + "/run";
    std::filesystem::create_directories(runtime);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    std::atomic<bool> sawLock{false};
    std::atomic<bool> stop{false};
    std::thread watcher([&] {
        while (!stop) {
            // A lock may exist too briefly for a given scan to catch, so the result is sticky:
            // once seen, it stays true.
            for (const auto& e : std::filesystem::directory_iterator(runtime)) sawLock = sawLock || e.path().extension() == ".lock";
        }
    });
    // The value changes each time because setting an equal value writes nothing. Fifty real writes
    // give the watcher many chances.
    for (int i = 0; i < 50; ++i) Prefs::set("n", i);
    stop = true;
    watcher.join();
    EXPECT_TRUE(sawLock) << "writes lock in the runtime folder";
    EXPECT_TRUE(std::filesystem::is_empty(runtime)) << "and leave nothing there";
    EXPECT_EQ(filesInSettingsDir(), std::vector<std::string>{"settings.json"});
    // The writer process inherits XDG_RUNTIME_DIR, so its locks belong in the same folder and must
    // be gone as well.
    EXPECT_EQ(runWriter({"many", "other_", "20"}), 0);
    EXPECT_TRUE(std::filesystem::is_empty(runtime));
}

// Each set has to read, change and write the object as one step; two threads starting from the
// same copy would drop one of the keys. The reader meanwhile checks that no snapshot shows a
// minWords other than the default, as no thread sets that key.
TEST_F(PrefsTest, ConcurrentThreadsLoseNoKey) {
    constexpr int threads = 8, perThread = 40;
    std::vector<std::thread> pool;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop) {
            FlowConfig c = Prefs::flowConfig();
            ASSERT_EQ(c.minWords, 4);
        }
    });
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([t] {
            for (int i = 0; i < perThread; ++i) Prefs::set("t" + std::to_string(t) + "_" + std::to_string(i), i);
        });
    }
    for (auto& th : pool) th.join();
    // Set after the writers have been joined, so the reader runs alongside them for as long as
    // they write.
    stop = true;
    reader.join();
    json onDisk = json::parse(readFile(settingsPath()));
    // 8 threads with 40 keys each must leave exactly 320 keys.
    EXPECT_EQ(onDisk.size(), static_cast<size_t>(threads * perThread));
    for (int t = 0; t < threads; ++t) {
        for (int i = 0; i < perThread; ++i) {
            EXPECT_EQ(Prefs::getInt("t" + std::to_string(t) + "_" + std::to_string(i), -1), i);
        }
    }
}

// A lock inside one process is not enough here: each side must reread the file under a lock shared
// between processes, or it would write back an old copy without the other's keys. 60 from each
// side make 120.
TEST_F(PrefsTest, TwoProcessesWritingAtOnceLoseNoKey) {
    constexpr int count = 60;
    // runWriter returns the child's result, so it waits in a thread of its own while the loop
    // below writes at the same time.
    std::thread other([&] { EXPECT_EQ(runWriter({"many", "child_", std::to_string(count)}), 0); });
    for (int i = 0; i < count; ++i) Prefs::set("parent_" + std::to_string(i), i);
    other.join();
    json onDisk = json::parse(readFile(settingsPath()));
    EXPECT_EQ(onDisk.size(), static_cast<size_t>(2 * count));
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(Prefs::getInt("parent_" + std::to_string(i), -1), i);
        EXPECT_EQ(Prefs::getInt("child_" + std::to_string(i), -1), i);
    }
}

TEST_F(PrefsTest, StoredPromptFollowsTheLanguageOnlyWhenItIsADefault) {
    struct Case {
        // nullopt means that the key is absent, which differs from an empty string.
        std::optional<std::string> stored;
        Lang lang;
        std::string expected;
    };
    const std::string custom = "Мой свой промпт";
    // A stored text equal to a known default, apart from white space at its ends, gives way to the
    // default of the current language. Any other text comes back exactly as stored, outer spaces
    // included, in either language.
    const Case cases[] = {
        {std::nullopt, Lang::ru, defaultPromptRu()},
        {std::nullopt, Lang::en, defaultPromptEn()},
        {defaultPromptRu(), Lang::en, defaultPromptEn()},
        {russianDefaultV010(), Lang::en, defaultPromptEn()},
        {defaultPromptEn(), Lang::ru, defaultPromptRu()},
        {"\n  " + defaultPromptEn() + " \n\n", Lang::ru, defaultPromptRu()},
        {custom, Lang::en, custom},
        {"  " + custom + "\n", Lang::ru, "  " + custom + "\n"},
    };
    for (const auto& c : cases) {
        if (c.stored) {
            Prefs::set("prompt", *c.stored);
        } else {
            Prefs::remove("prompt");
        }
        LangGuard g(c.lang);
        EXPECT_EQ(Prefs::prompt(), c.expected) << (c.stored ? *c.stored : "(none)");
    }
}

TEST_F(PrefsTest, WritingADefaultPromptRemovesTheKey) {
    Prefs::setPrompt("Мой свой промпт");
    EXPECT_EQ(Prefs::getString("prompt"), "Мой свой промпт");
    for (const std::string& d : {defaultPromptRu(), defaultPromptEn(), russianDefaultV010(), " " + defaultPromptRu() + "\n"}) {
        // Stores a custom text first so that the key exists; otherwise its absence below would not
        // show that the default removed it.
        Prefs::setPrompt("custom");
        Prefs::setPrompt(d);
        EXPECT_FALSE(Prefs::contains("prompt"));
    }
    Prefs::setPrompt("  custom with spaces ");
    EXPECT_EQ(Prefs::getString("prompt"), "  custom with spaces ") << "a custom prompt is stored unchanged";
}

}  // namespace
