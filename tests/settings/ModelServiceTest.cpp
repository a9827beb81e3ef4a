/*
 * Runs SettingsModel's network work against a local HTTP service and checks the states it ends in:
 * the model catalogue, the connection check and the probe for local servers. A test sets the
 * address, starts the work and spins the event loop through settled until the state leaves loading
 * or running, because results arrive asynchronously. The server's recorded requests then show what
 * was really sent and how often. Work runs on the global thread pool, which is why two tests wait
 * for it to become idle before checking that nothing changed.
 */
#include <QComboBox>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <memory>

#include <gtest/gtest.h>

#include "L10n.h"
#include "Prefs.h"
#include "ModelPane.h"
#include "SettingsModel.h"
#include "StandInServer.h"

namespace zanifa {
namespace {

using test::StandInServer;

// A loopback port nobody listens on.
quint16 closedPort() {
    // Listening without a port number takes a free one, and the probe stops listening when it is
    // destroyed on return, so connections to that port are refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// The catalogue and the connection check against a local stand-in service.
class ModelServiceTest : public ::testing::Test {
protected:
    // The temporary folder is in the environment before Prefs is reset and the model is made. The
    // key writer is replaced by one that drops the key, so the keys set in these tests are not
    // stored.
    void SetUp() override {
        ASSERT_TRUE(config_.isValid());
        qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
        Prefs::resetForTesting();
        L10n::setForced(Lang::en);
        SettingsModel::setKeyWriterForTesting([](const std::string&) {});
        model_ = std::make_unique<SettingsModel>(false);
    }
    // The model goes first, then requests still in flight get up to 20 s to finish while the
    // test's key writer and language are in force; that keeps late work out of the next test.
    void TearDown() override {
        model_.reset();
        QThreadPool::globalInstance()->waitForDone(20000);
        SettingsModel::setKeyWriterForTesting(nullptr);
        L10n::setForced(std::nullopt);
    }

    // qWaitFor processes events while it waits, so results queued for the main thread can reach
    // the model; a plain sleep would block them. Gives false after 20 s.
    bool settled(const std::function<bool()>& done) { return QTest::qWaitFor(done, 20000); }

    QTemporaryDir config_;
    std::unique_ptr<SettingsModel> model_;
};

TEST_F(ModelServiceTest, CatalogueLoads) {
    StandInServer server([](const StandInServer::Request&) {
        // Listed as b, a so that the check on the first entry below proves the sorting by id.
        return StandInServer::Reply{200, R"({"data":[{"id":"b"},{"id":"a","pricing":{"prompt":"0","completion":"0"}}]})"};
    });
    // The stray slash and space must not reach the request: the path expected below is exactly
    // /v1/models, and the key arrives without its outer spaces.
    model_->setBaseURL(server.baseURL() + "/ ");
    model_->setApiKey(" sk-x ");
    model_->loadModels();
    // Loading is set before loadModels returns, so the wait that follows cannot end on the state
    // from before the call.
    EXPECT_EQ(model_->modelsState(), ModelsState::loading());
    ASSERT_TRUE(settled([&] { return model_->modelsState().kind != ModelsState::Kind::loading; }));

    ASSERT_EQ(model_->modelsState().kind, ModelsState::Kind::loaded) << model_->modelsState().message;
    ASSERT_EQ(model_->modelsState().models.size(), 2u);
    EXPECT_EQ(model_->modelsState().models[0].id, "a");
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].path, "/v1/models");
    EXPECT_TRUE(server.requests()[0].headers.contains("Authorization: Bearer sk-x\r\n"));
}

TEST_F(ModelServiceTest, CatalogueFailures) {
    StandInServer server([](const StandInServer::Request&) { return StandInServer::Reply{401, "{}"}; });
    // One case for a service that refuses the key, one for an address where no service is expected
    // and one for a host name that cannot be parsed. The messages differ, so a state left over
    // from the previous case would not pass.
    const struct {
        QString base;
        const char* message;
    } cases[] = {
        {server.baseURL(), "Invalid key"},
        {"http://127.0.0.1:9/v1", "Can't reach the address"},
        {"http://bad host/v1", "Invalid address"},
    };
    for (const auto& c : cases) {
        model_->setBaseURL(c.base);
        model_->loadModels();
        ASSERT_TRUE(settled([&] { return model_->modelsState().kind != ModelsState::Kind::loading; }));
        EXPECT_EQ(model_->modelsState(), ModelsState::failed(c.message)) << c.base.toStdString();
    }
}

TEST_F(ModelServiceTest, CheckRunsOnceAndReportsTheAnswer) {
    StandInServer server([](const StandInServer::Request&) {
        return StandInServer::Reply{
            200, R"({"choices":[{"message":{"role":"assistant","content":"Hey, can you send me the file tomorrow?"}}]})"};
    });
    model_->setBaseURL(server.baseURL());
    // The outer blanks are trimmed before sending, while the typing mistakes must go out
    // untouched, as result.sent shows.
    model_->setCheckInput("  hey can u send me teh file tomorow \n");
    model_->runCheck();
    EXPECT_EQ(model_->check(), CheckState::running());
    // A second call during a running check is ignored; the request count of 1 at the end proves
    // it.
    model_->runCheck();
    ASSERT_TRUE(settled([&] { return model_->check().kind != CheckState::Kind::running; }));

    const CheckState& result = model_->check();
    ASSERT_EQ(result.kind, CheckState::Kind::ok) << result.hint;
    EXPECT_EQ(result.sent, "hey can u send me teh file tomorow");
    EXPECT_EQ(result.answer, "Hey, can you send me the file tomorrow?");
    // A local answer may take less than a millisecond, so 0 is accepted.
    EXPECT_GE(result.ms, 0);
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].path, "/v1/chat/completions");
}

TEST_F(ModelServiceTest, CheckFailureAndBlankSample) {
    StandInServer server([](const StandInServer::Request&) { return StandInServer::Reply{402, "{}"}; });
    model_->setBaseURL(server.baseURL());
    model_->runCheck();
    ASSERT_TRUE(settled([&] { return model_->check().kind != CheckState::Kind::running; }));
    EXPECT_EQ(model_->check().kind, CheckState::Kind::failed);
    EXPECT_EQ(model_->check().hint, "The service returned an error");

    // The failed state is replaced by idle first, so the last checks show that a blank sample
    // neither starts a check nor sends a second request.
    model_->setCheck(CheckState::idle());
    model_->setCheckInput("  \n");
    model_->runCheck();
    EXPECT_EQ(model_->check(), CheckState::idle());
    EXPECT_EQ(server.requests().size(), 1);
}

// A local server that answers its model list is offered as running, and choosing it picks its
// first model; one that does not answer is not.
TEST_F(ModelServiceTest, RunningLocalServersAreOffered) {
    StandInServer ollama([](const StandInServer::Request&) {
        return StandInServer::Reply{200, R"({"data":[{"id":"qwen2.5:7b"},{"id":"llama3.2"}]})"};
    });
    model_->probeLocalServers({{Provider::ollama, ollama.baseURL()},
                               {Provider::lmstudio, "http://127.0.0.1:" + QString::number(closedPort()) + "/v1"}});
    ASSERT_TRUE(settled([&] { return model_->runningLocalModel(Provider::ollama).has_value(); }));
    // Ollama's answer says nothing about the other probe. The pool must be idle, and the 50 ms of
    // event processing deliver what the workers queued, before the absence of LM Studio means
    // anything.
    ASSERT_TRUE(settled([&] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
    QTest::qWait(50);
    // The service sends qwen2.5:7b first, but after sorting llama3.2 leads and is the one offered.
    EXPECT_EQ(*model_->runningLocalModel(Provider::ollama), "llama3.2") << "the first of its sorted list";
    EXPECT_FALSE(model_->runningLocalModel(Provider::lmstudio).has_value());

    ModelPane pane(model_.get());
    auto* picker = pane.findChild<QComboBox*>("providerPicker");
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->itemText(picker->findData(static_cast<int>(Provider::ollama))),
              "Ollama (local) — running on this computer");
    EXPECT_EQ(picker->itemText(picker->findData(static_cast<int>(Provider::lmstudio))), "LM Studio");

    model_->select(Provider::ollama);
    EXPECT_EQ(model_->model(), "llama3.2");
    EXPECT_FALSE(model_->needsKey());
}

// A result describes the address, model and key it ran with: a change of any of them drops it,
// also when the change comes while the check is still on its way.
TEST_F(ModelServiceTest, ChangesDropTheCheckResult) {
    StandInServer server([](const StandInServer::Request&) {
        return StandInServer::Reply{200, R"({"choices":[{"message":{"role":"assistant","content":"Fixed."}}]})"};
    });
    model_->setBaseURL(server.baseURL());
    // Put into the model directly, so the loop below needs no network and the server sees just the
    // one real check at the end.
    const CheckState shown = CheckState::failed("No API key set", "No key", 0);
    const std::vector<std::pair<const char*, std::function<void(SettingsModel&)>>> changes = {
        {"key typed", [](SettingsModel& m) { m.setApiKey("sk-new"); }},
        {"model", [](SettingsModel& m) { m.setModel("other-model"); }},
        {"address", [&](SettingsModel& m) { m.setBaseURL(server.baseURL() + "/"); }},
        {"provider", [](SettingsModel& m) { m.select(Provider::openai); }},
    };
    for (const auto& [name, change] : changes) {
        model_->setCheck(shown);
        change(*model_);
        EXPECT_EQ(model_->check(), CheckState::idle()) << name;
    }

    // The provider case left the model on OpenAI, so the custom provider and the local address are
    // set again before a real check.
    model_->select(Provider::custom);
    model_->setBaseURL(server.baseURL());
    model_->runCheck();
    ASSERT_EQ(model_->check().kind, CheckState::Kind::running);
    // Changed before the event loop runs again, so the answer arrives for settings that no longer
    // apply and must be dropped.
    model_->setModel("changed-while-running");
    ASSERT_TRUE(settled([&] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
    QTest::qWait(50);
    EXPECT_EQ(model_->check(), CheckState::idle()) << "the answer for the old settings is not shown";
    // Shows that the check did go out, so idle is not merely the result of nothing having been
    // sent.
    EXPECT_EQ(server.requests().size(), 1);
}

}  // namespace
}  // namespace zanifa
