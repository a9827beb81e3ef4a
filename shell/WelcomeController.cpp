/*
 * Builds and shows the setup guide dialog and the keyboard access report. show() builds the dialog
 * when window_ is null, updates the key step's mark, then brings the dialog to the front. A closed
 * dialog deletes itself, which turns window_ and keyMark_ null, so a later show() builds it again
 * from the settings of that time. The callbacks behind the buttons are looked up at the click,
 * while noTray and accessCanFail are read once per build.
 */
#include "WelcomeController.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QFont>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "L10n.h"
#include "Prefs.h"
#include "Shortcut.h"

namespace zanifa {
namespace {

// A label has to fit between the insets: 460 - 2 * 24 = 412, so a width of 410 leaves 2 pixels
// spare.
constexpr int contentWidth = 460;
constexpr int inset = 24;
constexpr int labelWidth = 410;

QString q(const std::string& s) { return QString::fromStdString(s); }

// Pads the size hint, so a hint of 100 by 30 gives a minimum of 124 by 36. The button has no
// parent until a layout takes it.
QPushButton* button(const std::string& text) {
    auto* b = new QPushButton(q(text));
    b->setMinimumSize(b->sizeHint() + QSize(24, 6));
    return b;
}

// The fixed width makes long text wrap to a known height, which the dialog's final size depends
// on. Plain text format keeps a character such as < from being read as markup.
QLabel* label(const std::string& text, int pixelSize, bool bold) {
    auto* l = new QLabel(q(text));
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    l->setFixedWidth(labelWidth);
    QFont f = l->font();
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    l->setFont(f);
    return l;
}

}  // namespace

// The dialog has no parent widget that would delete it. Its button handlers capture this, so it
// must not outlive the controller.
WelcomeController::~WelcomeController() {
    if (window_) delete window_.data();
}

// Any trigger other than shortcut gets the Enter text, which still names the hotkey for selected
// text.
std::string WelcomeController::explanation(Trigger trigger, const std::string& hotkey) {
    if (trigger == Trigger::shortcut) {
        return L10n::pick(
            "Select text in any app and press " + hotkey +
                " — Zanifa fixes it in place. With nothing selected it fixes the whole field if "
                "the app is in the list. Enter works as usual. Ctrl+Z restores the original text. "
                "Esc cancels while Zanifa is working.",
            "Выделите текст в любом приложении и нажмите " + hotkey +
                " — Занифа исправит его на месте. Без выделения исправится всё поле, если "
                "приложение есть в списке. Enter работает как обычно. Ctrl+Z вернёт исходный "
                "текст. Esc во время правки отменяет её.");
    }
    return L10n::pick(
        "In a messenger from the list, press Enter. Zanifa fixes the text but doesn't send it. "
        "Check it and press Enter again to send. Ctrl+Z restores the original text. Esc cancels "
        "while Zanifa is working.\n\nIn any app: select some text and press " + hotkey + ".",
        "В мессенджере из списка нажмите Enter. Занифа исправит текст, но не отправит его. "
        "Проверьте и нажмите Enter ещё раз, чтобы отправить. Ctrl+Z вернёт исходный текст. Esc "
        "во время правки отменяет её.\n\nВ любом приложении: выделите текст и нажмите " + hotkey +
            ".");
}

void WelcomeController::show() {
    if (!window_) build();
    refreshMarks();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

// keyMark_ is null before the first build and once the dialog is gone, so a late call does nothing
// then. An unset keyStored hides the mark.
void WelcomeController::refreshMarks() {
    if (keyMark_) keyMark_->setVisible(keyStored && keyStored());
}

void WelcomeController::done() {
    if (window_) window_->close();
}

// The box is shown without waiting for an answer, so it has to delete itself on close.
void WelcomeController::showAccessReport(QWidget* parent, const std::string& report) {
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(q(L10n::pick("Keyboard access", "Доступ к клавиатуре")));
    box->setText(q(report));
    box->setIcon(QMessageBox::Information);
    box->setStandardButtons(QMessageBox::Ok);
    // QMessageBox sizes itself to the text; a short report would cut the title.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
        grid->addItem(new QSpacerItem(380, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                      grid->columnCount());
    box->show();
    box->raise();
    box->activateWindow();
}

namespace {

// A step's title with the mark that shows once it is done.
QWidget* stepTitle(const std::string& text, QWidget** markOut) {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    auto* title = label(text, 13, true);
    title->setWordWrap(false);
    // label() fixed the width at 410. Lifting both limits lets the title shrink to its text, so
    // the mark stands right beside it and the stretch takes the rest.
    title->setMinimumWidth(0);
    title->setMaximumWidth(QWIDGETSIZE_MAX);
    h->addWidget(title, 0);
    auto* mark = new QLabel(q("✓ " + L10n::pick("Done", "Готово")));
    mark->setObjectName("stepDone");
    QPalette p = mark->palette();
    p.setColor(QPalette::WindowText, QColor(0x26, 0xa2, 0x69));
    mark->setPalette(p);
    h->addWidget(mark, 0);
    h->addStretch(1);
    // Hidden explicitly, so that showing the dialog does not reveal it; refreshMarks() decides
    // that.
    mark->hide();
    if (markOut) *markOut = mark;
    row->setFixedWidth(labelWidth);
    return row;
}

}  // namespace

void WelcomeController::build() {
    auto* w = new QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    w->setObjectName("welcomeDialog");
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setWindowTitle(q(L10n::pick("Set up Zanifa", "Как настроить Занифу")));

    const Shortcut hotkey{Prefs::shortcutKeyCode(), Mods(Prefs::shortcutModifiers())};
    // The step is left out only when accessCanFail is set and returns false.
    const bool accessStep = !accessCanFail || accessCanFail();

    auto* stack = new QVBoxLayout(w);
    stack->setContentsMargins(inset, inset, inset, inset);
    stack->setSpacing(0);
    // The layout's own spacing is 0, so spaceAfter is the whole gap below a widget. Left alignment
    // keeps the buttons from stretching across the dialog.
    const auto add = [stack](QWidget* view, int spaceAfter) {
        stack->addWidget(view, 0, Qt::AlignLeft);
        stack->addSpacing(spaceAfter);
    };
    add(label(L10n::pick("Zanifa", "Занифа"), 20, true), 10);
    add(label(L10n::pick("Zanifa rewrites your text before you send it: it fixes mistakes and "
                         "awkward phrasing with an AI model.",
                         "Занифа переписывает текст перед отправкой: исправляет ошибки и "
                         "корявые фразы через нейросеть."),
              13, false),
        18);
    int step = 1;
    if (accessStep) {
        add(label(L10n::pick("Step 1. Check keyboard access", "Шаг 1. Проверьте доступ к клавиатуре"), 13, true), 10);
        auto* check = button(L10n::pick("Check keyboard access", "Проверить доступ к клавиатуре"));
        check->setObjectName("checkAccessButton");
        // An auto-default button becomes the default while it has the focus, and Enter would then
        // press it instead of Done.
        check->setAutoDefault(false);
        QObject::connect(check, &QPushButton::clicked, w, [this] {
            showAccessReport(window_, accessReport ? accessReport() : std::string());
        });
        add(check, 18);
        ++step;
    }
    QWidget* mark = nullptr;
    // The key step is number 2 after the access step and number 1 without it.
    const std::string n = std::to_string(step);
    add(stepTitle(L10n::pick("Step " + n + ". Add an API key", "Шаг " + n + ". Добавьте ключ API"), &mark), 10);
    keyMark_ = mark;
    auto* settings = button(L10n::pick("Open Settings", "Открыть настройки"));
    settings->setObjectName("openSettingsButton");
    settings->setAutoDefault(false);
    QObject::connect(settings, &QPushButton::clicked, w, [this] {
        if (openKeyField) openKeyField();
        else if (openSettings) openSettings();
    });
    add(settings, 18);
    add(label(L10n::pick("How it works", "Как это работает"), 13, true), 10);
    add(label(explanation(Prefs::trigger(), hotkey.display()), 13, false), 18);
    if (noTray) {
        auto* note = label(L10n::pick("This desktop shows no tray icons: run zanifa again (or choose Zanifa in the "
                                      "application menu) to open the settings.",
                                      "На этом рабочем столе нет значков в трее: запустите zanifa ещё раз (или "
                                      "выберите Занифу в меню приложений), чтобы открыть настройки."),
                           13, false);
        note->setObjectName("noTrayNote");
        add(note, 18);
    }

    auto* buttons = new QDialogButtonBox;
    QPushButton* doneButton = buttons->addButton(q(L10n::pick("Done", "Готово")), QDialogButtonBox::AcceptRole);
    doneButton->setObjectName("doneButton");
    doneButton->setDefault(true);
    doneButton->setMinimumSize(doneButton->sizeHint() + QSize(24, 6));
    QObject::connect(buttons, &QDialogButtonBox::accepted, w, &QDialog::accept);
    stack->addWidget(buttons);

    // Has to follow the last added widget, since the height comes from the finished layout.
    w->setFixedSize(contentWidth, stack->sizeHint().height());
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // In a 1920 by 1040 area at the origin the center is (959, 519), so a 460 by 600 dialog
        // goes to (729, 219).
        w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
    }
    window_ = w;
}

}  // namespace zanifa
