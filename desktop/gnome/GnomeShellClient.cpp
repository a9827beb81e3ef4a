/*
 * Holds this program's end of the D-Bus conversation with the extension's object inside GNOME
 * Shell. Requests leave through call, which blocks for the reply, or through post, which doesn't
 * wait; saveClipboard alone waits for its reply asynchronously. Signals from the shell arrive as
 * raw messages in the on… slots, which unpack them and emit the matching Qt signals. The
 * constructor registers the custom types before anything is sent or received, since QtDBus can't
 * marshal them otherwise. It also exports a small object through which the extension can tell that
 * this program still responds.
 */
#include "GnomeShellClient.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

// The order and types of the fields make up the D-Bus signature, so a change here must be matched
// in the reading operator below and in the extension.
QDBusArgument& operator<<(QDBusArgument& argument, const zanifa::KeyStroke& key) {
    argument.beginStructure();
    argument << key.code << key.pressed;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, zanifa::KeyStroke& key) {
    argument.beginStructure();
    argument >> key.code >> key.pressed;
    argument.endStructure();
    return argument;
}

// Three fields in one structure, read back in the same order; a menu travels as an array of these.
QDBusArgument& operator<<(QDBusArgument& argument, const zanifa::ShellMenuItem& item) {
    argument.beginStructure();
    argument << item.id << item.label << item.flags;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, zanifa::ShellMenuItem& item) {
    argument.beginStructure();
    argument >> item.id >> item.label >> item.flags;
    argument.endStructure();
    return argument;
}

namespace zanifa {
namespace {

const QString kService = QStringLiteral("org.gnome.Shell");
const QString kPath = QStringLiteral("/app/zanifa/Shell");
const QString kInterface = QStringLiteral("app.zanifa.Shell");
const QString kClientPath = QStringLiteral("/app/zanifa/Client");

// The numbers are position and size, not two corners, which is what this QRect constructor takes.
QRect readRect(const QDBusArgument& argument) {
    int x = 0, y = 0, width = 0, height = 0;
    argument.beginStructure();
    argument >> x >> y >> width >> height;
    argument.endStructure();
    return {x, y, width, height};
}

ShellFocus readFocus(const QVariant& value) {
    // Must be const: on a non-const QDBusArgument, beginStructure picks the overload for writing
    // instead of reading.
    const auto argument = value.value<QDBusArgument>();
    ShellFocus f;
    argument.beginStructure();
    argument >> f.window >> f.wmClass >> f.wmInstance >> f.gtkApplicationId >> f.sandboxedAppId >> f.pid >> f.x11;
    // The two rectangles are structures nested in the outer one and follow the plain fields, frame
    // before buffer; swapping the lines would swap them unnoticed, as both have the same type.
    f.frame = readRect(argument);
    f.buffer = readRect(argument);
    argument.endStructure();
    return f;
}

// Answers the extension's liveness check; exported on the client's connection.
class PingTarget : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "app.zanifa.Client")
public:
    using QObject::QObject;
public slots:
    // The empty reply is the whole answer. Q_SCRIPTABLE is needed because the object is registered
    // with ExportScriptableSlots.
    Q_SCRIPTABLE void Ping() {}
};

}  // namespace

GnomeShellClient::GnomeShellClient(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
    qRegisterMetaType<ShellFocus>();
    qDBusRegisterMetaType<KeyStroke>();
    qDBusRegisterMetaType<QList<KeyStroke>>();
    qDBusRegisterMetaType<ShellMenuItem>();
    qDBusRegisterMetaType<QList<ShellMenuItem>>();
    qDBusRegisterMetaType<ClipboardContents>();
    qDBusRegisterMetaType<QMap<QString, QStringList>>();
    // Owned by this client as its QObject parent; the destructor takes the path off the bus before
    // the child is deleted.
    pingTarget_ = new PingTarget(this);
    bus_.registerObject(kClientPath, pingTarget_, QDBusConnection::ExportScriptableSlots);
    // Slots taking a QDBusMessage get the signal whatever its arguments are, so each slot has to
    // cope with unexpected ones itself.
    const std::pair<const char*, const char*> signalSlots[] = {
        {"KeyGrabbed", SLOT(onKeyGrabbed(QDBusMessage))},
        {"FocusChanged", SLOT(onFocusChanged(QDBusMessage))},
        {"ClipboardChanged", SLOT(onClipboardChanged(QDBusMessage))},
        {"HoldReleased", SLOT(onHoldReleased(QDBusMessage))},
        {"MenuActivated", SLOT(onMenuActivated(QDBusMessage))},
    };
    for (const auto& [name, slot] : signalSlots)
        bus_.connect(kService, kPath, kInterface, QString::fromLatin1(name), this, slot);
}

GnomeShellClient::~GnomeShellClient() {
    bus_.unregisterObject(kClientPath);
}

QDBusMessage GnomeShellClient::call(const QString& method, const QVariantList& arguments, QString* error,
                                    int timeoutMs) {
    auto message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    message.setArguments(arguments);
    // QDBus::Block runs no event loop meanwhile. A timeout also comes back as an ErrorMessage, so
    // callers need only check the reply's type.
    auto reply = bus_.call(message, QDBus::Block, timeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage && error)
        *error = reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
    return reply;
}

// The reply is dropped, so a failure goes unnoticed. Messages on one connection keep their order,
// so a setHold followed by sendKeys reaches the shell in that order.
void GnomeShellClient::post(const QString& method, const QVariantList& arguments) {
    auto message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    message.setArguments(arguments);
    bus_.asyncCall(message, kCallTimeoutMs);
}

bool GnomeShellClient::claim(QString* error) {
    const auto reply = call(QStringLiteral("Claim"), {}, error);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return false;
    // value(0) gives an empty string when the reply has no argument, which then counts as a
    // version mismatch. The versions must be equal; there is no notion of a compatible one.
    const QString version = reply.arguments().value(0).toString();
    if (version == QLatin1String(kVersion))
        return true;
    if (error)
        *error = QStringLiteral("the extension speaks version %1, this program %2").arg(version, kVersion);
    return false;
}

bool GnomeShellClient::ping() {
    return call(QStringLiteral("Ping"), {}).type() == QDBusMessage::ReplyMessage;
}

void GnomeShellClient::setHold(const QMap<QString, QStringList>& apps, quint64 window, const QStringList& windowKeys,
                               const QStringList& everywhere) {
    // The explicit quint64 fixes the D-Bus type of the window id; the map can be sent only because
    // its type was registered.
    post(QStringLiteral("SetHold"), {QVariant::fromValue(apps), QVariant::fromValue(window), windowKeys, everywhere});
}

// Waits for the shell rather than posting, but for no more than 300 ms, and ignores the outcome.
void GnomeShellClient::unclaim() { call(QStringLiteral("Unclaim"), {}, nullptr, 300); }

bool GnomeShellClient::clearHold(int timeoutMs) {
    // Has to carry the same types as setHold even though everything is empty: a plain 0 would go
    // out as an int and change the call's signature. Unlike setHold, this waits, so true means the
    // shell has replied.
    const QVariantList none = {QVariant::fromValue(QMap<QString, QStringList>()), QVariant::fromValue(quint64(0)),
                               QStringList(), QStringList()};
    return call(QStringLiteral("SetHold"), none, nullptr, timeoutMs).type() == QDBusMessage::ReplyMessage;
}

std::optional<ShellFocus> GnomeShellClient::focus() {
    auto reply = call(QStringLiteral("GetFocus"), {});
    // The focus comes as a single structure, so any other number of arguments is refused before
    // readFocus unpacks it.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return std::nullopt;
    return readFocus(reply.arguments()[0]);
}

void GnomeShellClient::sendKeys(const std::vector<KeyStroke>& keys, const QStringList& lift) {
    // Copied into a QList because that is the registered type; the order of the strokes is kept.
    QList<KeyStroke> list(keys.begin(), keys.end());
    post(QStringLiteral("SendKeys"), {QVariant::fromValue(list), lift});
}

void GnomeShellClient::saveClipboard(std::function<void(std::optional<ClipboardContents>)> done) {
    // Asynchronous: a slow clipboard owner must not keep this thread from answering pings.
    auto message = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("SaveClipboard"));
    // Allows four times the usual timeout. The watcher belongs to this client, so if the client
    // goes first, `done` isn't called.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, 4 * kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [done = std::move(done)](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<ClipboardContents> reply = *w;
        // The watcher is the sender of the signal being handled, so it may be deleted only later.
        // A reply of the wrong type counts as an error as well and gives nullopt.
        w->deleteLater();
        if (reply.isError())
            done(std::nullopt);
        else
            done(reply.value());
    });
}

std::optional<QString> GnomeShellClient::restoreClipboard(const ClipboardContents& contents) {
    auto reply = call(QStringLiteral("RestoreClipboard"), {QVariant::fromValue(contents)});
    // nullopt means that no usable reply came; an empty string from the shell is passed on as a
    // value.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments()[0].toString();
}

void GnomeShellClient::showHud(const QString& text, int x, int y, bool above) {
    post(QStringLiteral("ShowHud"), {text, x, y, above});
}

void GnomeShellClient::hideHud() { post(QStringLiteral("HideHud"), {}); }

void GnomeShellClient::setMenu(const QString& title, const std::vector<ShellMenuItem>& items) {
    QList<ShellMenuItem> list(items.begin(), items.end());
    post(QStringLiteral("SetMenu"), {title, QVariant::fromValue(list)});
}

void GnomeShellClient::onKeyGrabbed(const QDBusMessage& message) {
    const auto args = message.arguments();
    // A signal with another number of arguments is dropped, which also keeps the indexing in
    // range.
    if (args.size() == 3)
        emit keyGrabbed(args[0].toString(), args[1].toULongLong(), args[2].toUInt());
}

void GnomeShellClient::onFocusChanged(const QDBusMessage& message) {
    const auto args = message.arguments();
    if (args.size() == 1)
        emit focusChanged(readFocus(args[0]));
}

void GnomeShellClient::onClipboardChanged(const QDBusMessage& message) {
    // With no argument, value(0) yields an invalid QVariant, so an empty list is emitted rather
    // than nothing; the two handlers below likewise emit an empty string.
    emit clipboardChanged(message.arguments().value(0).toStringList());
}

void GnomeShellClient::onHoldReleased(const QDBusMessage& message) {
    emit holdReleased(message.arguments().value(0).toString());
}

void GnomeShellClient::onMenuActivated(const QDBusMessage& message) {
    emit menuActivated(message.arguments().value(0).toString());
}

}  // namespace zanifa

#include "GnomeShellClient.moc"
