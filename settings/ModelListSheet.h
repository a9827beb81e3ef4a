#pragma once

#include <QDialog>

class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace zanifa {

class SettingsModel;
class ToneLabel;

// The service's full model list over the settings window: search, prices, a click to choose.
// Shown while the model's showModels is true.
class ModelListSheet : public QDialog {
public:
    ModelListSheet(SettingsModel* model, QWidget* parent);

    // The ids the list shows for the current filter.
    QStringList shownIds() const;
    QString hintText() const;
    void setFilter(const QString& text);
    bool nothingFoundShown() const;
    // Chooses the row with this id, as a click does.
    void choose(const QString& id);
    QLineEdit* searchField() const { return search_; }
    QListWidget* list() const { return list_; }

protected:
    // The arrows, Enter and Space from the search field and the list.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();
    void refill();

    SettingsModel* model_;
    QLineEdit* search_;
    QStackedWidget* stack_;
    QWidget* loadingPage_;
    QWidget* failedPage_;
    ToneLabel* failedText_;
    QPushButton* retry_;
    QWidget* listPage_;
    QListWidget* list_;
    ToneLabel* nothing_;
    ToneLabel* hint_;
};

}  // namespace zanifa
