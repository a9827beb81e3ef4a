#pragma once

#include <QAbstractButton>

namespace zanifa {

class SettingsModel;

// The hotkey control: shows the combination; a click starts (or ends) recording a new one.
class ShortcutRecorder : public QAbstractButton {
public:
    explicit ShortcutRecorder(SettingsModel* model, QWidget* parent = nullptr);
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    SettingsModel* model_;
};

}  // namespace zanifa
