/*
 * Declares the widget that links the section list to its panes through a model it does not own.
 * The list, the stack and the panes belong to Qt's parent tree, so the accessors return pointers
 * that the caller must not delete.
 */
#pragma once

#include <QWidget>

class QListWidget;
class QStackedWidget;

namespace zanifa {

class SettingsModel;
class OverviewPane;
class ModelPane;
class PromptPane;
class AppsPane;
class FocusRing;
class ToneLabel;

// The window's content: a sidebar of the four sections and the selected section's pane.
class SettingsView : public QWidget {
public:
    explicit SettingsView(SettingsModel* model, QWidget* parent = nullptr);

    static QString versionText();
    QListWidget* sidebar() const { return sidebar_; }
    QWidget* currentPane() const;
    OverviewPane* overview() const { return overview_; }
    ModelPane* modelPane() const { return modelPane_; }
    PromptPane* promptPane() const { return promptPane_; }
    AppsPane* appsPane() const { return appsPane_; }
    FocusRing* focusRing() const { return focusRing_; }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void syncTab();

    // Used without a null test in the constructor and the handlers, so it must be a valid model
    // that outlives the view.
    SettingsModel* model_;
    QListWidget* sidebar_;
    QStackedWidget* stack_;
    OverviewPane* overview_;
    ModelPane* modelPane_;
    PromptPane* promptPane_;
    AppsPane* appsPane_;
    FocusRing* focusRing_;
    ToneLabel* saveProblem_;
};

}  // namespace zanifa
