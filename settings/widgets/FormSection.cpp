/*
 * Stacks an optional header, a box and a footer, and fills the box with rows on demand. The add
 * methods build on one another: a labelled row starts as a padded row, which enters the box
 * through addRowWidget. The box works out its dividers from its children at paint time, so hiding
 * a row needs no bookkeeping here.
 */
#include "FormSection.h"

#include <QApplication>
#include <QPainter>

#include "Theme.h"

namespace zanifa {
namespace {

class FormBox : public QWidget {
public:
    explicit FormBox(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPalette& pal = QApplication::palette();
        p.setPen(QPen(Theme::textAlpha(pal, 0.08), 1));
        p.setBrush(Theme::controlBackground(pal));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        // Dividers between the visible rows, indented like the rows' content.
        p.setPen(QPen(Theme::textAlpha(pal, 0.08), 1));
        bool first = true;
        // Children come in the order they were parented, which matches the order on screen because
        // rows are only appended.
        for (QObject* o : children()) {
            auto* w = qobject_cast<QWidget*>(o);
            // Skips the layout, which is a child too, and hidden rows, so the first visible row
            // gets no line above it.
            if (!w || !w->isVisibleTo(this)) continue;
            if (!first) {
                const qreal y = w->geometry().top() + 0.5;
                p.drawLine(QPointF(12, y), QPointF(width() - 12, y));
            }
            first = false;
        }
    }
};

}  // namespace

FormSection::FormSection(const QString& header, QWidget* parent) : QWidget(parent) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    // Without header text no label is made and header() returns null.
    if (!header.isEmpty()) {
        header_ = new ToneLabel(header, Tone::primary, this);
        header_->setFont(Theme::headlineFont());
        header_->setContentsMargins(4, 0, 4, 0);
        v->addWidget(header_);
    }
    box_ = new FormBox(this);
    rows_ = new QVBoxLayout(box_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    v->addWidget(box_);
    auto* footerHost = new QWidget(this);
    footer_ = new QVBoxLayout(footerHost);
    footer_->setContentsMargins(4, 0, 4, 0);
    footer_->setSpacing(2);
    v->addWidget(footerHost);
}

QWidget* FormSection::addRowWidget(QWidget* widget) {
    widget->setParent(box_);
    // Raises a small minimum to 38 but keeps a larger one, such as 50.
    widget->setMinimumHeight(qMax(widget->minimumHeight(), 38));
    rows_->addWidget(widget);
    return widget;
}

QHBoxLayout* FormSection::addRow(QWidget** rowOut) {
    auto* row = new QWidget(box_);
    auto* h = new QHBoxLayout(row);
    // The side padding of 12 equals the indent of the dividers in FormBox.
    h->setContentsMargins(12, 7, 12, 7);
    h->setSpacing(8);
    addRowWidget(row);
    if (rowOut) *rowOut = row;
    return h;
}

QHBoxLayout* FormSection::addLabeledRow(const QString& label, ToneLabel** labelOut, QWidget** rowOut) {
    QHBoxLayout* h = addRow(rowOut);
    auto* l = new ToneLabel(label, Tone::primary);
    l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    h->addWidget(l);
    if (labelOut) *labelOut = l;
    return h;
}

}  // namespace zanifa
