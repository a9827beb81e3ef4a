#pragma once

#include <QWidget>

class QMessageBox;
class QPlainTextEdit;
class QPushButton;

namespace zanifa {

class SettingsModel;
class ToneLabel;
class ChipGrid;
class SaveTemplateSheet;
class Switch;

// The prompt: built-in presets and the user's templates as chips, the editor, Reset and saving
// the text as a template.
class PromptPane : public QWidget {
public:
    explicit PromptPane(SettingsModel* model, QWidget* parent = nullptr);

    void refresh();
    // The character count under the editor ("N chars").
    static QString charsText(const QString& prompt);
    ChipGrid* chips() const { return chips_; }
    QPlainTextEdit* editor() const { return editor_; }
    QMessageBox* question() const { return question_; }
    SaveTemplateSheet* saveSheet() const { return saveSheet_; }

    // Asks before deleting a user template; the prompt text stays.
    void confirmDelete(const QString& id);

private:
    void showQuestion();

    SettingsModel* model_;
    ToneLabel* custom_;
    ChipGrid* chips_;
    QPlainTextEdit* editor_;
    ToneLabel* chars_;
    QPushButton* reset_;
    QPushButton* save_;
    QPushButton* delete_;
    Switch* guard_;
    QMessageBox* question_ = nullptr;
    SaveTemplateSheet* saveSheet_;
};

}  // namespace zanifa
