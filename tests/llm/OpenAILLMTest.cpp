/*
 * Runs the chat client against small HTTP servers inside the test process and checks both sides:
 * what the server received and what rewrite returned. A call asks its callback for the
 * configuration, posts the framed text and ends in an answer or an error. Helpers build a
 * configuration, make a single call and point made-up host names at the local server. Live
 * connections are kept in a cache shared by clients in the process, which is why several tests
 * count connections as well as requests.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "L10n.h"
#include "OpenAILLM.h"
#include "StandInServer.h"

namespace zanifa {
namespace {

using testing::StandInServer;
using Reply = StandInServer::Reply;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

class OpenAILLMTest : public ::testing::Test {
protected:
    void SetUp() override { L10n::setForced(Lang::en); }
    void TearDown() override { L10n::setForced(std::nullopt); }

    std::unique_ptr<StandInServer> serve(StandInServer::Handler h) { return std::make_unique<StandInServer>(std::move(h)); }

    // The 10 s time-out is long enough for a test that ends sooner to show that it did not simply
    // wait it out. With the key left empty, only an address that counts as local gets a request.
    static APIConfig config(const std::string& base, const std::string& key = "") {
        APIConfig c;
        c.baseURL = base;
        c.model = "test/model";
        c.prompt = "Fix it.";
        c.temperature = 0.3;
        c.timeout = 10;
        c.apiKey = key;
        return c;
    }

    // Builds a new client for a single call, with a token nobody cancels. A connection can still
    // carry over from one call to the next, as the cache outlives the client.
    static LLMReply ask(const APIConfig& c, const std::string& text = "hello", HttpOptions o = {}) {
        OpenAILLM llm([c] { return c; }, std::move(o));
        CancelToken token;
        return llm.rewrite(text, token);
    }

    static std::string local(int port) { return "http://127.0.0.1:" + std::to_string(port) + "/v1"; }
    // An entry reads host:port:address, for example api.example.test:8080:127.0.0.1. With it a
    // made-up name leads to the local server, so rules that depend on the host can be tested
    // without DNS.
    static std::string resolveTo(const std::string& host, int port) { return host + ":" + std::to_string(port) + ":127.0.0.1"; }
};

TEST_F(OpenAILLMTest, PostsTheFramedTextWithPromptModelAndTrimmedKey) {
    auto server = serve([](const auto&) { return Reply{200, StandInServer::chatAnswer("Hello there")}; });
    // Blanks and closing slashes are trimmed from the address, and blanks from the key, so the
    // path below has no double slash and the header no stray newline.
    APIConfig c = config("  " + local(server->port()) + "// \n", " \tsk-secret \n");
    // Unlike the address and the key, the model name must reach the service as it is, blanks
    // included.
    c.model = " spaced/model ";
    LLMReply r = ask(c, "  hello\nthere ");

    ASSERT_TRUE(r.ok()) << r.error->hud();
    EXPECT_EQ(r.text, "Hello there");
    auto reqs = server->requests();
    ASSERT_EQ(reqs.size(), 1u);
    const auto& q = reqs[0];
    EXPECT_EQ(q.method, "POST");
    EXPECT_EQ(q.path, "/v1/chat/completions");
    EXPECT_EQ(q.header("content-type"), "application/json");
    EXPECT_EQ(q.header("authorization"), "Bearer sk-secret");
    // The headers that name the app are for OpenRouter; other services must not get them.
    EXPECT_FALSE(q.has("http-referer"));
    EXPECT_FALSE(q.has("x-title"));
    EXPECT_FALSE(q.has("expect"));

    auto body = nlohmann::json::parse(q.body);
    EXPECT_EQ(body["model"], " spaced/model ");
    EXPECT_DOUBLE_EQ(body["temperature"].get<double>(), 0.3);
    EXPECT_FALSE(body.contains("reasoning"));
    ASSERT_EQ(body["messages"].size(), 2u);
    EXPECT_EQ(body["messages"][0], (nlohmann::json{{"role", "system"}, {"content", "Fix it."}}));
    // Framing adds the markers with a line break on the inner side of each and leaves the text
    // itself alone: its two leading spaces and its closing space are still there.
    EXPECT_EQ(body["messages"][1], (nlohmann::json{{"role", "user"}, {"content", "<<<\n  hello\nthere \n>>>"}}));
}

// The body is kept between requests but for the text: each request still carries its own text
// and the settings of its moment.
TEST_F(OpenAILLMTest, EveryRequestCarriesItsTextAndTheSettingsOfItsMoment) {
    auto server = serve([](const auto&) { return Reply{200, StandInServer::chatAnswer("ok")}; });
    APIConfig c = config(local(server->port()));
    // Guards c, which the loop changes and the client's callback copies.
    std::mutex m;
    OpenAILLM llm([&] {
        std::lock_guard<std::mutex> g(m);
        return c;
    });
    struct Step { std::string model, prompt; double temperature; std::string text; };
    // The first prompt holds quotes and what looks like an empty user message, so a body that
    // found the place for the text by searching could put it in the wrong spot. The second step
    // changes just the text, where a kept body may serve again; the third changes model, prompt
    // and temperature, where it may not.
    const Step steps[] = {
        {"first/model", "Fix \"this\" {\"content\":\"\",\"role\":\"user\"}", 0.3, "a \"quoted\" \\ line\nnext ✓"},
        {"first/model", "Fix \"this\" {\"content\":\"\",\"role\":\"user\"}", 0.3, "second text"},
        {"other/model", "Another prompt", 0.7, "third text"},
    };
    for (const Step& s : steps) {
        {
            // Held for the assignments alone. The callback takes the same mutex during rewrite, so
            // a lock kept over that call would block it forever.
            std::lock_guard<std::mutex> g(m);
            c.model = s.model;
            c.prompt = s.prompt;
            c.temperature = s.temperature;
        }
        CancelToken token;
        ASSERT_TRUE(llm.rewrite(s.text, token).ok()) << s.text;
    }
    auto reqs = server->requests();
    // The loop below pairs request i with step i, which needs one request for each step.
    ASSERT_EQ(reqs.size(), std::size(steps));
    for (size_t i = 0; i < reqs.size(); ++i) {
        const Step& s = steps[i];
        auto body = nlohmann::json::parse(reqs[i].body);
        EXPECT_EQ(body["model"], s.model) << i;
        EXPECT_DOUBLE_EQ(body["temperature"].get<double>(), s.temperature) << i;
        EXPECT_EQ(body["messages"][0], (nlohmann::json{{"role", "system"}, {"content", s.prompt}})) << i;
        EXPECT_EQ(body["messages"][1], (nlohmann::json{{"role", "user"}, {"content", "<<<\n" + s.text + "\n>>>"}})) << i;
    }
}

TEST_F(OpenAILLMTest, OpenRouterGetsAttributionAndNoReasoning) {
    auto server = serve([](const auto&) { return Reply{200, StandInServer::chatAnswer("ok")}; });
    HttpOptions o;
    // The client must see the real host name to apply the OpenRouter rules, while the traffic
    // stays on this machine.
    o.resolve = {resolveTo("openrouter.ai", server->port())};
    LLMReply r = ask(config("http://openrouter.ai:" + std::to_string(server->port()) + "/api/v1", "k"), "hi", o);

    ASSERT_TRUE(r.ok()) << r.error->hud();
    auto q = server->requests().at(0);
    EXPECT_EQ(q.path, "/api/v1/chat/completions");
    EXPECT_EQ(q.header("x-title"), "Zanifa");
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(q.header("http-referer").rfind("https://", 0), 0u) << q.header("http-referer");
    EXPECT_EQ(nlohmann::json::parse(q.body)["reasoning"], (nlohmann::json{{"enabled", false}}));
}

TEST_F(OpenAILLMTest, LocalHostsNeedNoKeyAndGetNoAuthorization) {
    auto server = serve([](const auto&) { return Reply{200, StandInServer::chatAnswer("fine")}; });
    std::string port = std::to_string(server->port());
    HttpOptions o;
    o.resolve = {resolveTo("printer.local", server->port())};
    for (const std::string& base : {"http://127.0.0.1:" + port, "http://localhost:" + port + "/v1",
                                    "http://printer.local:" + port + "/v1"}) {
        SCOPED_TRACE(base);
        // The key is blank rather than empty. It must still count as no key, with the header left
        // out and not sent without a value.
        LLMReply r = ask(config(base, "  "), "hi", o);
        ASSERT_TRUE(r.ok()) << r.error->hud();
        EXPECT_EQ(r.text, "fine");
    }
    auto reqs = server->requests();
    ASSERT_EQ(reqs.size(), 3u);
    for (const auto& q : reqs) EXPECT_FALSE(q.has("authorization"));
}

TEST_F(OpenAILLMTest, LocalHostRuleIsExact) {
    for (const char* h : {"localhost", "127.0.0.1", "::1", "printer.local", "a.b.local"}) EXPECT_TRUE(OpenAILLM::isLocalHost(h)) << h;
    for (const char* h : {"LOCALHOST", "localhost.example.com", "127.0.0.2", "local", "x.local.example", "example.com"}) {
        EXPECT_FALSE(OpenAILLM::isLocalHost(h)) << h;
    }
}

TEST_F(OpenAILLMTest, RemoteHostWithoutKeySendsNothing) {
    auto server = serve([](const auto&) { return Reply{200, StandInServer::chatAnswer("x")}; });
    HttpOptions o;
    o.resolve = {resolveTo("api.example.test", server->port())};
    std::string base = "http://api.example.test:" + std::to_string(server->port()) + "/v1";
    for (const char* key : {"", " \n\t "}) {
        LLMReply r = ask(config(base, key), "hi", o);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(*r.error, LLMError::noKey());
    }
    // Connections are counted, not requests: the refusal must come before the client connects at
    // all. The resolve entry gives the zero its meaning, since an attempt would have reached this
    // server.
    EXPECT_EQ(server->connections(), 0);
}

TEST_F(OpenAILLMTest, AddressWithoutHostIsNetworkWithoutTraffic) {
    // The third address is empty once trimmed, and the last has a space in its host. A key is
    // given so that its absence can't be the reason for the error.
    for (const char* base : {"justaword", "", "  /// ", "http://", "http://my host/v1"}) {
        LLMReply r = ask(config(base, "k"));
        ASSERT_FALSE(r.ok()) << base;
        EXPECT_EQ(*r.error, LLMError::network()) << base;
    }
}

struct AnswerCase {
    const char* name;
    Reply reply;
    LLMReply expected;
};

TEST_F(OpenAILLMTest, JudgesEveryKindOfAnswer) {
    // The cap applies to the whole response body. Here the content alone is as long as the cap, so
    // the JSON around it takes the body over; the next string leaves 200 bytes for that JSON and
    // must pass.
    std::string tooBig = StandInServer::chatAnswer(std::string(OpenAILLM::maxAnswerBytes, 'a'));
    std::string justFits = StandInServer::chatAnswer(std::string(OpenAILLM::maxAnswerBytes - 200, 'b'));
    // The markers are dropped separately: without a closing >>> the opening <<< still goes, and a
    // <<< at the end stays as text. Empty content is a valid answer, whereas missing content or
    // content that isn't a string is a bad response.
    const std::vector<AnswerCase> cases = {
        {"framed with spaces", {200, StandInServer::chatAnswer(" \n<<< \n Hello \n >>>\n ")}, LLMReply::answer("Hello")},
        {"framed tight", {200, StandInServer::chatAnswer("<<<Hello>>>")}, LLMReply::answer("Hello")},
        {"opening marker only", {200, StandInServer::chatAnswer("<<<Hello <<<")}, LLMReply::answer("Hello <<<")},
        {"empty content", {200, StandInServer::chatAnswer("  ")}, LLMReply::answer("")},
        {"unauthorised with a body", {401, StandInServer::chatAnswer("ignored")}, LLMReply::failure(LLMError::http(401))},
        {"server error", {500, ""}, LLMReply::failure(LLMError::http(500))},
        {"payment required", {402, "{\"error\":1}"}, LLMReply::failure(LLMError::http(402))},
        {"no body", {200, ""}, LLMReply::failure(LLMError::badResponse())},
        {"not JSON", {200, "<html>oops</html>"}, LLMReply::failure(LLMError::badResponse())},
        {"top level array", {200, "[1,2]"}, LLMReply::failure(LLMError::badResponse())},
        {"empty choices", {200, R"({"choices": []})"}, LLMReply::failure(LLMError::badResponse())},
        {"choice not an object", {200, R"({"choices": [1]})"}, LLMReply::failure(LLMError::badResponse())},
        {"no message", {200, R"({"choices": [{"text": "x"}]})"}, LLMReply::failure(LLMError::badResponse())},
        {"content not a string", {200, R"({"choices": [{"message": {"content": 5}}]})"},
         LLMReply::failure(LLMError::badResponse())},
        {"body over the cap", {200, tooBig}, LLMReply::failure(LLMError::badResponse())},
        {"body just under the cap", {200, justFits}, LLMReply::answer(std::string(OpenAILLM::maxAnswerBytes - 200, 'b'))},
        {"not HTTP at all", Reply{.raw = "garbage garbage\r\n\r\n"}, LLMReply::failure(LLMError::network())},
        // Reading on would wait for the rest until the time-out: an error's body is never read.
        {"error whose body never ends",
         Reply{.stall = true, .raw = "HTTP/1.1 503 Busy\r\nContent-Length: 100000\r\n\r\n{\"err"},
         LLMReply::failure(LLMError::http(503))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each row, so that a connection left by the row before can't affect this
        // one.
        auto server = serve([&](const auto&) { return c.reply; });
        auto start = Clock::now();
        LLMReply r = ask(config(local(server->port())));
        EXPECT_LT(secondsSince(start), 5.0) << "judged without waiting for the 10 s time-out";
        EXPECT_EQ(r.error, c.expected.error);
        // Compared inside EXPECT_TRUE so that a failure prints 80 characters and not a text nearly
        // as long as the cap.
        EXPECT_TRUE(r.text == c.expected.text) << r.text.substr(0, 80);
    }
}

TEST_F(OpenAILLMTest, RefusedConnectionIsNetwork) {
    LLMReply r = ask(config(local(StandInServer::closedPort())));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(*r.error, LLMError::network());
}

TEST_F(OpenAILLMTest, StalledServiceTimesOutNearTheDeadline) {
    auto server = serve([](const auto&) { return Reply{.stall = true}; });
    APIConfig c = config(local(server->port()));
    // Fractions of a second must count: cut to whole seconds, 0.4 would become 0.
    c.timeout = 0.4;
    auto start = Clock::now();
    LLMReply r = ask(c);
    double took = secondsSince(start);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(*r.error, LLMError::timeout());
    // The lower bound shows that the client did wait; it lies a little under 0.4 to allow for
    // timer precision.
    EXPECT_GE(took, 0.35);
    EXPECT_LT(took, 3.0);
}

TEST_F(OpenAILLMTest, CancelEndsTheWaitPromptly) {
    auto server = serve([](const auto&) { return Reply{.stall = true}; });
    APIConfig c = config(local(server->port()));
    // Far longer than the test should take, so a prompt end can't be the time-out.
    c.timeout = 15;
    OpenAILLM llm([c] { return c; });
    CancelToken token;
    Clock::time_point cancelledAt;
    // The 300 ms let the request reach the server first. The last check confirms that it did, so
    // what is cancelled is the wait for a reply and not the sending.
    std::thread esc([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancelledAt = Clock::now();
        token.cancel();
    });
    LLMReply r = llm.rewrite("hello", token);
    // Measured before the join, so the time the other thread takes to end isn't counted.
    double after = secondsSince(cancelledAt);
    esc.join();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(*r.error, LLMError::cancelled());
    EXPECT_LT(after, 1.0);
    EXPECT_EQ(server->requests().size(), 1u);
}

TEST_F(OpenAILLMTest, SecondCallReusesTheConnection) {
    auto server = serve([](const auto&) { return Reply{200, StandInServer::chatAnswer("ok")}; });
    APIConfig c = config(local(server->port()));
    OpenAILLM llm([c] { return c; });
    CancelToken token;
    ASSERT_TRUE(llm.rewrite("one", token).ok());
    ASSERT_TRUE(llm.rewrite("two", token).ok());
    // Another client in the same process shares the cache too.
    ASSERT_TRUE(ask(c, "three").ok());
    EXPECT_EQ(server->connections(), 1);
    EXPECT_EQ(server->requests().size(), 3u);
}

// A kept-alive connection reset after the request was read: the text has reached the service,
// so the call ends as no connection rather than sending it again on a fresh one.
TEST_F(OpenAILLMTest, AChatRequestIsSentAtMostOnce) {
    // Counts requests over all three calls, so the reset hits the second one, which goes out on a
    // kept connection. It is atomic because the handler runs while this thread is blocked in
    // rewrite.
    std::atomic<int> n{0};
    auto server = serve([&](const auto&) { return ++n == 2 ? Reply{.reset = true} : Reply{200, StandInServer::chatAnswer("ok")}; });
    APIConfig c = config(local(server->port()));
    OpenAILLM llm([c] { return c; });
    CancelToken token;
    ASSERT_TRUE(llm.rewrite("one", token).ok());
    LLMReply second = llm.rewrite("two", token);
    EXPECT_EQ(second.error, LLMError::network());
    ASSERT_EQ(server->requests().size(), 2u) << "the text was received once";
    EXPECT_EQ(server->requests()[1].connection, 1) << "on the kept connection";
    // The broken connection must not go back into the cache, or this call would fail on it as
    // well.
    LLMReply third = llm.rewrite("three", token);
    ASSERT_TRUE(third.ok()) << "the next call opens a fresh connection";
    EXPECT_EQ(server->requests().size(), 3u);
}

// Polls every 5 ms until no prepare is running, and looks once more after the deadline so that one
// ending during the last sleep still counts. True says that nothing is running, not that a
// connection was opened, so callers check the server's counts as well.
bool preparedWithin(double seconds) {
    for (auto until = Clock::now() + std::chrono::duration<double>(seconds); Clock::now() < until;) {
        if (!OpenAILLM::preparing()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return !OpenAILLM::preparing();
}

TEST_F(OpenAILLMTest, PrepareOpensAConnectionTheNextRequestUses) {
    auto server = serve([](const auto&) { return Reply{200, StandInServer::chatAnswer("ok")}; });
    APIConfig c = config(local(server->port()));
    OpenAILLM llm([c] { return c; });
    llm.prepare();
    llm.prepare();  // one at a time: this one is dropped
    // The work of prepare goes on after it returns, so the counts mean something only after this
    // wait.
    ASSERT_TRUE(preparedWithin(5));
    EXPECT_EQ(server->connections(), 1);
    ASSERT_EQ(server->requests().size(), 1u);
    const auto head = server->requests()[0];
    EXPECT_EQ(head.method, "HEAD");
    EXPECT_TRUE(head.body.empty());
    EXPECT_FALSE(head.has("authorization")) << "no key goes with it";

    llm.prepare();  // a live connection is there already
    ASSERT_TRUE(preparedWithin(5));
    CancelToken token;
    ASSERT_TRUE(llm.rewrite("one", token).ok());
    EXPECT_EQ(server->connections(), 1) << "the request went on the prepared connection";
    // The three are the HEAD of the first prepare, one more from the prepare made with a live
    // connection, and the POST. The dropped prepare added none.
    ASSERT_EQ(server->requests().size(), 3u);
    EXPECT_EQ(server->requests()[2].method, "POST");
}

TEST_F(OpenAILLMTest, PrepareLeavesAServiceThatIsNotSetUpAlone) {
    auto server = serve([](const auto&) { return Reply{200, StandInServer::chatAnswer("ok")}; });
    HttpOptions o;
    o.resolve = {resolveTo("api.example.test", server->port())};
    const std::string remote = "http://api.example.test:" + std::to_string(server->port()) + "/v1";
    // The first configuration lacks a key for a remote host, the second has a key but no usable
    // address. A chat request would fail with either, so there is nothing to prepare for.
    for (const APIConfig& c : {config(remote, " "), config("not an address", "sk")}) {
        OpenAILLM llm([c] { return c; }, o);
        llm.prepare();
        ASSERT_TRUE(preparedWithin(5));
    }
    EXPECT_EQ(server->connections(), 0);
    // The counterpart: the same address with a key does connect, which shows that the zero above
    // isn't due to a server out of reach.
    OpenAILLM keyed([c = config(remote, "sk")] { return c; }, o);
    keyed.prepare();
    ASSERT_TRUE(preparedWithin(5));
    EXPECT_EQ(server->connections(), 1);
}

TEST_F(OpenAILLMTest, OverlappingCallsFromThreadsAllAnswer) {
    // The answer repeats the user message with its framing, which the client strips, so the result
    // must equal the text sent. An answer handed to the wrong thread would differ, as a text such
    // as 2-7 is used once.
    auto server = serve([](const auto& q) {
        return Reply{200, StandInServer::chatAnswer(nlohmann::json::parse(q.body)["messages"][1]["content"])};
    });
    APIConfig c = config(local(server->port()));
    OpenAILLM llm([c] { return c; });
    std::atomic<int> right{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is copied because the loop changes it while the thread runs. The rest is shared by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            CancelToken token;
            for (int i = 0; i < 10; ++i) {
                std::string text = std::to_string(t) + "-" + std::to_string(i);
                LLMReply r = llm.rewrite(text, token);
                if (r.ok() && r.text == text) ++right;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(right.load(), 40);
    // A new connection for each call would make 40. The bound of 8 allows two for each of the four
    // threads and so still requires reuse.
    EXPECT_LE(server->connections(), 8);
}

TEST_F(OpenAILLMTest, FreshConnectionOptionOpensOneEachTime) {
    auto server = serve([](const auto&) { return Reply{200, StandInServer::chatAnswer("ok")}; });
    HttpOptions o;
    o.freshConnection = true;
    // Both calls go to the same address, where the second would otherwise take the kept
    // connection.
    ASSERT_TRUE(ask(config(local(server->port())), "one", o).ok());
    ASSERT_TRUE(ask(config(local(server->port())), "two", o).ok());
    EXPECT_EQ(server->connections(), 2);
}

TEST_F(OpenAILLMTest, ErrorAnswerDoesNotBreakTheNextCall) {
    int n = 0;
    // The body of the 503 is 100000 bytes and isn't read. What is left of it must not be taken for
    // the start of the next answer.
    auto server = serve([&](const auto&) { return ++n == 1 ? Reply{503, std::string(100000, 'e')} : Reply{200, StandInServer::chatAnswer("ok")}; });
    EXPECT_EQ(ask(config(local(server->port()))).error, LLMError::http(503));
    LLMReply r = ask(config(local(server->port())));
    ASSERT_TRUE(r.ok()) << r.error->hud();
    EXPECT_EQ(r.text, "ok");
}

TEST_F(OpenAILLMTest, RedirectToAnotherHostDropsTheKey) {
    auto target = serve([](const auto&) { return Reply{200, StandInServer::chatAnswer("moved")}; });
    std::string targetURL = "http://other.example.test:" + std::to_string(target->port()) + "/v1/chat/completions";
    // 307 keeps the method and the body, so the target must receive a POST. The key was given for
    // the first host and must not follow to the second.
    auto origin = serve([&](const auto&) { return Reply{307, "", {"Location: " + targetURL}}; });
    HttpOptions o;
    // Both names lead to this machine, yet the client sees two different hosts, which is the case
    // the rule is about.
    o.resolve = {resolveTo("api.example.test", origin->port()), resolveTo("other.example.test", target->port())};
    LLMReply r = ask(config("http://api.example.test:" + std::to_string(origin->port()) + "/v1", "sk-secret"), "hi", o);

    ASSERT_TRUE(r.ok()) << r.error->hud();
    EXPECT_EQ(r.text, "moved");
    ASSERT_EQ(origin->requests().size(), 1u);
    EXPECT_EQ(origin->requests()[0].header("authorization"), "Bearer sk-secret");
    ASSERT_EQ(target->requests().size(), 1u);
    EXPECT_FALSE(target->requests()[0].has("authorization"));
    EXPECT_EQ(target->requests()[0].method, "POST");
}

TEST_F(OpenAILLMTest, TextThatIsNotUTF8GoesWithoutBody) {
    // The status depends on whether a body arrived, so the caller's result shows it as well as the
    // recorded request.
    auto server = serve([](const auto& q) { return Reply{q.body.empty() ? 400 : 200, StandInServer::chatAnswer("x")}; });
    // The bytes ff and fe occur in no valid UTF-8. The request still goes out, but with nothing in
    // it, and the caller gets the service's own error.
    LLMReply r = ask(config(local(server->port())), std::string("bad \xff\xfe bytes"));
    EXPECT_EQ(r.error, LLMError::http(400));
    ASSERT_EQ(server->requests().size(), 1u);
    EXPECT_EQ(server->requests()[0].header("content-length"), "0");
}

TEST_F(OpenAILLMTest, ReadsTheConfigurationOncePerCall) {
    auto server = serve([](const auto& q) { return Reply{200, StandInServer::chatAnswer(nlohmann::json::parse(q.body)["model"])}; });
    int calls = 0;
    // The counter goes into the model name, which the server sends back as the answer, so m1 and
    // m2 tie each answer to the read it came from. Reading twice in a call would push the final
    // count past 2.
    OpenAILLM llm([&] {
        ++calls;
        APIConfig c = config(local(server->port()));
        c.model = "m" + std::to_string(calls);
        return c;
    });
    CancelToken token;
    EXPECT_EQ(llm.rewrite("a", token).text, "m1");
    EXPECT_EQ(llm.rewrite("b", token).text, "m2");
    EXPECT_EQ(calls, 2);
}

// Adds a self-signed certificate for localhost, made once for the whole suite because creating an
// RSA key is slow. It needs the openssl command on the path.
class OpenAILLMTlsTest : public OpenAILLMTest {
protected:
    static void SetUpTestSuite() {
        dir_ = std::filesystem::temp_directory_path() / ("zanifa-tls-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost "
                          "-addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout '" + (dir_ / "key.pem").string() +
                          "' -out '" + (dir_ / "cert.pem").string() + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }
    // Static because the suite's set-up and tear-down run without a test object.
    static std::filesystem::path dir_;
};
std::filesystem::path OpenAILLMTlsTest::dir_;

TEST_F(OpenAILLMTlsTest, CertificateIsVerified) {
    StandInServer::Tls tls{(dir_ / "cert.pem").string(), (dir_ / "key.pem").string()};
    StandInServer server([](const auto&) { return Reply{200, StandInServer::chatAnswer("secure")}; }, &tls);
    APIConfig c = config("https://localhost:" + std::to_string(server.port()) + "/v1");

    // Nothing vouches for a self-signed certificate by default, so this call must fail, and it is
    // reported like any other lost connection.
    LLMReply untrusted = ask(c);
    ASSERT_FALSE(untrusted.ok());
    EXPECT_EQ(*untrusted.error, LLMError::network());

    HttpOptions o;
    // The certificate serves as its own authority here. Server and address are the same as before,
    // so trust is what makes the difference.
    o.caFile = (dir_ / "cert.pem").string();
    LLMReply trusted = ask(c, "hi", o);
    ASSERT_TRUE(trusted.ok()) << trusted.error->hud();
    EXPECT_EQ(trusted.text, "secure");
}

}  // namespace
}  // namespace zanifa
