#pragma once

#include <QWidget>

class QComboBox;
class QPushButton;

namespace zanifa {

class SettingsModel;
class SegmentedControl;
class Switch;
class ToneLabel;
class ElidedLabel;
class DiffText;
class MsBadge;
class KeyCap;

// The first pane: is the program on, where and how it fixes, the last edit, today's count.
class OverviewPane : public QWidget {
public:
    explicit OverviewPane(SettingsModel* model, QWidget* parent = nullptr);

    // The text next to the status dot.
    static QString stateLine(SettingsModel& model);
    void refresh();

private:
    QWidget* buildPreferences();
    void confirmReset();

    SettingsModel* model_;
    QWidget* tile_;
    QWidget* dot_;
    ToneLabel* title_;
    ElidedLabel* state_;
    QPushButton* addKey_;
    Switch* switch_;
    ToneLabel* ago_;
    MsBadge* badge_;
    DiffText* diff_;
    QWidget* empty_;
    ToneLabel* emptyText_;
    ToneLabel* today_;
    KeyCap* keyCap_;
    SegmentedControl* appearance_;
    QComboBox* language_;
    ToneLabel* languageNote_;
    Switch* autostart_;
};

}  // namespace zanifa
