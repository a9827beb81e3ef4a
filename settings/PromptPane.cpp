/*
 * Edits the prompt sent to the model, either as free text or by picking a template chip.
 * SettingsModel holds the prompt, and the pane both writes to it and listens to it: typing calls
 * setPrompt(), and promptChanged leads to refresh(), which updates the chips, editor, count and
 * buttons. Comparisons and a signal blocker keep this circle from running on. Picking a chip only
 * calls choosePreset(); when the model then holds a pending preset, showQuestion() asks before the
 * text is replaced. Deleting a template goes through confirmDelete(), from the button or a chip's
 * menu.
 */
#include "PromptPane.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBoundaryFinder>

#include "ChipGrid.h"
#include "Hint.h"
#include "Switch.h"
#include "L10n.h"
#include "PaneScroll.h"
#include "SaveTemplateSheet.h"
#include "SettingsModel.h"
#include "Theme.h"
#include "ToneLabel.h"

namespace zanifa {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
QString tr2(const char* en, const char* ru) { return q(L10n::pick(en, ru)); }

// The editor's rounded frame on the text background.
class EditorFrame : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The half-pixel inset centres the one-pixel pen on whole pixels. At a height of 180 the
    // outline runs from 0.5 to 179.5, so its edges cover the first and last pixel rows sharply and
    // are not cut off.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPalette& pal = QApplication::palette();
        p.setPen(QPen(Theme::textAlpha(pal, 0.12), 1));
        p.setBrush(Theme::textBackground(pal));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};

}  // namespace

// Counts what a reader sees as characters, not QChar units: an "e" followed by a combining accent
// counts as one. For "abc" the finder stops at 1, 2 and 3 and then returns -1, giving 3; an empty
// prompt gives 0.
QString PromptPane::charsText(const QString& prompt) {
    int count = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, prompt);
    while (finder.toNextBoundary() != -1) ++count;
    return QString::number(count) + tr2(" chars", " симв.");
}

PromptPane::PromptPane(SettingsModel* model, QWidget* parent) : QWidget(parent), model_(model) {
    QVBoxLayout* column = makePaneScroll(this, 20, 16);

    auto* presets = new QVBoxLayout;
    presets->setSpacing(8);
    auto* head = new QHBoxLayout;
    auto* heading = new ToneLabel(tr2("Template", "Шаблон"));
    heading->setFont(Theme::headlineFont());
    head->addWidget(heading);
    head->addStretch(1);
    custom_ = new ToneLabel(tr2("Custom text", "Свой текст"), Tone::secondary);
    custom_->setObjectName("customText");
    custom_->setFont(Theme::captionFont());
    head->addWidget(custom_);
    presets->addLayout(head);
    chips_ = new ChipGrid;
    presets->addWidget(chips_);
    column->addLayout(presets);

    auto* editorGroup = new QVBoxLayout;
    editorGroup->setSpacing(8);
    auto* frame = new EditorFrame;
    frame->setFixedHeight(180);
    auto* fl = new QVBoxLayout(frame);
    fl->setContentsMargins(8, 8, 8, 8);
    editor_ = new QPlainTextEdit;
    editor_->setObjectName("promptEditor");
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->setFont(Theme::bodyFont());
    editor_->viewport()->setAutoFillBackground(false);
    editor_->setAutoFillBackground(false);
    {
        // The editor paints its Base colour behind the text. It is made transparent in all three
        // colour groups, so that the frame's rounded background also shows when the window is
        // inactive or the editor disabled.
        QPalette p = editor_->palette();
        for (auto g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) p.setColor(g, QPalette::Base, Qt::transparent);
        editor_->setPalette(p);
    }
    editor_->document()->setDocumentMargin(0);
    editor_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    editor_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    editor_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Theme::slimScrollBar(editor_->verticalScrollBar());
    fl->addWidget(editor_);
    editorGroup->addWidget(frame);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    chars_ = new ToneLabel({}, Tone::secondary);
    chars_->setObjectName("charCount");
    chars_->setFont(Theme::captionFont());
    row->addWidget(chars_);
    row->addStretch(1);
    reset_ = new QPushButton(tr2("Reset", "Сбросить"));
    reset_->setObjectName("resetButton");
    row->addWidget(reset_);
    delete_ = new QPushButton(tr2("Delete template…", "Удалить шаблон…"));
    delete_->setObjectName("deleteTemplateButton");
    row->addWidget(delete_);
    // The current preset is looked up at the moment of the click, and only a user's template goes
    // on to the question; built-in ones are never offered for deletion.
    connect(delete_, &QPushButton::clicked, this, [this] {
        if (const auto current = model_->currentPreset(); current && current->isUser) confirmDelete(q(current->id));
    });
    save_ = new QPushButton(tr2("Save as template…", "Сохранить как шаблон…"));
    save_->setObjectName("saveTemplateButton");
    row->addWidget(save_);
    editorGroup->addLayout(row);
    editorGroup->addWidget(hint(tr2("Your text reaches the model wrapped in <<< >>>. Changes apply immediately.",
                                    "Текст пользователя приходит модели в рамке <<< >>>. Изменения применяются сразу.")));
    column->addLayout(editorGroup);
    auto* guardRow = new QHBoxLayout;
    guardRow->addWidget(new ToneLabel(tr2("Keep my text when the answer doesn't look like a fix",
                                          "Не вставлять ответ, если он не похож на правку")), 1);
    guard_ = new Switch(false);
    guard_->setObjectName("answerGuardSwitch");
    guardRow->addWidget(guard_);
    column->addLayout(guardRow);
    column->addStretch(1);

    saveSheet_ = new SaveTemplateSheet(model_, this);

    // The comparison skips the write when the text already matches the model, so only a real edit
    // reaches setPrompt().
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = editor_->toPlainText();
        if (text != model_->prompt()) model_->setPrompt(text);
    });
    connect(reset_, &QPushButton::clicked, this, [this] { model_->setPrompt(q(defaultPrompt())); });
    // The sheet is reused, so the name typed last time is cleared before the model is told to show
    // it.
    connect(save_, &QPushButton::clicked, this, [this] {
        saveSheet_->nameField()->clear();
        model_->setShowSaveTemplate(true);
    });
    connect(model_, &SettingsModel::userPresetsChanged, this, [this] { refresh(); });
    connect(model_, &SettingsModel::promptChanged, this, [this] { refresh(); });
    connect(model_, &SettingsModel::pendingPresetChanged, this, [this] { showQuestion(); });
    // Connected straight to the setter. When refresh() moves the switch, the setter receives the
    // value the model already has.
    connect(guard_, &QAbstractButton::toggled, model_, &SettingsModel::setAnswerGuard);
    connect(model_, &SettingsModel::answerGuardChanged, this, [this] { refresh(); });
    refresh();
}

// Brings all widgets in line with the model. It runs on each prompt change, so also while the user
// types, and therefore touches the chips and the editor only when they really differ.
void PromptPane::refresh() {
    // The chips: rebuilt when the list of presets changed.
    std::vector<PromptPreset> all = promptPresets();
    // Built-in presets come first and the user's follow, which is also the order of the chips.
    for (const PromptPreset& p : model_->userPresets()) all.push_back(p);
    // Sizes are compared first, so the loop can index both lists with the same i; it stops at the
    // first difference. A renamed template keeps the count but fails the comparison, so it still
    // causes a rebuild.
    bool same = all.size() == chips_->chips().size();
    for (size_t i = 0; same && i < all.size(); ++i) same = chips_->chips()[i]->preset() == all[i];
    if (!same) {
        std::vector<PresetChip*> chips;
        for (const PromptPreset& p : all) {
            auto* chip = new PresetChip(p, chips_);
            const QString id = q(p.id);
            // The id is captured by value because p refers to the local list, which is gone by the
            // time of the click. The chip is not marked here; the selection follows from
            // currentPreset() below.
            connect(chip, &QAbstractButton::clicked, this, [this, id] { model_->choosePreset(id); });
            if (p.isUser) {
                chip->setContextMenuPolicy(Qt::CustomContextMenu);
                connect(chip, &QWidget::customContextMenuRequested, this, [this, chip, id](const QPoint& pos) {
                    QMenu menu(chip);
                    QAction* del = menu.addAction(tr2("Delete template…", "Удалить шаблон…"));
                    connect(del, &QAction::triggered, this, [this, id] { confirmDelete(id); });
                    menu.exec(chip->mapToGlobal(pos));
                });
            } else {
                chip->setContextMenuPolicy(Qt::NoContextMenu);
            }
            chips.push_back(chip);
        }
        chips_->setChips(chips);
    }
    // An empty result means the prompt matches no preset: no chip is selected and the "Custom
    // text" label appears.
    const auto current = model_->currentPreset();
    for (PresetChip* chip : chips_->chips()) chip->setSelected(current && current->id == chip->preset().id);
    custom_->setVisible(!current);

    if (editor_->toPlainText() != model_->prompt()) {
        // setPlainText() moves the cursor to the start and clears the undo history, so it must not
        // run for text the user has just typed. The blocker keeps textChanged from sending the
        // same text back to the model.
        const QSignalBlocker block(editor_);
        editor_->setPlainText(model_->prompt());
    }
    chars_->setText(charsText(model_->prompt()));
    // Reset has nothing to do while the default preset is current.
    reset_->setEnabled(!(current && current->id == "default"));
    // Only text that is not yet a preset can be saved, and it must hold more than white space: a
    // prompt of spaces and line breaks trims to nothing and leaves the button disabled.
    save_->setEnabled(!current && !model_->prompt().trimmed().isEmpty());
    delete_->setVisible(current && current->isUser);
    if (guard_->isChecked() != model_->answerGuard()) guard_->setChecked(model_->answerGuard());
}

// Looks up the title for the question by id among the user's templates. An id that is not found
// leaves the title empty, and the method returns without asking.
void PromptPane::confirmDelete(const QString& id) {
    QString title;
    for (const PromptPreset& p : model_->userPresets())
        if (q(p.id) == id) title = q(p.title);
    if (title.isEmpty()) return;
    QMessageBox box(QMessageBox::Question, tr2("Delete the template?", "Удалить шаблон?"),
                    L10n::isRu() ? "Шаблон «" + title + "» будет удалён. Текст промпта останется."
                                 : "The “" + title + "” template will be deleted. The prompt text stays.",
                    QMessageBox::NoButton, this);
    box.setObjectName("deleteQuestion");
    QPushButton* del = box.addButton(tr2("Delete", "Удалить"), QMessageBox::DestructiveRole);
    del->setObjectName("deleteButton");
    QPushButton* cancel = box.addButton(tr2("Cancel", "Отмена"), QMessageBox::RejectRole);
    // Both Enter and Escape lead to Cancel, so deleting takes a deliberate choice.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == del) model_->deleteTemplate(id);
}

// Follows the model's pending preset: one that is set opens the question, and one that is cleared
// elsewhere closes it. question_ is non-null exactly while a question is open.
void PromptPane::showQuestion() {
    const auto& pending = model_->pendingPreset();
    if (!pending) {
        if (question_) question_->close();
        return;
    }
    // open() does not block, so this method can be called again while the box is up; the check
    // keeps it to one box.
    if (question_) return;
    // The handler below captures this copy, so it does not depend on the pending preset still
    // being there when the answer comes.
    const PromptPreset preset = *pending;
    question_ = new QMessageBox(this);
    question_->setObjectName("replaceQuestion");
    question_->setIcon(QMessageBox::NoIcon);
    question_->setWindowTitle(tr2("Replace the prompt?", "Заменить промпт?"));
    question_->setTextFormat(Qt::RichText);
    question_->setText("<b>" + tr2("Replace the prompt?", "Заменить промпт?").toHtmlEscaped() + "</b>");
    question_->setStyleSheet("QLabel { min-width: 300px; }");
    question_->setInformativeText(L10n::isRu() ? "Ваш текст будет заменён шаблоном «" + q(preset.title) + "»."
                                               : "Your text will be replaced by the “" + q(preset.title) + "” template.");
    QPushButton* replace = question_->addButton(tr2("Replace", "Заменить"), QMessageBox::DestructiveRole);
    replace->setObjectName("replaceButton");
    QPushButton* cancel = question_->addButton(tr2("Cancel", "Отмена"), QMessageBox::RejectRole);
    cancel->setObjectName("cancelButton");
    question_->setDefaultButton(cancel);
    question_->setEscapeButton(cancel);
    question_->setWindowModality(Qt::WindowModal);
    // Runs for each way the box can end, including close() above; anything but Replace leaves the
    // prompt alone.
    connect(question_, &QMessageBox::finished, this, [this, replace, preset] {
        const bool replaced = question_->clickedButton() == replace;
        // The box is still emitting its own signal here, so it is deleted later from the event
        // loop.
        question_->deleteLater();
        // Cleared before the model is called, because setPendingPreset() can lead back into
        // showQuestion(), which must not find the finished box.
        question_ = nullptr;
        if (replaced) model_->setPrompt(q(preset.text));
        model_->setPendingPreset(std::nullopt);
    });
    question_->open();
}

}  // namespace zanifa
