#include "GnomeShellClient.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

QDBusArgument& operator<<(QDBusArgument& argument, const zanifa::KeyStroke& key) {
    argument.beginStructure();
    argument << key.keyval << key.pressed;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, zanifa::KeyStroke& key) {
    argument.beginStructure();
    argument >> key.keyval >> key.pressed;
    argument.endStructure();
    return argument;
}

namespace zanifa {
namespace {

const QString kService = QStringLiteral("org.gnome.Shell");
const QString kPath = QStringLiteral("/app/zanifa/Shell");
const QString kInterface = QStringLiteral("app.zanifa.Shell");
const QString kClientPath = QStringLiteral("/app/zanifa/Client");

QRect readRect(const QVariant& value) {
    const auto argument = value.value<QDBusArgument>();
    int x = 0, y = 0, width = 0, height = 0;
    argument.beginStructure();
    argument >> x >> y >> width >> height;
    argument.endStructure();
    return {x, y, width, height};
}

// Answers the extension's liveness check; exported on the client's connection.
class PingTarget : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "app.zanifa.Client")
public:
    using QObject::QObject;
public slots:
    Q_SCRIPTABLE void Ping() {}
};

}  // namespace

GnomeShellClient::GnomeShellClient(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
    qDBusRegisterMetaType<KeyStroke>();
    qDBusRegisterMetaType<QList<KeyStroke>>();
    qDBusRegisterMetaType<ClipboardContents>();
    pingTarget_ = new PingTarget(this);
    bus_.registerObject(kClientPath, pingTarget_, QDBusConnection::ExportScriptableSlots);
    bus_.connect(kService, kPath, kInterface, QStringLiteral("KeyGrabbed"), this, SLOT(onKeyGrabbed(QDBusMessage)));
    bus_.connect(kService, kPath, kInterface, QStringLiteral("FocusChanged"), this,
                 SLOT(onFocusChanged(QDBusMessage)));
    bus_.connect(kService, kPath, kInterface, QStringLiteral("HoldReleased"), this,
                 SLOT(onHoldReleased(QDBusMessage)));
}

GnomeShellClient::~GnomeShellClient() {
    bus_.unregisterObject(kClientPath);
}

QDBusMessage GnomeShellClient::call(const QString& method, const QVariantList& arguments, QString* error) {
    auto message = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    message.setArguments(arguments);
    auto reply = bus_.call(message, QDBus::Block, kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage && error)
        *error = reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
    return reply;
}

bool GnomeShellClient::claim(QString* error) {
    return call(QStringLiteral("Claim"), {}, error).type() == QDBusMessage::ReplyMessage;
}

bool GnomeShellClient::ping() {
    return call(QStringLiteral("Ping"), {}).type() == QDBusMessage::ReplyMessage;
}

bool GnomeShellClient::setHold(const QStringList& appIds, const QStringList& keys, const QStringList& everywhere) {
    return call(QStringLiteral("SetHold"), {appIds, keys, everywhere}).type() == QDBusMessage::ReplyMessage;
}

std::optional<ShellFocus> GnomeShellClient::focus() {
    auto reply = call(QStringLiteral("GetFocus"), {});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return std::nullopt;
    return ShellFocus{reply.arguments()[0].toString(), readRect(reply.arguments()[1])};
}

bool GnomeShellClient::sendKeys(const std::vector<KeyStroke>& keys) {
    QList<KeyStroke> list(keys.begin(), keys.end());
    return call(QStringLiteral("SendKeys"), {QVariant::fromValue(list)}).type() == QDBusMessage::ReplyMessage;
}

void GnomeShellClient::saveClipboard(std::function<void(std::optional<ClipboardContents>)> done) {
    // Asynchronous: a slow clipboard owner must not keep this thread from answering pings.
    auto message = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("SaveClipboard"));
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, 4 * kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [done = std::move(done)](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<ClipboardContents> reply = *w;
        w->deleteLater();
        if (reply.isError())
            done(std::nullopt);
        else
            done(reply.value());
    });
}

std::optional<QString> GnomeShellClient::restoreClipboard(const ClipboardContents& contents) {
    auto reply = call(QStringLiteral("RestoreClipboard"), {QVariant::fromValue(contents)});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments()[0].toString();
}

bool GnomeShellClient::showHud(const QString& text, int x, int y) {
    return call(QStringLiteral("ShowHud"), {text, x, y}).type() == QDBusMessage::ReplyMessage;
}

bool GnomeShellClient::hideHud() {
    return call(QStringLiteral("HideHud"), {}).type() == QDBusMessage::ReplyMessage;
}

void GnomeShellClient::onKeyGrabbed(const QDBusMessage& message) {
    const auto args = message.arguments();
    if (args.size() == 3)
        emit keyGrabbed(args[0].toString(), args[1].toString(), args[2].toUInt());
}

void GnomeShellClient::onFocusChanged(const QDBusMessage& message) {
    const auto args = message.arguments();
    if (args.size() == 2)
        emit focusChanged(ShellFocus{args[0].toString(), readRect(args[1])});
}

void GnomeShellClient::onHoldReleased(const QDBusMessage& message) {
    const auto args = message.arguments();
    emit holdReleased(args.isEmpty() ? QString() : args[0].toString());
}

}  // namespace zanifa

#include "GnomeShellClient.moc"
