/*
 * A button that shows the model's shortcut and switches the model's recording on and off. It keeps
 * no recording state of its own: text, width and colours are read from the model whenever they are
 * needed, and the model's signals just ask for new geometry and a repaint. Recording is ended here
 * by a second click, by the application losing its active state, or by the button being hidden.
 */
#include "ShortcutRecorder.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>

#include "L10n.h"
#include "SettingsModel.h"
#include "Theme.h"

namespace zanifa {

ShortcutRecorder::ShortcutRecorder(SettingsModel* model, QWidget* parent) : QAbstractButton(parent), model_(model) {
    setObjectName("shortcutRecorder");
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(QString::fromStdString(L10n::pick("Click, then press the new shortcut", "Нажмите, затем введите новое сочетание")));
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (model_->recording()) model_->stopRecording();
        else model_->startRecording();
    });
    // The width depends on the shown text, so a repaint alone could leave the new text in a button
    // of the old size.
    connect(model_, &SettingsModel::recordingChanged, this, [this] { updateGeometry(); update(); });
    connect(model_, &SettingsModel::shortcutChanged, this, [this] { updateGeometry(); update(); });
    // Leaving the program ends a recording, so the paused hotkey comes back.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive && model_->recording()) model_->stopRecording();
    });
}

QString ShortcutRecorder::shownText() const {
    if (model_->recording()) return QString::fromStdString(L10n::pick("Press a shortcut…", "Нажмите сочетание…"));
    return QString::fromStdString(model_->shortcut().display());
}

QSize ShortcutRecorder::sizeHint() const {
    const QFontMetrics fm(Theme::font(13, QFont::Medium));
    // The 20 extra pixels are the 10 that paintEvent() trims on each side. A text 120 wide stays
    // at the minimum of 150, while one 160 wide gives 180.
    return {qMax(150, fm.horizontalAdvance(shownText()) + 20), fm.height() + 8};
}

void ShortcutRecorder::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = QApplication::palette();
    const bool rec = model_->recording();
    const QColor accent = Theme::accent(pal);
    if (rec) {
        p.setBrush(Theme::withAlpha(accent, 0.1));
        p.setPen(QPen(accent, 2));
        // Inset by half the pen's width, here 1 for a pen of 2 and 0.5 for the thinner one below,
        // so the outline is not cut at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 7, 7);
    } else {
        p.setBrush(Theme::textAlpha(pal, 0.07));
        p.setPen(QPen(Theme::textAlpha(pal, 0.12), 1));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    }
    p.setFont(Theme::font(13, QFont::Medium));
    p.setPen(rec ? accent : Theme::primary(pal));
    p.drawText(rect().adjusted(10, 0, -10, 0), Qt::AlignCenter, shownText());
}

void ShortcutRecorder::hideEvent(QHideEvent* event) {
    QAbstractButton::hideEvent(event);
    // Switching to another section or closing the window also hides the button, and a recording
    // must not go on without its control in view.
    if (model_->recording()) model_->stopRecording();
}

}  // namespace zanifa
