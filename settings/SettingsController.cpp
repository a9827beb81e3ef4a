/*
 * Owns the settings model and its window and links both to the application through callbacks.
 * show() builds the pair once, reloads the model and then raises the window, so the fields are
 * current when it comes forward. The window reports closing and frame changes back, which leads to
 * a key flush or a stored frame.
 */
#include "SettingsController.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "L10n.h"
#include "Prefs.h"
#include "SettingsModel.h"
#include "SettingsView.h"
#include "SettingsWindow.h"
#include "Theme.h"

namespace zanifa {

SettingsController::SettingsController() = default;

SettingsController::~SettingsController() {
    // Quitting with the window open must not lose a key typed in the last 0.6 s.
    if (model_) model_->flushKey();
    // The window's panes hold the model: the window goes first.
    window_.reset();
    model_.reset();
}

void SettingsController::build() {
    Theme::install();
    model_ = std::make_unique<SettingsModel>(false);
    // onChange is looked up when the call comes, so the application may set it after the window is
    // built.
    model_->onChange = [this] {
        if (onChange) onChange();
    };
    model_->openWelcome = [this] {
        if (openWelcome) openWelcome();
    };
    window_ = std::make_unique<SettingsWindow>();
    window_->setWindowTitle(QString::fromStdString(L10n::pick("Zanifa Settings", "Настройки Занифы")));
    window_->setMinimumSize(680, 460);
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The window is the view's parent and deletes it; view_ only points to it.
    view_ = new SettingsView(model_.get(), window_.get());
    layout->addWidget(view_);
    window_->resize(720, 520);
    const auto stored = Prefs::getString(frameKey);
    if (!stored || !window_->restoreFrame(QString::fromStdString(*stored))) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect avail = screen->availableGeometry();
            // Half of the 720 by 520 size set above, which centres the window on the free screen
            // area.
            window_->move(avail.center() - QPoint(360, 260));
        }
    }
    window_->onClose = [this] { closed(); };
    window_->onFrame = [](const QString& frame) { Prefs::set(frameKey, frame.toStdString()); };
}

void SettingsController::show() {
    if (!window_) build();
    model_->reload();
    window_->bringToFront();
}

void SettingsController::showKeyField() {
    // show() comes first because model_ is null until build() has run.
    show();
    model_->showKeyField();
}

void SettingsController::closed() {
    model_->flushKey();
    model_->stopRecording();
}

}  // namespace zanifa
