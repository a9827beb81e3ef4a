#include "RecordingMonitor.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include "KeyMap.h"
#include "SettingsModel.h"

namespace zanifa {
namespace {

// A modifier pressed on its own is the start of a combination, not a combination.
bool isModifierKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Mode_switch:
        return true;
    default:
        return false;
    }
}

}  // namespace

RecordingMonitor::RecordingMonitor(SettingsModel* model) : model_(model) {
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
}

RecordingMonitor::~RecordingMonitor() {
    if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool RecordingMonitor::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) {
        return QObject::eventFilter(watched, event);
    }
    if (!model_ || !model_->recording()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (type == QEvent::ShortcutOverride) {
        // Accepted, so no window shortcut fires; the key press itself then comes here.
        key->accept();
        return true;
    }
    key->accept();
    if (!isModifierKey(key->key())) {
        model_->record(KeyMap::virtualFromXKeycode(int(key->nativeScanCode())), key->modifiers());
    }
    return true;
}

}  // namespace zanifa
