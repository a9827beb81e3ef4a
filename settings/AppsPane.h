#pragma once

#include <QWidget>

class QMenu;
class QToolButton;
class QVBoxLayout;

namespace zanifa {

class SettingsModel;
class SegmentedControl;
class ShortcutRecorder;
class Stepper;
class ToneLabel;
class FormSection;

// When and where proofreading happens: the trigger, the hotkey, the short-message threshold and
// the messenger list.
class AppsPane : public QWidget {
public:
    explicit AppsPane(SettingsModel* model, QWidget* parent = nullptr);

    void refresh();
    static QString wordsText(qint64 n);
    // The row widgets of the list, in order (object name "appRow:<id>").
    QList<QWidget*> appRows() const;
    QMenu* addMenu() const { return addMenu_; }

private:
    void rebuildRows();
    void rebuildAddMenu();

    SettingsModel* model_;
    SegmentedControl* trigger_;
    ToneLabel* enterHint_;
    ToneLabel* shortcutHint_;
    ShortcutRecorder* recorder_;
    QWidget* errorRow_;
    ToneLabel* error_;
    ToneLabel* recHint_;
    Stepper* stepper_;
    ToneLabel* wordsValue_;
    ToneLabel* shortFooter_;
    FormSection* list_;
    QWidget* rowsHost_;
    QVBoxLayout* rows_;
    QToolButton* add_;
    QMenu* addMenu_;
    ToneLabel* listFooter_;
    QStringList shownIds_;
};

}  // namespace zanifa
