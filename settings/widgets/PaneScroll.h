#pragma once

#include <QScrollArea>
#include <QVBoxLayout>

namespace zanifa {

// A pane's vertical scroll view on the window background: returns the column inside it.
QVBoxLayout* makePaneScroll(QWidget* pane, int margin, int spacing, QScrollArea** scrollOut = nullptr);

}  // namespace zanifa
