#include "App.h"

#include <QAction>
#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <thread>

#include "APIConfig.h"
#include "DesktopBackends.h"
#include "GnomeExtensionCheck.h"
#include "Flow.h"
#include "Keychain.h"
#include "L10n.h"
#include "OpenAILLM.h"
#include "Prefs.h"
#include "ProcessLife.h"
#include "SettingsModel.h"
#include "SettingsSnapshot.h"
#include "Shortcut.h"
#include "Stats.h"
#include "StatsSignal.h"
#include "WatchedLLM.h"

namespace zanifa {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The letter on a rounded tile, so it reads on light and dark panels alike; orange while
// something keeps Zanifa from fixing (no key, the last run failed).
QIcon drawInitial(const QString& letter, bool enabled, bool warning) {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        const QRectF tile(size * 0.06, size * 0.06, size * 0.88, size * 0.88);
        QPainterPath path;
        path.addRoundedRect(tile, size * 0.22, size * 0.22);
        p.fillPath(path, !enabled ? QColor(0x80, 0x84, 0x8c) : warning ? QColor(0xe6, 0x61, 0x00) : QColor(0x4a, 0x6e, 0xe0));
        QFont f = QApplication::font();
        f.setBold(true);
        f.setPixelSize(qRound(size * 0.68));
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(tile, Qt::AlignCenter, letter);
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

}  // namespace

App::App(BackendChoice choice, BackendMaker make)
    : choice_(std::move(choice)),
      make_(make ? std::move(make) : BackendMaker(makeDesktopBackend)),
      context_(std::make_unique<QObject>()) {}

App::~App() {
    Stats::setNotifier({});
    if (retryTimer_) retryTimer_->stop();
    if (settingsSnapshot_) settingsSnapshot_->setObserver({});
    ProcessLife::setStopHooks({}, {});
    if (flow_) flow_->setHoldChangedListener({});
    backend_.reset();
    // A run still going (quit, or SIGTERM at logout) is cancelled and then gives the clipboard
    // back through this thread: keep serving it while the engine ends elsewhere.
    if (flow_) {
        std::atomic<bool> ended{false};
        std::thread ender([&] {
            flow_.reset();
            ended = true;
        });
        while (!ended) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ender.join();
    }
    delete statusItem_;
    delete menu_;
}

QObject* App::context() const { return context_.get(); }

void App::launch() {
    // The backends' threads decide from memory; the settings file is read on a thread of its own.
    settingsSnapshot_ = std::make_shared<SettingsSnapshot>();
    settingsSnapshot_->start();

    backend_ = make_(choice_, {[this](const std::string& line) { flog_.write(line); }, settingsSnapshot_});
    flog_.write(std::string("backend: ") + backendName(choice_.backend) + (choice_.xwaylandOnly ? ", XWayland only" : "") +
                " (" + choice_.reason + ")");
    hud_ = backend_->hud();
    SettingsModel::useRunningApps(runningAppsOf(*backend_));
    QPointer<QObject> ctx = context();
    openai_ = std::make_shared<OpenAILLM>([] { return storedAPIConfig(); });
    auto llm = std::make_shared<WatchedLLM>(openai_,
                                            [this, ctx](const std::optional<LLMError>& error) {
                                                QMetaObject::invokeMethod(
                                                    ctx, [this, error] { runEnded(error); }, Qt::QueuedConnection);
                                            });
    flow_ = std::make_unique<Flow>(
        backend_->clipboard(), backend_->keys(), llm, hud_, backend_->platform(), [snapshot = settingsSnapshot_] { return snapshot->flowConfig(); },
        [this](const std::string& line) { flog_.write(line); },
        [](const std::string& before, const std::string& after, int64_t ms) {
            Stats::record(before, after, ms);
        });

    // Records come from the engine's queue; the signal reaches the windows on the main thread.
    Stats::setNotifier([] { StatsSignal::notify(); });

    settings_ = std::make_unique<SettingsController>();
    settings_->onChange = [this] { refreshMenu(); };
    settings_->openWelcome = [this] { showWelcome(); };
    welcome_.openSettings = [this] { showSettings(); };
    welcome_.openKeyField = [this] { showKeyField(); };
    welcome_.keyStored = [this] { return keyMissing_ == false; };
    welcome_.accessCanFail = [this] {
        // With XWayland windows only, the check always has something to say.
        return backend_->status() != DesktopBackend::Status::working || backend_->hotkeyTaken() ||
               choice_.xwaylandOnly;
    };
    // GNOME Shell has no tray; our extension's top-bar indicator stands in for it.
    trayShown_ = QSystemTrayIcon::isSystemTrayAvailable() || backend_->kind() == Backend::gnome;
    welcome_.noTray = !trayShown_;
    welcome_.accessReport = [this] { return accessReport(); };
    buildMenu();
    backend_->showStatusMenu(menu_);

    const bool welcomed = Prefs::getBool("welcomed", false);
    if (!welcomed) Prefs::set("welcomed", true);

    // Keyboard access is there when the backend installs; otherwise installBackend() starts the wait.
    installBackend();

    if (!welcomed) showWelcome();
    // Without a tray the settings window is the only face: it opens until a key is set.
    if (!trayShown_) openWhenKeyMissing_ = true;
}

void App::runEnded(const std::optional<LLMError>& error) {
    lastError_ = error && error->kind != LLMError::Kind::noKey ? std::optional<std::string>(error->hud()) : std::nullopt;
    if (error && error->kind == LLMError::Kind::noKey) {
        keyMissing_ = true;
        // The HUD says "No key"; the first time in a session the key field opens as well.
        if (!noKeyShown_) {
            noKeyShown_ = true;
            showKeyField();
        }
    }
    refreshTray();
}

void App::checkKey() {
    const std::string base = Prefs::baseURL();
    const std::string host = QUrl(q(base).trimmed()).host().toStdString();
    if (OpenAILLM::isLocalHost(host)) {
        keyChecked(false);
        return;
    }
    QPointer<QObject> ctx = context();
    Keychain::getAsync(Keychain::entryOfAddress(base), [this, ctx](std::string key) {
        QMetaObject::invokeMethod(ctx, [this, missing = key.empty()] { keyChecked(missing); }, Qt::QueuedConnection);
    });
}

void App::keyChecked(bool missing) {
    keyMissing_ = missing;
    if (openWhenKeyMissing_) {
        openWhenKeyMissing_ = false;
        if (missing && welcome_.window() && welcome_.window()->isVisible()) {
            // The guide comes first; the key field follows when it closes, unless a key came meanwhile.
            QObject::connect(welcome_.window(), &QObject::destroyed, context(), [this] {
                if (keyMissing_ == true) showKeyField();
            });
        } else if (missing) {
            showKeyField();
        }
    }
    welcome_.refreshMarks();
    refreshTray();
}

std::optional<std::string> App::trayWarning() const {
    if (keyMissing_ == true) return L10n::pick("No API key", "Нет ключа API");
    return lastError_;
}

void App::refreshTray() {
    if (!statusItem_) return;
    const bool enabled = Prefs::enabled();
    const auto warning = trayWarning();
    statusItem_->setIcon(drawInitial(q(initial(enabled)), enabled, warning.has_value()));
    if (warning) {
        statusItem_->setToolTip(q(L10n::pick("Zanifa: ", "Занифа: ") + *warning + "\n" +
                                  L10n::pick("Click to open settings", "Щелчок открывает настройки")));
        warningItem_->setText(q(*warning + L10n::pick(" — Open settings…", " — открыть настройки…")));
    } else {
        statusItem_->setToolTip(q(L10n::pick("Zanifa", "Занифа")));
    }
    warningItem_->setVisible(warning.has_value());
}

void App::showKeyField() { settings_->showKeyField(); }

bool App::installBackend() {
    if (installed_) return true;
    if (!observersSet_) {
        observersSet_ = true;
        settingsSnapshot_->setObserver([backend = backend_.get(), flow = flow_.get()] {
            backend->settingsChanged();
            flow->settingsChanged();
        });
        flow_->setHoldChangedListener([backend = backend_.get()] { backend->holdChanged(); });
        // Services close idle connections after a minute or two: the first fix after a pause
        // would pay for DNS, TCP and TLS again. A listed messenger coming to the front opens one.
        backend_->setFocusObserver([snapshot = settingsSnapshot_, openai = openai_](const Focus& focus) {
            if (!focus.app || focus.terminal) return;
            const FlowConfig cfg = snapshot->flowConfig();
            if (cfg.enabled && cfg.apps.count(*focus.app)) openai->prepare();
        });
        QPointer<QObject> ctx = context();
        backend_->setHotkeyTakenObserver([this, ctx](bool) {
            QMetaObject::invokeMethod(ctx, [this] { refreshMenu(); }, Qt::QueuedConnection);
        });
    }
    DesktopBackend::Engine engine{
        [flow = flow_.get()](int64_t code, Mods mods, const Focus& focus) { return flow->handleKey(code, mods, focus); },
        [flow = flow_.get()](const Focus& focus) { return flow->keysToHold(focus); }};
    if (!backend_->install(std::move(engine))) {
        if (!retryTimer_) waitForTrust();
        return false;
    }
    installed_ = true;
    ProcessLife::setStopHooks(
        [backend = backend_.get()](std::chrono::milliseconds limit) { return backend->release(limit); },
        [backend = backend_.get()] { backend->resume(); });
    if (retryTimer_) {
        retryTimer_->stop();
        retryTimer_->deleteLater();
        retryTimer_.clear();
    }
    flog_.write("tap installed");
    refreshMenu();
    return true;
}

void App::waitForTrust() {
    if (accessItem_) accessItem_->setVisible(true);
    if (retryTimer_) {
        retryTimer_->stop();
        retryTimer_->deleteLater();
    }
    auto* timer = new QTimer(context());
    timer->setInterval(2000);
    QObject::connect(timer, &QTimer::timeout, context(), [this] { installBackend(); });
    retryTimer_ = timer;
    timer->start();
}

bool App::waitingForTrust() const { return retryTimer_ && retryTimer_->isActive(); }

bool App::backendInstalled() const { return installed_; }

std::string App::initial(bool enabled) {
    if (L10n::isRu()) return enabled ? "З" : "з";
    return enabled ? "Z" : "z";
}

std::string App::accessTitle() const {
    return choice_.xwaylandOnly ? L10n::pick("XWayland windows only…", "Только окна XWayland…")
                                : L10n::pick("Access needed: keyboard", "Нужен доступ: клавиатура");
}

void App::buildMenu() {
    menu_ = new QMenu;

    warningItem_ = menu_->addAction(QString());
    QObject::connect(warningItem_, &QAction::triggered, context(), [this] {
        if (keyMissing_ == true) showKeyField();
        else showSettings();
    });
    warningItem_->setVisible(false);

    accessItem_ = menu_->addAction(q(accessTitle()));
    QObject::connect(accessItem_, &QAction::triggered, context(), [this] { openAccess(); });
    accessItem_->setVisible(choice_.xwaylandOnly);

    enabledItem_ = menu_->addAction(q(L10n::pick("Zanifa: on/off", "Занифа: вкл/выкл")));
    enabledItem_->setCheckable(true);
    QObject::connect(enabledItem_, &QAction::triggered, context(), [this] { toggleEnabled(); });

    autoItem_ = menu_->addAction(q(L10n::pick("Fix on Enter", "Править по Enter")));
    autoItem_->setCheckable(true);
    QObject::connect(autoItem_, &QAction::triggered, context(), [this] { toggleAuto(); });

    hotkeyItem_ = menu_->addAction(QString());
    hotkeyItem_->setEnabled(false);

    menu_->addSeparator();
    // No shortcut hints: the keys would do nothing in a tray menu.
    QAction* settings = menu_->addAction(q(L10n::pick("Settings…", "Настройки…")));
    QObject::connect(settings, &QAction::triggered, context(), [this] { showSettings(); });

    QAction* welcome = menu_->addAction(q(L10n::pick("How to set up…", "Как настроить…")));
    QObject::connect(welcome, &QAction::triggered, context(), [this] { showWelcome(); });

    menu_->addSeparator();
    QAction* quit = menu_->addAction(q(L10n::pick("Quit", "Выход")));
    QObject::connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit);

    statusItem_ = new QSystemTrayIcon(context());
    statusItem_->setContextMenu(menu_);
    // A left click (StatusNotifierItem Activate, an XEmbed click) opens the settings.
    QObject::connect(statusItem_, &QSystemTrayIcon::activated, context(), [this](QSystemTrayIcon::ActivationReason why) {
        if (why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::DoubleClick) showSettings();
    });
    statusItem_->setToolTip(q(L10n::pick("Zanifa", "Занифа")));
    refreshMenu();
    // Without a tray (plain GNOME) the icon never shows; the program runs all the same.
    statusItem_->show();
}

void App::refreshMenu() {
    if (!menu_) return;
    const bool enabled = Prefs::enabled();
    menu_->setTitle(q(initial(enabled)));
    enabledItem_->setChecked(enabled);
    autoItem_->setChecked(Prefs::autoOn());
    autoItem_->setVisible(Prefs::trigger() == Trigger::enter);

    const Shortcut hotkey{Prefs::shortcutKeyCode(), Mods(Prefs::shortcutModifiers())};
    std::string line = L10n::pick("Fix selection: ", "Править выделенное: ") + hotkey.display();
    if (backend_ && backend_->hotkeyTaken())
        line += L10n::pick(" (taken by another program)", " (занято другой программой)");
    hotkeyItem_->setText(q(line));
    // Once installed, the item stays for XWayland-only sessions, and comes while another program
    // holds Enter or Esc (a desktop may refuse them later, when they are to be held).
    if (installed_) {
        const bool refused = backend_->status() == DesktopBackend::Status::grabsRefused;
        accessItem_->setVisible(choice_.xwaylandOnly || refused);
        if (refused)
            accessItem_->setText(q(L10n::pick("Enter or Esc taken by another program…",
                                              "Enter или Esc заняты другой программой…")));
        else
            accessItem_->setText(q(accessTitle()));
    }

    refreshTray();
    // The address may have changed: its key decides the tray's warning.
    checkKey();
}

void App::toggleEnabled() {
    Prefs::set("enabled", !Prefs::enabled());
    refreshMenu();
}

void App::toggleAuto() {
    Prefs::set("autoOn", !Prefs::autoOn());
    refreshMenu();
}

void App::showSettings() { settings_->show(); }

void App::showWelcome() { welcome_.show(); }

void App::openAccess() { WelcomeController::showAccessReport(nullptr, accessReport()); }

std::string App::accessReport() const {
    const DesktopBackend::Status status = backend_ ? backend_->status() : DesktopBackend::Status::notInstalled;
    if (status == DesktopBackend::Status::working) {
        std::string taken;
        if (backend_->hotkeyTaken()) {
            const Shortcut hotkey{Prefs::shortcutKeyCode(), Mods(Prefs::shortcutModifiers())};
            taken = L10n::pick(hotkey.display() +
                                   " is taken by another program. Choose another hotkey in Settings, or free it "
                                   "in the program that holds it.",
                               hotkey.display() +
                                   " занято другой программой. Выберите другое сочетание в настройках или "
                                   "освободите его в той программе.");
        }
        if (choice_.xwaylandOnly) {
            std::string works = L10n::pick(
                "Keyboard access works only in applications running through XWayland: in this Wayland "
                "session the windows of native Wayland applications never reach Zanifa.",
                "Доступ к клавиатуре есть только в приложениях, работающих через XWayland: окна "
                "приложений Wayland в этом сеансе до Занифы не доходят.");
            // GNOME Shell serves every window once our extension runs: say how to get there.
            if (const auto gnome = gnomeExtensionState(); gnome && !gnome->answers) works += " " + gnome->advice;
            return taken.empty() ? works : works + " " + taken;
        }
        if (taken.empty()) return L10n::pick("Keyboard access works.", "Доступ к клавиатуре есть.");
        return L10n::pick("Keyboard access works, but ", "Доступ к клавиатуре есть, но ") + taken;
    }
    if (backend_) {
        std::string reason = backend_->reason();
        if (!reason.empty()) return reason;
    }
    return L10n::pick("Zanifa has no keyboard access yet. Log in to an X11 session.",
                      "У Занифы пока нет доступа к клавиатуре. Войдите в сеанс X11.");
}

}  // namespace zanifa
