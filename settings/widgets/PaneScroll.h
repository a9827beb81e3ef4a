#pragma once

#include <QScrollArea>
#include <QVBoxLayout>

namespace zanifa {

// The widest a pane's column grows; wider windows centre it.
constexpr int maxContentWidth = 760;

// A pane's vertical scroll view on the window background: returns the column inside it, at most
// maxContentWidth wide and centred.
QVBoxLayout* makePaneScroll(QWidget* pane, int margin, int spacing, QScrollArea** scrollOut = nullptr);

}  // namespace zanifa
