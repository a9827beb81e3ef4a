#include "SettingsWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QScreen>
#include <QShortcut>
#include <QTimer>

#include "Symbols.h"

namespace zanifa {

SettingsWindow::SettingsWindow(QWidget* parent) : QWidget(parent, Qt::Window), frameTimer_(new QTimer(this)) {
    setObjectName("settingsWindow");
    frameTimer_->setSingleShot(true);
    frameTimer_->setInterval(400);
    connect(frameTimer_, &QTimer::timeout, this, [this] {
        if (isVisible()) onFrame(frameText());
    });
    auto* closeKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    closeKey->setContext(Qt::WindowShortcut);
    connect(closeKey, &QShortcut::activated, this, &QWidget::close);
    setWindowIcon(Symbols::productIcon());
}

void SettingsWindow::keyPressEvent(QKeyEvent* event) {
    // Reached only when no child took the key: an open popup or a field's own Esc comes first
    // (a shortcut would be seen before them).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingsWindow::bringToFront() {
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

QString SettingsWindow::frameText() const {
    const QRect g = geometry();
    return QString("%1 %2 %3 %4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
}

bool SettingsWindow::restoreFrame(const QString& text) {
    const QStringList parts = text.split(' ', Qt::SkipEmptyParts);
    if (parts.size() != 4) return false;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].toInt(&ok);
        if (!ok) return false;
    }
    const QRect frame(v[0], v[1], qMax(v[2], minimumWidth()), qMax(v[3], minimumHeight()));
    if (v[2] <= 0 || v[3] <= 0 || v[2] > 20000 || v[3] > 20000) return false;
    // A frame left on a screen that is gone is not restored: the window would be out of reach.
    bool onScreen = false;
    for (QScreen* s : QGuiApplication::screens())
        if (s->availableGeometry().intersected(frame).width() >= 80 && s->availableGeometry().intersected(frame).height() >= 40)
            onScreen = true;
    if (!onScreen) return false;
    // Client-area geometry both ways, so the frame does not drift by the decorations.
    setGeometry(frame);
    return true;
}

void SettingsWindow::closeEvent(QCloseEvent* event) {
    frameTimer_->stop();
    onFrame(frameText());
    onClose();
    event->accept();
}

void SettingsWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    frameTimer_->start();
}

void SettingsWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    frameTimer_->start();
}

}  // namespace zanifa
