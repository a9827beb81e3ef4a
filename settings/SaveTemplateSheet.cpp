/*
 * Builds a window-modal name dialog that is steered by the model's showSaveTemplate flag. Raising
 * the flag opens the dialog and lowering it closes the dialog through reject(). In the other
 * direction, a dialog closed by the user lowers the flag. save() hands the name to the model and
 * lowers the flag, so the dialog closes by the same route.
 */
#include "SaveTemplateSheet.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "L10n.h"
#include "SettingsModel.h"
#include "Theme.h"
#include "ToneLabel.h"

namespace zanifa {
namespace {
QString tr2(const char* en, const char* ru) { return QString::fromStdString(L10n::pick(en, ru)); }
}  // namespace

SaveTemplateSheet::SaveTemplateSheet(SettingsModel* model, QWidget* parent) : QDialog(parent), model_(model) {
    setObjectName("saveTemplateSheet");
    setWindowTitle(tr2("Save as template", "Сохранить как шаблон"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(340);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(20, 20, 20, 20);
    v->setSpacing(12);
    auto* title = new ToneLabel(tr2("Save as template", "Сохранить как шаблон"));
    title->setFont(Theme::title3Font());
    v->addWidget(title);
    name_ = new QLineEdit;
    name_->setObjectName("templateName");
    name_->setPlaceholderText(tr2("Name", "Название"));
    v->addWidget(name_);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = new QPushButton(tr2("Cancel", "Отмена"));
    cancel->setObjectName("cancelButton");
    // Inside a dialog a push button is auto-default and would take over the default role from Save
    // when focused.
    cancel->setAutoDefault(false);
    row->addWidget(cancel);
    save_ = new QPushButton(tr2("Save", "Сохранить"));
    save_->setObjectName("saveButton");
    save_->setDefault(true);
    row->addWidget(save_);
    v->addLayout(row);

    connect(name_, &QLineEdit::textChanged, this, [this](const QString& t) { save_->setEnabled(!t.trimmed().isEmpty()); });
    // Return in the field saves even with a blank name: the model then ignores it and the sheet closes.
    connect(name_, &QLineEdit::returnPressed, this, [this] { save(); });
    connect(save_, &QPushButton::clicked, this, [this] { save(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Cancel and Escape end the dialog without touching the flag. Left true, the next
    // setShowSaveTemplate(true) would be no change and the dialog would not open again.
    connect(this, &QDialog::finished, this, [this] {
        if (model_->showSaveTemplate()) model_->setShowSaveTemplate(false);
    });
    connect(model_, &SettingsModel::showSaveTemplateChanged, this, [this] {
        if (model_->showSaveTemplate() && !isVisible()) {
            // The field still holds the name from the last time, and opening sends no textChanged,
            // so the button state is worked out anew.
            save_->setEnabled(!name_->text().trimmed().isEmpty());
            open();
            name_->setFocus();
        } else if (!model_->showSaveTemplate() && isVisible()) {
            reject();
        }
    });
    save_->setEnabled(false);
}

// The name goes over untrimmed because saveTemplate() trims it.
void SaveTemplateSheet::save() {
    model_->saveTemplate(name_->text());
    model_->setShowSaveTemplate(false);
}

}  // namespace zanifa
