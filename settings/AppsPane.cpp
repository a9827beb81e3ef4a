#include "AppsPane.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QKeyEvent>
#include <QToolButton>

#include "ElidedLabel.h"
#include "FormSection.h"
#include "Hint.h"
#include "L10n.h"
#include "Plural.h"
#include "PaneScroll.h"
#include "SegmentedControl.h"
#include "SettingsModel.h"
#include "ShortcutRecorder.h"
#include "Stepper.h"
#include "Switch.h"
#include "SymbolLabel.h"
#include "Theme.h"

namespace zanifa {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
QString tr2(const char* en, const char* ru) { return q(L10n::pick(en, ru)); }

class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRect(12, 0, width() - 24, 1), Theme::textAlpha(QApplication::palette(), 0.08));
    }
};

// An application icon drawn at 20 points, dimmed when the row is off or not installed.
class AppIcon : public QWidget {
public:
    AppIcon(const QIcon& icon, QWidget* parent) : QWidget(parent), icon_(icon) { setFixedSize(20, 20); }
    void setDimmed(bool dimmed) {
        dimmed_ = dimmed;
        update();
    }
    bool dimmed() const { return dimmed_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setOpacity(dimmed_ ? 0.45 : 1.0);
        icon_.paint(&p, rect());
    }

private:
    QIcon icon_;
    bool dimmed_ = false;
};

// Delete pressed on a row's controls clicks the row's remove button.
class DeleteKey : public QObject {
public:
    DeleteKey(QAbstractButton* remove, QObject* parent) : QObject(parent), remove_(remove) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
                remove_->click();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QAbstractButton* remove_;
};

}  // namespace

QString AppsPane::wordsText(qint64 n) {
    // Russian "короче N …" takes the genitive: 1, 21 слова; otherwise слов.
    return q(L10n::pick("under ", "короче ") +
             plural(n, {"word", "", "", "words"}, {"слова", "слов", "слов", "слов"}));
}

AppsPane::AppsPane(SettingsModel* model, QWidget* parent) : QWidget(parent), model_(model) {
    QVBoxLayout* column = makePaneScroll(this, 20, 18);

    auto* tsec = new FormSection(tr2("When to fix", "Когда править"));
    auto* tbox = new QWidget;
    auto* tv = new QVBoxLayout(tbox);
    tv->setContentsMargins(12, 10, 12, 10);
    tv->setSpacing(8);
    trigger_ = new SegmentedControl({tr2("Before sending (Enter)", "Перед отправкой (Enter)"),
                                     tr2("Shortcut only", "Только по сочетанию клавиш")});
    trigger_->setObjectName("triggerPicker");
    trigger_->setAccessibleName(tr2("When to fix", "Когда править"));
    tv->addWidget(trigger_);
    auto* hints = new QHBoxLayout;
    hints->setSpacing(12);
    enterHint_ = new ToneLabel(tr2("The first Enter fixes the text, the second sends it",
                                   "Первый Enter правит текст, второй отправляет"));
    shortcutHint_ = new ToneLabel(tr2("Enter works as usual; fixing only by shortcut",
                                      "Enter работает как обычно, правка только по сочетанию"));
    for (ToneLabel* l : {enterHint_, shortcutHint_}) {
        l->setFont(Theme::captionFont());
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
        hints->addWidget(l, 1, Qt::AlignTop);
    }
    enterHint_->setObjectName("enterHint");
    shortcutHint_->setObjectName("shortcutHint");
    tv->addLayout(hints);
    tsec->addRowWidget(tbox);
    column->addWidget(tsec);
    connect(trigger_, &SegmentedControl::activated, this, [this](int i) {
        model_->setTrigger(i == 0 ? Trigger::enter : Trigger::shortcut);
    });

    auto* ksec = new FormSection;
    auto* kbox = new QWidget;
    auto* kv = new QVBoxLayout(kbox);
    kv->setContentsMargins(12, 8, 12, 10);
    kv->setSpacing(6);
    auto* krow = new QHBoxLayout;
    krow->addWidget(new ToneLabel(tr2("Shortcut", "Сочетание клавиш")));
    krow->addStretch(1);
    recorder_ = new ShortcutRecorder(model_);
    krow->addWidget(recorder_);
    kv->addLayout(krow);
    errorRow_ = new QWidget;
    auto* er = new QHBoxLayout(errorRow_);
    er->setContentsMargins(0, 0, 0, 0);
    er->setSpacing(5);
    er->addWidget(new SymbolLabel(Symbols::Name::warning, 12, Tone::red), 0, Qt::AlignTop);
    error_ = new ToneLabel({}, Tone::red);
    error_->setObjectName("shortcutError");
    error_->setFont(Theme::captionFont());
    error_->setWordWrap(true);
    er->addWidget(error_, 1);
    kv->addWidget(errorRow_);
    recHint_ = hint({});
    recHint_->setObjectName("recorderHint");
    kv->addWidget(recHint_);
    ksec->addRowWidget(kbox);
    column->addWidget(ksec);

    auto* ssec = new FormSection;
    QHBoxLayout* srow = ssec->addLabeledRow(tr2("Skip short messages", "Не трогать короткие сообщения"));
    srow->addStretch(1);
    wordsValue_ = new ToneLabel({}, Tone::secondary);
    wordsValue_->setObjectName("wordsValue");
    srow->addWidget(wordsValue_);
    stepper_ = new Stepper(1, 20);
    stepper_->setObjectName("minWordsStepper");
    srow->addWidget(stepper_);
    connect(stepper_, &Stepper::valueEdited, this, [this](int v) { model_->setMinWords(v); });
    shortFooter_ = hint({});
    shortFooter_->setObjectName("shortFooter");
    ssec->footer()->addWidget(shortFooter_);
    column->addWidget(ssec);

    list_ = new FormSection(tr2("Apps", "Приложения"));
    rowsHost_ = new QWidget;
    rows_ = new QVBoxLayout(rowsHost_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    list_->addRowWidget(rowsHost_);
    auto* addRow = new QWidget;
    auto* ar = new QHBoxLayout(addRow);
    ar->setContentsMargins(8, 4, 12, 4);
    add_ = new QToolButton;
    add_->setObjectName("addAppButton");
    add_->setText(tr2("Add app", "Добавить приложение"));
    add_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    add_->setAutoRaise(true);
    add_->setPopupMode(QToolButton::InstantPopup);
    add_->setCursor(Qt::PointingHandCursor);
    add_->setStyleSheet("QToolButton { border: none; padding: 2px 4px; } QToolButton::menu-indicator { image: none; width: 0; }");
    add_->setFont(Theme::bodyFont());
    addMenu_ = new QMenu(add_);
    add_->setMenu(addMenu_);
    connect(addMenu_, &QMenu::aboutToShow, this, [this] { rebuildAddMenu(); });
    ar->addWidget(add_);
    ar->addStretch(1);
    list_->addRowWidget(addRow);
    listFooter_ = hint({});
    listFooter_->setObjectName("listFooter");
    list_->footer()->addWidget(listFooter_);
    column->addWidget(list_);
    column->addStretch(1);

    connect(model_, &SettingsModel::changed, this, [this] { refresh(); });
    refresh();
}

void AppsPane::refresh() {
    const bool enter = model_->trigger() == Trigger::enter;
    trigger_->setCurrentIndex(enter ? 0 : 1);
    enterHint_->setTone(enter ? Tone::primary : Tone::secondary);
    shortcutHint_->setTone(enter ? Tone::secondary : Tone::primary);

    const auto& err = model_->shortcutError();
    errorRow_->setVisible(err.has_value());
    if (err) error_->setText(*err);
    recHint_->setText(model_->recording()
                          ? tr2("Esc cancels, Backspace restores Ctrl+Alt+R. Needs Ctrl, Alt or Super (function keys work without them).",
                                "Esc — отмена, Backspace — вернуть Ctrl+Alt+R. Нужен Ctrl, Alt или Super (функциональные клавиши можно без них).")
                          : tr2("Fixes the selected text in any app; with nothing selected it fixes the whole field, but only in the apps listed below.",
                                "Правит выделенный текст в любом приложении, а без выделения — всё поле, но только в приложениях из списка ниже."));

    stepper_->setValue(static_cast<int>(model_->minWords()));
    stepper_->setEnabled(enter);
    wordsValue_->setText(wordsText(model_->minWords()));
    shortFooter_->setText(tr2("Shorter messages are sent right away, without the model.",
                              "Сообщения короче — отправляются сразу, без модели.") +
                          (enter ? QString() : tr2(" Applies when fixing on Enter.", " Работает при правке по Enter.")));

    listFooter_->setText(enter ? tr2("In these apps Enter fixes the text before sending. Shift+Enter inserts a line break without fixing.",
                                     "Здесь Enter правит текст перед отправкой. Shift+Enter — перенос строки без правки.")
                               : tr2("In these apps the shortcut fixes the whole field when nothing is selected.",
                                     "Здесь сочетание правит всё поле, если ничего не выделено."));
    add_->setIcon(Symbols::icon(Symbols::Name::plusCircle, Theme::accent(QApplication::palette()), 16));
    rebuildRows();
}

void AppsPane::rebuildRows() {
    const QStringList ids = model_->visibleApps();
    const QStringList disabled = model_->disabledApps();
    QStringList key;
    for (const QString& id : ids) key << id + (disabled.contains(id) ? ":0" : ":1");
    rowsHost_->setVisible(!ids.isEmpty());
    if (key == shownIds_) return;
    shownIds_ = key;
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Out of the tree at once, so the pane never shows or finds a stale row.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    bool first = true;
    for (const QString& id : ids) {
        if (!first) rows_->addWidget(new Divider(rowsHost_));
        first = false;
        const AppInfo info = model_->info(id);
        const bool on = !disabled.contains(id);
        auto* row = new QWidget(rowsHost_);
        row->setObjectName("appRow:" + id);
        row->setMinimumHeight(36);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(12, 6, 12, 6);
        h->setSpacing(10);
        auto* icon = new AppIcon(info.icon, row);
        icon->setObjectName("appIcon");
        const bool bright = info.installed && on;
        icon->setDimmed(!bright);
        h->addWidget(icon);
        auto* name = new ElidedLabel(info.name, bright ? Tone::primary : Tone::secondary, Qt::ElideMiddle);
        name->setObjectName("appName");
        name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        h->addWidget(name, 0);
        h->addStretch(1);
        h->addSpacing(8);
        if (!info.installed) {
            auto* ni = new ToneLabel(tr2("not installed", "не установлено"), Tone::secondary);
            ni->setFont(Theme::captionFont());
            h->addWidget(ni);
        }
        auto* remove = new QToolButton(row);
        remove->setObjectName("removeAppButton");
        remove->setAutoRaise(true);
        remove->setIcon(Symbols::icon(Symbols::Name::minusCircle, Theme::secondary(QApplication::palette()), 16));
        remove->setToolTip(tr2("Remove from the list", "Убрать из списка"));
        remove->setAccessibleName(tr2("Remove ", "Убрать ") + info.name);
        remove->setCursor(Qt::PointingHandCursor);
        h->addWidget(remove);
        connect(remove, &QToolButton::clicked, this, [this, id] {
            QMetaObject::invokeMethod(this, [this, id] { model_->removeApp(id); }, Qt::QueuedConnection);
        });
        auto* sw = new Switch(false, row);
        // Delete on the row's switch or button removes the app, as the button does.
        auto* deleteKey = new DeleteKey(remove, row);
        sw->installEventFilter(deleteKey);
        remove->installEventFilter(deleteKey);
        sw->setObjectName("appSwitch");
        sw->setChecked(on);
        sw->setAccessibleName(info.name);
        h->addWidget(sw);
        connect(sw, &QAbstractButton::toggled, this, [this, id](bool value) {
            QMetaObject::invokeMethod(this, [this, id, value] { model_->setApp(id, value); }, Qt::QueuedConnection);
        });
        row->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(row, &QWidget::customContextMenuRequested, this, [this, row, id](const QPoint& pos) {
            QMenu menu(row);
            QAction* remove = menu.addAction(tr2("Remove", "Убрать"));
            connect(remove, &QAction::triggered, this, [this, id] {
                QMetaObject::invokeMethod(this, [this, id] { model_->removeApp(id); }, Qt::QueuedConnection);
            });
            menu.exec(row->mapToGlobal(pos));
        });
        rows_->addWidget(row);
    }
}

QList<QWidget*> AppsPane::appRows() const {
    QList<QWidget*> out;
    for (int i = 0; i < rows_->count(); ++i) {
        QWidget* w = rows_->itemAt(i)->widget();
        if (w && w->objectName().startsWith("appRow:")) out << w;
    }
    return out;
}

void AppsPane::rebuildAddMenu() {
    addMenu_->clear();
    const QStringList listed = model_->apps();
    for (const AppInfo& app : model_->runningApps()) {
        if (listed.contains(app.id)) continue;
        QAction* a = addMenu_->addAction(app.icon, app.name);
        const QString id = app.id;
        connect(a, &QAction::triggered, this, [this, id] { model_->addApp(id); });
    }
    addMenu_->addSeparator();
    QAction* pick = addMenu_->addAction(tr2("Choose from installed apps…", "Выбрать из установленных…"));
    pick->setObjectName("pickApp");
    connect(pick, &QAction::triggered, this, [this] { model_->pickApp(); });
}

}  // namespace zanifa
