#pragma once

#include <QIcon>
#include <QString>

namespace zanifa {

// What the Apps pane shows for one application. `id` is the desktop-entry id (the item's
// identity in lists); `icon` is already scaled to the size it is drawn at.
struct AppInfo {
    QString id;
    QString name;
    QIcon icon;
    bool installed = false;
};

}  // namespace zanifa
