// The GNOME backend with the real engine in the headless GNOME Shell of the test session: the
// person types through mutter's remote-desktop keyboard into native Wayland fields, and the model
// is a stand-in that answers in capitals.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DesktopEntries.h"
#include "Flow.h"
#include "GnomeBackend.h"
#include "GnomeTestSupport.h"
#include "L10n.h"

namespace zanifa {
namespace {

using namespace gnometest;

// Answers in capitals; while held it answers only once let go (or the run is cancelled).
class CapitalModel : public LLM {
public:
    // The text is recorded before the wait, so a test can see that a run has asked while its
    // answer is still held back. Waiting releases the mutex, which lets hold() and asked() in. A
    // cancel does not signal cv_, hence the 5 ms steps. A cancelled call still returns the
    // capitals, and it is up to the caller to drop them.
    LLMReply rewrite(const std::string& text, const CancelToken& cancel) override {
        std::unique_lock<std::mutex> g(m_);
        asked_.push_back(text);
        while (held_ && !cancel.isCancelled()) cv_.wait_for(g, std::chrono::milliseconds(5));
        std::string upper = text;
        for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        return LLMReply::answer(upper);
    }
    // Letting go wakes a waiting rewrite at once; turning the hold on affects any call that has
    // not yet passed the wait.
    void hold(bool on) {
        std::lock_guard<std::mutex> g(m_);
        held_ = on;
        cv_.notify_all();
    }
    // Returns a copy made under the lock, since a run may add to the list while the test looks at
    // it.
    std::vector<std::string> asked() {
        std::lock_guard<std::mutex> g(m_);
        return asked_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool held_ = false;
    std::vector<std::string> asked_;
};

// Makes one blocking call, of at most 2 s, to the object the test session adds to the shell.
// Callers unpack the reply themselves, because its shape differs by method.
QDBusMessage testSession(const QString& method, const QVariantList& arguments, Connection& connection) {
    auto message = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Shell"),
                                                  QStringLiteral("/app/zanifa/TestSession"),
                                                  QStringLiteral("app.zanifa.TestSession"), method);
    message.setArguments(arguments);
    return connection.bus().call(message, QDBus::Block, 2000);
}

// Joins a real GnomeBackend to a real Flow, with CapitalModel in place of the language model. The
// backend is built first because the flow takes its clipboard, keys, HUD and platform from it; the
// engine that leads keys back into the flow is installed last. A test starts a field, lists its
// app id, calls settle() so that the shell knows which keys to hold, and only then types. It waits
// with asked() and runEnded(), and reads the result from what the field prints on exit.
class GnomeBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_GNOME();
        // Without an XWayland display install() refuses, as the last test in this document shows,
        // so there would be nothing to test.
        if (!useShellXDisplay()) GTEST_SKIP() << "the test GNOME Shell has no XWayland display";
        ASSERT_TRUE(UserKeyboard::instance().ready());
        // The backend and the test's own questions to the shell use separate connections, so a
        // test can still ask after the backend is gone.
        connection_ = std::make_unique<Connection>(QStringLiteral("backend"));
        test_ = std::make_unique<Connection>(QStringLiteral("look"));
        GnomeBackend::Options options;
        options.bus = connection_->bus();
        // The lock lets lines arrive from any thread while TearDown prints them.
        options.log = [this](const std::string& line) {
            std::lock_guard<std::mutex> g(logM_);
            log_.push_back(line);
        };
        // Reads the current settings at each call, so a later listOnly() counts without building
        // the backend anew.
        options.listedApps = [this] { return config().apps; };
        options.entries = std::make_shared<DesktopEntries>(std::vector<std::string>{});
        backend_ = std::make_unique<GnomeBackend>(options);
        flow_ = std::make_unique<Flow>(
            backend_->clipboard(), backend_->keys(), model_, backend_->hud(), backend_->platform(),
            [this] { return config(); }, options.log);
        // The listener keeps a bare pointer to the backend, so it must be cleared before the
        // backend is destroyed.
        flow_->setHoldChangedListener([b = backend_.get()] { b->holdChanged(); });
        DesktopBackend::Engine engine;
        // The two halves of the engine: decide gives the verdict on a key that was pressed, hold
        // names the keys to be held for a given focus.
        engine.decide = [f = flow_.get()](int64_t code, Mods mods, const Focus& focus) {
            return f->handleKey(code, mods, focus);
        };
        engine.hold = [f = flow_.get()](const Focus& focus) { return f->keysToHold(focus); };
        // The previous test's owner may still be on its way out.
        ASSERT_TRUE(waitUntil([&] { return backend_->install(engine); }, 2s)) << backend_->reason();
    }

    void TearDown() override {
        if (HasFailure()) {
            std::lock_guard<std::mutex> g(logM_);
            for (const auto& line : log_) std::printf("log: %s\n", line.c_str());
        }
        // Null when SetUp skipped or failed before the flow was built.
        if (flow_) {
            // Let go before draining: a rewrite still held back would keep its run from ending.
            model_->hold(false);
            flow_->setHoldChangedListener({});
            flow_->drain();
        }
        flow_.reset();
        backend_.reset();
    }

    // Called through the lambdas given to the backend and the flow, so it hands out a copy made
    // under the lock.
    FlowConfig config() {
        std::lock_guard<std::mutex> g(configM_);
        return config_;
    }
    // Replaces the whole list; an empty set unlists every app. The inner block gives up configM_
    // before settingsChanged(), because config() locks the same mutex and a call back into it
    // would deadlock.
    void listOnly(std::set<std::string> apps) {
        {
            std::lock_guard<std::mutex> g(configM_);
            config_.apps = std::move(apps);
        }
        flow_->settingsChanged();
    }

    // Starts a field and waits for its window to have focus; its app id, empty when it never did.
    QString start(std::unique_ptr<ShellApp>& app, const QString& program, const QStringList& arguments,
                  const QString& idPart) {
        // The caller owns the field through `app`, so it stays open until the caller lets it go,
        // even if it never got focus.
        app = std::make_unique<ShellApp>(program, arguments);
        QString id;
        waitUntil([&] {
            const Focus f = backend_->focus();
            // Matches a part of the id in any case but returns the full id as the backend reports
            // it, because that is the form listOnly() needs.
            if (f.app && QString::fromStdString(*f.app).contains(idPart, Qt::CaseInsensitive)) id = QString::fromStdString(*f.app);
            return !id.isEmpty();
        }, 10s);
        return id;
    }
    // The field starts with `text`: keys typed as a window comes up may miss it.
    QString startZenity(std::unique_ptr<ShellApp>& app, const QString& text = kMessage) {
        return start(app, QStringLiteral("zenity"), {QStringLiteral("--entry"), QStringLiteral("--entry-text=") + text},
                     QStringLiteral("zenity"));
    }
    QString startQtEntry(std::unique_ptr<ShellApp>& app, const QStringList& arguments = {}) {
        return start(app, QStringLiteral(ZANIFA_QT_ENTRY), arguments, QStringLiteral("QtEntry"));
    }

    // Five words, long enough to be fixed, unlike the two words of the TooShortToFix case.
    static inline const QString kMessage = QStringLiteral("please send me the file");
    // Holds what the engine holds now, once the shell has it.
    void settle() {
        // First runs what is queued in this thread, which may send new holds to the shell. The
        // ping then goes out behind them, and its answer shows that the shell has got that far. A
        // failed assertion here leaves only this helper; the test itself runs on.
        QCoreApplication::processEvents();
        ASSERT_TRUE(backend_->client().ping());
    }
    // Also true before a run has begun, so call it only after asked() has seen the request.
    bool runEnded() {
        return waitUntil([&] { return !flow_->isBusy(); }, 10s);
    }
    // Counts all requests since the test began, not those since the last call.
    bool asked(size_t n) {
        return waitUntil([&] { return model_->asked().size() >= n; }, 5s);
    }

    // Shared with the flow, so the test can hold the model back and look at its requests during a
    // run.
    std::shared_ptr<CapitalModel> model_ = std::make_shared<CapitalModel>();
    // Declared before backend_, so the connection outlives the backend that uses it.
    std::unique_ptr<Connection> connection_;
    std::unique_ptr<Connection> test_;
    std::unique_ptr<GnomeBackend> backend_;
    std::unique_ptr<Flow> flow_;
    // Used by lambdas inside the backend and the flow. It is declared after them and so destroyed
    // earlier, which is why TearDown resets both by hand.
    std::mutex configM_;
    FlowConfig config_;
    std::mutex logM_;
    std::vector<std::string> log_;
};

// The same key does two things: the first Enter is kept from zenity and starts a run, the second
// finds the text already fixed and goes through. zenity prints its entry and exits only on the
// second.
TEST_F(GnomeBackendTest, EnterFixesTheMessageAndTheNextEnterSendsIt) {
    std::unique_ptr<ShellApp> zenity;
    const QString id = startZenity(zenity);
    ASSERT_FALSE(id.isEmpty()) << "zenity never had focus";
    listOnly({id.toStdString()});
    settle();
    UserKeyboard::instance().tap(kReturn);
    ASSERT_TRUE(asked(1));
    EXPECT_EQ(model_->asked().front(), "please send me the file");
    // The next Enter has to wait for the end of the run, when the field holds the fix.
    ASSERT_TRUE(runEnded());
    EXPECT_FALSE(zenity->exited()) << "the first Enter was sent";
    UserKeyboard::instance().tap(kReturn);
    ASSERT_TRUE(waitUntil([&] { return zenity->exited(); }, 3s)) << "the second Enter did not send";
    EXPECT_EQ(zenity->output(), "PLEASE SEND ME THE FILE\n");
    // Still one request: the second Enter did not have the fixed text fixed again.
    EXPECT_EQ(model_->asked().size(), 1u);
}

// Keys that pass at once: nothing asked, the field's own text sent.
struct PassCase {
    // Becomes the end of the test's name, so letters and digits only.
    const char* name;
    // When false the list of apps stays empty.
    bool listed;
    const char* text;
    std::vector<quint32> chord;  // held down around Return
};

class GnomeBackendPassTest : public GnomeBackendTest, public ::testing::WithParamInterface<PassCase> {};

// Each case gives one reason for Return to pass: the app is not listed, Shift is down, or the text
// is too short. The field must exit with its own text, and the model must not have been asked.
TEST_P(GnomeBackendPassTest, ReturnReachesTheField) {
    std::unique_ptr<ShellApp> entry;
    const QString id = startQtEntry(entry, {QStringLiteral("--text=") + QString::fromUtf8(GetParam().text)});
    ASSERT_FALSE(id.isEmpty()) << "the Qt field never had focus";
    listOnly(GetParam().listed ? std::set<std::string>{id.toStdString()} : std::set<std::string>{});
    settle();
    // The keys go down before Return and come up after it, so they cover both its press and its
    // release. The keyboard is shared by all tests, so a key left down would spoil the next one.
    for (quint32 key : GetParam().chord) UserKeyboard::instance().key(key, true);
    UserKeyboard::instance().tap(kReturn);
    for (quint32 key : GetParam().chord) UserKeyboard::instance().key(key, false);
    ASSERT_TRUE(waitUntil([&] { return entry->exited(); }, 3s)) << "Return was held";
    EXPECT_EQ(entry->output(), QByteArray(GetParam().text) + "\n");
    EXPECT_TRUE(model_->asked().empty());
}

// The second and third cases list the app, so that only Shift or the length of the text can be
// what lets Return through.
INSTANTIATE_TEST_SUITE_P(Keys, GnomeBackendPassTest,
                         ::testing::Values(PassCase{"UnlistedApp", false, "please send me the file", {}},
                                           PassCase{"ShiftReturn", true, "please send me the file", {kShift}},
                                           PassCase{"TooShortToFix", true, "ok thanks", {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GnomeBackendTest, EscCancelsTheRunAndLeavesTheText) {
    std::unique_ptr<ShellApp> zenity;
    const QString id = startZenity(zenity);
    ASSERT_FALSE(id.isEmpty()) << "zenity never had focus";
    listOnly({id.toStdString()});
    // Held back before Return is typed; otherwise the run could end before Esc arrives.
    model_->hold(true);
    settle();
    UserKeyboard::instance().tap(kReturn);
    ASSERT_TRUE(asked(1));
    settle();  // Esc is held while the run goes
    UserKeyboard::instance().tap(kEscape);
    ASSERT_TRUE(runEnded());
    EXPECT_FALSE(zenity->exited()) << "Esc reached zenity, which closes on it";
    // With the app unlisted the last Return goes straight to zenity and makes it print its text,
    // rather than starting another run.
    listOnly({});
    settle();
    UserKeyboard::instance().tap(kReturn);
    ASSERT_TRUE(waitUntil([&] { return zenity->exited(); }, 3s));
    EXPECT_EQ(zenity->output(), "please send me the file\n");
}

// The app is never listed here, so the hotkey has to work without that, and the last Return passes
// without a second fix.
TEST_F(GnomeBackendTest, HotkeyFixesTheSelectionInAnyApp) {
    std::unique_ptr<ShellApp> zenity;
    ASSERT_FALSE(startZenity(zenity).isEmpty()) << "zenity never had focus";
    UserKeyboard::instance().key(kControl, true);
    // Ctrl+A selects the whole entry, so the selection sent to the model is the full message.
    UserKeyboard::instance().tap('a');
    UserKeyboard::instance().key(kControl, false);
    // Gives the shell the keys held for this focus, the hotkey among them, before it is typed.
    settle();
    UserKeyboard::instance().key(kControl, true);
    UserKeyboard::instance().key(kAlt, true);
    UserKeyboard::instance().tap('r');
    UserKeyboard::instance().key(kAlt, false);
    UserKeyboard::instance().key(kControl, false);
    ASSERT_TRUE(asked(1)) << "the hotkey was not held";
    EXPECT_EQ(model_->asked().front(), "please send me the file");
    ASSERT_TRUE(runEnded());
    UserKeyboard::instance().tap(kReturn);
    ASSERT_TRUE(waitUntil([&] { return zenity->exited(); }, 3s));
    EXPECT_EQ(zenity->output(), "PLEASE SEND ME THE FILE\n");
}

// The answer is held back while a second window opens and takes focus, and is let go only then. A
// fix pasted blindly would land in that window and change "mine".
TEST_F(GnomeBackendTest, FixIsNotPastedIntoAWindowThatTookFocus) {
    std::unique_ptr<ShellApp> zenity;
    const QString id = startZenity(zenity);
    ASSERT_FALSE(id.isEmpty()) << "zenity never had focus";
    listOnly({id.toStdString()});
    model_->hold(true);
    settle();
    UserKeyboard::instance().tap(kReturn);
    ASSERT_TRUE(asked(1));
    std::unique_ptr<ShellApp> other;
    // Returns only once the new field has focus, so the focus has surely moved before the model
    // answers.
    ASSERT_FALSE(startQtEntry(other, {QStringLiteral("--text=mine")}).isEmpty()) << "the Qt field never had focus";
    model_->hold(false);
    ASSERT_TRUE(runEnded());
    settle();
    // The Qt field is not listed, so this Return makes it print what it holds.
    UserKeyboard::instance().tap(kReturn);
    ASSERT_TRUE(waitUntil([&] { return other->exited(); }, 3s));
    EXPECT_EQ(other->output(), "mine\n");
    EXPECT_FALSE(zenity->exited());
}

// Focus moves to an unlisted field and Return follows at once: every Return reaches it.
TEST_F(GnomeBackendTest, ReturnRightAfterAFocusSwitchIsNeverHeld) {
    std::unique_ptr<ShellApp> zenity;
    const QString id = startZenity(zenity);
    ASSERT_FALSE(id.isEmpty()) << "zenity never had focus";
    std::unique_ptr<ShellApp> field;
    const QString fieldId = startQtEntry(field, {QStringLiteral("--keep")});
    ASSERT_FALSE(fieldId.isEmpty()) << "the Qt field never had focus";
    listOnly({id.toStdString()});
    settle();
    // Whether a Return is wrongly held depends on timing, so one try would prove little.
    constexpr int kTries = 50;
    QByteArray expected;
    for (int i = 0; i < kTries; ++i) {
        // Each try goes by way of the listed window, where Return is held, so that every switch to
        // the unlisted one has a hold to drop.
        ASSERT_TRUE(testSession(QStringLiteral("Activate"), {id}, *test_).arguments().value(0).toBool());
        ASSERT_TRUE(testSession(QStringLiteral("Activate"), {fieldId}, *test_).arguments().value(0).toBool());
        // The remainder is taken first, so try 27 types 'b'. Neighbouring lines differ, which
        // makes a lost or doubled key show up in the comparison below.
        UserKeyboard::instance().tap('a' + i % 26);
        UserKeyboard::instance().tap(kReturn);
        // The keys reach the shell's input thread first: the next switch waits for them.
        expected += QByteArray(1, char('a' + i % 26)) + "\n";
        // Compares everything printed so far, not just the last line, so a stray key from an
        // earlier try fails here too.
        ASSERT_TRUE(waitUntil([&] { return field->output() == expected; }, 2s))
            << "try " << i << ": " << field->output().toStdString();
    }
    EXPECT_TRUE(model_->asked().empty());
    EXPECT_FALSE(zenity->exited());
}

TEST_F(GnomeBackendTest, EndingReleasesEveryKey) {
    std::unique_ptr<ShellApp> zenity;
    const QString id = startZenity(zenity);
    ASSERT_FALSE(id.isEmpty()) << "zenity never had focus";
    listOnly({id.toStdString()});
    settle();
    // The flow lives on until TearDown and could otherwise call the backend that the next line
    // destroys.
    flow_->setHoldChangedListener({});
    // The app is still listed, so only the end of the backend can free Return.
    backend_.reset();
    UserKeyboard::instance().tap(kReturn);
    ASSERT_TRUE(waitUntil([&] { return zenity->exited(); }, 3s)) << "Return is still held";
    EXPECT_EQ(zenity->output(), "please send me the file\n");
}

// Shows three texts in turn to cover each way out: replaced by another text, gone after its own
// time, and hidden on request.
TEST_F(GnomeBackendTest, HudShowsAndHides) {
    std::unique_ptr<ShellApp> zenity;
    ASSERT_FALSE(startZenity(zenity).isEmpty()) << "zenity never had focus";
    // The window's frame, read while zenity has focus, against which the place of the HUD is
    // judged.
    const ShellFocus shell = *backend_->client().focus();
    const auto hud = [&] { return testSession(QStringLiteral("Hud"), {}, *test_).arguments().value(0).value<QDBusArgument>(); };
    // The fields must be read in the order the shell packs them: visible, text, x, y.
    const auto read = [&](bool& visible, QString& text, int& x, int& y) {
        const QDBusArgument a = hud();
        a.beginStructure();
        a >> visible >> text >> x >> y;
        a.endStructure();
    };
    backend_->hud()->show("Fixing…", std::nullopt);
    bool visible = false;
    QString text;
    int x = 0, y = 0;
    ASSERT_TRUE(waitUntil([&] { read(visible, text, x, y); return visible; }, 2s));
    EXPECT_EQ(text, QStringLiteral("Fixing…"));
    // zenity tells AT-SPI nothing here: the bottom centre of its window.
    EXPECT_TRUE(shell.frame.contains(QPoint(x, y))) << x << "," << y;
    // Screen coordinates grow downwards, so a larger y means the lower half of the window.
    EXPECT_GT(y, shell.frame.center().y());
    backend_->hud()->show("Fixed", 0.2);
    ASSERT_TRUE(waitUntil([&] { read(visible, text, x, y); return text == QStringLiteral("Fixed"); }, 2s));
    // Judged from the same reading that found the text, so a hide just afterwards cannot make it
    // fail.
    EXPECT_TRUE(visible);
    EXPECT_TRUE(waitUntil([&] { read(visible, text, x, y); return !visible || text.isEmpty(); }, 2s)) << "never hidden";
    // Shown once more after a timed text has gone, to see that the HUD can come back and stay
    // until hide().
    backend_->hud()->show("Again", std::nullopt);
    ASSERT_TRUE(waitUntil([&] { read(visible, text, x, y); return visible && text == QStringLiteral("Again"); }, 2s));
    backend_->hud()->hide();
    EXPECT_TRUE(waitUntil([&] { read(visible, text, x, y); return !visible; }, 2s));
}

// The top bar is compared as one string, first as the menu was given, then after its actions have
// changed, and last after the backend has ended. A pick in the shell has to trigger the action in
// this process.
TEST_F(GnomeBackendTest, TopBarMirrorsTheStatusMenu) {
    QMenu menu;
    menu.setTitle(QStringLiteral("Z"));
    QAction* toggle = menu.addAction(QStringLiteral("Zanifa: on/off"));
    toggle->setCheckable(true);
    menu.addSeparator();
    QAction* hidden = menu.addAction(QStringLiteral("Access needed"));
    hidden->setVisible(false);
    QAction* settings = menu.addAction(QStringLiteral("Settings…"));
    int opened = 0;
    QObject::connect(settings, &QAction::triggered, [&] { ++opened; });
    backend_->showStatusMenu(&menu);

    const auto labels = [&] {
        const auto a = testSession(QStringLiteral("Indicator"), {}, *test_).arguments().value(0).value<QDBusArgument>();
        QString title;
        QStringList items;
        a.beginStructure();
        a >> title >> items;
        a.endStructure();
        // Gives "Z:Zanifa: on/off|Settings…" at first: the separator and the invisible action do
        // not appear. With no indicator the title and the list are empty, which leaves ":".
        return title + ":" + items.join('|');
    };
    ASSERT_TRUE(waitUntil([&] { return labels() == QStringLiteral("Z:Zanifa: on/off|Settings…"); }, 2s)) << labels().toStdString();
    // Only the actions change and showStatusMenu() is not called again, so the backend has to
    // notice by itself.
    settings->setText(QStringLiteral("Preferences…"));
    hidden->setVisible(true);
    ASSERT_TRUE(waitUntil([&] { return labels() == QStringLiteral("Z:Zanifa: on/off|Access needed|Preferences…"); }, 2s))
        << labels().toStdString();
    // Picks by the new label, which shows that the changed entry still leads to the same action.
    ASSERT_TRUE(testSession(QStringLiteral("PickItem"), {QStringLiteral("Preferences…")}, *test_).arguments().value(0).toBool());
    // Exactly one trigger: a pick delivered twice would fail.
    EXPECT_TRUE(waitUntil([&] { return opened == 1; }, 2s));
    backend_.reset();
    EXPECT_TRUE(waitUntil([&] { return labels() == QStringLiteral(":"); }, 2s)) << "the indicator outlived the program";
}

}  // namespace
}  // namespace zanifa

namespace zanifa {
namespace {

// The person's clipboard is back after a run, every type byte for byte, whether a Wayland or an
// X11 application copied it and whether the run pasted a fix or was cancelled.
struct FidelityCase {
    const char* name;
    // Chooses who copies before the run: an X11 client or a native Wayland window.
    bool x11Owner;
    // Chooses how the run ends: by Esc, or with the fix pasted.
    bool cancel;
};

class GnomeClipboardFidelityTest : public GnomeBackendTest, public ::testing::WithParamInterface<FidelityCase> {
protected:
    // Turns the backend's callback into a plain return value. Empty means either that the save
    // gave nothing or that no answer came within 5 s.
    std::optional<ClipboardContents> shellClipboard() {
        std::optional<ClipboardContents> contents;
        bool done = false;
        backend_->client().saveClipboard([&](std::optional<ClipboardContents> c) {
            contents = std::move(c);
            done = true;
        });
        waitUntil([&] { return done; }, 5s);
        return contents;
    }
};

// Takes a snapshot of the clipboard before the run and another after it, and compares them type by
// type. The copying application stays alive throughout, since on both X11 and Wayland it is the
// owner that supplies the data.
TEST_P(GnomeClipboardFidelityTest, EveryTypeComesBackAfterTheRun) {
    // The length is given because the first byte is zero, where a plain C string would end. The
    // byte ff never occurs in UTF-8, so a detour through text would damage the data.
    const QByteArray binary("\x00\x01\xff\x7f", 4);
    std::unique_ptr<ShellApp> wayland;
    QProcess x11;
    QTemporaryDir files;
    if (GetParam().x11Owner) {
        const std::pair<const char*, QByteArray> targets[] = {
            {"UTF8_STRING", "plain wörds"}, {"text/html", "<b>bold words</b>"}, {"image/png", binary}};
        QStringList arguments = {QStringLiteral("owner")};
        for (const auto& [target, bytes] : targets) {
            // The type serves as the file name, and a slash would make it a path: image/png
            // becomes image_png.
            QFile file(files.filePath(QString::fromLatin1(target).replace('/', '_')));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // The file closes at the end of each round, so all the data is written before the
            // owner starts.
            file.write(bytes);
            arguments << QString::fromLatin1(target) + "=" + file.fileName();
        }
        x11.start(QStringLiteral(ZANIFA_XCLIENT), arguments);
        ASSERT_TRUE(waitUntil([&] { return x11.readAllStandardOutput().contains("owned") || x11.state() == QProcess::NotRunning; }, 5s));
    } else {
        ASSERT_FALSE(start(wayland, QStringLiteral(ZANIFA_CLIPBOARD_OWNER), {}, QStringLiteral("ClipboardOwner")).isEmpty());
        // A Wayland client can set the clipboard only in answer to input it received, so the copy
        // has to come from a real key.
        UserKeyboard::instance().tap('c');
        ASSERT_TRUE(waitUntil([&] { return wayland->output().contains("copied"); }, 5s));
    }
    // A type particular to this owner, by which its content is told from anything copied earlier.
    const QString mark = GetParam().x11Owner ? QStringLiteral("image/png") : QStringLiteral("application/x-zanifa-test");
    std::optional<ClipboardContents> before;
    // Keeps the last snapshot taken, which is the one that had the mark and the one compared
    // later.
    ASSERT_TRUE(waitUntil([&] { return (before = shellClipboard()) && before->contains(mark); }, 5s));

    std::unique_ptr<ShellApp> zenity;
    const QString id = startZenity(zenity);
    ASSERT_FALSE(id.isEmpty()) << "zenity never had focus";
    listOnly({id.toStdString()});
    // Only a run that is to be cancelled has to wait; the other may answer at once.
    model_->hold(GetParam().cancel);
    settle();
    UserKeyboard::instance().tap(kReturn);
    ASSERT_TRUE(asked(1));
    if (GetParam().cancel) {
        settle();
        UserKeyboard::instance().tap(kEscape);
    }
    ASSERT_TRUE(runEnded());
    std::optional<ClipboardContents> after;
    // The clipboard may come back a little after the run has ended, so this polls instead of
    // looking once.
    EXPECT_TRUE(waitUntil([&] { return (after = shellClipboard()) && after->contains(mark); }, 3s)) << "not put back";
    // The comparison below reads through the optional, so it must hold a value.
    ASSERT_TRUE(after);
    // An X owner's own targets describe the owner (its atoms, its time), not the content.
    const QStringList ownerTargets = {QStringLiteral("TARGETS"), QStringLiteral("TIMESTAMP"), QStringLiteral("MULTIPLE")};
    // A type that was lost reads as empty data and so differs from any that had content.
    for (auto it = before->begin(); it != before->end(); ++it)
        if (!ownerTargets.contains(it.key())) EXPECT_EQ(after->value(it.key()), it.value()) << it.key().toStdString();
    // Types that are new after the run do not fail the test; they are only recorded with its
    // result.
    QStringList added;
    for (auto it = after->begin(); it != after->end(); ++it)
        if (!before->contains(it.key())) added << it.key();
    ::testing::Test::RecordProperty("types_added", added.join(',').toStdString());
}

// Both kinds of owner, each with both endings.
INSTANTIATE_TEST_SUITE_P(Owners, GnomeClipboardFidelityTest,
                         ::testing::Values(FidelityCase{"WaylandFixed", false, false},
                                           FidelityCase{"WaylandCancelled", false, true},
                                           FidelityCase{"X11Fixed", true, false},
                                           FidelityCase{"X11Cancelled", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zanifa

namespace zanifa {
namespace {

// The shell's clipboard manager reads every new text at once: a field that takes its time to
// paste (here an XWayland one that stops reading events for 0.3 s) still gets the fix, not the
// clipboard put back behind it.
TEST_F(GnomeBackendTest, ASlowPasteStillGetsTheFix) {
    QProcess field;
    field.start(QStringLiteral(ZANIFA_XCLIENT), {QStringLiteral("field"), QStringLiteral("e2e-field"), QStringLiteral("--text"),
                                                 kMessage, QStringLiteral("--stall-on-paste"), QStringLiteral("0.3")});
    // Gathers the output over all polls, since each read empties the process's buffer and "mapped"
    // may come well before the focus does.
    QByteArray out;
    ASSERT_TRUE(waitUntil([&] {
        out += field.readAllStandardOutput();
        const Focus f = backend_->focus();
        return out.contains("mapped") && f.app && *f.app == "e2e-field";
    }, 10s)) << "the XWayland field never had focus";
    listOnly({"e2e-field"});
    settle();
    UserKeyboard::instance().tap(kReturn);
    ASSERT_TRUE(asked(1));
    ASSERT_TRUE(runEnded());
    UserKeyboard::instance().tap(kReturn);
    // Waits for the line the field prints when Return reaches it. Reading on into the same buffer
    // means a line split over two reads is still found.
    ASSERT_TRUE(waitUntil([&] { return (out += field.readAllStandardOutput()).contains("send "); }, 3s))
        << out.toStdString();
    // The field prints its text as hex of the UTF-8 bytes, so "PLE" is 504c45. The space before
    // and the line end after it make sure the whole text matches, not a part of a longer one.
    EXPECT_TRUE(out.contains(" " + kMessage.toUpper().toUtf8().toHex() + "\n")) << out.toStdString();
    field.kill();
    field.waitForFinished(2000);
}

}  // namespace
}  // namespace zanifa

namespace zanifa {
namespace {

// Without XWayland the clipboard cannot be kept: nothing is held, and the person is told why.
TEST(GnomeBackendWithoutXWayland, HoldsNothingAndSaysWhy) {
    REQUIRE_GNOME();
    // Kept for the end of the test, because the environment belongs to the whole process and later
    // tests need the display.
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    Connection connection(QStringLiteral("nox"));
    GnomeBackend::Options options;
    options.bus = connection.bus();
    options.entries = std::make_shared<DesktopEntries>(std::vector<std::string>{});
    GnomeBackend backend(options);
    DesktopBackend::Engine engine{[](int64_t, Mods, const Focus&) { return Verdict::pass; },
                                  [](const Focus&) { return KeyHold{}; }};
    // The reason is a text for the person, so the language is fixed before it is searched.
    L10n::setForced(Lang::en);
    EXPECT_FALSE(backend.install(engine));
    EXPECT_EQ(backend.status(), DesktopBackend::Status::unavailable);
    EXPECT_NE(backend.reason().find("XWayland"), std::string::npos) << backend.reason();
    L10n::setForced(std::nullopt);
    // Nobody claimed the extension: another program may.
    Connection next(QStringLiteral("next"));
    GnomeShellClient other(next.bus());
    // The refused backend still exists at this point, so a successful claim shows that install()
    // itself left nothing claimed, not that the destructor tidied up.
    EXPECT_TRUE(waitUntil([&] { return other.claim(); }, 2s));
    // Given back so that whoever comes next can claim the extension.
    other.unclaim();
    qputenv("DISPLAY", display);
}

}  // namespace
}  // namespace zanifa
