/*
 * Builds the content of the settings window and keeps the sidebar, the stack of panes and the
 * model's current tab in step. The model holds the tab: choosing a row calls setTab, and the
 * model's tabChanged signal runs syncTab, which moves both the stack and the selection. The
 * numeric value of SettingsTab serves as row and page index, so the enum, the sidebar rows and the
 * stack pages must keep one order. Backgrounds and rows are painted from the application palette,
 * and a palette change refreshes the panes.
 */
#include "SettingsView.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QListWidget>
#include <QPainter>
#include <QStackedWidget>
#include <QStyledItemDelegate>

#include "AppsPane.h"
#include "L10n.h"
#include "FocusRing.h"
#include "ModelPane.h"
#include "OverviewPane.h"
#include "PromptPane.h"
#include "SettingsModel.h"
#include "Symbols.h"
#include "Theme.h"
#include "ToneLabel.h"

namespace zanifa {
namespace {

// The item role that holds the section as an int; the constructor writes it, and the row delegate
// and the selection handler cast it back.
constexpr int tabRole = Qt::UserRole + 1;

Symbols::Name symbolOf(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::overview: return Symbols::Name::bolt;
    case SettingsTab::model: return Symbols::Name::cpu;
    case SettingsTab::prompt: return Symbols::Name::quote;
    case SettingsTab::apps: return Symbols::Name::grid;
    }
    // Reached only for a value outside the enum, which the cast from an int in paint() does not
    // rule out.
    return Symbols::Name::bolt;
}

// The row draws a focus ring only while the list itself has the keyboard focus.
bool sidebarHasFocus(const QStyleOptionViewItem& option) {
    // option.widget can be null when a delegate paints without a view, so it is tested first.
    return option.widget && option.widget->hasFocus();
}

// One sidebar entry: the section's symbol in white on its coloured square, and its title.
class SidebarRow : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        // 34 in all: the 22-pixel symbol square, the 2 pixels that paint() trims above and below,
        // and 8 more, which leave 4 pixels on either side of the square inside the row.
        return {option.rect.width(), 22 + 2 * 2 + 8};
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QPalette& pal = QApplication::palette();
        const auto tab = static_cast<SettingsTab>(index.data(tabRole).toInt());
        // The view uses one painter for its rows, so pen, brush, font and render hint are put back
        // at the end.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF row = QRectF(option.rect).adjusted(8, 2, -8, -2);
        const bool selected = option.state & QStyle::State_Selected;
        if (selected) {
            p->setPen(Qt::NoPen);
            p->setBrush(Theme::withAlpha(Theme::accent(pal), Theme::isDark(pal) ? 0.32 : 0.2));
            p->drawRoundedRect(row, 6, 6);
        }
        // Drawn after the selection fill, so the ring lies on top of it.
        if (option.state & QStyle::State_HasFocus && sidebarHasFocus(option))
            Theme::drawFocusRing(*p, row.adjusted(1, 1, -1, -1), 5, pal);
        // The section's symbol in the text colour, as desktop settings sidebars show them.
        const QRectF square(row.left() + 6, row.center().y() - 11, 22, 22);
        // The pixmap is requested for the device's pixel ratio, which keeps it sharp on dense
        // screens, and is centred in the 22-pixel square with 3 pixels on each side.
        const int s = 16;
        p->drawPixmap(QPointF(square.center().x() - s / 2.0, square.center().y() - s / 2.0),
                      Symbols::pixmap(symbolOf(tab), s, selected ? Theme::primary(pal) : Theme::secondary(pal),
                                      p->device()->devicePixelRatioF()));
        p->setFont(Theme::bodyFont());
        p->setPen(Theme::primary(pal));
        // In an item 180 wide starting at 0, the row spans 8 to 172 and the square 14 to 36. The
        // text then starts at 44 and is 124 wide, ending 4 pixels before the row's edge; longer
        // titles are elided to that width.
        const QRectF text(square.right() + 8, row.top(), row.right() - square.right() - 12, row.height());
        p->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                    QFontMetrics(Theme::bodyFont()).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                               qRound(text.width())));
        p->restore();
    }
};

// Paints the background and a one-pixel dividing line on the right edge. The list above it is
// transparent, so this colour shows between and behind the rows.
class Sidebar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QPalette& pal = QApplication::palette();
        p.fillRect(rect(), Theme::sidebarBackground(pal));
        p.fillRect(QRect(width() - 1, 0, 1, height()), Theme::textAlpha(pal, 0.1));
    }
};

}  // namespace

QString SettingsView::versionText() {
    // ZANIFA_VERSION has to be a string literal, since QStringLiteral accepts nothing else. An
    // empty one is shown as 0.0.1.
    const QString version = QStringLiteral(ZANIFA_VERSION).isEmpty() ? QStringLiteral("0.0.1") : QStringLiteral(ZANIFA_VERSION);
    return QString::fromStdString(L10n::pick("Version ", "Версия ")) + version;
}

SettingsView::SettingsView(SettingsModel* model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName("settingsView");
    setMinimumSize(680, 460);
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);

    auto* side = new Sidebar(this);
    side->setMinimumWidth(180);
    side->setMaximumWidth(220);
    side->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    side->setFixedWidth(180);
    auto* sv = new QVBoxLayout(side);
    sv->setContentsMargins(0, 10, 0, 0);
    sv->setSpacing(0);
    sidebar_ = new QListWidget(side);
    sidebar_->setObjectName("sidebar");
    sidebar_->setFrameShape(QFrame::NoFrame);
    // A view does not take ownership of its delegate, so the list is given as its parent to have
    // it deleted.
    sidebar_->setItemDelegate(new SidebarRow(sidebar_));
    sidebar_->setSelectionMode(QAbstractItemView::SingleSelection);
    sidebar_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sidebar_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Neither the list nor its viewport may fill itself, and the Base colour below is made
    // transparent in all three colour groups; otherwise the list would cover the sidebar's
    // background, for instance when the window is inactive.
    sidebar_->viewport()->setAutoFillBackground(false);
    sidebar_->setAutoFillBackground(false);
    // Focus comes by Tab and not by a click, so choosing a section with the mouse brings up no
    // focus ring.
    sidebar_->setFocusPolicy(Qt::TabFocus);
    {
        QPalette p = sidebar_->palette();
        for (auto g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) p.setColor(g, QPalette::Base, Qt::transparent);
        sidebar_->setPalette(p);
    }
    // Rows follow allSettingsTabs, and syncTab() looks them up by enum value, so that array must
    // list the sections in enum order.
    for (SettingsTab tab : allSettingsTabs) {
        auto* item = new QListWidgetItem(QString::fromStdString(title(tab)), sidebar_);
        item->setData(tabRole, static_cast<int>(tab));
    }
    sv->addWidget(sidebar_, 1);
    auto* version = new ToneLabel(versionText(), Tone::tertiary, side);
    version->setObjectName("versionLine");
    version->setFont(Theme::captionFont());
    version->setContentsMargins(16, 10, 16, 10);
    sv->addWidget(version);
    h->addWidget(side);

    auto* detail = new QWidget(this);
    auto* dv = new QVBoxLayout(detail);
    dv->setContentsMargins(0, 0, 0, 0);
    dv->setSpacing(0);
    saveProblem_ = new ToneLabel({}, Tone::red, detail);
    saveProblem_->setObjectName("saveProblem");
    saveProblem_->setWordWrap(true);
    saveProblem_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    saveProblem_->setContentsMargins(20, 10, 20, 0);
    dv->addWidget(saveProblem_);
    stack_ = new QStackedWidget(detail);
    dv->addWidget(stack_, 1);
    overview_ = new OverviewPane(model_);
    modelPane_ = new ModelPane(model_);
    promptPane_ = new PromptPane(model_);
    appsPane_ = new AppsPane(model_);
    // The pages go in by enum value, as syncTab() expects. The panes were created without a
    // parent; adding them makes the stack their owner.
    stack_->addWidget(overview_);
    stack_->addWidget(modelPane_);
    stack_->addWidget(promptPane_);
    stack_->addWidget(appsPane_);
    h->addWidget(detail, 1);
    const auto showProblem = [this] {
        saveProblem_->setText(model_->saveProblem());
        saveProblem_->setVisible(!model_->saveProblem().isEmpty());
    };
    connect(model_, &SettingsModel::saveProblemChanged, this, showProblem);
    // Run once by hand, because a problem that arose before this view was connected sends it no
    // signal.
    showProblem();

    connect(sidebar_, &QListWidget::itemSelectionChanged, this, [this] {
        const auto selected = sidebar_->selectedItems();
        // A selection of nothing is ignored: one section is always selected.
        if (selected.isEmpty()) {
            // Puts the model's row back. syncTab() blocks the list's signals while it does so, so
            // this handler is not entered again.
            syncTab();
            return;
        }
        model_->setTab(static_cast<SettingsTab>(selected.first()->data(tabRole).toInt()));
    });
    connect(model_, &SettingsModel::tabChanged, this, [this] { syncTab(); });
    // The handlers above react only to changes, so the first page and row are set here from the
    // model.
    syncTab();
    sidebar_->setProperty("ownFocusRing", true);
    focusRing_ = new FocusRing(this);
}

QWidget* SettingsView::currentPane() const { return stack_->currentWidget(); }

// For example, SettingsTab::prompt has the value 2 and selects page 2 and row 2. Nothing is
// touched when page and row already match, so repeated calls do no harm.
void SettingsView::syncTab() {
    const int index = static_cast<int>(model_->tab());
    if (stack_->currentIndex() != index) stack_->setCurrentIndex(index);
    QListWidgetItem* item = sidebar_->item(index);
    if (item && !item->isSelected()) {
        // Without the blocker, selecting the row would run the selection handler and call setTab()
        // on the model from within its own change notice.
        const QSignalBlocker block(sidebar_);
        sidebar_->setCurrentItem(item);
        item->setSelected(true);
        sidebar_->viewport()->update();
    }
}

void SettingsView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::windowBackground(QApplication::palette()));
}

void SettingsView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Colours drawn from the palette at build time follow a switch of appearance.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange) {
        Theme::repolish(this);
        // All four panes are refreshed, the hidden ones too, so a section opened later already has
        // the new colours.
        overview_->refresh();
        modelPane_->refresh();
        promptPane_->refresh();
        appsPane_->refresh();
    }
}

}  // namespace zanifa
