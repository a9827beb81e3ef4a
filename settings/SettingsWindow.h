#pragma once

#include <functional>

#include <QWidget>

class QTimer;

namespace zanifa {

// The settings window: Esc (when no child takes it) and Ctrl+W close it; it reports closing and every change of its frame.
// The text fields bring their own editing keys (Ctrl+A/X/C/V/Z, Ctrl+Shift+Z).
class SettingsWindow : public QWidget {
public:
    explicit SettingsWindow(QWidget* parent = nullptr);

    std::function<void()> onClose = [] {};
    // The frame in "x y w h" form, after the user stopped moving or resizing for a moment.
    std::function<void(const QString&)> onFrame = [](const QString&) {};

    QString frameText() const;
    // Applies a stored "x y w h" frame when it is sound and on some screen; false otherwise.
    bool restoreFrame(const QString& text);
    // Shows the window un-minimised, raised and active.
    void bringToFront();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QTimer* frameTimer_;
};

}  // namespace zanifa
