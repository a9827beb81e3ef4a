#pragma once

#include <vector>

#include <QDialog>
#include <QIcon>
#include <QString>
#include <QStringList>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace zanifa {

class DesktopEntries;

// "Choose from installed apps…": the installed applications with their icons and names, a
// search field that filters as one types, and Add.
class AppChooser : public QDialog {
public:
    struct Choice {
        QString id;
        QString name;
    };

    // The applications one can add: desktop entries shown in menus (not NoDisplay) with a name,
    // neither terminal programs nor terminal emulators (an Enter there runs a command), and not
    // Zanifa itself; sorted by name, case-insensitively, in the current language.
    static std::vector<Choice> choices(const DesktopEntries& entries);
    // The choices whose name or id contains the text, case-insensitively; all for a blank text.
    static std::vector<Choice> filtered(const std::vector<Choice>& all, const QString& text);

    AppChooser(const DesktopEntries& entries, const QStringList& listed, QWidget* parent);

    // The chosen application's id once accepted.
    QString chosen() const { return chosen_; }
    QLineEdit* search() const { return search_; }
    // The ids the list shows for the current filter.
    QStringList shownIds() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refill();
    void accept() override;

    const DesktopEntries& entries_;
    std::vector<Choice> all_;
    QStringList listed_;
    QLineEdit* search_;
    QListWidget* list_;
    QPushButton* add_;
    QString chosen_;
};

}  // namespace zanifa
