/*
 * Sets the application's style and palette and follows the desktop's colours while the program
 * runs. install() reads the portal's accent and the stored choice, applies a palette and starts a
 * watcher; later changes come through the watcher or setAppearance(), and they too end in apply().
 * The palette starts as our own and takes colours from kdeglobals and the portal on top. Three
 * variables hold the shared state. Dark mode is not among them: isDark() reads it back from the
 * window colour.
 */
#include "Theme.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusArgument>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QTextStream>
#include <optional>

#include "Prefs.h"
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleFactory>

namespace zanifa {

// Light or dark is judged by the palette passed in, so callers must give the one in force.
QColor DynamicColor::resolve(const QPalette& palette) const {
    return Theme::isDark(palette) ? dark : light;
}

DynamicColor dynamicColor(const QColor& light, const QColor& dark) { return {light, dark}; }

namespace Theme {
namespace {

// Set when our palette takes over; from then on the application palette says nothing about the
// desktop.
bool installed = false;
// The choice in force. The watcher ignores the desktop's light/dark changes unless this is system.
Appearance chosen = Appearance::system;
// Empty while the portal names no accent; desktopPalette() then tries KDE's colours and otherwise
// keeps our blue.
std::optional<QColor> portalAccent;

// Unwraps the nested variants the portal answers with.
QVariant unwrap(QVariant v) {
    // A loop, as the value may be wrapped more than once.
    while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    return v;
}

// The portal's accent colour: three doubles in 0..1; outside that range means "not set".
std::optional<QColor> accentFrom(const QVariant& v) {
    const QDBusArgument arg = v.value<QDBusArgument>();
    // The -1 start fails the range check below, so a value of another type also ends as "not set".
    double rgb[3] = {-1, -1, -1};
    if (v.userType() == qMetaTypeId<QDBusArgument>()) {
        arg.beginStructure();
        arg >> rgb[0] >> rgb[1] >> rgb[2];
        arg.endStructure();
    }
    for (double c : rgb)
        if (c < 0 || c > 1) return std::nullopt;
    return QColor::fromRgbF(float(rgb[0]), float(rgb[1]), float(rgb[2]));
}

QVariant readPortal(const QString& key) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return {};
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                                       "org.freedesktop.portal.Settings", "Read");
    call << QString("org.freedesktop.appearance") << key;
    // Blocks the caller for at most 500 ms. An error or a timeout gives an invalid QVariant, which
    // callers take as no answer.
    QDBusMessage reply = bus.call(call, QDBus::Block, 500);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return unwrap(reply.arguments().first());
}

// A KDE colour scheme as kdeglobals holds it: "[Colors:Window]" groups of "Key=r,g,b".
struct KdeColours {
    QHash<QString, QColor> values;  // "Window/BackgroundNormal" → colour
    std::optional<QColor> get(const QString& key) const {
        auto it = values.constFind(key);
        return it == values.constEnd() ? std::nullopt : std::optional<QColor>(*it);
    }
};

// Reads the file again at each call, so a changed scheme is picked up by the next apply(). No KDE
// session, no file and no colour in it all give nullopt.
std::optional<KdeColours> kdeColours() {
    if (!qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QLatin1String("KDE"), Qt::CaseInsensitive)) return std::nullopt;
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty()) config = QDir::homePath() + QStringLiteral("/.config");
    QFile file(config + QStringLiteral("/kdeglobals"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
    KdeColours out;
    QString group;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith('[')) {
            group = line.mid(1, line.size() - 2);
            continue;
        }
        const int eq = line.indexOf('=');
        if (eq <= 0) continue;
        const QStringList rgb = line.mid(eq + 1).split(',');
        // Only r,g,b triples count as colours; other settings, and values with a fourth part, are
        // skipped.
        if (rgb.size() != 3) continue;
        int c[3];
        bool ok = true;
        for (int i = 0; i < 3 && ok; ++i) c[i] = rgb[i].trimmed().toInt(&ok);
        if (!ok) continue;
        // "Colors:" is 7 characters long, so "BackgroundNormal=239,240,241" under
        // "[Colors:Window]" is stored as "Window/BackgroundNormal", while "[General]" keeps its
        // name, as in "General/AccentColor".
        const QString name = group.startsWith(QLatin1String("Colors:")) ? group.mid(7) : group;
        out.values.insert(name + '/' + line.left(eq).trimmed(), QColor(c[0], c[1], c[2]));
    }
    return out.values.isEmpty() ? std::nullopt : std::optional<KdeColours>(out);
}

// Follows the desktop's light/dark switch while the program runs.
class PortalWatcher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
public slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
        if (group != "org.freedesktop.appearance") return;
        if (key == "accent-color") {
            // A value out of range clears the accent, and the next palette falls back to KDE's or
            // ours.
            portalAccent = accentFrom(unwrap(value.variant()));
            // The accent is part of the palette, so the whole palette is set again: in the present
            // lightness when following the desktop, else in the fixed one.
            if (chosen == Appearance::system) apply(isDark(QApplication::palette()));
            else setAppearance(chosen);
            return;
        }
        if (key != "color-scheme" || chosen != Appearance::system) return;
        bool ok = false;
        const uint scheme = unwrap(value.variant()).toUInt(&ok);
        // Only 1 asks for dark here; any other number applies the light palette.
        if (ok) apply(scheme == 1);
    }
};

class WindowStyle : public QProxyStyle {
public:
    // The proxy takes ownership of the Fusion style.
    WindowStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter) return 0x2022;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

// The caller owns the result; install() hands it on to QApplication::setStyle().
QStyle* makeStyle() { return new WindowStyle; }

void slimScrollBar(QScrollBar* bar) {
    // The 10px bar less a 2px margin on both sides leaves a 6px handle, which the 3px radius
    // rounds fully. The translucent grey shows on light and dark alike, so this sheet does not
    // depend on the palette.
    bar->setStyleSheet(
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(128,128,128,110); border-radius: 3px; min-height: 30px; margin: 2px; }"
        "QScrollBar::handle:vertical:hover { background: rgba(128,128,128,170); }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }");
}

// The accent is written into the sheet as a fixed colour, so this must be called again after a
// palette change; repolish() cannot renew it.
void makeProminent(QPushButton* button) {
    const QColor a = accent(QApplication::palette());
    // HexArgb puts the alpha first: 0.45 of an opaque #3584e4 gives #733584e4. A plain name()
    // would drop it.
    const QString css = QString("QPushButton { background: %1; color: white; border: 1px solid %2; border-radius: 6px;"
                                  " padding: 4px 14px; font-size: 13px; }"
                                  "QPushButton:pressed { background: %2; }"
                                  "QPushButton:disabled { background: %3; border-color: %3; color: rgba(255,255,255,170); }")
                              .arg(a.name(), a.darker(115).name(), withAlpha(a, 0.45).name(QColor::HexArgb));
    // Setting a sheet polishes the button again, so an unchanged one is left alone.
    if (button->styleSheet() != css) button->setStyleSheet(css);
}

// Lightness runs from 0 to 255. Our dark window colour #1f1f21 gives 32 and the light #f2f2f4
// gives 243, so each reads back as it was applied. New window colours must stay on their own side
// of 128.
bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

QColor withAlpha(QColor c, double opacity) {
    // Scales the alpha instead of setting it: a colour at 0.5 with opacity 0.5 ends at 0.25.
    c.setAlphaF(static_cast<float>(c.alphaF() * opacity));
    return c;
}

// Naming the Active group makes the colour independent of the palette's current group.
QColor primary(const QPalette& p) { return p.color(QPalette::Active, QPalette::WindowText); }
QColor textAlpha(const QPalette& p, double opacity) { return withAlpha(primary(p), opacity); }
// Translucent black or white blends with whatever lies below: 128 of 255 is about 50%, 140 about
// 55%.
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

// Holds our fixed colours only; desktopPalette() lays the desktop's over them.
QPalette palette(bool dark) {
    QPalette p;
    const QColor window = dark ? QColor(0x1f, 0x1f, 0x21) : QColor(0xf2, 0xf2, 0xf4);
    const QColor text = dark ? QColor(0xf5, 0xf5, 0xf7) : QColor(0x1d, 0x1d, 0x1f);
    const QColor base = dark ? QColor(0x1b, 0x1b, 0x1d) : QColor(0xff, 0xff, 0xff);
    const QColor button = dark ? QColor(0x3a, 0x3a, 0x3c) : QColor(0xfb, 0xfb, 0xfd);
    // The freedesktop desktops' own blue (GNOME's accent), where the desktop tells no colour of its own.
    const QColor accentColor = QColor(0x35, 0x84, 0xe4);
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
    // Disabled controls keep their backgrounds and show their state by fainter text and a grey
    // selection.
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
    if (const QVariant v = readPortal("color-scheme"); v.isValid()) {
        bool ok = false;
        // 1 is dark and 2 is light; 0, no preference, falls through to the next source.
        const uint scheme = v.toUInt(&ok);
        if (ok && scheme == 1) return true;
        if (ok && scheme == 2) return false;
    }
    if (const auto kde = kdeColours())
        if (const auto window = kde->get("Window/BackgroundNormal")) return window->lightness() < 128;
    // Before our palette is applied the application palette is the platform's own.
    if (!installed) return isDark(QApplication::palette());
    // By now the application palette is ours, and reading it would only echo the last choice, so
    // light is the answer when nothing else tells.
    return false;
}

QPalette desktopPalette(bool dark) {
    QPalette p = palette(dark);
    // The portal's accent comes first, then KDE's accent, then KDE's selection colour.
    std::optional<QColor> accentColor = portalAccent;
    if (const auto kde = kdeColours()) {
        const auto window = kde->get("Window/BackgroundNormal");
        // A scheme of the other lightness than asked for is left out; its accent is kept.
        if (window && (window->lightness() < 128) == dark) {
            // Each of these may be missing from the scheme; our own colour then stays for that
            // role.
            const auto text = kde->get("Window/ForegroundNormal");
            const auto view = kde->get("View/BackgroundNormal");
            const auto button = kde->get("Button/BackgroundNormal");
            for (auto group : {QPalette::Active, QPalette::Inactive}) {
                p.setColor(group, QPalette::Window, *window);
                if (text) {
                    p.setColor(group, QPalette::WindowText, *text);
                    p.setColor(group, QPalette::Text, *text);
                    p.setColor(group, QPalette::ButtonText, *text);
                }
                if (view) p.setColor(group, QPalette::Base, *view);
                if (button) p.setColor(group, QPalette::Button, *button);
            }
            p.setColor(QPalette::Disabled, QPalette::Window, *window);
            if (view) p.setColor(QPalette::Disabled, QPalette::Base, *view);
        }
        if (!accentColor) accentColor = kde->get("General/AccentColor");
        if (!accentColor) accentColor = kde->get("Selection/BackgroundNormal");
    }
    // With no accent found, the blue from palette() stays. The Disabled group keeps its grey
    // highlight either way.
    if (accentColor) {
        for (auto group : {QPalette::Active, QPalette::Inactive}) {
            p.setColor(group, QPalette::Highlight, *accentColor);
            p.setColor(group, QPalette::Link, *accentColor);
            p.setColor(group, QPalette::LinkVisited, *accentColor);
            // Keeps selected text readable: #3584e4 has lightness 140 and gets white, #ffdc78 has
            // 187 and gets black.
            p.setColor(group, QPalette::HighlightedText, accentColor->lightness() > 170 ? Qt::black : Qt::white);
        }
    }
    return p;
}

void apply(bool dark) {
    QApplication::setPalette(desktopPalette(dark));
}

Appearance storedAppearance() {
    // A missing or unknown value counts as system.
    const std::string raw = Prefs::getString("appearance").value_or("system");
    if (raw == "light") return Appearance::light;
    if (raw == "dark") return Appearance::dark;
    return Appearance::system;
}

// The inverse of storedAppearance(): both must use the same words, or a saved choice reads back as
// system.
const char* rawValue(Appearance a) {
    switch (a) {
    case Appearance::light: return "light";
    case Appearance::dark: return "dark";
    case Appearance::system: break;
    }
    return "system";
}

void setAppearance(Appearance a) {
    // Kept for the watcher, which goes by this value from now on. The stored preference is not
    // written here.
    chosen = a;
    if (a == Appearance::system) apply(desktopPrefersDark());
    else apply(a == Appearance::dark);
}

void drawFocusRing(QPainter& p, const QRectF& shape, qreal radius, const QPalette& palette) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(withAlpha(accent(palette), 0.6), 2));
    // The outline lies 1px outside the shape and the pen is 2px wide, so the ring covers the band
    // from the shape's edge to 2px beyond it. A widget must leave that much room or the ring is
    // clipped. The radius grows by the same 1px to stay parallel to the corners.
    p.drawRoundedRect(shape.adjusted(-1, -1, 1, 1), radius + 1, radius + 1);
    p.restore();
}

void repolish(QWidget* root) {
    QList<QWidget*> all = root->findChildren<QWidget*>();
    // findChildren() does not include the root itself.
    all.prepend(root);
    for (QWidget* w : all) {
        if (w->styleSheet().isEmpty()) continue;
        // Setting the same sheet again makes the style sheet style resolve its colours afresh.
        const QString sheet = w->styleSheet();
        w->setStyleSheet(QString());
        w->setStyleSheet(sheet);
    }
}

void install() {
    if (!installed) {
        // Read before apply(), since desktopPalette() takes the accent from this variable.
        portalAccent = accentFrom(readPortal("accent-color"));
        chosen = storedAppearance();
        // Must be worked out before `installed` is set and our palette applied: only until then
        // may desktopPrefersDark() judge by the platform's own palette.
        const bool dark = chosen == Appearance::system ? desktopPrefersDark() : chosen == Appearance::dark;
        installed = true;
        QApplication::setStyle(makeStyle());
        apply(dark);
        // Owned by qApp, so the application object must exist before install() is called.
        auto* watcher = new PortalWatcher(qApp);
        // The slot is matched by its text at run time, so a change to the signature of
        // settingChanged() must be repeated here.
        QDBusConnection::sessionBus().connect("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                              "org.freedesktop.portal.Settings", "SettingChanged", watcher,
                                              SLOT(settingChanged(QString, QString, QDBusVariant)));
        return;
    }
    // Later calls keep the lightness in force and pick up changed desktop colours.
    apply(isDark(QApplication::palette()));
}

QFont font(int pixelSize, QFont::Weight weight) {
    // Starts from the application's font, so the family follows it and only size and weight are
    // ours.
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
