#pragma once

#include <optional>

#include <QColor>
#include <QIcon>
#include <QList>
#include <QString>

#include "AppInfo.h"

namespace zanifa {

// Fixed application names and drawn icons for rendered pictures, the same on every machine.
namespace SampleApps {

// A rounded square of the colour with the letter in white, at size and twice the size.
QIcon drawnIcon(const QColor& colour, const QString& letter, int size);
// A plain grey rounded square: the application icon when there is none.
QIcon genericIcon(int size);
// The sample entry of a built-in messenger (icon at size), none for any other id.
std::optional<AppInfo> messenger(const QString& id, int size);
// A few running applications, sorted by name, with 16-pixel icons.
QList<AppInfo> running();

}  // namespace SampleApps
}  // namespace zanifa
