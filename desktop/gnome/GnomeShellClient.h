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

// One key event for the extension's virtual keyboard: an evdev key code, pressed or released.
struct KeyStroke {
    quint32 code = 0;
    bool pressed = false;
};

// Every type of the clipboard, byte for byte.
using ClipboardContents = QMap<QString, QByteArray>;

// The focused window as the shell knows it; window 0 when none has focus.
struct ShellFocus {
    quint64 window = 0;
    QString wmClass;
    QString wmInstance;
    QString gtkApplicationId;
    QString sandboxedAppId;
    quint32 pid = 0;
    bool x11 = false;  // an XWayland client
    QRect frame;
    QRect buffer;  // the surface, shadows included: window-relative positions start here
};

// One entry of the top-bar menu.
struct ShellMenuItem {
    enum Flag : quint32 { checkable = 1, checked = 2, disabled = 4, separator = 8, hidden = 16 };
    QString id;
    QString label;
    quint32 flags = 0;
};

// Zanifa's side of its GNOME Shell extension, over the session bus (Qt D-Bus). The extension serves
// the first connection that claims it and drops everything when that connection goes away or
// stops answering its pings, which this object answers from the thread it lives in. Every call but
// claim() and focus() is sent without waiting for the answer (the calls keep their order), so any
// thread may make them and the pings keep being answered.
class GnomeShellClient : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kVersion = "2";

    explicit GnomeShellClient(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~GnomeShellClient() override;

    // Makes this connection the extension's only caller; false with the reason when the extension
    // is not there, is of another version, or serves another program.
    bool claim(QString* error = nullptr);
    bool ping();
    // Lets go of the extension: it drops every held key, the HUD and the indicator.
    void unclaim();
    // Keys held while the focused window is `window` (0: none), else while it belongs to one of
    // `apps` (its keys), else `everywhere`. Accelerators in GTK's notation: "Return",
    // "<Shift>Return", "KP_Enter", "<Control><Alt>0x1b" (a key code).
    void setHold(const QMap<QString, QStringList>& apps, quint64 window, const QStringList& windowKeys,
                 const QStringList& everywhere);
    // Holds nothing any more, and waits up to `timeoutMs` for the shell to confirm it.
    bool clearHold(int timeoutMs);
    std::optional<ShellFocus> focus();
    // Sent through one virtual keyboard; held keys named in `lift` ("Return") pass meanwhile.
    void sendKeys(const std::vector<KeyStroke>& keys, const QStringList& lift = {});
    // Every type of the clipboard; none when the extension did not answer.
    void saveClipboard(std::function<void(std::optional<ClipboardContents>)> done);
    // The shell can own one type only: the richest text type of `contents`. Returns it, empty when
    // `contents` had no text. Waits for the answer.
    std::optional<QString> restoreClipboard(const ClipboardContents& contents);
    // At (x, y), its top-left corner, or `above`: centred above that point.
    void showHud(const QString& text, int x, int y, bool above);
    void hideHud();
    void setMenu(const QString& title, const std::vector<ShellMenuItem>& items);

    static constexpr int kCallTimeoutMs = 1000;

signals:
    void keyGrabbed(const QString& key, quint64 window, quint32 time);
    void focusChanged(const zanifa::ShellFocus& focus);
    void clipboardChanged(const QStringList& types);
    // The extension let go of every key (this program did not answer in time): hold them again.
    void holdReleased(const QString& reason);
    void menuActivated(const QString& id);

private slots:
    void onKeyGrabbed(const QDBusMessage& message);
    void onFocusChanged(const QDBusMessage& message);
    void onClipboardChanged(const QDBusMessage& message);
    void onHoldReleased(const QDBusMessage& message);
    void onMenuActivated(const QDBusMessage& message);

private:
    QDBusMessage call(const QString& method, const QVariantList& arguments, QString* error = nullptr,
                      int timeoutMs = kCallTimeoutMs);
    void post(const QString& method, const QVariantList& arguments);

    QDBusConnection bus_;
    QObject* pingTarget_ = nullptr;
};

}  // namespace zanifa

Q_DECLARE_METATYPE(zanifa::KeyStroke)
Q_DECLARE_METATYPE(zanifa::ShellFocus)
Q_DECLARE_METATYPE(zanifa::ShellMenuItem)
