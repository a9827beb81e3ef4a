#include "AppChooser.h"

#include <algorithm>

#include <QCollator>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "DesktopEntries.h"
#include "L10n.h"

namespace zanifa {
namespace {

constexpr int idRole = Qt::UserRole + 1;
constexpr const char* ownId = "app.zanifa.Zanifa";

QString q(const std::string& s) { return QString::fromStdString(s); }

bool isTerminalEmulator(const std::string& categories) {
    return QString::fromStdString(categories).split(';').contains(QStringLiteral("TerminalEmulator"));
}

}  // namespace

std::vector<AppChooser::Choice> AppChooser::choices(const DesktopEntries& entries) {
    std::vector<Choice> out;
    const bool ru = L10n::isRu();
    for (const DesktopEntry& e : entries.all()) {
        if (e.noDisplay || e.terminal || isTerminalEmulator(e.categories) || e.id == ownId) continue;
        const std::string& name = ru && !e.nameRu.empty() ? e.nameRu : e.name;
        if (QString::fromStdString(name).trimmed().isEmpty()) continue;
        out.push_back({q(e.id), q(name)});
    }
    QCollator collator(QLocale(ru ? QLocale::Russian : QLocale::English));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(out.begin(), out.end(),
                     [&](const Choice& a, const Choice& b) { return collator.compare(a.name, b.name) < 0; });
    return out;
}

std::vector<AppChooser::Choice> AppChooser::filtered(const std::vector<Choice>& all, const QString& text) {
    const QString wanted = text.trimmed();
    if (wanted.isEmpty()) return all;
    std::vector<Choice> out;
    for (const Choice& c : all)
        if (c.name.contains(wanted, Qt::CaseInsensitive) || c.id.contains(wanted, Qt::CaseInsensitive)) out.push_back(c);
    return out;
}

AppChooser::AppChooser(const DesktopEntries& entries, const QStringList& listed, QWidget* parent)
    : QDialog(parent), entries_(entries), all_(choices(entries)), listed_(listed) {
    setObjectName("appChooser");
    setWindowTitle(q(L10n::pick("Choose an app", "Выбор приложения")));
    setWindowModality(Qt::WindowModal);
    resize(420, 480);
    auto* v = new QVBoxLayout(this);
    search_ = new QLineEdit;
    search_->setObjectName("appSearch");
    search_->setPlaceholderText(q(L10n::pick("Search", "Поиск")));
    search_->setClearButtonEnabled(true);
    search_->installEventFilter(this);
    v->addWidget(search_);
    list_ = new QListWidget;
    list_->setObjectName("appList");
    list_->setIconSize(QSize(24, 24));
    list_->setUniformItemSizes(true);
    v->addWidget(list_, 1);
    auto* buttons = new QDialogButtonBox;
    add_ = buttons->addButton(q(L10n::pick("Add", "Добавить")), QDialogButtonBox::AcceptRole);
    add_->setObjectName("addButton");
    add_->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    v->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &AppChooser::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(search_, &QLineEdit::textChanged, this, [this] { refill(); });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) { add_->setEnabled(row >= 0); });
    refill();
    search_->setFocus();
}

void AppChooser::refill() {
    list_->clear();
    for (const Choice& c : filtered(all_, search_->text())) {
        auto* item = new QListWidgetItem(entries_.icon(c.id.toStdString()), c.name, list_);
        item->setData(idRole, c.id);
        item->setToolTip(c.id);
        // Already in the list: shown, but there is nothing to add.
        if (listed_.contains(c.id)) item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
    }
    int first = -1;
    for (int i = 0; i < list_->count() && first < 0; ++i)
        if (list_->item(i)->flags() & Qt::ItemIsEnabled) first = i;
    list_->setCurrentRow(first);
    add_->setEnabled(first >= 0);
}

QStringList AppChooser::shownIds() const {
    QStringList ids;
    for (int i = 0; i < list_->count(); ++i) ids << list_->item(i)->data(idRole).toString();
    return ids;
}

bool AppChooser::eventFilter(QObject* watched, QEvent* event) {
    if (watched == search_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down || key->key() == Qt::Key_PageUp ||
            key->key() == Qt::Key_PageDown) {
            QCoreApplication::sendEvent(list_, key);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void AppChooser::accept() {
    QListWidgetItem* item = list_->currentItem();
    if (!item || !(item->flags() & Qt::ItemIsEnabled)) return;
    chosen_ = item->data(idRole).toString();
    QDialog::accept();
}

}  // namespace zanifa
