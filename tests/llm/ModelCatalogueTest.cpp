/*
 * Checks how a service's model list becomes a ModelsState: a sorted list of entries, or a failure
 * with a text in the current language. parseModels is given a status and a body directly, with no
 * network. fetchModels runs against a local server to show what is sent and how a closed port, an
 * oversized body and silence are reported. Messages are compared word for word, so the tests
 * depend on the forced language, which holds until the next setForced.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "L10n.h"
#include "ModelCatalogue.h"
#include "StandInServer.h"

namespace zanifa {
namespace {

using testing::StandInServer;
using Reply = StandInServer::Reply;

// The forced language outlives a test, so TearDown clears it to keep Russian from leaking into the
// next one.
class ModelCatalogueTest : public ::testing::Test {
protected:
    void SetUp() override { L10n::setForced(Lang::en); }
    void TearDown() override { L10n::setForced(std::nullopt); }
};

// Prices are in dollars per million, the unit parseModels converts to. Leaving one out means that
// the service gave no usable price.
ModelEntry entry(std::string id, std::optional<double> p = std::nullopt, std::optional<double> c = std::nullopt) {
    return ModelEntry{std::move(id), p, c};
}

// The body is parsed with status 200. An expected model with an empty id is a placeholder: the
// number of models is compared then, not their contents.
struct ParseCase {
    const char* name;
    std::string body;
    ModelsState expected;
};

// The comma goes before each model but the first, so n = 2 gives {"data":
// [{"id":"m0"},{"id":"m1"}]}.
std::string entries(size_t n) {
    std::string list;
    for (size_t i = 0; i < n; ++i) list += (i ? ",{\"id\":\"m" : "{\"id\":\"m") + std::to_string(i) + "\"}";
    return "{\"data\": [" + list + "]}";
}

TEST_F(ModelCatalogueTest, ParsesBodies) {
    // Nesting this deep would be likely to exhaust the stack of a parser that calls itself for
    // each level, even inside members whose values are not wanted.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // Where a member is repeated the last one wins: in the first row the second data replaces the
    // first, and its last id, c, is the name. The size rows sit on both sides of the limit, 50000
    // accepted and 50001 refused. Prices are multiplied by a million, so 0.0000001 becomes 0.1. A
    // price that isn't a number from end to end is dropped alone, without losing the model or its
    // other price.
    const std::vector<ParseCase> cases = {
        {"the last of repeated members counts", R"({"data": [{"id": "a", "name": "n", "id": 5}], "data": [{"id": "b", "id": "c"}]})",
         ModelsState::loaded({entry("c")})},
        {"members not read may nest deep", R"({"x": )" + deep + R"(, "data": [{"id": "a", "about": )" + deep + "}]}",
         ModelsState::loaded({entry("a")})},
        {"as many entries as any service offers", entries(50000), ModelsState::loaded(std::vector<ModelEntry>(50000))},
        {"more entries than any service offers", entries(50001), ModelsState::failed("Unreadable server response")},
        {"data with id, name and neither",
         R"({"data": [{"id": "b"}, {"id": "a"}, {"name": "c"}, {"description": "none"}]})",
         ModelsState::loaded({entry("a"), entry("b"), entry("c")})},
        {"models named by name", R"({"models": [{"name": "llama3:8b"}, {"name": "gemma:2b"}]})",
         ModelsState::loaded({entry("gemma:2b"), entry("llama3:8b")})},
        {"id wins over name", R"({"data": [{"id": "x", "name": "y"}]})", ModelsState::loaded({entry("x")})},
        {"id not a string falls back to name", R"({"data": [{"id": 7, "name": "seven"}]})", ModelsState::loaded({entry("seven")})},
        {"string and number prices per million",
         R"({"data": [{"id": "m", "pricing": {"prompt": "0.0000001", "completion": 0.0000004}}]})",
         ModelsState::loaded({entry("m", 0.1, 0.4)})},
        {"unparsable price is absent",
         R"({"data": [{"id": "m", "pricing": {"prompt": "cheap", "completion": "1e-6", "x": 1}}]})",
         ModelsState::loaded({entry("m", std::nullopt, 1.0)})},
        {"price with trailing text is absent", R"({"data": [{"id": "m", "pricing": {"prompt": "0.1 $", "completion": "0"}}]})",
         ModelsState::loaded({entry("m", std::nullopt, 0.0)})},
        {"pricing not an object", R"({"data": [{"id": "m", "pricing": "free"}]})", ModelsState::loaded({entry("m")})},
        {"order without regard to case, stable for equal ids",
         R"({"data": [{"id": "b-model"}, {"id": "a-model"}, {"id": "Z-model"}, {"id": "é"}, {"id": "A-model"},
                      {"id": "a-model", "pricing": {"prompt": 0, "completion": 0}}]})",
         ModelsState::loaded({entry("A-model"), entry("a-model"), entry("a-model", 0.0, 0.0), entry("b-model"),
                              entry("Z-model"), entry("é")})},
        {"data of another type falls through to models", R"({"data": {"id": "x"}, "models": [{"name": "m"}]})",
         ModelsState::loaded({entry("m")})},
        {"data with a non-object falls through", R"({"data": [{"id": "x"}, 3], "models": [{"name": "m"}]})",
         ModelsState::loaded({entry("m")})},
        {"empty array", R"({"data": []})", ModelsState::failed("The list is empty")},
        {"no list at all", R"({"object": "list"})", ModelsState::failed("The list is empty")},
        {"only unnamed objects", R"({"data": [{"x": 1}]})", ModelsState::failed("The list is empty")},
        {"top-level array", R"([{"id": "a"}])", ModelsState::failed("Unreadable server response")},
        {"not JSON", "<html>", ModelsState::failed("Unreadable server response")},
        {"empty body", "", ModelsState::failed("Unreadable server response")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelsState s = parseModels(200, c.body);
        EXPECT_EQ(s.kind, c.expected.kind);
        EXPECT_EQ(s.message, c.expected.message);
        // Must stop the test on a mismatch, as the loop below indexes both lists with the same i.
        ASSERT_EQ(s.models.size(), c.expected.models.size());
        // An empty expected id ends the loop, so the row of 50000, built from default entries, has
        // just its kind, message and count checked.
        for (size_t i = 0; i < s.models.size() && !c.expected.models[i].id.empty(); ++i) {
            // Position matters too: A-model is expected before a-model although it arrives later,
            // while the two entries named a-model keep the order they came in.
            EXPECT_EQ(s.models[i].id, c.expected.models[i].id);
            // Presence is compared apart from the value, because a missing price and a price of 0
            // are different results.
            EXPECT_EQ(s.models[i].promptPerM.has_value(), c.expected.models[i].promptPerM.has_value()) << i;
            EXPECT_EQ(s.models[i].completionPerM.has_value(), c.expected.models[i].completionPerM.has_value()) << i;
            if (s.models[i].promptPerM && c.expected.models[i].promptPerM) {
                // Scaling by a million isn't exact in floating point, so a tiny difference is
                // allowed.
                EXPECT_NEAR(*s.models[i].promptPerM, *c.expected.models[i].promptPerM, 1e-9);
            }
            if (s.models[i].completionPerM && c.expected.models[i].completionPerM) {
                EXPECT_NEAR(*s.models[i].completionPerM, *c.expected.models[i].completionPerM, 1e-9);
            }
        }
    }
}

TEST_F(ModelCatalogueTest, StatusTextsInBothLanguages) {
    struct Case {
        long status;
        const char* en;
        const char* ru;
    };
    // 401, 403 and 404 have texts of their own; the other rows show the status number put into a
    // general one.
    const Case cases[] = {
        {401, "Invalid key", "Неверный ключ"},
        {403, "Invalid key", "Неверный ключ"},
        {404, "This address doesn't provide a model list", "Этот адрес не отдаёт список моделей"},
        {402, "Error 402", "Ошибка 402"},
        {500, "Error 500", "Ошибка 500"},
    };
    for (const auto& c : cases) {
        L10n::setForced(Lang::en);
        // The body is a valid list, so the failure can come only from the status.
        EXPECT_EQ(parseModels(c.status, R"({"data":[{"id":"a"}]})"), ModelsState::failed(c.en));
        L10n::setForced(Lang::ru);
        EXPECT_EQ(parseModels(c.status, R"({"data":[{"id":"a"}]})"), ModelsState::failed(c.ru));
    }
}

TEST_F(ModelCatalogueTest, PriceText) {
    struct Case {
        std::optional<double> p, c;
        std::optional<std::string> en, ru;
    };
    // A text needs both prices. Zero prints as 0, or as free when both are zero. Below 1 there are
    // two decimals, from 1 upward one, and the choice is made before rounding: 0.999 prints $1.00
    // while 1 prints $1.0.
    const Case cases[] = {
        {0.1, 0.4, "$0.10 · $0.40", "$0.10 · $0.40"},
        {3, 15, "$3.0 · $15.0", "$3.0 · $15.0"},
        {0, 0.5, "0 · $0.50", "0 · $0.50"},
        {0.999, 1, "$1.00 · $1.0", "$1.00 · $1.0"},
        {0, 0, "free", "бесплатно"},
        {0.1, std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        ModelEntry e{"m", c.p, c.c};
        L10n::setForced(Lang::en);
        EXPECT_EQ(e.priceText(), c.en);
        L10n::setForced(Lang::ru);
        EXPECT_EQ(e.priceText(), c.ru);
    }
}

TEST_F(ModelCatalogueTest, FetchSendsOneGetWithKeyOnly) {
    StandInServer server([](const auto&) { return Reply{200, R"({"data": [{"id": "b"}, {"id": "a"}]})"}; });
    // The blanks, the newline and the closing slash must go before /models is added, or the path
    // would not be /v1/models.
    std::string base = " http://127.0.0.1:" + std::to_string(server.port()) + "/v1/ \n";

    EXPECT_EQ(fetchModels(base, "  sk-1 "), ModelsState::loaded({entry("a"), entry("b")}));
    // A key made of blanks counts as none, so this second request must carry no authorization
    // header.
    EXPECT_EQ(fetchModels(base, " \n").kind, ModelsState::Kind::loaded);

    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].path, "/v1/models");
    EXPECT_EQ(reqs[0].header("authorization"), "Bearer sk-1");
    EXPECT_FALSE(reqs[0].has("content-type"));
    EXPECT_FALSE(reqs[1].has("authorization"));
}

TEST_F(ModelCatalogueTest, FetchFailures) {
    StandInServer server([](const auto&) { return Reply{402, "{}"}; });
    EXPECT_EQ(fetchModels("http://127.0.0.1:" + std::to_string(server.port()), ""), ModelsState::failed("Error 402"));

    // A space in the host is reported as an invalid address, unlike the closed port below, which
    // is a valid address that can't be reached.
    EXPECT_EQ(fetchModels("http://my host/v1", "k"), ModelsState::failed("Invalid address"));
    EXPECT_EQ(fetchModels("http://127.0.0.1:" + std::to_string(StandInServer::closedPort()), "k"),
              ModelsState::failed("Can't reach the address"));
    L10n::setForced(Lang::ru);
    EXPECT_EQ(fetchModels("http://my host/v1", "k"), ModelsState::failed("Некорректный адрес"));
    EXPECT_EQ(fetchModels("http://127.0.0.1:" + std::to_string(StandInServer::closedPort()), "k"),
              ModelsState::failed("Нет связи с адресом"));
    // Just the first fetch was aimed at this server, so a count of 1 also shows that a 402 isn't
    // tried again.
    EXPECT_EQ(server.requests().size(), 1u);

    // Padding after valid JSON leaves size as the reason to refuse: the spaces alone are 16 MB and
    // the list takes the body over. Russian is still forced from above, hence the Russian text.
    StandInServer big([](const auto&) { return Reply{200, entries(1) + std::string(16 * 1024 * 1024, ' ')}; });
    EXPECT_EQ(fetchModels("http://127.0.0.1:" + std::to_string(big.port()), ""), ModelsState::failed("Непонятный ответ сервера"))
        << "a body over 16 MB is not read";
}

TEST_F(ModelCatalogueTest, AListThatNeverComesTimesOutAfter15Seconds) {
    // The request is left unanswered, so this test really waits about 15 s.
    StandInServer server([](const auto&) { return Reply{.stall = true}; });
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(fetchModels("http://127.0.0.1:" + std::to_string(server.port()), ""),
              ModelsState::failed("The address isn't responding"));
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The bounds leave room for timer slack and a busy machine, but a limit of 10 or 30 s would
    // fall outside them.
    EXPECT_GT(took, 14.5);
    EXPECT_LT(took, 20);
}

}  // namespace
}  // namespace zanifa
