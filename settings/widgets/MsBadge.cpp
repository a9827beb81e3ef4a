/*
 * Paints a clock icon and the time on a capsule whose fixed size is measured from the same text
 * that is drawn.
 */
#include "MsBadge.h"

#include <QApplication>
#include <QPainter>

#include "L10n.h"
#include "Symbols.h"
#include "Theme.h"

namespace zanifa {
namespace {
constexpr int iconSize = 11;
constexpr int iconGap = 4;
}  // namespace

MsBadge::MsBadge(int64_t ms, QWidget* parent) : QWidget(parent), ms_(ms) {
    setFont(Theme::captionFont());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void MsBadge::setMs(int64_t ms) {
    ms_ = ms;
    updateGeometry();
    update();
}

// Built at each call, so the unit is the one L10n picks at that moment; the size hint and the
// painting both use it.
QString MsBadge::text() const {
    return QString::number(ms_) + " " + QString::fromStdString(L10n::pick("ms", "мс"));
}

QSize MsBadge::sizeHint() const {
    const QFontMetrics fm(font());
    // A text 30 wide gives 8 + 11 + 4 + 30 + 8 = 61; paintEvent uses the same offsets, so change
    // both together.
    return {8 + iconSize + iconGap + fm.horizontalAdvance(text()) + 8, fm.height() + 6};
}

void MsBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = QApplication::palette();
    const QRectF r(rect());
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::textAlpha(pal, 0.07));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    const QColor fg = Theme::secondary(pal);
    const int iy = (height() - iconSize) / 2;
    p.drawPixmap(8, iy, Symbols::pixmap(Symbols::Name::clock, iconSize, fg, devicePixelRatioF()));
    p.setPen(fg);
    p.setFont(font());
    p.drawText(QRect(8 + iconSize + iconGap, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

}  // namespace zanifa
