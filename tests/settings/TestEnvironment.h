#pragma once

#include <QString>

namespace zanifa::test {

// Points XDG_DATA_HOME and XDG_DATA_DIRS at folders under root holding a few .desktop files:
// org.telegram.desktop (a built-in messenger, with a Russian name), org.example.Editor and
// org.example.Lower (named "alpha lower", claiming windows of WM_CLASS instance "lowerapp").
void installDesktopEntries(const QString& root);

}  // namespace zanifa::test
