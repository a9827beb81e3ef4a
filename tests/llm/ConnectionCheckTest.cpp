/*
 * Checks the sentences shown for failed model calls and the one-shot connection check, with
 * settings kept in a temporary folder. Errors go through humanHint in English and Russian, while
 * runConnectionCheck talks over HTTP to a local server whose status the test changes between
 * calls. The forced language and the stored settings outlive a test, so the fixture sets them up
 * before it and resets them after it.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "ConnectionCheck.h"
#include "HumanHint.h"
#include "L10n.h"
#include "Prefs.h"
#include "StandInServer.h"

namespace zanifa {
namespace {

namespace fs = std::filesystem;
using testing::StandInServer;
using Reply = StandInServer::Reply;

// Private settings for the hints that read the stored timeout.
class ConnectionCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time out of each other's folder.
        // Tests in one process get the same name, so TearDown has to remove the folder.
        dir_ = fs::temp_directory_path() / ("zanifa-hint-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
        Prefs::resetForTesting();
        L10n::setForced(Lang::en);
    }
    void TearDown() override {
        L10n::setForced(std::nullopt);
        Prefs::resetForTesting();
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

TEST_F(ConnectionCheckTest, EveryErrorInBothLanguages) {
    struct Case {
        LLMError error;
        const char* en;
        const char* ru;
    };
    // No timeout is stored here, so the timeout row expects the default of 15 s. 402 has no
    // sentence of its own and gets the general one.
    const Case cases[] = {
        {LLMError::http(401), "Invalid key", "Неверный ключ"},
        {LLMError::http(403), "Invalid key", "Неверный ключ"},
        {LLMError::http(404), "No such model", "Нет такой модели"},
        {LLMError::http(429), "Too many requests, or the account is out of credit",
         "Слишком много запросов или закончились деньги на счёте"},
        {LLMError::http(402), "The service returned an error", "Сервис ответил ошибкой"},
        {LLMError::noKey(), "No API key set", "Не задан ключ API"},
        {LLMError::timeout(), "The model takes longer than 15 s to reply: pick another one or raise the timeout",
         "Модель отвечает дольше 15 с: выберите другую или увеличьте таймаут"},
        {LLMError::network(), "Can't reach the address", "Нет связи с адресом"},
        {LLMError::badResponse(), "Empty or unreadable reply from the model", "Пустой или непонятный ответ модели"},
        {LLMError::cancelled(), "Cancelled", "Отменено"},
    };
    for (const auto& c : cases) {
        L10n::setForced(Lang::en);
        EXPECT_EQ(humanHint(c.error), c.en);
        L10n::setForced(Lang::ru);
        EXPECT_EQ(humanHint(c.error), c.ru);
    }
}

TEST_F(ConnectionCheckTest, TimeoutHintTruncatesTheStoredSeconds) {
    // 15.9 must give 15; rounding to the nearest would print 16.
    Prefs::set("timeout", 15.9);
    EXPECT_EQ(humanHint(LLMError::timeout()),
              "The model takes longer than 15 s to reply: pick another one or raise the timeout");
    Prefs::set("timeout", 42);
    EXPECT_EQ(humanHint(LLMError::timeout()),
              "The model takes longer than 42 s to reply: pick another one or raise the timeout");
}

TEST_F(ConnectionCheckTest, CheckReportsTheCleanedAnswerOrTheReason) {
    // Captured by reference, so changing it later makes the same server answer 402.
    int status = 200;
    StandInServer server([&](const auto&) { return Reply{status, StandInServer::chatAnswer("«Hey, can you send me the file?»")}; });
    APIConfig c;
    c.baseURL = "http://127.0.0.1:" + std::to_string(server.port()) + "/v1";
    c.model = "m";
    c.timeout = 10;
    auto cfg = [c] { return c; };

    CheckState ok = runConnectionCheck("  hey can u send me teh file \n", cfg);
    EXPECT_EQ(ok.kind, CheckState::Kind::ok);
    EXPECT_EQ(ok.sent, "hey can u send me teh file");
    EXPECT_EQ(ok.answer, "Hey, can you send me the file?");
    EXPECT_GE(ok.ms, 0);
    // The doubled backslash is meant: in the raw JSON body a line break is a backslash followed by
    // an n.
    EXPECT_NE(server.requests().at(0).body.find("<<<\\nhey can u send me teh file\\n>>>"), std::string::npos);

    status = 402;
    CheckState failed = runConnectionCheck("hello", cfg);
    EXPECT_EQ(failed.kind, CheckState::Kind::failed);
    EXPECT_EQ(failed.hint, "The service returned an error");
    EXPECT_EQ(failed.hud, "Out of credits");

    // Text that is blank once trimmed gives the idle state and no request, so the count below
    // stays at two.
    EXPECT_EQ(runConnectionCheck(" \n\t", cfg), CheckState::idle());
    EXPECT_EQ(server.requests().size(), 2u);
}

}  // namespace
}  // namespace zanifa
