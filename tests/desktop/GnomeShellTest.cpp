// Our Shell extension in the headless GNOME Shell of the test session, driven through its client.
// The person at the keyboard is a remote-desktop keyboard of mutter's, on a connection of its own.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QThread>
#include <map>
#include <memory>
#include <vector>

#include "GnomeShellClient.h"
#include "GnomeTestSupport.h"

namespace zanifa {
namespace {

using namespace gnometest;

const QString kShell = QStringLiteral("org.gnome.Shell");
const QString kPath = QStringLiteral("/app/zanifa/Shell");
const QString kInterface = QStringLiteral("app.zanifa.Shell");
const QString kNotOwner = QStringLiteral("app.zanifa.Shell.Error.NotOwner");
// Evdev codes, for the strokes sent through the client; UserKeyboard takes keysyms instead, where
// Return is 0xff0d.
constexpr quint32 kEvdevReturn = 28;
constexpr quint32 kEvdevX = 45;

// Keeps the client's signals in order of arrival, so tests can poll the lists with waitUntil. The
// connections capture `this` and have no context object: they last as long as the client, not the
// recorder, so a recorder must not be moved or copied in place of the connected one.
struct Recorder {
    std::vector<QString> grabbed;
    std::vector<ShellFocus> focus;
    std::vector<QString> released;
    explicit Recorder(GnomeShellClient& client) {
        QObject::connect(&client, &GnomeShellClient::keyGrabbed, [this](const QString& key, quint64 window, quint32) {
            // One string holds both facts: Return grabbed in window 42 is recorded as "Return@42".
            grabbed.push_back(key + "@" + QString::number(window));
        });
        QObject::connect(&client, &GnomeShellClient::focusChanged, [this](const ShellFocus& f) { focus.push_back(f); });
        QObject::connect(&client, &GnomeShellClient::holdReleased, [this](const QString& r) { released.push_back(r); });
    }
};

class GnomeShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp at once, so the pointers below stay null; TearDown has to
        // allow for that.
        REQUIRE_GNOME();
        // The first call here creates the keyboard and its session; later tests reuse them.
        ASSERT_TRUE(UserKeyboard::instance().ready()) << "no remote-desktop keyboard in the test shell";
        zanifa_ = std::make_unique<Connection>(QStringLiteral("zanifa"));
        client_ = std::make_unique<GnomeShellClient>(zanifa_->bus());
        recorder_ = std::make_unique<Recorder>(*client_);
        // The previous test's owner may still be on its way out.
        QString error;
        // A refused claim is tried again for up to two seconds, with events handled in between.
        ASSERT_TRUE(waitUntil([&] { return client_->claim(&error); }, 2s)) << error.toStdString();
    }

    void TearDown() override {
        // Null after a skipped SetUp, and in the leaving tests that drop the client themselves.
        if (client_)
            client_->clearHold(1000);
    }

    // Holds `keys` in the windows of `appId` (and `everywhere` elsewhere), once the shell has it.
    void holdIn(const QString& appId, const QStringList& keys, const QStringList& everywhere = {}) {
        // The answered ping is the sign that the shell has taken the hold sent before it, so a key
        // tapped after this call meets the new hold. A failed assertion ends only this helper, not
        // the test that called it.
        client_->setHold({{appId, keys}}, 0, {}, everywhere);
        ASSERT_TRUE(client_->ping());
    }

    // A text field with "hi" typed, focused; its app id, empty when it never had focus.
    QString startEntry(std::unique_ptr<ShellApp>& app, const QString& program, const QString& idPart) {
        // Forgets earlier windows, so that the last focus entry can only have come after this
        // point.
        recorder_->focus.clear();
        app = std::make_unique<ShellApp>(program, program == "zenity" ? QStringList{QStringLiteral("--entry")}
                                                                      : QStringList{});
        // The id is matched by part and without regard to case, as the full app id depends on the
        // program; the caller gets the full one back to use as the key for its hold.
        const bool focused = waitUntil(
            [&] { return !recorder_->focus.empty() && idOf(recorder_->focus.back()).contains(idPart, Qt::CaseInsensitive); },
            10s);
        if (!focused)
            return {};
        // Typed only once the window has focus, or the letters would go elsewhere. The text comes
        // back as "hi\n" on the app's output when Return is accepted, which is how the tests tell
        // that Return arrived.
        UserKeyboard::instance().type(QStringLiteral("hi"));
        window_ = recorder_->focus.back().window;
        return idOf(recorder_->focus.back());
    }
    QString startZenity(std::unique_ptr<ShellApp>& app) { return startEntry(app, QStringLiteral("zenity"), "zenity"); }

    // The order matters: the client works over this connection and the recorder listens to the
    // client, so they are built downwards and destroyed upwards, with the connection closed last.
    std::unique_ptr<Connection> zanifa_;
    std::unique_ptr<GnomeShellClient> client_;
    std::unique_ptr<Recorder> recorder_;
    // The window startEntry last saw focused; grabs are expected to name it.
    quint64 window_ = 0;
};

// Only the press of a held key is consumed: its release still reaches the app, which must not act
// on it alone.
struct EntryCase {
    const char* name;
    const char* program;
    const char* idPart;
};

// The fixture already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class GnomeShellEntryTest : public GnomeShellTest, public ::testing::WithParamInterface<EntryCase> {};

// Takes one app through three taps of Return: two while it is held, with a pause between them, and
// one after the hold is emptied. Only the last may end the app.
TEST_P(GnomeShellEntryTest, HeldReturnIsGrabbedAndReleasedReturnReachesTheApp) {
    std::unique_ptr<ShellApp> entry;
    const QString appId = startEntry(entry, QString::fromUtf8(GetParam().program), GetParam().idPart);
    ASSERT_FALSE(appId.isEmpty()) << GetParam().name << " never had focus";
    // The state asked for by call must agree with what the focus signal reported earlier.
    const auto focus = client_->focus();
    ASSERT_TRUE(focus);
    EXPECT_EQ(idOf(*focus), appId);
    EXPECT_EQ(focus->window, window_);
    EXPECT_GT(focus->pid, 0u);
    // ShellApp removes DISPLAY and asks the toolkits for Wayland, so an X11 window here would mean
    // the app started some other way.
    EXPECT_FALSE(focus->x11);
    EXPECT_GT(focus->frame.width(), 0);
    EXPECT_GT(focus->frame.height(), 0);
    // The buffer may be larger than the visible frame, for instance by a shadow, but never
    // smaller.
    EXPECT_TRUE(focus->buffer.contains(focus->frame));

    holdIn(appId, {QStringLiteral("Return")});
    QElapsedTimer timer;
    // Started before the tap, so the recorded microseconds cover the key's injection, the grab and
    // the signal's way back, plus the polling step of waitUntil.
    timer.start();
    UserKeyboard::instance().tap(kReturn);
    ASSERT_TRUE(waitUntil([&] { return !recorder_->grabbed.empty(); }, 1s));
    ::testing::Test::RecordProperty("return_to_signal_us", static_cast<int>(timer.nsecsElapsed() / 1000));
    EXPECT_EQ(recorder_->grabbed.front(), "Return@" + QString::number(window_));
    // The press was consumed; the release reached the app, which does not act on it alone.
    EXPECT_FALSE(waitUntil([&] { return entry->exited(); }, 500ms)) << "the held Return reached the app";
    // An owner that answers the pings keeps its hold past their time-out.
    recorder_->grabbed.clear();
    // A condition that never comes true makes this a pause that still runs the event loop, so
    // pings are answered throughout. A plain sleep would block them, which is what the Hangs case
    // below does on purpose.
    waitUntil([] { return false; }, 800ms);
    UserKeyboard::instance().tap(kReturn);
    ASSERT_TRUE(waitUntil([&] { return !recorder_->grabbed.empty(); }, 1s)) << "the hold was dropped";
    EXPECT_TRUE(recorder_->released.empty());
    EXPECT_FALSE(entry->exited());

    // An empty key list for the same app replaces the earlier hold, so the next Return is nobody's
    // but the app's.
    holdIn(appId, {});
    UserKeyboard::instance().tap(kReturn);
    ASSERT_TRUE(waitUntil([&] { return entry->exited(); }, 2s)) << "the released Return did not reach the app";
    EXPECT_EQ(entry->output(), "hi\n");
    // The list was cleared before the second tap: that tap is the one entry, and the third must
    // have added none.
    EXPECT_EQ(recorder_->grabbed.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Entries, GnomeShellEntryTest,
                         ::testing::Values(EntryCase{"gtk", "zenity", "zenity"},
                                           EntryCase{"qt", ZANIFA_QT_ENTRY, "QtEntry"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GnomeShellTest, OwnKeysPassItsHold) {
    std::unique_ptr<ShellApp> zenity;
    const QString appId = startZenity(zenity);
    ASSERT_FALSE(appId.isEmpty()) << "zenity never had focus";
    holdIn(appId, {QStringLiteral("Return")});
    // A press and a release by evdev code. The last argument names the held key these strokes
    // contain; the next test sends a key that is not held and names none.
    client_->sendKeys({{kEvdevReturn, true}, {kEvdevReturn, false}}, {QStringLiteral("Return")});
    ASSERT_TRUE(waitUntil([&] { return zenity->exited(); }, 2s)) << "our own Return was held";
    EXPECT_EQ(zenity->output(), "hi\n");
    // A key we send must be neither kept from the app nor reported back to us as grabbed.
    EXPECT_TRUE(recorder_->grabbed.empty());
}

TEST_F(GnomeShellTest, OtherOwnKeysLeaveTheHoldInPlace) {
    std::unique_ptr<ShellApp> zenity;
    const QString appId = startZenity(zenity);
    ASSERT_FALSE(appId.isEmpty()) << "zenity never had focus";
    holdIn(appId, {QStringLiteral("Return")});
    // The tap follows at once, with no wait for the strokes to finish, so a hold lifted for the
    // length of our typing would let Return through.
    client_->sendKeys({{kEvdevX, true}, {kEvdevX, false}});
    UserKeyboard::instance().tap(kReturn);
    ASSERT_TRUE(waitUntil([&] { return !recorder_->grabbed.empty(); }, 1s)) << "Return passed while we typed";
    EXPECT_FALSE(waitUntil([&] { return zenity->exited(); }, 300ms));
}

TEST_F(GnomeShellTest, RefusesEveryCallerButTheOwner) {
    // A connection of its own has its own bus name, so the shell sees a different caller while the
    // fixture's client keeps its claim.
    Connection foreign(QStringLiteral("foreign"));
    struct Call {
        const char* method;
        QVariantList arguments;
    };
    // The containers are wrapped with their exact types so that each message carries a proper
    // D-Bus signature; the refusal should be about who calls and not about the arguments. Claim is
    // in the list too: an extension that has an owner cannot be claimed by another.
    const std::vector<Call> calls = {
        {"Claim", {}},
        {"Ping", {}},
        {"SetHold", {QVariant::fromValue(QMap<QString, QStringList>{{"zenity", {"Return"}}}), QVariant::fromValue(quint64(0)),
                     QStringList{}, QStringList{"Return"}}},
        {"SendKeys", {QVariant::fromValue(QList<KeyStroke>{{kEvdevX, true}}), QStringList{}}},
        {"SetMenu", {QStringLiteral("Z"), QVariant::fromValue(QList<ShellMenuItem>{})}},
        {"Unclaim", {}},
        {"GetFocus", {}},
        {"SaveClipboard", {}},
        {"ShowHud", {QStringLiteral("hi"), 10, 10, false}},
        {"HideHud", {}},
    };
    for (const auto& call : calls) {
        auto message = QDBusMessage::createMethodCall(kShell, kPath, kInterface, QString::fromLatin1(call.method));
        message.setArguments(call.arguments);
        const auto reply = foreign.bus().call(message, QDBus::Block, 2000);
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage) << call.method;
        // A call that times out is an error message as well, so the error's name is what proves
        // the refusal.
        EXPECT_EQ(reply.errorName(), kNotOwner) << call.method;
    }
    // The foreign Unclaim and Claim above must have left the owner in place.
    EXPECT_TRUE(client_->ping());
}

TEST_F(GnomeShellTest, SavesEveryTypeTheOwnerOffersAndRestoresText) {
    recorder_->focus.clear();
    ShellApp owner(QString::fromUtf8(ZANIFA_CLIPBOARD_OWNER), {});
    // The key below goes to whichever window has focus, so the clipboard program has to have it
    // first.
    ASSERT_TRUE(waitUntil(
        [&] { return !recorder_->focus.empty() && idOf(recorder_->focus.back()).contains("ClipboardOwner"); }, 10s));
    // For ASCII letters the keysym equals the character code. The program answers this key by
    // printing "copied".
    UserKeyboard::instance().tap('c');
    ASSERT_TRUE(waitUntil([&] { return owner.output().contains("copied"); }, 5s));

    std::optional<ClipboardContents> saved;
    // The last entry holds a zero byte and bytes that are not text, to show that contents pass
    // unchanged. Its length is given because a QByteArray made from a bare C string would end at
    // that first zero.
    const std::map<QString, QByteArray> offered = {
        {"text/plain", "plain words"},
        {"text/html", "<b>bold words</b>"},
        {"application/x-zanifa-test", QByteArray("\x00\x01\xff\x7f", 4)},
    };
    // The owner answers asynchronously: wait until the shell sees its offer.
    QElapsedTimer timer;
    // Two waits are nested: the inner one runs the event loop until one save has called back, the
    // outer one starts another save until the custom type shows up. The timer restarts with each
    // try, so the recorded time is that of the last save alone.
    ASSERT_TRUE(waitUntil(
        [&] {
            bool done = false;
            timer.start();
            client_->saveClipboard([&](std::optional<ClipboardContents> c) {
                saved = std::move(c);
                done = true;
            });
            waitUntil([&] { return done; }, 5s);
            return saved && saved->contains("application/x-zanifa-test");
        },
        5s));
    ::testing::Test::RecordProperty("save_clipboard_us", static_cast<int>(timer.nsecsElapsed() / 1000));
    // Further types in the saved contents are allowed; only the offered ones are compared.
    for (const auto& [type, bytes] : offered)
        EXPECT_EQ(saved->value(type), bytes) << type.toStdString();

    // The result is the type the text was put back under. Only its start is checked, since a
    // parameter such as a charset may follow, and the exact string then serves as the key for the
    // second read.
    const auto restored = client_->restoreClipboard(*saved);
    ASSERT_TRUE(restored);
    EXPECT_TRUE(restored->startsWith("text/plain")) << restored->toStdString();
    bool done = false;
    client_->saveClipboard([&](std::optional<ClipboardContents> c) {
        saved = std::move(c);
        done = true;
    });
    ASSERT_TRUE(waitUntil([&] { return done; }, 5s));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->value(*restored), "plain words");
    // Restoring brings back text only: the custom type, present in the first save, must be absent
    // from the second.
    EXPECT_FALSE(saved->contains("application/x-zanifa-test"));
}

// A program that claimed the extension and then went away or stopped answering leaves nothing held.
enum class Leaving { Disconnects, LacksThePingTarget, Hangs };

class GnomeShellLeavingTest : public GnomeShellTest, public ::testing::WithParamInterface<Leaving> {};

// Hangs uses the fixture's client and blocks its thread; the other two cases drop that client and
// claim by raw calls from a bare connection. All three end alike, with Return reaching the app.
TEST_P(GnomeShellLeavingTest, ReleasesEveryGrab) {
    std::unique_ptr<ShellApp> zenity;
    const QString appId = startZenity(zenity);
    ASSERT_FALSE(appId.isEmpty()) << "zenity never had focus";
    const QStringList keys = {QStringLiteral("Return")};
    const QStringList everywhere = {QStringLiteral("<Control><Alt>r")};
    // Declared outside the branch so that in LacksThePingTarget the connection is still open when
    // Return is tapped; the release must then come from the failed ping and not from a disconnect.
    std::unique_ptr<Connection> holder;
    if (GetParam() == Leaving::Hangs) {
        holdIn(appId, keys, everywhere);
        // This thread answers the pings: blocked, it answers none.
        QThread::msleep(1000);
        // The signal sent while the thread slept is delivered only now, when the event loop runs
        // again.
        ASSERT_TRUE(waitUntil([&] { return !recorder_->released.empty(); }, 1s));
        EXPECT_EQ(recorder_->released.front(), "unanswered");
    } else {
        // A bare connection: it has no object to answer the pings with.
        client_.reset();
        recorder_.reset();
        // Last of the three, as the client works over it. Closing it gives up the bus name, which
        // lets the new holder claim; the shell may notice a little later, hence the retried Claim
        // below.
        zanifa_.reset();
        holder = std::make_unique<Connection>(QStringLiteral("holder"));
        const auto call = [&](const QString& method, const QVariantList& arguments) {
            auto message = QDBusMessage::createMethodCall(kShell, kPath, kInterface, method);
            message.setArguments(arguments);
            // True only for a normal reply; both a refusal and a time-out give false.
            return holder->bus().call(message, QDBus::Block, 2000).type() == QDBusMessage::ReplyMessage;
        };
        ASSERT_TRUE(waitUntil([&] { return call(QStringLiteral("Claim"), {}); }, 2s));
        ASSERT_TRUE(call(QStringLiteral("SetHold"), {QVariant::fromValue(QMap<QString, QStringList>{{appId, keys}}),
                                                     QVariant::fromValue(quint64(0)), QStringList{}, everywhere}));
        if (GetParam() == Leaving::Disconnects) {
            // The next claim succeeds only once the shell has seen the holder leave. The probe
            // sets no hold of its own, so it cannot disturb the tap below.
            holder.reset();
            Connection next(QStringLiteral("next"));
            GnomeShellClient probe(next.bus());
            ASSERT_TRUE(waitUntil([&] { return probe.claim(); }, 2s)) << "the departed owner still holds the extension";
        } else {
            // The holder stays connected; this is the time the shell gets to find its ping
            // unanswered.
            QThread::msleep(1000);
        }
    }
    UserKeyboard::instance().tap(kReturn);
    // The app's exit is the one sign every case shares, since two of them have no recorder left to
    // ask.
    ASSERT_TRUE(waitUntil([&] { return zenity->exited(); }, 2s)) << "Return is still held";
    EXPECT_EQ(zenity->output(), "hi\n");
}

INSTANTIATE_TEST_SUITE_P(Owner, GnomeShellLeavingTest,
                         ::testing::Values(Leaving::Disconnects, Leaving::LacksThePingTarget, Leaving::Hangs),
                         [](const auto& info) {
                             switch (info.param) {
                                 case Leaving::Disconnects: return "Disconnects";
                                 case Leaving::LacksThePingTarget: return "LacksThePingTarget";
                                 case Leaving::Hangs: return "Hangs";
                             }
                             return "";
                         });

}  // namespace
}  // namespace zanifa

