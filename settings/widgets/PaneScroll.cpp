/*
 * Nests a scroll area, a page and a width-limited content widget inside the pane, and hands back
 * the innermost layout for the caller to fill.
 */
#include "PaneScroll.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QScrollBar>

#include "Theme.h"

namespace zanifa {

QVBoxLayout* makePaneScroll(QWidget* pane, int margin, int spacing, QScrollArea** scrollOut) {
    auto* outer = new QVBoxLayout(pane);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(pane);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the page follow the viewport's width, so the content adapts to it instead of scrolling
    // sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    Theme::slimScrollBar(scroll->verticalScrollBar());
    // In a wide window the rows keep a readable width, centred, so labels stay near their values.
    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* centre = new QHBoxLayout(page);
    centre->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    content->setObjectName("paneContent");
    content->setAutoFillBackground(false);
    // The page fills the viewport while the content stops at the limit: in a page 1000 wide, 120
    // stays free on each side.
    content->setMaximumWidth(maxContentWidth);
    centre->addWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(spacing);
    scroll->setWidget(page);
    outer->addWidget(scroll);
    if (scrollOut) *scrollOut = scroll;
    return column;
}

}  // namespace zanifa
