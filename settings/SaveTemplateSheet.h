#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace zanifa {

class SettingsModel;

// Asks for the name under which the current prompt is kept as a template.
// Shown while the model's showSaveTemplate is true.
class SaveTemplateSheet : public QDialog {
public:
    SaveTemplateSheet(SettingsModel* model, QWidget* parent);
    QLineEdit* nameField() const { return name_; }
    QPushButton* saveButton() const { return save_; }
    void save();

private:
    SettingsModel* model_;
    QLineEdit* name_;
    QPushButton* save_;
};

}  // namespace zanifa
