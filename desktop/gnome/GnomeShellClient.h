#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QMap>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace zanifa {

// One key event for the extension's virtual keyboard: an X keysym, pressed or released.
struct KeyStroke {
    quint32 keyval = 0;
    bool pressed = false;
};

// Every type of the clipboard, byte for byte.
using ClipboardContents = QMap<QString, QByteArray>;

struct ShellFocus {
    QString appId;  // empty when no window has focus
    QRect rect;
};

// Zanifa's side of its GNOME Shell extension, over the session bus (Qt D-Bus). The extension serves
// the first connection that claims it and drops everything when that connection goes away or
// stops answering its pings, which this object answers from the thread it lives in.
class GnomeShellClient : public QObject {
    Q_OBJECT
public:
    explicit GnomeShellClient(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~GnomeShellClient() override;

    // Makes this connection the extension's only caller; false with the reason when the extension
    // is not there, or serves another program.
    bool claim(QString* error = nullptr);
    bool ping();
    // Keys held while a window of one of `appIds` has focus, and keys held in every window.
    // Accelerators in GTK's notation: "Return", "<Shift>Return", "KP_Enter", "<Control><Alt>r".
    bool setHold(const QStringList& appIds, const QStringList& keys, const QStringList& everywhere);
    std::optional<ShellFocus> focus();
    // Sent through one virtual keyboard; a held key among them is lifted while it passes.
    bool sendKeys(const std::vector<KeyStroke>& keys);
    // Every type of the clipboard; none when the extension did not answer.
    void saveClipboard(std::function<void(std::optional<ClipboardContents>)> done);
    // The shell can own one type only: the richest text type of `contents`. Returns it, empty when
    // `contents` had no text.
    std::optional<QString> restoreClipboard(const ClipboardContents& contents);
    bool showHud(const QString& text, int x, int y);
    bool hideHud();

    static constexpr int kCallTimeoutMs = 1000;

signals:
    void keyGrabbed(const QString& key, const QString& appId, quint32 time);
    void focusChanged(const ShellFocus& focus);
    // The extension let go of every key (this program did not answer in time): hold them again.
    void holdReleased(const QString& reason);

private slots:
    void onKeyGrabbed(const QDBusMessage& message);
    void onFocusChanged(const QDBusMessage& message);
    void onHoldReleased(const QDBusMessage& message);

private:
    QDBusMessage call(const QString& method, const QVariantList& arguments, QString* error = nullptr);

    QDBusConnection bus_;
    QObject* pingTarget_ = nullptr;
};

}  // namespace zanifa

Q_DECLARE_METATYPE(zanifa::KeyStroke)
Q_DECLARE_METATYPE(zanifa::ShellFocus)
