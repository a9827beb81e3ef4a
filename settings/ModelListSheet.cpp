/*
 * Offers the service's models in a window-modal dialog, narrows them by a search text and hands
 * the chosen id to the settings model. The settings model is in charge: its showModels flag opens
 * and closes the dialog, its loading state picks one of three stacked pages, and a change of the
 * chosen model refills the rows. When the dialog finishes it lowers the flag, so the two stay in
 * step. Rows carry their values in item data, which a delegate paints, and one event filter
 * handles the keys of both the search field and the list.
 */
#include "ModelListSheet.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "Hint.h"
#include <QKeyEvent>

#include "L10n.h"
#include "Plural.h"
#include "SettingsModel.h"
#include "Spinner.h"
#include "SymbolLabel.h"
#include "Theme.h"

namespace zanifa {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
QString tr2(const char* en, const char* ru) { return q(L10n::pick(en, ru)); }

// The items get no text of their own; the delegate and the choosing code read these roles instead.
constexpr int idRole = Qt::UserRole + 1;
constexpr int priceRole = Qt::UserRole + 2;
constexpr int currentRole = Qt::UserRole + 3;

// One model per row: the id (shortened in the middle), its price, and a check for the current one.
class RowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), QFontMetrics(Theme::bodyFont()).height() + 4 + 8};
    }
    // Lays the row out from the right edge inwards, with right as the edge still free. In a row
    // 480 wide starting at 0, r runs from 8 to 471; the check column and its gap bring right to
    // 449, a price 60 wide brings it to 373, and the id is elided to the remaining 365.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QPalette& pal = QApplication::palette();
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect r = option.rect.adjusted(8, 0, -8, 0);
        const QRectF back = QRectF(option.rect.adjusted(2, 1, -2, -1));
        // The keyboard's row: the arrows move it, Enter or Space chooses it.
        if (option.state & QStyle::State_Selected) {
            p->setPen(Qt::NoPen);
            p->setBrush(Theme::withAlpha(Theme::accent(pal), 0.18));
            p->drawRoundedRect(back, 6, 6);
        } else if (option.state & QStyle::State_MouseOver) {
            p->setPen(Qt::NoPen);
            p->setBrush(Theme::textAlpha(pal, 0.05));
            p->drawRoundedRect(back, 6, 6);
        }
        const int check = 14;
        int right = r.right() - check;
        // Other rows draw the mark in a transparent colour. The column is taken off the width
        // either way, so the prices line up whether or not a row is the current one.
        p->drawPixmap(right + 1, r.center().y() - check / 2 + 1,
                      Symbols::pixmap(Symbols::Name::checkmark, check - 2,
                                      index.data(currentRole).toBool() ? Theme::accent(pal) : QColor(Qt::transparent)));
        right -= 8;
        const QString price = index.data(priceRole).toString();
        if (!price.isEmpty()) {
            const QFont cf = Theme::captionFont();
            p->setFont(cf);
            p->setPen(Theme::secondary(pal));
            const int w = QFontMetrics(cf).horizontalAdvance(price);
            p->drawText(QRect(right - w, r.top(), w, r.height()), Qt::AlignVCenter | Qt::AlignRight, price);
            right -= w + 16;
        }
        const QFont bf = Theme::bodyFont();
        p->setFont(bf);
        p->setPen(Theme::primary(pal));
        const QString id = QFontMetrics(bf).elidedText(index.data(idRole).toString(), Qt::ElideMiddle, right - r.left());
        p->drawText(QRect(r.left(), r.top(), right - r.left(), r.height()), Qt::AlignVCenter | Qt::AlignLeft, id);
        p->restore();
    }
};

// Only paints the rounded background; the search field placed on it has no frame and a transparent
// base, so the two look like one control.
class SearchBox : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::textAlpha(QApplication::palette(), 0.06));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

}  // namespace

ModelListSheet::ModelListSheet(SettingsModel* model, QWidget* parent) : QDialog(parent), model_(model) {
    setObjectName("modelListSheet");
    setWindowTitle(tr2("All models", "Все модели"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(520, 440);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(20, 20, 20, 20);
    v->setSpacing(12);

    auto* title = new QHBoxLayout;
    auto* t = new ToneLabel(tr2("All models", "Все модели"));
    t->setFont(Theme::title3Font());
    title->addWidget(t);
    title->addStretch(1);
    auto* close = new QPushButton(tr2("Close", "Закрыть"));
    close->setObjectName("closeButton");
    // Keeps Enter in the search field from pressing this button and closing the dialog. The retry
    // button has it switched off too.
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    title->addWidget(close);
    v->addLayout(title);

    auto* searchBox = new SearchBox;
    searchBox->setObjectName("searchBox");
    auto* sh = new QHBoxLayout(searchBox);
    sh->setContentsMargins(10, 7, 10, 7);
    sh->setSpacing(6);
    sh->addWidget(new SymbolLabel(Symbols::Name::search, 13, Tone::secondary));
    search_ = new QLineEdit;
    search_->setObjectName("search");
    search_->setFrame(false);
    search_->setPlaceholderText(tr2("Search", "Поиск"));
    {
        QPalette p = search_->palette();
        // Set for all three colour groups, or the field's own background would cover the box again
        // as soon as the window loses focus.
        for (auto g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) p.setColor(g, QPalette::Base, Qt::transparent);
        search_->setPalette(p);
    }
    sh->addWidget(search_, 1);
    v->addWidget(searchBox);
    connect(search_, &QLineEdit::textChanged, this, [this] { refill(); });
    search_->installEventFilter(this);

    stack_ = new QStackedWidget;
    loadingPage_ = new QWidget;
    {
        auto* l = new QVBoxLayout(loadingPage_);
        l->addStretch(1);
        auto* spin = new Spinner(16);
        l->addWidget(spin, 0, Qt::AlignHCenter);
        l->setSpacing(8);
        l->addWidget(new ToneLabel(tr2("Loading…", "Загружаю…"), Tone::secondary), 0, Qt::AlignHCenter);
        l->addStretch(1);
    }
    failedPage_ = new QWidget;
    {
        auto* l = new QVBoxLayout(failedPage_);
        l->setSpacing(8);
        l->addStretch(1);
        failedText_ = new ToneLabel({}, Tone::red);
        failedText_->setObjectName("failedText");
        failedText_->setWordWrap(true);
        failedText_->setAlignment(Qt::AlignCenter);
        l->addWidget(failedText_);
        retry_ = new QPushButton(tr2("Retry", "Повторить"));
        retry_->setObjectName("retryButton");
        retry_->setAutoDefault(false);
        connect(retry_, &QPushButton::clicked, this, [this] { model_->loadModels(); });
        l->addWidget(retry_, 0, Qt::AlignHCenter);
        l->addStretch(1);
    }
    listPage_ = new QWidget;
    {
        auto* l = new QVBoxLayout(listPage_);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(8);
        auto* host = new QWidget;
        auto* grid = new QGridLayout(host);
        grid->setContentsMargins(0, 0, 0, 0);
        list_ = new QListWidget;
        list_->setObjectName("modelList");
        // The list does not take ownership of its delegate, so the delegate gets the list as its
        // parent.
        list_->setItemDelegate(new RowDelegate(list_));
        list_->setMouseTracking(true);
        list_->setUniformItemSizes(true);
        list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list_->setFrameShape(QFrame::NoFrame);
        grid->addWidget(list_, 0, 0);
        nothing_ = new ToneLabel(tr2("Nothing found", "Ничего не найдено"), Tone::secondary);
        nothing_->setObjectName("nothingFound");
        nothing_->setAlignment(Qt::AlignCenter);
        // The label shares the grid cell with the list and lies over it, so the mouse has to pass
        // through to the list.
        nothing_->setAttribute(Qt::WA_TransparentForMouseEvents);
        grid->addWidget(nothing_, 0, 0, Qt::AlignCenter);
        l->addWidget(host, 1);
        hint_ = hint({});
        hint_->setObjectName("modelsHint");
        l->addWidget(hint_);
        list_->setSelectionMode(QAbstractItemView::SingleSelection);
        list_->installEventFilter(this);
        connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
            choose(item->data(idRole).toString());
        });
    }
    stack_->addWidget(loadingPage_);
    stack_->addWidget(failedPage_);
    stack_->addWidget(listPage_);
    v->addWidget(stack_, 1);

    // Escape and the Close button end here with the flag still up, and it is lowered. After a
    // choice the flag is already down and the test stops a second change.
    connect(this, &QDialog::finished, this, [this] {
        if (model_->showModels()) model_->setShowModels(false);
    });
    connect(model_, &SettingsModel::modelsStateChanged, this, [this] { sync(); });
    connect(model_, &SettingsModel::modelChanged, this, [this] { refill(); });
    connect(model_, &SettingsModel::showModelsChanged, this, [this] {
        // The visibility tests keep the flag and the dialog from calling each other in circles: by
        // the time finished lowers the flag the dialog is hidden, so neither branch runs.
        if (model_->showModels() && !isVisible()) {
            search_->clear();
            // Needed besides clear, which emits no textChanged when the field is already empty.
            sync();
            open();
            search_->setFocus(Qt::OtherFocusReason);
        } else if (!model_->showModels() && isVisible()) {
            reject();
        }
    });
    sync();
}

void ModelListSheet::sync() {
    const ModelsState& s = model_->modelsState();
    switch (s.kind) {
    // Idle shares the loading page because the menu that opens this dialog raises the flag first
    // and starts loading after that.
    case ModelsState::Kind::idle:
    case ModelsState::Kind::loading: stack_->setCurrentWidget(loadingPage_); break;
    case ModelsState::Kind::failed:
        failedText_->setText(q(s.message));
        stack_->setCurrentWidget(failedPage_);
        break;
    case ModelsState::Kind::loaded: stack_->setCurrentWidget(listPage_); break;
    }
    // Runs for the other states as well, so that rows of an earlier load do not stay behind on the
    // hidden page.
    refill();
}

void ModelListSheet::refill() {
    const ModelsState& s = model_->modelsState();
    list_->clear();
    if (s.kind != ModelsState::Kind::loaded) return;
    const QString filter = search_->text();
    bool anyPrice = false;
    for (const ModelEntry& e : s.models) {
        const auto price = e.priceText();
        // Taken before the filter is applied, so the price note in the hint depends on the whole
        // list and does not come and go while typing.
        if (price) anyPrice = true;
        const QString id = q(e.id);
        if (!filter.isEmpty() && !id.contains(filter, Qt::CaseInsensitive)) continue;
        auto* item = new QListWidgetItem(list_);
        item->setData(idRole, id);
        item->setData(priceRole, price ? q(*price) : QString());
        // The mark is fixed when the row is made, which is why a change of model has to refill the
        // list.
        item->setData(currentRole, id == model_->model());
        item->setToolTip(id);
    }
    nothing_->setVisible(list_->count() == 0);
    // Row 0 is the fallback when the filter hides the current model, so Enter chooses the first
    // match. With no rows at all, no current row is set.
    int current = 0;
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->data(currentRole).toBool()) current = i;
    if (list_->count() > 0) list_->setCurrentRow(current);
    // Counts the rows left by the filter: 3 matches out of 200 are given as 3.
    QString text = q(plural(list_->count(), {"model", "", "", "models"}, {"модель", "модели", "моделей", "модели"}));
    if (anyPrice) text += tr2(" · price per 1M tokens: input · output", " · цена за 1 млн токенов: вход · выход");
    text += tr2(". Click a row or press Enter to select it.", ". Нажмите на строку или Enter, чтобы выбрать.");
    hint_->setText(text);
}

QStringList ModelListSheet::shownIds() const {
    QStringList ids;
    for (int i = 0; i < list_->count(); ++i) ids << list_->item(i)->data(idRole).toString();
    return ids;
}

QString ModelListSheet::hintText() const { return hint_->text(); }
// Goes through the field, whose textChanged signal does the refill.
void ModelListSheet::setFilter(const QString& text) { search_->setText(text); }
// isHidden looks at the label's own state, so the answer also holds while the dialog is not on
// screen; isVisible would then be false.
bool ModelListSheet::nothingFoundShown() const { return !nothing_->isHidden() && stack_->currentWidget() == listPage_; }

bool ModelListSheet::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool inList = watched == list_;
    switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // From the search field the arrows move the list's row, as in a combo's completer.
        if (!inList && list_->count() > 0) {
            // The forwarded key passes this filter again, now with the list as the watched object,
            // and so falls through to the list's own handling.
            QCoreApplication::sendEvent(list_, key);
            return true;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Works from the search field too, on the list's current row. With nothing to choose,
        // Enter is swallowed in the list but passed on to the search field.
        if (QListWidgetItem* item = list_->currentItem(); item && stack_->currentWidget() == listPage_) {
            choose(item->data(idRole).toString());
            return true;
        }
        return inList;
    case Qt::Key_Space:
        // In the search field a space is text to type, so only the list treats it as a choice.
        if (inList && list_->currentItem()) {
            choose(list_->currentItem()->data(idRole).toString());
            return true;
        }
        break;
    default: break;
    }
    return QDialog::eventFilter(watched, event);
}

// Setting the model can refill the list and delete its items, so id must be a copy and not point
// into a row. Lowering the flag then closes the dialog through the showModelsChanged handler.
void ModelListSheet::choose(const QString& id) {
    model_->setModel(id);
    model_->setShowModels(false);
}

}  // namespace zanifa
