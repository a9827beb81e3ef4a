/*
 * Places preset chips in equal columns that adapt to the width, and paints each chip by hand. One
 * helper derives the column count, and both the height calculation and the placement use it, so
 * the height reported to the parent layout matches the rows really placed. No layout object is
 * involved: replacing the chips or resizing the grid runs the placement again.
 */
#include "ChipGrid.h"

#include <QApplication>
#include <QPainter>
#include <QTextLayout>

#include "Theme.h"

namespace zanifa {
namespace {
// PresetChip::sizeHint repeats minColumn and chipHeight as plain numbers, so change them together.
constexpr int minColumn = 150;
constexpr int gap = 8;
constexpr int chipHeight = 56;
}  // namespace

PresetChip::PresetChip(const PromptPreset& preset, QWidget* parent) : QAbstractButton(parent), preset_(preset) {
    setCursor(Qt::PointingHandCursor);
    setToolTip(QString::fromStdString(preset.subtitle));
    setFocusPolicy(Qt::TabFocus);
}

void PresetChip::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

void PresetChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = QApplication::palette();
    const QColor accent = Theme::accent(pal);
    QRectF r(rect());
    if (selected_) {
        p.setBrush(Theme::controlBackground(pal));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 10, 10);
        // The tint is translucent, so the opaque background goes down first; the inset of 1 keeps
        // the 2-wide outline inside the widget.
        p.setBrush(Theme::withAlpha(accent, 0.1));
        p.setPen(QPen(accent, 2));
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 10, 10);
    } else {
        p.setBrush(Theme::controlBackground(pal));
        p.setPen(QPen(Theme::textAlpha(pal, 0.1), 1));
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
    const QRect content = rect().adjusted(10, 10, -10, -10);
    const QFont tf = Theme::font(13, QFont::DemiBold);
    const QFontMetrics tfm(tf);
    p.setFont(tf);
    p.setPen(Theme::primary(pal));
    p.drawText(QRect(content.left(), content.top(), content.width(), tfm.height()), Qt::AlignLeft | Qt::AlignTop,
               tfm.elidedText(QString::fromStdString(preset_.title), Qt::ElideRight, content.width()));
    // The subtitle: up to two lines, the second shortened if needed; what fits in the chip.
    const QFont sf = Theme::font(11);
    const QFontMetrics sfm(sf);
    p.setFont(sf);
    p.setPen(Theme::secondary(pal));
    const int top = content.top() + tfm.height() + 3 - 2;
    // A 16-high title puts top at 27 and leaves 27 of the 56: two lines at a spacing of 13, but
    // only one at 14.
    const int lines = qMax(1, qMin(2, (height() - top - 2) / sfm.lineSpacing()));
    QTextLayout layout(QString::fromStdString(preset_.subtitle), sf);
    layout.beginLayout();
    int y = top;
    QString text = layout.text();
    for (int i = 0; i < lines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(content.width());
        QString part = text.mid(line.textStart(), line.textLength());
        // On the last allowed line the whole remainder is elided, not just the wrapped part, which
        // would fit and show no ellipsis.
        if (i == lines - 1 && line.textStart() + line.textLength() < text.size())
            part = sfm.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, content.width());
        p.drawText(QRect(content.left(), y, content.width(), sfm.height()), Qt::AlignLeft | Qt::AlignTop, part.trimmed());
        y += sfm.lineSpacing();
    }
    layout.endLayout();
}

ChipGrid::ChipGrid(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred));
    // sizePolicy() returns a copy, so the height-for-width flag takes effect only once the copy is
    // set again.
    QSizePolicy sp = sizePolicy();
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

// The grid takes the chips over as children and schedules the previous ones for deletion, so the
// new list must not contain a chip it already holds. setParent hides a widget, hence the show().
void ChipGrid::setChips(const std::vector<PresetChip*>& chips) {
    for (PresetChip* c : chips_) c->deleteLater();
    chips_ = chips;
    for (PresetChip* c : chips_) {
        c->setParent(this);
        c->show();
    }
    place();
    updateGeometry();
}

PresetChip* ChipGrid::chip(const QString& id) const {
    for (PresetChip* c : chips_)
        if (QString::fromStdString(c->preset().id) == id) return c;
    return nullptr;
}

// The added gap stands in for the one missing after the last column: 466 gives 474 / 158 = 3
// columns, 465 gives 2.
int ChipGrid::columns(int width) const { return qMax(1, (width + gap) / (minColumn + gap)); }

int ChipGrid::heightForWidth(int width) const {
    const int n = static_cast<int>(chips_.size());
    if (n == 0) return 0;
    // Rounds up: 7 chips in 3 columns make 3 rows, 184 tall.
    const int rows = (n + columns(width) - 1) / columns(width);
    return rows * chipHeight + (rows - 1) * gap;
}

QSize ChipGrid::sizeHint() const { return {3 * minColumn + 2 * gap, heightForWidth(3 * minColumn + 2 * gap)}; }

void ChipGrid::resizeEvent(QResizeEvent*) { place(); }

void ChipGrid::place() {
    const int cols = columns(width());
    const double w = (width() - (cols - 1) * gap) / double(cols);
    for (size_t i = 0; i < chips_.size(); ++i) {
        const int c = static_cast<int>(i) % cols, r = static_cast<int>(i) / cols;
        // Both edges are rounded from exact positions, so errors don't add up: at width 500 the
        // chips are 161, 162 and 161 wide and the last ends at 500.
        const int x = qRound(c * (w + gap));
        const int x2 = qRound(c * (w + gap) + w);
        chips_[i]->setGeometry(x, r * (chipHeight + gap), x2 - x, chipHeight);
    }
}

}  // namespace zanifa
