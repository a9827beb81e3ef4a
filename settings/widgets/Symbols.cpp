/*
 * Turns a symbol name, size, colour and pixel ratio into a pixmap, and wraps such pixmaps as
 * icons. The table in entry() gives the bundled file and the theme's name; pixmap() picks one of
 * the two, colours it and keeps the result in QPixmapCache. The generic application icon and the
 * product icon skip that path and keep their own colours.
 */
#include "Symbols.h"

#include <QFile>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

// The icons live in a static library: their resource must be registered by hand.
static void registerIcons() { Q_INIT_RESOURCE(icons); }

namespace zanifa::Symbols {
namespace {

struct Entry {
    const char* file;
    const char* themeName;  // empty: the standard naming has no such symbol
};

Entry entry(Name name) {
    switch (name) {
    case Name::bolt: return {"bolt", ""};
    case Name::cpu: return {"cpu", ""};
    case Name::quote: return {"quote", ""};
    case Name::grid: return {"grid", ""};
    case Name::textCheck: return {"text-check", "tools-check-spelling-symbolic"};
    case Name::chart: return {"chart", ""};
    case Name::help: return {"help", "help-browser-symbolic"};
    case Name::chevronRight: return {"chevron-right", "go-next-symbolic"};
    case Name::keyboard: return {"keyboard", "input-keyboard-symbolic"};
    case Name::checkCircle: return {"check-circle", ""};
    case Name::exclaimCircle: return {"exclaim-circle", ""};
    case Name::eye: return {"eye", ""};
    case Name::eyeSlash: return {"eye-slash", ""};
    case Name::checkmark: return {"checkmark", "object-select-symbolic"};
    case Name::warning: return {"warning", "dialog-warning-symbolic"};
    case Name::clock: return {"clock", ""};
    case Name::search: return {"search", "edit-find-symbolic"};
    case Name::plusCircle: return {"plus-circle", ""};
    case Name::minusCircle: return {"minus-circle", ""};
    case Name::app: return {"app", "application-x-executable"};
    }
    return {"app", ""};
}

QByteArray svgSource(const char* file) {
    // The static runs the registration once, before the first ":/icons" path is opened.
    static const bool registered = (registerIcons(), true);
    (void)registered;
    QFile f(QString(":/icons/%1.svg").arg(file));
    // An unreadable file gives empty bytes, and the symbol then comes out as a transparent pixmap.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

QPixmap renderSvg(QByteArray svg, int size, qreal dpr, const QColor* color) {
    // Only the text "#000" is recoloured, so a bundled symbol must paint with it. HexRgb carries
    // no alpha; the painter's opacity below adds it.
    if (color) svg.replace("#000", color->name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    const int px = qMax(1, qRound(size * dpr));
    QPixmap pm(px, px);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (color) p.setOpacity(color->alphaF());
    renderer.render(&p, QRectF(0, 0, px, px));
    p.end();
    // The ratio is set after painting, so the drawing above works in raw pixels: size 16 at ratio
    // 1.5 is a square of 24.
    pm.setDevicePixelRatio(dpr);
    return pm;
}

QPixmap tinted(const QIcon& icon, int size, qreal dpr, const QColor& color) {
    const int px = qMax(1, qRound(size * dpr));
    QPixmap pm(px, px);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    icon.paint(&p, QRect(0, 0, px, px));
    // SourceIn keeps the icon's alpha as a mask and replaces its colours with the given one.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(QRect(0, 0, px, px), color);
    p.end();
    pm.setDevicePixelRatio(dpr);
    return pm;
}

}  // namespace

QPixmap pixmap(Name name, int size, const QColor& color, qreal dpr) {
    // The key holds all that shapes the result; without the theme name, a change of icon theme
    // would keep serving the old drawings.
    const QString key = QString("zanifa-symbol:%1:%2:%3:%4:%5")
                            .arg(static_cast<int>(name)).arg(size).arg(color.name(QColor::HexArgb)).arg(dpr)
                            .arg(QIcon::themeName());
    QPixmap cached;
    if (QPixmapCache::find(key, &cached)) return cached;
    const Entry e = entry(name);
    // The app symbol has a theme name but takes the SVG here: tinting a full-colour icon would
    // leave a flat silhouette.
    QPixmap made = (*e.themeName && name != Name::app && QIcon::hasThemeIcon(e.themeName))
                       ? tinted(QIcon::fromTheme(e.themeName), size, dpr, color)
                       : renderSvg(svgSource(e.file), size, dpr, &color);
    QPixmapCache::insert(key, made);
    return made;
}

QPixmap genericApp(int size, qreal dpr) {
    if (QIcon::hasThemeIcon("application-x-executable")) {
        QPixmap pm = QIcon::fromTheme("application-x-executable").pixmap(QSize(size, size), dpr);
        if (!pm.isNull()) return pm;
    }
    return renderSvg(svgSource("app"), size, dpr, nullptr);
}

QIcon icon(Name name, const QColor& color, int size) {
    QIcon result;
    result.addPixmap(pixmap(name, size, color, 1.0));
    result.addPixmap(pixmap(name, size, color, 2.0));
    return result;
}

QIcon productIcon() {
    // A static of its own, since this may run before svgSource() has registered the icons.
    static const bool registered = (registerIcons(), true);
    (void)registered;
    return QIcon::fromTheme(QStringLiteral("app.zanifa.Zanifa"), QIcon(QStringLiteral(":/icons/zanifa.svg")));
}

}  // namespace zanifa::Symbols
