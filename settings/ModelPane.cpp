/*
 * Lets the user set the service, its address, key and model, try them on a sample text, and adjust
 * temperature and timeout. Data runs in a circle: user edits call setters on the settings model,
 * and its changed signal makes refresh copy the model's state back into the widgets. The pane's
 * own state is only whether the key is shown in clear. The menu of recommended models is rebuilt
 * when it opens, while the full list is a separate dialog that is created once and follows a flag
 * in the settings model.
 */
#include "ModelPane.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QToolButton>
#include <QUrl>

#include "DiffText.h"
#include "ElidedLabel.h"
#include "FormSection.h"
#include "Hint.h"
#include "L10n.h"
#include "ModelListSheet.h"
#include "MsBadge.h"
#include "PaneScroll.h"
#include "SettingsModel.h"
#include "Spinner.h"
#include "Stepper.h"
#include "SymbolLabel.h"
#include "Theme.h"

namespace zanifa {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
QString tr2(const char* en, const char* ru) { return q(L10n::pick(en, ru)); }

// A field without its own frame, text at the trailing edge, as in grouped forms.
QLineEdit* plainField(const QString& placeholder) {
    // Created without a parent; the caller must add the field to a layout, which gives it one.
    auto* e = new QLineEdit;
    e->setFrame(false);
    e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    e->setPlaceholderText(placeholder);
    e->setFont(Theme::bodyFont());
    QPalette p = e->palette();
    // With no base colour in any of the groups, the form row's background shows through the field
    // whether or not the window is active.
    for (auto g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) p.setColor(g, QPalette::Base, Qt::transparent);
    e->setPalette(p);
    e->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return e;
}

class Chevron : public QWidget {
public:
    explicit Chevron(QWidget* parent) : QWidget(parent) { setFixedSize(12, 12); }
    void setOpen(bool open) {
        open_ = open;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(6, 6);
        // The origin was moved to the centre, so the arrow turns in place: its tip at (2, 0) goes
        // to (0, 2), which is downwards because y grows down.
        if (open_) p.rotate(90);
        p.setPen(QPen(Theme::secondary(QApplication::palette()), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(-2, -4), QPointF(2, 0), QPointF(-2, 4)}));
    }

private:
    bool open_ = false;
};

// A whole form row that acts as one button. Its child widgets show the content, so it draws
// nothing, but paintEvent still has to be defined because QAbstractButton leaves it pure virtual.
class DisclosureRow : public QAbstractButton {
public:
    explicit DisclosureRow(QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }

protected:
    void paintEvent(QPaintEvent*) override {}
};

QString keyPlaceholder(Provider p) {
    return p == Provider::openrouter ? QStringLiteral("sk-or-…") : QStringLiteral("sk-…");
}

}  // namespace

// Only the host goes into the text, so a page deep inside a site still gives a short link. The
// general wording covers an address from which no host can be read, for instance one without a
// scheme.
QString ModelPane::keyLinkText(const std::string& pageURL) {
    QString host = QUrl(q(pageURL)).host();
    if (host.isEmpty()) host = tr2("the site", "сайте");
    return tr2("Get a key at ", "Получить ключ на ") + host;
}

QString ModelPane::modelFooter(const SettingsModel& model) {
    for (const RecommendedModel& r : recommended(model.provider())) {
        // The test for an empty note also protects the access to its first character below. A note
        // "fast and cheap" is shown as "Fast and cheap"; a model without a note, or one not on the
        // recommended list, gets the general advice.
        if (q(r.id) == model.model() && r.note && !r.note->empty()) {
            QString note = q(*r.note);
            note[0] = note[0].toUpper();
            return note;
        }
    }
    return tr2("Use fast models without \"thinking\" for proofreading",
               "Для правки нужны быстрые модели без «размышлений»");
}

ModelPane::ModelPane(SettingsModel* model, QWidget* parent) : QWidget(parent), model_(model) {
    QVBoxLayout* column = makePaneScroll(this, 20, 18);

    // Connection.
    auto* conn = new FormSection(tr2("Connection", "Подключение"));
    QHBoxLayout* prow = conn->addLabeledRow(tr2("Provider", "Провайдер"));
    prow->addStretch(1);
    provider_ = new QComboBox;
    provider_->setObjectName("providerPicker");
    // The enum value travels as item data, so the code never relies on a provider's position in
    // the list.
    for (Provider p : allProviders()) provider_->addItem(q(title(p)), static_cast<int>(p));
    prow->addWidget(provider_);
    // activated fires only for a choice by the user. The setCurrentIndex call in refresh therefore
    // does not come back here as a new selection.
    connect(provider_, &QComboBox::activated, this, [this](int index) {
        model_->select(static_cast<Provider>(provider_->itemData(index).toInt()));
    });

    QHBoxLayout* urow = conn->addLabeledRow(tr2("API URL", "Адрес API"));
    urlEdit_ = plainField(QStringLiteral("https://…/v1"));
    urlEdit_->setObjectName("urlEdit");
    // The row holds both an editable and a read-only address, and refresh shows one of them: the
    // field for a custom service, the text for the others.
    urow->addWidget(urlEdit_, 1);
    urlText_ = new ElidedLabel({}, Tone::secondary, Qt::ElideMiddle);
    urlText_->setObjectName("urlText");
    urlText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    urlText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    urlText_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    urow->addWidget(urlText_, 1);
    // textEdited, unlike textChanged, stays silent when refresh calls setText, so values copied
    // from the settings model are not written back to it. The key, model and check fields rely on
    // the same thing.
    connect(urlEdit_, &QLineEdit::textEdited, this, [this](const QString& t) { model_->setBaseURL(t); });

    QHBoxLayout* krow = conn->addLabeledRow(tr2("API key", "Ключ API"), nullptr, &keyRow_);
    keyRow_->setObjectName("keyRow");
    auto* keyStateBox = new QWidget;
    auto* ks = new QHBoxLayout(keyStateBox);
    ks->setContentsMargins(6, 0, 0, 0);
    ks->setSpacing(4);
    keyIcon_ = new SymbolLabel(Symbols::Name::checkCircle, 12, Tone::green);
    ks->addWidget(keyIcon_);
    keyState_ = new ToneLabel({}, Tone::secondary);
    keyState_->setObjectName("keyState");
    keyState_->setFont(Theme::captionFont());
    ks->addWidget(keyState_);
    keyStateBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    krow->addWidget(keyStateBox);
    keyEdit_ = plainField({});
    keyEdit_->setObjectName("keyEdit");
    keyEdit_->setEchoMode(QLineEdit::Password);
    krow->addWidget(keyEdit_, 1);
    eye_ = new QToolButton;
    eye_->setObjectName("eyeButton");
    eye_->setAutoRaise(true);
    eye_->setFixedWidth(22);
    eye_->setCursor(Qt::PointingHandCursor);
    eye_->setStyleSheet("QToolButton { border: none; background: transparent; }");
    krow->addWidget(eye_);
    connect(keyEdit_, &QLineEdit::textEdited, this, [this](const QString& t) { model_->setApiKey(t); });
    connect(eye_, &QToolButton::clicked, this, [this] {
        // Only the flag changes here; refresh derives the echo mode, the icon and the tooltip from
        // it, so the three cannot disagree.
        reveal_ = !reveal_;
        refresh();
    });
    // The footer takes three texts. The problem appears on its own terms, while of the plain hint
    // and the key link refresh shows exactly one.
    urlProblem_ = new ToneLabel({}, Tone::red);
    urlProblem_->setObjectName("urlProblem");
    urlProblem_->setFont(Theme::captionFont());
    urlProblem_->setWordWrap(true);
    conn->footer()->addWidget(urlProblem_);
    footerLocal_ = hint({});
    footerLocal_->setObjectName("connectionFooter");
    conn->footer()->addWidget(footerLocal_);
    footerLink_ = new ToneLabel({}, Tone::accent);
    footerLink_->setObjectName("keyLink");
    footerLink_->setFont(Theme::captionFont());
    footerLink_->setTextFormat(Qt::RichText);
    // The label opens the page itself, so no linkActivated handler is needed.
    footerLink_->setOpenExternalLinks(true);
    footerLink_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    conn->footer()->addWidget(footerLink_);
    column->addWidget(conn);

    // Model.
    auto* msec = new FormSection(tr2("Model", "Модель"));
    QHBoxLayout* mrow = msec->addLabeledRow(tr2("Model", "Модель"));
    modelEdit_ = plainField(tr2("model ID", "идентификатор модели"));
    modelEdit_->setObjectName("modelEdit");
    mrow->addWidget(modelEdit_, 1);
    choose_ = new QPushButton(tr2("Choose", "Выбрать"));
    choose_->setObjectName("chooseButton");
    choose_->setToolTip(tr2("Recommended models and the full list from the server",
                            "Рекомендуемые модели и полный список с сервера"));
    menu_ = new QMenu(choose_);
    choose_->setMenu(menu_);
    choose_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    mrow->addWidget(choose_);
    // Filling the menu this late makes it fit the provider and the model that are set at that
    // moment.
    connect(menu_, &QMenu::aboutToShow, this, [this] { rebuildMenu(); });
    connect(modelEdit_, &QLineEdit::textEdited, this, [this](const QString& t) { model_->setModel(t); });
    modelFooter_ = hint({});
    modelFooter_->setObjectName("modelFooter");
    msec->footer()->addWidget(modelFooter_);
    column->addWidget(msec);

    // Check.
    auto* csec = new FormSection(tr2("Check", "Проверка"));
    QHBoxLayout* crow = csec->addLabeledRow(tr2("Text", "Текст"));
    crow->setSpacing(10);
    checkEdit_ = plainField(tr2("with mistakes", "с ошибками"));
    checkEdit_->setObjectName("checkEdit");
    crow->addWidget(checkEdit_, 1);
    spinner_ = new Spinner(14);
    crow->addWidget(spinner_);
    checkButton_ = new QPushButton(tr2("Check", "Проверить"));
    checkButton_->setObjectName("checkButton");
    crow->addWidget(checkButton_);
    connect(checkEdit_, &QLineEdit::textEdited, this, [this](const QString& t) { model_->setCheckInput(t); });
    connect(checkEdit_, &QLineEdit::returnPressed, this, [this] {
        // Return does not go through the button, so its enabled state has to be asked for here, as
        // in the shortcuts below. refreshCheck keeps that state, and it stands for both
        // conditions: no check running and no problem with the address.
        if (checkButton_->isEnabled()) model_->runCheck();
    });
    connect(checkButton_, &QPushButton::clicked, this, [this] { model_->runCheck(); });
    // The main Enter key and the one on the keypad have different key codes, so each gets a
    // shortcut. The context limits them to when the focus is within this pane.
    for (const QKeySequence& seq : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* sc = new QShortcut(seq, this);
        sc->setContext(Qt::WidgetWithChildrenShortcut);
        connect(sc, &QShortcut::activated, this, [this] {
            if (checkButton_->isEnabled()) model_->runCheck();
        });
    }

    // Holds the widgets for all outcomes of a check at once; refreshCheck shows the one that fits,
    // or hides the whole row.
    resultRow_ = new QWidget;
    auto* rv = new QVBoxLayout(resultRow_);
    rv->setContentsMargins(12, 4 + 6, 12, 4 + 6);
    waiting_ = new ToneLabel(tr2("Waiting for a reply…", "Жду ответ…"), Tone::secondary);
    rv->addWidget(waiting_);
    okRow_ = new QWidget;
    auto* oh = new QHBoxLayout(okRow_);
    oh->setContentsMargins(0, 0, 0, 0);
    oh->setSpacing(12);
    okDiff_ = new DiffText;
    okDiff_->setObjectName("checkDiff");
    oh->addWidget(okDiff_, 1, Qt::AlignTop);
    okBadge_ = new MsBadge;
    oh->addWidget(okBadge_, 0, Qt::AlignTop);
    rv->addWidget(okRow_);
    failRow_ = new QWidget;
    auto* fv = new QVBoxLayout(failRow_);
    fv->setContentsMargins(0, 0, 0, 0);
    fv->setSpacing(3);
    auto* fl = new QHBoxLayout;
    fl->setSpacing(6);
    fl->addWidget(new SymbolLabel(Symbols::Name::warning, 13, Tone::red), 0, Qt::AlignTop);
    failText_ = new ToneLabel({}, Tone::red);
    failText_->setObjectName("checkError");
    failText_->setWordWrap(true);
    fl->addWidget(failText_, 1);
    fv->addLayout(fl);
    failDetail_ = new ToneLabel({}, Tone::secondary);
    failDetail_->setObjectName("checkDetail");
    failDetail_->setFont(Theme::captionFont());
    fv->addWidget(failDetail_);
    rv->addWidget(failRow_);
    csec->addRowWidget(resultRow_);
    csec->footer()->addWidget(hint(tr2("Ctrl+Enter sends the text to the model with the current settings",
                                       "Ctrl+Enter отправит текст в модель с текущими настройками")));
    column->addWidget(csec);

    // Advanced.
    auto* asec = new FormSection;
    auto* disclosure = new DisclosureRow(nullptr);
    disclosure->setObjectName("advancedToggle");
    auto* dl = new QHBoxLayout(disclosure);
    dl->setContentsMargins(12, 10, 12, 10);
    dl->setSpacing(8);
    auto* chevron = new Chevron(disclosure);
    // refresh casts this pointer back to Chevron without a check, so nothing else may be stored in
    // it.
    chevron_ = chevron;
    dl->addWidget(chevron);
    dl->addWidget(new ToneLabel(tr2("Advanced", "Дополнительно")));
    dl->addStretch(1);
    // Lets a click on the arrow or the label reach the button underneath. It must come after the
    // last child is added, since findChildren sees only those that exist by now.
    for (QWidget* w : disclosure->findChildren<QWidget*>()) w->setAttribute(Qt::WA_TransparentForMouseEvents);
    advancedHeader_ = asec->addRowWidget(disclosure);
    connect(disclosure, &QAbstractButton::clicked, this, [this] { model_->setAdvancedOpen(!model_->advancedOpen()); });

    QHBoxLayout* trow = asec->addLabeledRow(tr2("Temperature", "Температура"), nullptr, &tempRow_);
    trow->addStretch(1);
    auto* precise = new ToneLabel(tr2("precise", "точнее"), Tone::secondary);
    precise->setFont(Theme::captionFont());
    trow->addWidget(precise);
    slider_ = new QSlider(Qt::Horizontal);
    slider_->setObjectName("temperatureSlider");
    // The slider counts in tenths: positions 0 to 10 are temperatures 0.0 to 1.0.
    slider_->setRange(0, 10);
    slider_->setPageStep(1);
    slider_->setMinimumWidth(120);
    slider_->setTickPosition(QSlider::NoTicks);
    trow->addWidget(slider_, 1);
    auto* creative = new ToneLabel(tr2("creative", "свободнее"), Tone::secondary);
    creative->setFont(Theme::captionFont());
    trow->addWidget(creative);
    tempValue_ = new ToneLabel;
    tempValue_->setObjectName("temperatureValue");
    tempValue_->setFixedWidth(26);
    tempValue_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    trow->addWidget(tempValue_);
    connect(slider_, &QSlider::valueChanged, this, [this](int v) {
        // Compares in slider steps, so a stored value between two steps survives until the user
        // really moves the handle. 0.75 counts as step 8; arriving at 8 writes nothing, arriving
        // at 7 writes 0.7.
        if (qRound(model_->temperature() * 10) != v) model_->setTemperature(v / 10.0);
    });

    QHBoxLayout* torow = asec->addLabeledRow(tr2("Timeout", "Таймаут"), nullptr, &timeoutRow_);
    torow->addStretch(1);
    timeoutValue_ = new ToneLabel({}, Tone::secondary);
    timeoutValue_->setObjectName("timeoutValue");
    torow->addWidget(timeoutValue_);
    timeoutStepper_ = new Stepper(5, 60);
    timeoutStepper_->setObjectName("timeoutStepper");
    torow->addWidget(timeoutStepper_);
    connect(timeoutStepper_, &Stepper::valueEdited, this, [this](int v) { model_->setTimeout(v); });
    column->addWidget(asec);
    column->addStretch(1);

    // Stays hidden until the settings model raises showModels, and is destroyed together with this
    // pane.
    sheet_ = new ModelListSheet(model_, this);

    connect(model_, &SettingsModel::changed, this, [this] { refresh(); });
    connect(model_, &SettingsModel::keyFieldWanted, this, [this] {
        // The key row may still be hidden for the previous provider, so it is brought up to date
        // before the focus is set.
        refresh();
        // For a local service the row stays hidden and gets no focus. isVisibleTo leaves the
        // pane's own visibility out, so the test also works before the pane is on screen.
        if (keyEdit_->isVisibleTo(this)) keyEdit_->setFocus(Qt::OtherFocusReason);
    });
    refresh();
}

void ModelPane::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Leaving the pane masks the key again, so that it is not in clear text on return.
    if (reveal_) {
        reveal_ = false;
        refresh();
    }
}

void ModelPane::rebuildMenu() {
    // Also deletes the actions of the previous opening, and their connections with them.
    menu_->clear();
    const auto list = recommended(model_->provider());
    for (const RecommendedModel& r : list) {
        QString text = q(r.id);
        if (r.note && !r.note->empty()) text += QStringLiteral(" — ") + q(*r.note);
        QAction* a = menu_->addAction(text);
        // A copy for the lambda to capture, because the list and r are gone by the time the action
        // is triggered.
        const QString id = q(r.id);
        if (id == model_->model())
            a->setIcon(Symbols::icon(Symbols::Name::checkmark, Theme::primary(QApplication::palette()), 14));
        connect(a, &QAction::triggered, this, [this, id] { model_->setModel(id); });
    }
    if (!list.empty()) menu_->addSeparator();
    QAction* all = menu_->addAction(tr2("All models…", "Все модели…"));
    all->setObjectName("allModels");
    connect(all, &QAction::triggered, this, [this] {
        // Raising the flag opens the dialog first; the state changes during loading then switch
        // its pages.
        model_->setShowModels(true);
        model_->loadModels();
    });
}

// Runs after each change of the settings model, including changes that come from typing in these
// very fields, so it has to be repeatable without disturbing the user.
void ModelPane::refresh() {
    const Provider p = model_->provider();
    for (int i = 0; i < provider_->count(); ++i) {
        const auto item = static_cast<Provider>(provider_->itemData(i).toInt());
        QString text = q(title(item));
        if (model_->runningLocalModel(item))
            text += tr2(" — running on this computer", " — работает на этом компьютере");
        if (provider_->itemText(i) != text) provider_->setItemText(i, text);
    }
    // Looks the provider up by its enum value; one that is not in the list gives -1 and leaves the
    // box without a selection.
    const int index = provider_->findData(static_cast<int>(p));
    if (provider_->currentIndex() != index) provider_->setCurrentIndex(index);

    const bool custom = p == Provider::custom;
    urlEdit_->setVisible(custom);
    urlText_->setVisible(!custom);
    // Writing an equal text would still throw the cursor to the end in the middle of typing, so
    // the field is touched only when it differs. The other fields below follow the same rule.
    if (custom && urlEdit_->text() != model_->baseURL()) urlEdit_->setText(model_->baseURL());
    // Only a custom address is typed by hand, so only there is a problem shown.
    const auto problem = custom ? model_->baseURLProblem() : std::nullopt;
    urlProblem_->setVisible(problem.has_value());
    if (problem) urlProblem_->setText(*problem);
    if (!custom) urlText_->setFullText(q(defaultURL(p).value_or("")));

    const bool local = isLocal(p);
    keyRow_->setVisible(!local);
    const bool stored = model_->keyStored();
    keyIcon_->setSymbol(stored ? Symbols::Name::checkCircle : Symbols::Name::exclaimCircle);
    keyIcon_->setTone(stored ? Tone::green : Tone::orange);
    keyState_->setText(stored ? tr2("in the keyring", "в связке ключей") : tr2("not set", "не задан"));
    keyEdit_->setEchoMode(reveal_ ? QLineEdit::Normal : QLineEdit::Password);
    keyEdit_->setPlaceholderText(keyPlaceholder(p));
    if (keyEdit_->text() != model_->apiKey()) keyEdit_->setText(model_->apiKey());
    // The icon shows what a click will do: a struck-out eye while the key is readable, a plain one
    // while it is masked.
    eye_->setIcon(Symbols::icon(reveal_ ? Symbols::Name::eyeSlash : Symbols::Name::eye,
                                Theme::secondary(QApplication::palette()), 16));
    eye_->setToolTip(reveal_ ? tr2("Hide key", "Скрыть ключ") : tr2("Show key", "Показать ключ"));

    const auto page = keyPage(p);
    // The link needs a provider that is neither local nor custom and a page whose host can be
    // read. Local services get the hint that no key is needed, custom ones the hint about /v1.
    const bool linkShown = !local && !custom && page && !QUrl(q(*page)).host().isEmpty();
    footerLink_->setVisible(linkShown);
    footerLocal_->setVisible(!linkShown);
    if (linkShown) {
        // Address and text both go into markup, so both are escaped; an ampersand in the address
        // could otherwise be read as the start of an entity.
        footerLink_->setText(QString("<a href=\"%1\" style=\"color:%2; text-decoration:none\">%3</a>")
                                 .arg(q(*page).toHtmlEscaped(), Theme::accent(QApplication::palette()).name(),
                                      keyLinkText(*page).toHtmlEscaped()));
    } else {
        footerLocal_->setText(local ? tr2("No key needed: Ollama and LM Studio run on this computer",
                                          "Ключ не нужен: Ollama и LM Studio работают на этом компьютере")
                                    : tr2("Any service with an OpenAI-compatible API: include /v1 in the URL",
                                          "Любой сервис с OpenAI-совместимым API: адрес вместе с /v1"));
    }

    if (modelEdit_->text() != model_->model()) modelEdit_->setText(model_->model());
    modelFooter_->setText(modelFooter(*model_));

    if (checkEdit_->text() != model_->checkInput()) checkEdit_->setText(model_->checkInput());
    refreshCheck();

    const bool open = model_->advancedOpen();
    static_cast<Chevron*>(chevron_)->setOpen(open);
    tempRow_->setVisible(open);
    timeoutRow_->setVisible(open);
    const int t10 = qRound(model_->temperature() * 10);
    if (slider_->value() != t10) {
        // Moving the handle from here is not a user's edit, so the slider's signals are held back
        // until the end of this block.
        const QSignalBlocker block(slider_);
        slider_->setValue(t10);
    }
    tempValue_->setText(QString::number(model_->temperature(), 'f', 1));
    // The timeout is shown in whole seconds: 12.5 appears as 13, while the stored value is not
    // rounded by this line.
    timeoutStepper_->setValue(qRound(model_->timeout()));
    timeoutValue_->setText(QString::number(qRound(model_->timeout())) + " " + tr2("s", "с"));
}

// Turns the state of the last check into visibility: running, ok and failed each show one part of
// the result row, and idle hides the row itself.
void ModelPane::refreshCheck() {
    Theme::makeProminent(checkButton_);
    const CheckState& c = model_->check();
    const bool running = c.kind == CheckState::Kind::running;
    spinner_->setVisible(running);
    // Disabling the button during a run also holds off Enter and Ctrl+Enter, because their
    // handlers ask for this same state.
    checkButton_->setEnabled(!running && !model_->baseURLProblem());
    resultRow_->setVisible(c.kind != CheckState::Kind::idle);
    waiting_->setVisible(running);
    okRow_->setVisible(c.kind == CheckState::Kind::ok);
    failRow_->setVisible(c.kind == CheckState::Kind::failed);
    if (c.kind == CheckState::Kind::ok) {
        // Compares the answer with the text that was sent and not with the field, so editing the
        // field afterwards does not alter the result on display.
        okDiff_->setTexts(q(c.sent), q(c.answer));
        okBadge_->setMs(c.ms);
    } else if (c.kind == CheckState::Kind::failed) {
        failText_->setText(q(c.hint));
        // Joins the short message and the time taken: with 850 ms the line ends in " · 850 ms".
        failDetail_->setText(q(c.hud) + QStringLiteral(" · ") + QString::number(c.ms) + " " + tr2("ms", "мс"));
    }
}

}  // namespace zanifa
