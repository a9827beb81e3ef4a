#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "Keychain.h"
#include "ProcessRun.h"
#include "StandInServer.h"

namespace zanifa {
namespace {

namespace fs = std::filesystem;
using testing::ProcessResult;
using testing::StandInServer;
using Reply = StandInServer::Reply;
using Env = std::map<std::string, std::optional<std::string>>;

const std::string askUsage = "Zanifa --ask \"текст\"\n";
const std::string langUsage = "Zanifa --lang en|ru\n";
const std::string renderUsage = "Zanifa --render-settings DIR [--lang en|ru] [--marketing]\n";

class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep test programs running at the same time out of each
        // other's folders.
        dir_ = fs::temp_directory_path() /
               ("zanifa-cli-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed may have left a folder under the same name, since process ids are
        // reused.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "config");
        fs::create_directories(dir_ / "state");
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path settingsFile() const { return dir_ / "config" / "zanifa" / "settings.json"; }
    void writeSettings(const std::string& bytes) const {
        fs::create_directories(settingsFile().parent_path());
        // The temporary stream closes at the end of this statement, so the bytes are written
        // before a child process reads the file.
        std::ofstream(settingsFile(), std::ios::binary) << bytes;
    }

    // No display, no Wayland, private settings; ZANIFA_* only as the test says.
    Env env(Env extra = {}) const {
        Env e = {{"DISPLAY", std::nullopt},
                 {"WAYLAND_DISPLAY", std::nullopt},
                 {"ZANIFA_BASE", std::nullopt},
                 {"ZANIFA_MODEL", std::nullopt},
                 {"ZANIFA_KEY", std::nullopt},
                 {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                 {"XDG_STATE_HOME", (dir_ / "state").string()}};
        // Applied last, so a test can replace a default as well as add a variable.
        for (auto& [k, v] : extra) e[k] = v;
        return e;
    }

    ProcessResult zanifa(const std::vector<std::string>& args, Env extra = {}) const {
        return testing::runProcess(ZANIFA_BINARY, args, env(std::move(extra)));
    }

    // The address must be one the server listens on. The path ends in "/v1" without a slash, and
    // tests add one when they want to check that form.
    static std::string base(const StandInServer& s, const std::string& address = "127.0.0.1") {
        return "http://" + address + ":" + std::to_string(s.port()) + "/v1";
    }

    fs::path dir_;
};

TEST_F(CommandLineTest, UsageErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The language code is matched exactly, so "RU" is refused. The rows with two options show
    // that a valid first option does not hide the missing value of the second, and that the usage
    // line printed belongs to the option at fault.
    const std::vector<Case> cases = {
        {{"--lang"}, langUsage},
        {{"--lang", "RU"}, langUsage},
        {{"--lang", "de"}, langUsage},
        {{"--ask", "text", "--lang", "fr"}, langUsage},
        {{"--render-settings"}, renderUsage},
        {{"--lang", "en", "--render-settings"}, renderUsage},
        {{"--ask"}, askUsage},
        {{"--lang", "ru", "--ask"}, askUsage},
    };
    for (const auto& c : cases) {
        // The expectations are shared by all the rows, so the trace is what tells which arguments
        // failed.
        SCOPED_TRACE(::testing::PrintToString(c.args));
        ProcessResult r = zanifa(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(CommandLineTest, HelpAndUnknownOptions) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string firstErrLine;  // "" for a help on standard output
    };
    // Help wins even after another complete option, as in "--ask x --help". The misspelt
    // "--marketting" and "--self-test" must be refused rather than ignored, since each is close to
    // a real option.
    const std::vector<Case> cases = {
        {{"--help"}, 0, ""},
        {{"-h"}, 0, ""},
        {{"--lang", "ru", "--help"}, 0, ""},
        {{"--ask", "x", "--help"}, 0, ""},
        {{"--verbose"}, 2, "zanifa: unknown option --verbose"},
        {{"--lang", "en", "-x"}, 2, "zanifa: unknown option -x"},
        {{"--render-settings", "dir", "--marketting"}, 2, "zanifa: unknown option --marketting"},
        {{"--self-test"}, 2, "zanifa: unknown option --self-test"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        ProcessResult r = testing::runProcess(ZANIFA_BINARY, c.args, env(), 10);
        EXPECT_EQ(r.status, c.status);
        // An empty firstErrLine selects standard output as the place for the usage text, and the
        // other stream must then be empty. The prefix check below passes trivially in that case.
        const std::string& usage = c.firstErrLine.empty() ? r.out : r.err;
        EXPECT_EQ(c.firstErrLine.empty() ? r.err : r.out, "");
        EXPECT_EQ(usage.substr(0, c.firstErrLine.size()), c.firstErrLine);
        for (const char* part : {"Usage: zanifa", "--ask TEXT", "--selftest", "--render-settings DIR", "--lang en|ru",
                                 "ZANIFA_BASE", "ZANIFA_MODEL", "ZANIFA_KEY"})
            EXPECT_NE(usage.find(part), std::string::npos) << part;
    }
    // A text that looks like an option is still the text.
    StandInServer server([](const auto& q) { return Reply{200, StandInServer::chatAnswer(q.body.find("-v") != std::string::npos ? "seen" : "no")}; });
    // The server says "seen" only if the request body contains "-v", so this output proves the
    // text reached the request.
    ProcessResult r = zanifa({"--ask", "-v"}, {{"ZANIFA_BASE", base(server)}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "seen\n");
}

TEST_F(CommandLineTest, AskWithLocalServerAndNoKey) {
    // The reply is wrapped in both the "<<<" markers and quotation marks; the output expected
    // below has neither, so the program must strip both layers.
    StandInServer server([](const auto&) { return Reply{200, StandInServer::chatAnswer("<<<«Hey, can you send it?»>>>")}; });
    // An empty runtime folder with no bus address leaves no session bus to find. The folder must
    // still be empty afterwards, which also shows that nothing was started there.
    fs::create_directories(dir_ / "run");
    fs::permissions(dir_ / "run", fs::perms::owner_all);
    // The base address gets a trailing slash here, and the path checked below must still have a
    // single slash before "chat".
    ProcessResult r = zanifa({"--ask", " hey can u send it "},
                             {{"ZANIFA_BASE", base(server) + "/"},
                              {"ZANIFA_MODEL", "local-model"},
                              {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                              {"XDG_RUNTIME_DIR", (dir_ / "run").string()}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Hey, can you send it?\n");
    EXPECT_EQ(r.err, "");
    for (const char* folder : {"config", "state", "run"})
        EXPECT_TRUE(fs::is_empty(dir_ / folder)) << folder << ": a mode that writes no settings creates nothing";
    auto reqs = server.requests();
    // ASSERT ends the test here if the count is wrong, because the lines below index the first
    // request.
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].path, "/v1/chat/completions");
    EXPECT_FALSE(reqs[0].has("authorization"));
    auto body = nlohmann::json::parse(reqs[0].body);
    EXPECT_EQ(body["model"], "local-model");
    // The spaces around the text are sent unchanged inside the markers, although the printed
    // answer has none.
    EXPECT_EQ(body["messages"][1]["content"], "<<<\n hey can u send it \n>>>");
    // No prompt stored and an English environment: the English default.
    EXPECT_EQ(body["messages"][0]["content"].get<std::string>().rfind("You are a proofreader.", 0), 0u);
}

// The server returns the user message as it came, markers included. The output must be the bare
// word, and an answer equal to the input must count as a success. No settings are stored, so the
// Russian prompt can come only from the --lang option.
TEST_F(CommandLineTest, AskEchoStillSucceedsAndLangPicksThePrompt) {
    StandInServer server([](const auto& q) {
        return Reply{200, StandInServer::chatAnswer(nlohmann::json::parse(q.body)["messages"][1]["content"])};
    });
    ProcessResult r = zanifa({"--lang", "ru", "--ask", "привет"}, {{"ZANIFA_BASE", base(server)}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "привет\n");
    // at(0) throws when no request arrived, which fails the test instead of reading past the end.
    auto prompt = nlohmann::json::parse(server.requests().at(0).body)["messages"][0]["content"].get<std::string>();
    EXPECT_NE(prompt.find("на том же языке"), std::string::npos);
}

TEST_F(CommandLineTest, AskFailuresInBothLanguages) {
    StandInServer paying([](const auto&) { return Reply{402, "{}"}; });
    StandInServer empty([](const auto&) { return Reply{200, R"({"choices": []})"}; });
    const std::string closed = "http://127.0.0.1:" + std::to_string(StandInServer::closedPort()) + "/v1";
    struct Case {
        std::string baseURL;
        std::optional<std::string> key;
        std::string en, ru;
    };
    // The ".invalid" domain is reserved and never resolves, so "No key" in those rows shows that
    // the key is checked before any connection is tried. A key of blanks counts as missing. The
    // last row supplies a key, so that the malformed address is what fails.
    const std::vector<Case> cases = {
        {closed, std::nullopt, "No connection\n", "Нет связи\n"},
        {base(paying), std::nullopt, "Out of credits\n", "Закончились деньги на счёте\n"},
        {base(empty), std::nullopt, "Empty reply\n", "Пустой ответ\n"},
        {"https://api.example.invalid/v1", "", "No key\n", "Нет ключа\n"},
        {"https://api.example.invalid/v1", " \t", "No key\n", "Нет ключа\n"},
        {"not an address", "k", "No connection\n", "Нет связи\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baseURL);
        // Both languages run against the same failure, so a message translated in one language
        // alone would be noticed.
        for (const auto& [lang, expected] : {std::pair{"en", c.en}, std::pair{"ru", c.ru}}) {
            ProcessResult r = zanifa({"--lang", lang, "--ask", "hello"}, {{"ZANIFA_BASE", c.baseURL}, {"ZANIFA_KEY", c.key}});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, expected);
            EXPECT_EQ(r.out, "");
        }
    }
}

// The first of LANGUAGE (its first entry), LC_ALL, LC_MESSAGES and LANG that is set decides.
TEST_F(CommandLineTest, SystemLanguageTakesTheFirstVariableSet) {
    const std::string closed = "http://127.0.0.1:" + std::to_string(StandInServer::closedPort()) + "/v1";
    struct Case {
        const char *language, *lcAll, *lcMessages, *lang;
        const char* err;
    };
    // An empty value counts as not set and passes the choice on, as the rows with "" show. "C"
    // does count as set: it gives English and keeps the Russian LANG behind it from being used.
    const Case cases[] = {
        {"ru:en", "en_US.UTF-8", "en_US.UTF-8", "en_US.UTF-8", "Нет связи\n"},
        {"en_GB:ru", "ru_RU.UTF-8", "ru_RU.UTF-8", "ru_RU.UTF-8", "No connection\n"},
        {"", "ru_RU.UTF-8", "en_US.UTF-8", "en_US.UTF-8", "Нет связи\n"},
        {"", "", "ru_RU.UTF-8", "en_US.UTF-8", "Нет связи\n"},
        {"", "", "en_US.UTF-8", "ru_RU.UTF-8", "No connection\n"},
        {"", "", "", "ru_RU.UTF-8", "Нет связи\n"},
        {"", "C", "", "ru_RU.UTF-8", "No connection\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " / " + c.lcAll + " / " + c.lcMessages + " / " + c.lang);
        // No --lang is given, so the language of the error message reveals which variable was
        // used. The closed port provides that message without a server.
        ProcessResult r = zanifa({"--ask", "hello"}, {{"ZANIFA_BASE", closed},
                                                      {"LANGUAGE", c.language},
                                                      {"LC_ALL", c.lcAll},
                                                      {"LC_MESSAGES", c.lcMessages},
                                                      {"LANG", c.lang}});
        EXPECT_EQ(r.err, c.err);
    }
}

// The same answer is sent twice under the default settings and refused in both languages, with the
// reason on standard error so that a script reading standard output gets nothing. With the guard
// turned off it is printed unchanged.
TEST_F(CommandLineTest, AskKeepsAnAnswerThatIsNoFixOffStandardOutput) {
    const std::string answer = "Sure! Here is the corrected text: Hey, can you send it?";
    StandInServer server([&](const auto&) { return Reply{200, StandInServer::chatAnswer(answer)}; });
    for (const auto& [lang, expected] :
         {std::pair{"en", "The answer doesn't look like a fix: opens with a preamble or a refusal\n"},
          std::pair{"ru", "Ответ не похож на правку: вступление или отказ модели\n"}}) {
        ProcessResult r = zanifa({"--lang", lang, "--ask", "hey can u send it"}, {{"ZANIFA_BASE", base(server)}});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, expected);
        EXPECT_EQ(r.out, "");
    }
    // Written after the loop on purpose: the runs above need the default, in which the guard is
    // on.
    writeSettings(R"({"answerGuard": false})");
    ProcessResult r = zanifa({"--ask", "hey can u send it"}, {{"ZANIFA_BASE", base(server)}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, answer + "\n");
}

// An answer of only a fence or quotes is what a run reports as an empty reply, not a result.
TEST_F(CommandLineTest, AskAnswerThatCleansToNothingFails) {
    StandInServer server([](const auto&) { return Reply{200, StandInServer::chatAnswer("``````")}; });
    ProcessResult r = zanifa({"--lang", "en", "--ask", "hello there"}, {{"ZANIFA_BASE", base(server)}});
    EXPECT_EQ(r.status, 1);
    // The same message as for a reply with no choices at all, so callers see one kind of failure
    // for both.
    EXPECT_EQ(r.err, "Empty reply\n");
    EXPECT_EQ(r.out, "");
}

TEST_F(CommandLineTest, AskTimesOutByTheStoredTimeout) {
    writeSettings(R"({"timeout": 5})");
    // The server leaves the request unanswered, so the run can end with this message only through
    // the program's own time limit.
    StandInServer server([](const auto&) { return Reply{.stall = true}; });
    ProcessResult r = zanifa({"--lang", "en", "--ask", "hello"}, {{"ZANIFA_BASE", base(server)}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Timeout\n");
}

// Uses the key store, so only inside the private session of scripts/run-tests.sh.
TEST_F(CommandLineTest, SetKeyVariableKeepsTheKeyStoreOut) {
    if (!std::getenv("ZANIFA_TEST_DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        GTEST_SKIP() << "needs the throw-away keyring of scripts/run-tests.sh";
    }
    // 127.0.0.2 is loopback but not a local host name, so a key is required.
    StandInServer server([](const auto&) { return Reply{200, StandInServer::chatAnswer("ok")}; }, nullptr, "127.0.0.2");
    std::string remote = base(server, "127.0.0.2");
    const auto entry = Keychain::entryOfAddress(remote);
    Keychain::set(entry, "sk-stored");
    // Reading the key back shows whether the store really works; without one the test is skipped,
    // not failed.
    if (Keychain::get(entry) != "sk-stored") GTEST_SKIP() << "no usable Secret Service";
    // A decoy: the first request must carry the key stored for its own address, not this one.
    Keychain::set(Provider::openrouter, "sk-of-another-provider");

    ProcessResult stored = zanifa({"--ask", "a"}, {{"ZANIFA_BASE", remote}});
    // An empty variable still counts as given. It must lead to "No key" and not fall back to the
    // stored key.
    ProcessResult empty = zanifa({"--ask", "b"}, {{"ZANIFA_BASE", remote}, {"ZANIFA_KEY", ""}});
    ProcessResult given = zanifa({"--ask", "c"}, {{"ZANIFA_BASE", remote}, {"ZANIFA_KEY", " sk-env\n"}});
    // The entries are removed before the first check, because a failing ASSERT returns early and
    // would leave them in the key store.
    Keychain::set(entry, "");
    Keychain::set(Provider::openrouter, "");

    EXPECT_EQ(stored.status, 0) << stored.err;
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, "No key\n");
    EXPECT_EQ(given.status, 0) << given.err;
    auto reqs = server.requests();
    // Three runs but two requests: the run with the empty key must stop before sending anything.
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].header("authorization"), "Bearer sk-stored");
    // The variable held " sk-env\n", so the blanks around it must be trimmed before it goes into
    // the header.
    EXPECT_EQ(reqs[1].header("authorization"), "Bearer sk-env");
}

TEST_F(CommandLineTest, RenderingComesBeforeAsk) {
    StandInServer server([](const auto&) { return Reply{200, StandInServer::chatAnswer("x")}; });
    // The marketing series is the short one; the ordinary series has its own tests.
    ProcessResult r = zanifa({"--render-settings", (dir_ / "shots").string(), "--ask", "hello", "--marketing"},
                             {{"ZANIFA_BASE", base(server)}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir_ / "shots" / "overview.png"));
    // No request at all shows that --ask was passed over, not merely run after the rendering.
    EXPECT_EQ(server.requests().size(), 0u);
}

// Without a display the application waits for one instead of ending, so it is still running
// when the test stops it; a usage error would have ended it at once.
TEST_F(CommandLineTest, OtherArgumentsStartTheApplication) {
    fs::create_directories(dir_ / "run");
    fs::permissions(dir_ / "run", fs::perms::owner_all);
    // None of these is a usage error: no arguments, --marketing without --render-settings, stray
    // words, and a repeated --lang.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {}, {"--marketing"}, {"stray", "words"}, {"--lang", "en", "--lang", "ru"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        ProcessResult r = testing::runProcess(ZANIFA_BINARY, args, env({{"XDG_RUNTIME_DIR", (dir_ / "run").string()}}), 1.5);
        // In this test -1 goes with a process that was still running when its 1.5 limit ran out; a
        // normal exit would give its own status.
        EXPECT_EQ(r.status, -1);
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace
}  // namespace zanifa
