/*
 * Builds the first settings pane as a scrolled column of cards and keeps it in step with
 * SettingsModel. The constructor creates the widgets once, buildPreferences() adds the last card,
 * and refresh() fills in whatever depends on the model, at the end of construction and again on
 * SettingsModel::changed. User actions go the other way: handlers call the model and leave the
 * rest of the pane to refresh(). The two directions meet in the switches, so their handlers
 * compare with the model first and write only a real difference. stateLine() condenses the model's
 * state into the sentence beside the dot.
 */
#include "OverviewPane.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>

#include "Card.h"
#include "DiffText.h"
#include "ElidedLabel.h"
#include "KeyCap.h"
#include "L10n.h"
#include "MsBadge.h"
#include "Hint.h"
#include "PaneScroll.h"
#include "SegmentedControl.h"
#include "SettingsModel.h"
#include "Switch.h"
#include "SymbolLabel.h"
#include "Theme.h"
#include "ToneLabel.h"

namespace zanifa {
namespace {

// fromStdString() decodes UTF-8, so the Russian literals in this file have to reach it through
// L10n::pick() as UTF-8 bytes.
QString q(const std::string& s) { return QString::fromStdString(s); }

// The product's initial on a gradient tile: blue while on, gray while off.
class Tile : public QWidget {
public:
    explicit Tile(QWidget* parent) : QWidget(parent) {
        setFixedSize(56, 56);
        auto* shadow = new QGraphicsDropShadowEffect(this);
        // QColor takes alpha from 0 to 255, so an opacity of 0.18 becomes 45.9 and is rounded to
        // 46.
        shadow->setColor(QColor(0, 0, 0, qRound(0.18 * 255)));
        shadow->setBlurRadius(6);
        shadow->setOffset(0, 1);
        setGraphicsEffect(shadow);
    }
    // Only stores the flag and schedules a repaint; paintEvent() picks the colours.
    void setOn(bool on) {
        on_ = on;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, 0, height());
        if (on_) {
            // The palette is read on each paint and nothing is cached, so a new accent or theme
            // shows at the next repaint.
            const QColor a = Theme::accent(QApplication::palette());
            // lighter(125) makes the top edge 25 percent brighter than the plain accent at the
            // bottom.
            g.setColorAt(0, a.lighter(125));
            g.setColorAt(1, a);
        } else {
            const QColor gray = Theme::systemGray(QApplication::palette());
            g.setColorAt(0, Theme::withAlpha(gray, 0.7));
            g.setColorAt(1, gray);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(QRectF(rect()), 13, 13);
        p.setPen(Qt::white);
        p.setFont(Theme::font(28, QFont::Bold));
        p.drawText(rect(), Qt::AlignCenter, q(L10n::pick("Z", "З")));
    }

private:
    bool on_ = true;
};

// The status light beside the state line. It holds no logic of its own: refresh() chooses the
// state, and painting maps it to green, orange or a faded secondary colour.
class Dot : public QWidget {
public:
    enum State { on, warning, off };
    explicit Dot(QWidget* parent) : QWidget(parent) { setFixedSize(7, 7); }
    void setState(State state) {
        state_ = state;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPalette& pal = QApplication::palette();
        p.setPen(Qt::NoPen);
        p.setBrush(state_ == on        ? Theme::systemGreen(pal)
                   : state_ == warning ? Theme::systemOrange(pal)
                                       : Theme::withAlpha(Theme::secondary(pal), 0.6));
        p.drawEllipse(QRectF(rect()));
    }

private:
    State state_ = on;
};

// A whole row that is one button, without button chrome.
class RowButton : public QAbstractButton {
public:
    explicit RowButton(QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    // The row is as large as its layout asks. Without a layout the invalid QSize tells the parent
    // layout that there is no preference.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

protected:
    void paintEvent(QPaintEvent*) override {
        // Draws only while the button is held down; otherwise the card behind shows through. The
        // icon and labels are child widgets and paint themselves on top of this tint.
        if (!isDown()) return;
        QPainter p(this);
        p.fillRect(rect(), Theme::textAlpha(QApplication::palette(), 0.05));
    }
};

// A line one pixel high that leaves its first indent_ pixels blank. At width 400 and indent 46 the
// fill starts at x 46 and is 354 wide.
class Divider : public QWidget {
public:
    Divider(int indent, QWidget* parent) : QWidget(parent), indent_(indent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRect(indent_, 0, width() - indent_, 1), Theme::textAlpha(QApplication::palette(), 0.1));
    }

private:
    int indent_;
};

}  // namespace

// The pane keeps a plain pointer to the model and does not own it, so the model has to outlive the
// pane. Texts passed to widgets here are picked once; refresh() later replaces only those that
// depend on the model.
OverviewPane::OverviewPane(SettingsModel* model, QWidget* parent) : QWidget(parent), model_(model) {
    QVBoxLayout* column = makePaneScroll(this, 24, 16);

    auto* header = new Card(16);
    auto* hrow = new QHBoxLayout;
    hrow->setSpacing(14);
    // Tile and Dot are local to this file, so the members hold them as plain QWidget pointers.
    // refresh() casts them back with static_cast, which means nothing else may be assigned to
    // tile_ or dot_.
    auto* tile = new Tile(header);
    tile_ = tile;
    hrow->addWidget(tile);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    title_ = new ToneLabel(q(L10n::pick("Zanifa", "Занифа")));
    title_->setFont(Theme::font(20, QFont::DemiBold));
    titles->addWidget(title_);
    auto* staterow = new QHBoxLayout;
    staterow->setSpacing(6);
    auto* dot = new Dot(header);
    dot_ = dot;
    staterow->addWidget(dot, 0, Qt::AlignVCenter);
    state_ = new ElidedLabel({}, Tone::secondary, Qt::ElideRight);
    state_->setObjectName("stateLine");
    // With an Ignored width the label's text length puts no demand on the layout, so a long state
    // line is elided instead of widening the card.
    state_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    staterow->addWidget(state_, 1);
    titles->addLayout(staterow);
    hrow->addLayout(titles, 1);
    addKey_ = new QPushButton(q(L10n::pick("Add API key", "Добавить ключ API")), header);
    addKey_->setObjectName("addKeyButton");
    addKey_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    addKey_->setMinimumWidth(addKey_->sizeHint().width() + 16);
    // Under the state line, which keeps its whole width.
    titles->addSpacing(4);
    titles->addWidget(addKey_, 0, Qt::AlignLeft);
    // The key is not entered here; the model is asked to bring up the field for it.
    connect(addKey_, &QPushButton::clicked, this, [this] { model_->showKeyField(); });
    switch_ = new Switch(true, header);
    switch_->setAccessibleName(q(L10n::pick("Zanifa is on", "Занифа включена")));
    hrow->addWidget(switch_, 0, Qt::AlignVCenter);
    header->content()->addLayout(hrow);
    column->addWidget(header);
    // toggled also fires when refresh() calls setChecked(). By then the model already holds that
    // value, so the comparison stops the change from being written back.
    connect(switch_, &QAbstractButton::toggled, this, [this](bool on) {
        if (model_->enabled() != on) model_->setEnabled(on);
    });

    auto* lastCard = new Card(16);
    lastCard->content()->setSpacing(12);
    auto* lrow = new QHBoxLayout;
    lrow->setSpacing(8);
    auto* lastTitle = new ToneLabel(q(L10n::pick("Last edit", "Последняя правка")));
    lastTitle->setFont(Theme::headlineFont());
    lrow->addWidget(lastTitle);
    lrow->addStretch(1);
    ago_ = new ToneLabel({}, Tone::secondary);
    ago_->setFont(Theme::captionFont());
    lrow->addWidget(ago_);
    badge_ = new MsBadge(0);
    lrow->addWidget(badge_);
    lastCard->content()->addLayout(lrow);
    diff_ = new DiffText;
    diff_->setObjectName("lastDiff");
    lastCard->content()->addWidget(diff_);
    // Placeholder for the time before the first edit. It shares the card with diff_, and refresh()
    // shows one or the other.
    empty_ = new QWidget;
    auto* erow = new QHBoxLayout(empty_);
    erow->setContentsMargins(0, 6, 0, 6);
    erow->setSpacing(12);
    erow->addWidget(new SymbolLabel(Symbols::Name::textCheck, 24, Tone::tertiary), 0, Qt::AlignVCenter);
    emptyText_ = new ToneLabel({}, Tone::secondary);
    emptyText_->setWordWrap(true);
    emptyText_->setObjectName("emptyText");
    erow->addWidget(emptyText_, 1);
    lastCard->content()->addWidget(empty_);
    column->addWidget(lastCard);

    auto* stats = new QWidget;
    auto* srow = new QHBoxLayout(stats);
    srow->setContentsMargins(4, 0, 4, 0);
    srow->setSpacing(6);
    srow->addWidget(new SymbolLabel(Symbols::Name::chart, 12, Tone::tertiary), 0, Qt::AlignVCenter);
    today_ = new ToneLabel({}, Tone::secondary);
    today_->setFont(Theme::font(12));
    today_->setObjectName("todayLine");
    srow->addWidget(today_, 1);
    column->addWidget(stats);

    auto* links = new Card(0);
    auto* how = new RowButton(links);
    how->setObjectName("howItWorks");
    auto* hl = new QHBoxLayout(how);
    hl->setContentsMargins(16, 12, 16, 12);
    hl->setSpacing(10);
    hl->addWidget(new SymbolLabel(Symbols::Name::help, 16, Tone::accent, nullptr, 20));
    hl->addWidget(new ToneLabel(q(L10n::pick("How it works", "Как это работает"))));
    hl->addStretch(1);
    hl->addWidget(new SymbolLabel(Symbols::Name::chevronRight, 11, Tone::tertiary));
    // Mouse events on the icons and labels pass through to the button, so the whole row is
    // clickable. findChildren() sees only what exists now, so this has to stay after the last
    // addWidget() to the row.
    for (QWidget* w : how->findChildren<QWidget*>()) w->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(how, &QAbstractButton::clicked, this, [this] { model_->openWelcome(); });
    links->content()->addWidget(how);
    // The indent is the row's left margin of 16, plus 20 for the icon, plus the spacing of 10, so
    // the line begins under the text and not under the icon.
    links->content()->addWidget(new Divider(46, links));
    auto* keys = new QWidget(links);
    auto* kl = new QHBoxLayout(keys);
    kl->setContentsMargins(16, 12, 16, 12);
    kl->setSpacing(10);
    kl->addWidget(new SymbolLabel(Symbols::Name::keyboard, 16, Tone::secondary, nullptr, 20));
    keyCap_ = new KeyCap;
    kl->addWidget(keyCap_);
    kl->addWidget(new ToneLabel(q(L10n::pick("— fix the selected text", "— править выделенное")), Tone::secondary));
    kl->addStretch(1);
    links->content()->addWidget(keys);
    column->addWidget(links);
    // Has to run before refresh() below, which uses the pickers and the switch created in it.
    column->addWidget(buildPreferences());
    column->addStretch(1);

    // One signal covers all of the model's state, so each change refreshes the whole pane. The
    // direct call afterwards gives the first values, since the widgets start out empty or with
    // placeholder values.
    connect(model_, &SettingsModel::changed, this, [this] { refresh(); });
    refresh();
}

// Creates the preferences card and stores its controls in members for refresh(). The caller puts
// the returned card into a layout, which gives it a parent.
QWidget* OverviewPane::buildPreferences() {
    auto* card = new Card(0);
    // Adds one line with the label on the left, taking the spare width, and the control on the
    // right. The divider goes above the row, so the first row passes false.
    const auto row = [card](const QString& label, QWidget* control, bool divider) {
        if (divider) card->content()->addWidget(new Divider(16, card));
        auto* w = new QWidget(card);
        auto* h = new QHBoxLayout(w);
        h->setContentsMargins(16, 8, 16, 8);
        h->setSpacing(10);
        h->addWidget(new ToneLabel(label), 1);
        h->addWidget(control, 0, Qt::AlignVCenter);
        card->content()->addWidget(w);
    };

    appearance_ = new SegmentedControl({q(L10n::pick("System", "Как в системе")), q(L10n::pick("Light", "Светлое")),
                                        q(L10n::pick("Dark", "Тёмное"))});
    appearance_->setObjectName("appearancePicker");
    appearance_->setAccessibleName(q(L10n::pick("Appearance", "Оформление")));
    row(q(L10n::pick("Appearance", "Оформление")), appearance_, false);
    // The index follows the order of the segments above, and refresh() has the same three names in
    // the same order; all three lists must change together. qBound keeps an unexpected index
    // inside the array.
    connect(appearance_, &SegmentedControl::activated, this, [this](int i) {
        static const char* raw[] = {"system", "light", "dark"};
        model_->setAppearance(QLatin1String(raw[qBound(0, i, 2)]));
    });

    language_ = new QComboBox;
    language_->setObjectName("languagePicker");
    language_->addItem(q(L10n::pick("System", "Как в системе")), QStringLiteral("system"));
    // Language names are not translated, so a reader can find their own in either interface
    // language. The second argument is the value stored in the model, and refresh() looks it up
    // with findData().
    language_->addItem(QStringLiteral("English"), QStringLiteral("en"));
    language_->addItem(QStringLiteral("Русский"), QStringLiteral("ru"));
    row(q(L10n::pick("Interface language", "Язык интерфейса")), language_, true);
    // activated fires only when the user picks an entry, not on setCurrentIndex(), so refresh()
    // can move the selection without a write to the model.
    connect(language_, &QComboBox::activated, this,
            [this](int i) { model_->setLanguage(language_->itemData(i).toString()); });
    languageNote_ = hint(q(L10n::pick("Applies the next time Zanifa starts", "Применится при следующем запуске Занифы")));
    languageNote_->setObjectName("languageNote");
    languageNote_->setContentsMargins(16, 0, 16, 8);
    card->content()->addWidget(languageNote_);

    autostart_ = new Switch(false);
    autostart_->setObjectName("startAtLogin");
    autostart_->setAccessibleName(q(L10n::pick("Start at login", "Запускать при входе в систему")));
    row(q(L10n::pick("Start at login", "Запускать при входе в систему")), autostart_, true);
    // Same guard as on the main switch: only a state that differs from the model's is written.
    connect(autostart_, &QAbstractButton::toggled, this, [this](bool on) {
        if (model_->startAtLogin() != on) model_->setStartAtLogin(on);
    });

    card->content()->addWidget(new Divider(16, card));
    auto* actions = new QWidget(card);
    auto* ah = new QHBoxLayout(actions);
    ah->setContentsMargins(16, 10, 16, 10);
    ah->setSpacing(8);
    auto* log = new QPushButton(q(L10n::pick("Open log file", "Открыть журнал")));
    log->setObjectName("openLogButton");
    connect(log, &QPushButton::clicked, this, [this] { model_->openLog(); });
    ah->addWidget(log);
    ah->addStretch(1);
    auto* reset = new QPushButton(q(L10n::pick("Reset to defaults…", "Сбросить настройки…")));
    reset->setObjectName("resetButton");
    connect(reset, &QPushButton::clicked, this, [this] { confirmReset(); });
    ah->addWidget(reset);
    card->content()->addWidget(actions);
    return card;
}

// Asks first and resets only on an explicit Reset. exec() blocks here until the box is answered,
// so the box can live on the stack.
void OverviewPane::confirmReset() {
    QMessageBox box(QMessageBox::Question, q(L10n::pick("Reset settings?", "Сбросить настройки?")),
                    q(L10n::pick("Every setting goes back to its default. The API keys and your templates stay.",
                                 "Все настройки вернутся к исходным. Ключи API и ваши шаблоны останутся.")),
                    QMessageBox::NoButton, window());
    box.setObjectName("resetQuestion");
    QPushButton* reset = box.addButton(q(L10n::pick("Reset", "Сбросить")), QMessageBox::DestructiveRole);
    box.addButton(QMessageBox::Cancel);
    // Enter then lands on Cancel, so a stray key press does not reset anything.
    box.setDefaultButton(QMessageBox::Cancel);
    box.exec();
    // Compared by pointer, so Cancel, Escape and closing the window all count as no.
    if (box.clickedButton() == reset) model_->resetToDefaults();
}

// The cases are tested from the most to the least blocking: switched off, no key, no active
// application, and finally the normal line. Switched off therefore wins even when the key is
// missing too.
QString OverviewPane::stateLine(SettingsModel& model) {
    if (!model.enabled()) return q(L10n::pick("Off", "Выключена"));
    if (model.needsKey())
        return q(L10n::pick("No API key: nothing is fixed yet", "Нет ключа API: пока ничего не правит"));
    QStringList active;
    const QStringList disabled = model.disabledApps();
    // Active means visible and not disabled; the order of visibleApps() is kept, which matters for
    // first() below.
    for (const QString& id : model.visibleApps())
        if (!disabled.contains(id)) active << id;
    const QString hotkey = q(model.shortcut().display());
    // Enter is named only when it is the trigger and autoOn() holds; otherwise the line gives the
    // shortcut.
    const QString k0 = (model.trigger() == Trigger::enter && model.autoOn()) ? QStringLiteral("Enter") : hotkey;
    // Without an active application the line speaks of selected text and names the shortcut, even
    // if the trigger is Enter.
    if (active.isEmpty())
        return q(L10n::pick("On · fixes selected text on ", "Включена · правит выделенное по ")) + hotkey;
    QString where;
    // Telegram takes precedence wherever it stands in the list. With active ids "editor" and
    // "TelegramDesktop", the Enter trigger and autoOn(), the English line reads "On · fixes text
    // on Enter in Telegram".
    for (const QString& id : active)
        if (id.contains("Telegram", Qt::CaseSensitive)) where = QStringLiteral("Telegram");
    // first() needs a non-empty list, which the early return above guarantees.
    if (where.isEmpty()) where = model.info(active.first()).name;
    return q(L10n::pick("On · fixes text on ", "Включена · правит по ")) + k0 + q(L10n::pick(" in ", " в ")) + where;
}

// Copies the model's state into the widgets and can be called at any time after construction. It
// must not change the model, or each change would start another refresh.
void OverviewPane::refresh() {
    const bool on = model_->enabled();
    static_cast<Tile*>(tile_)->setOn(on);
    // A missing key counts only while the program is on, so the orange dot and the Add API key
    // button appear together and never in the off state.
    const bool noKey = on && model_->needsKey();
    static_cast<Dot*>(dot_)->setState(!on ? Dot::off : noKey ? Dot::warning : Dot::on);
    addKey_->setVisible(noKey);
    const QString line = stateLine(*model_);
    state_->setFullText(line);
    if (switch_->isChecked() != on) switch_->setChecked(on);

    const auto& last = model_->last();
    // These four lines keep the card in one of two forms: age, time badge and diff, or the
    // placeholder alone.
    ago_->setVisible(last.has_value());
    badge_->setVisible(last.has_value());
    diff_->setVisible(last.has_value());
    empty_->setVisible(!last.has_value());
    if (last) {
        // The age is worked out now and stands still until the next refresh().
        ago_->setText(q(agoText(last->date)));
        badge_->setMs(last->ms);
        diff_->setTexts(q(last->before), q(last->after));
    }
    const QString k1 = model_->trigger() == Trigger::enter ? QStringLiteral("Enter") : q(model_->shortcut().display());
    emptyText_->setText(q(L10n::pick("Nothing fixed yet — write a message in Telegram and press ",
                                      "Пока ничего не правили — напишите сообщение в Telegram и нажмите ")) + k1);
    today_->setText(q(todayText(model_->today())));
    static const QStringList appearances{"system", "light", "dark"};
    // An unknown value gives indexOf() -1, which qMax turns into 0, the System segment.
    appearance_->setCurrentIndex(qMax(0, appearances.indexOf(model_->appearance())));
    const int lang = language_->findData(model_->language());
    // A language missing from the list gives -1 and falls back to the first entry, System.
    if (language_->currentIndex() != lang) language_->setCurrentIndex(qMax(0, lang));
    if (autostart_->isChecked() != model_->startAtLogin()) {
        // Keeps toggled from firing while the switch is brought in line with the model, so this
        // correction is not taken for a user's choice.
        const QSignalBlocker block(autostart_);
        autostart_->setChecked(model_->startAtLogin());
    }
    keyCap_->setText(q(model_->shortcut().display()));
}

}  // namespace zanifa
