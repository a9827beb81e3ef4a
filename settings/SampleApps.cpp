/*
 * Serves canned application entries whose icons are painted on the spot, so no icon theme or
 * installed program affects the result. Two constant tables hold id, name and colour; messenger()
 * looks up one row by id, and running() converts the other table whole. Both take the first letter
 * of the name and pass it through drawnIcon() to the same square painter. The functions keep no
 * state between calls.
 */
#include "SampleApps.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace zanifa::SampleApps {
namespace {

struct Sample {
    const char* id;
    const char* name;
    QRgb colour;
};

// Every entry of the built-in messenger list, so any of its pictures has names and icons.
constexpr Sample messengers[] = {
    {"org.telegram.desktop", "Telegram", 0xff2aabee},
    {"com.rtosta.zapzap", "ZapZap", 0xff25d366},
    {"com.slack.Slack", "Slack (Flatpak)", 0xff4a154b},
    {"slack", "Slack", 0xff611f69},
    {"com.discordapp.Discord", "Discord (Flatpak)", 0xff5865f2},
    {"discord", "Discord", 0xff404eed},
    {"org.signal.Signal", "Signal (Flatpak)", 0xff3a76f0},
    {"signal-desktop", "Signal", 0xff2c6bed},
    {"im.riot.Riot", "Element (Flatpak)", 0xff0dbd8b},
    {"element-desktop", "Element", 0xff0a9e74},
};

constexpr Sample others[] = {
    {"org.mozilla.firefox", "Firefox", 0xffff7139},
    {"org.gnome.Nautilus", "Files", 0xff4a86cf},
    {"org.gnome.Terminal", "Terminal", 0xff2e3436},
    {"org.gnome.TextEditor", "Text Editor", 0xffe5a50a},
};

// Corner radius and letter height scale with px: at 20 pixels the radius is 4.4 and the letter 12
// pixels high. An empty letter leaves the plain square.
QPixmap square(const QColor& colour, const QString& letter, int px) {
    QPixmap pixmap(px, px);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const qreal radius = px * 0.22;
    path.addRoundedRect(QRectF(0, 0, px, px), radius, radius);
    painter.fillPath(path, colour);
    if (!letter.isEmpty()) {
        QFont font;
        // A font's pixel size must be above zero, and px of 1 would give int(0.62), which is 0.
        font.setPixelSize(qMax(1, int(px * 0.62)));
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(0, 0, px, px), Qt::AlignCenter, letter);
    }
    return pixmap;
}

}  // namespace

QIcon drawnIcon(const QColor& colour, const QString& letter, int size) {
    QIcon icon;
    icon.addPixmap(square(colour, letter, size));
    // The double-size pixmap keeps the icon sharp on a high-density screen: size 20 yields 20 and
    // 40 pixels.
    icon.addPixmap(square(colour, letter, size * 2));
    return icon;
}

QIcon genericIcon(int size) { return drawnIcon(QColor(0x9a, 0x9a, 0x9a), QString(), size); }

std::optional<AppInfo> messenger(const QString& id, int size) {
    for (const Sample& s : messengers) {
        // The match is exact and case-sensitive.
        if (id == QLatin1String(s.id)) {
            const QString name = QString::fromUtf8(s.name);
            return AppInfo{id, name, drawnIcon(QColor::fromRgba(s.colour), name.left(1), size), true};
        }
    }
    return std::nullopt;
}

// Rows keep the table's order; SettingsModel::sampleRunningApps() sorts them by name.
QList<AppInfo> running() {
    QList<AppInfo> list;
    for (const Sample& s : others) {
        const QString name = QString::fromUtf8(s.name);
        list.append(AppInfo{QString::fromUtf8(s.id), name,
                            drawnIcon(QColor::fromRgba(s.colour), name.left(1), 16), true});
    }
    return list;
}

}  // namespace zanifa::SampleApps
