#include "Theme.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleFactory>

namespace zanifa {

QColor DynamicColor::resolve(const QPalette& palette) const {
    return Theme::isDark(palette) ? dark : light;
}

DynamicColor dynamicColor(const QColor& light, const QColor& dark) { return {light, dark}; }

namespace Theme {
namespace {

bool installed = false;

// Unwraps the nested variants the portal answers with.
QVariant unwrap(QVariant v) {
    while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    return v;
}

// Follows the desktop's light/dark switch while the program runs.
class PortalWatcher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
public slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
        if (group != "org.freedesktop.appearance" || key != "color-scheme") return;
        bool ok = false;
        const uint scheme = unwrap(value.variant()).toUInt(&ok);
        if (ok) apply(scheme == 1);
    }
};

class WindowStyle : public QProxyStyle {
public:
    WindowStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter) return 0x2022;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

QStyle* makeStyle() { return new WindowStyle; }

void slimScrollBar(QScrollBar* bar) {
    bar->setStyleSheet(
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(128,128,128,110); border-radius: 3px; min-height: 30px; margin: 2px; }"
        "QScrollBar::handle:vertical:hover { background: rgba(128,128,128,170); }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }");
}

void makeProminent(QPushButton* button) {
    const QColor a = accent(QApplication::palette());
    const QString css = QString("QPushButton { background: %1; color: white; border: 1px solid %2; border-radius: 6px;"
                                  " padding: 4px 14px; font-size: 13px; }"
                                  "QPushButton:pressed { background: %2; }"
                                  "QPushButton:disabled { background: %3; border-color: %3; color: rgba(255,255,255,170); }")
                              .arg(a.name(), a.darker(115).name(), withAlpha(a, 0.45).name(QColor::HexArgb));
    if (button->styleSheet() != css) button->setStyleSheet(css);
}

bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

QColor withAlpha(QColor c, double opacity) {
    c.setAlphaF(static_cast<float>(c.alphaF() * opacity));
    return c;
}

QColor primary(const QPalette& p) { return p.color(QPalette::Active, QPalette::WindowText); }
QColor textAlpha(const QPalette& p, double opacity) { return withAlpha(primary(p), opacity); }
QColor secondary(const QPalette& p) { return dynamicColor(QColor(0, 0, 0, 128), QColor(255, 255, 255, 140)).resolve(p); }
QColor tertiary(const QPalette& p) { return dynamicColor(QColor(0, 0, 0, 75), QColor(255, 255, 255, 80)).resolve(p); }
QColor accent(const QPalette& p) { return p.color(QPalette::Active, QPalette::Highlight); }
QColor controlBackground(const QPalette& p) { return dynamicColor(QColor(0xff, 0xff, 0xff), QColor(0x2c, 0x2c, 0x2e)).resolve(p); }
QColor textBackground(const QPalette& p) { return p.color(QPalette::Active, QPalette::Base); }
QColor windowBackground(const QPalette& p) { return p.color(QPalette::Active, QPalette::Window); }
QColor sidebarBackground(const QPalette& p) { return dynamicColor(QColor(0xe4, 0xe4, 0xe7), QColor(0x2a, 0x2a, 0x2c)).resolve(p); }
QColor systemRed(const QPalette& p) { return dynamicColor(QColor(0xff, 0x3b, 0x30), QColor(0xff, 0x45, 0x3a)).resolve(p); }
QColor systemGreen(const QPalette& p) { return dynamicColor(QColor(0x28, 0xcd, 0x41), QColor(0x32, 0xd7, 0x4b)).resolve(p); }
QColor systemOrange(const QPalette& p) { return dynamicColor(QColor(0xff, 0x95, 0x00), QColor(0xff, 0x9f, 0x0a)).resolve(p); }
QColor systemBlue(const QPalette& p) { return dynamicColor(QColor(0x00, 0x7a, 0xff), QColor(0x0a, 0x84, 0xff)).resolve(p); }
QColor systemPurple(const QPalette& p) { return dynamicColor(QColor(0xaf, 0x52, 0xde), QColor(0xbf, 0x5a, 0xf2)).resolve(p); }
QColor systemGray(const QPalette& p) { return dynamicColor(QColor(0x8e, 0x8e, 0x93), QColor(0x98, 0x98, 0x9d)).resolve(p); }

QPalette palette(bool dark) {
    QPalette p;
    const QColor window = dark ? QColor(0x1f, 0x1f, 0x21) : QColor(0xf2, 0xf2, 0xf4);
    const QColor text = dark ? QColor(0xf5, 0xf5, 0xf7) : QColor(0x1d, 0x1d, 0x1f);
    const QColor base = dark ? QColor(0x1b, 0x1b, 0x1d) : QColor(0xff, 0xff, 0xff);
    const QColor button = dark ? QColor(0x3a, 0x3a, 0x3c) : QColor(0xfb, 0xfb, 0xfd);
    const QColor accentColor = dark ? QColor(0x0a, 0x84, 0xff) : QColor(0x00, 0x7a, 0xff);
    const QColor disabledText = dark ? QColor(255, 255, 255, 70) : QColor(0, 0, 0, 70);
    // The same colours for Active and Inactive: the window looks focused even when it is not.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, dark ? QColor(0x26, 0x26, 0x28) : QColor(0xf5, 0xf5, 0xf7));
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, button);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::BrightText, Qt::white);
        p.setColor(group, QPalette::Highlight, accentColor);
        p.setColor(group, QPalette::HighlightedText, Qt::white);
        p.setColor(group, QPalette::ToolTipBase, dark ? QColor(0x3a, 0x3a, 0x3c) : QColor(0xff, 0xff, 0xf0));
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::PlaceholderText, dark ? QColor(255, 255, 255, 90) : QColor(0, 0, 0, 90));
        p.setColor(group, QPalette::Link, accentColor);
        p.setColor(group, QPalette::LinkVisited, accentColor);
        p.setColor(group, QPalette::Light, dark ? QColor(0x4a, 0x4a, 0x4c) : QColor(0xff, 0xff, 0xff));
        p.setColor(group, QPalette::Midlight, dark ? QColor(0x40, 0x40, 0x42) : QColor(0xe8, 0xe8, 0xea));
        p.setColor(group, QPalette::Mid, dark ? QColor(0x2f, 0x2f, 0x31) : QColor(0xc8, 0xc8, 0xcc));
        p.setColor(group, QPalette::Dark, dark ? QColor(0x18, 0x18, 0x1a) : QColor(0xa8, 0xa8, 0xad));
        p.setColor(group, QPalette::Shadow, QColor(0, 0, 0, dark ? 160 : 60));
    }
    p.setColor(QPalette::Disabled, QPalette::Window, window);
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Base, base);
    p.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Button, button);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Highlight, dark ? QColor(0x55, 0x55, 0x58) : QColor(0xb0, 0xb0, 0xb5));
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Disabled, QPalette::PlaceholderText, disabledText);
    return p;
}

bool desktopPrefersDark() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
            "org.freedesktop.portal.Settings", "Read");
        call << QString("org.freedesktop.appearance") << QString("color-scheme");
        QDBusMessage reply = bus.call(call, QDBus::Block, 500);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            const QVariant v = unwrap(reply.arguments().first());
            bool ok = false;
            const uint scheme = v.toUInt(&ok);
            if (ok && scheme == 1) return true;
            if (ok && scheme == 2) return false;
        }
    }
    // Before our palette is applied the application palette is the platform's own.
    if (!installed) return isDark(QApplication::palette());
    return false;
}

void apply(bool dark) {
    QApplication::setPalette(palette(dark));
}

void install() {
    if (!installed) {
        const bool dark = desktopPrefersDark();
        installed = true;
        QApplication::setStyle(makeStyle());
        apply(dark);
        auto* watcher = new PortalWatcher(qApp);
        QDBusConnection::sessionBus().connect("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                              "org.freedesktop.portal.Settings", "SettingChanged", watcher,
                                              SLOT(settingChanged(QString, QString, QDBusVariant)));
        return;
    }
    apply(isDark(QApplication::palette()));
}

QFont font(int pixelSize, QFont::Weight weight) {
    QFont f = QApplication::font();
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}
QFont bodyFont() { return font(13); }
QFont captionFont() { return font(11); }
QFont headlineFont() { return font(13, QFont::DemiBold); }
QFont title3Font() { return font(15, QFont::DemiBold); }

}  // namespace Theme
}  // namespace zanifa

#include "Theme.moc"
