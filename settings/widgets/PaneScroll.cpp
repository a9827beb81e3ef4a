#include "PaneScroll.h"

#include <QFrame>
#include <QScrollBar>

#include "Theme.h"

namespace zanifa {

QVBoxLayout* makePaneScroll(QWidget* pane, int margin, int spacing, QScrollArea** scrollOut) {
    auto* outer = new QVBoxLayout(pane);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(pane);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    Theme::slimScrollBar(scroll->verticalScrollBar());
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(spacing);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    if (scrollOut) *scrollOut = scroll;
    return column;
}

}  // namespace zanifa
