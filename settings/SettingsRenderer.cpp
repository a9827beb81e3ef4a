/*
 * Draws the settings window off screen and saves one PNG per shot and appearance. Each shot names
 * a section and a function that puts a model into the wanted state; renderSettingsMode builds a
 * new model and view for it, lets the event queue settle, grabs the pixels and writes them. The
 * palette, style and font are application-wide, so they are set before the views that read them
 * are built. The sample texts and their timestamp are shared by the shots and made once.
 */
#include "SettingsRenderer.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>

#include <QApplication>
#include <QFontDatabase>
#include <QLayout>
#include <QPixmap>
#include <QStyleFactory>

#include "HumanHint.h"
#include "L10n.h"
#include "LLMError.h"
#include "SettingsModel.h"
#include "SettingsView.h"
#include "Shortcut.h"
#include "Theme.h"

namespace zanifa {
namespace {

struct Samples {
    QString raw, fixed, templateTitle, templateSubtitle, customPrompt;
    std::chrono::system_clock::time_point started = std::chrono::system_clock::now();

    Samples() {
        raw = QString::fromStdString(L10n::pick("hey can u send me teh file tomorow", "привет как дила чо делаеш вечеом"));
        fixed = QString::fromStdString(
            L10n::pick("Hey, can you send me the file tomorrow?", "Привет, как дела? Что делаешь вечером?"));
        templateTitle = QString::fromStdString(L10n::pick("For the team chat", "Для чата команды"));
        templateSubtitle = QString::fromStdString(L10n::pick("Your template", "Свой шаблон"));
        customPrompt = QString::fromStdString(
            L10n::pick("You are an editor. Fix mistakes and make the text friendlier, keep the meaning.",
                       "Ты редактор. Исправь ошибки и сделай текст дружелюбнее, сохрани смысл."));
    }
};

const Samples& samples() {
    // Built on the first call and kept for the life of the process, so the language L10n::pick
    // chose at that moment stays in these texts, and the shots share one start time.
    static const Samples s;
    return s;
}

void lastEdit(SettingsModel& m) {
    const Samples& s = samples();
    // The edit begins 130 seconds, or 2 min 10 s, before the moment the samples were first built,
    // not before the moment this shot is drawn.
    m.setLast(LastEdit{s.raw.toStdString(), s.fixed.toStdString(), s.started - std::chrono::seconds(130), 587});
    m.setToday(TodayStats{14, 587});
}
// Clears both values explicitly, so the picture does not depend on what a new preview model starts
// with.
void noLastEdit(SettingsModel& m) {
    m.setLast(std::nullopt);
    m.setToday(TodayStats{0, 0});
}
void checkOk(SettingsModel& m) {
    m.setCheck(CheckState::ok(samples().raw.toStdString(), samples().fixed.toStdString(), 587));
}
void checkFailed(SettingsModel& m) {
    // The hint and the short text are derived from an actual LLMError, so the picture follows any
    // change in the wording of that error.
    const LLMError e = LLMError::timeout();
    m.setCheck(CheckState::failed(humanHint(e), e.hud(), 15003));
}

bool endsWith(const std::string& s, const std::string& suffix) {
    // The size test must come first: the sizes are unsigned, so for "apps" (4) and "-full" (5) the
    // subtraction would wrap round to a huge position and compare() would throw.
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Lays the view out and delivers what it posted (polish, layout requests, deferred updates). A
// preview model schedules no background work, so nothing is left to wait for once the queue is
// empty; a second round catches what the first one's layout posted.
void settle(QWidget& view) {
    for (int i = 0; i < 2; ++i) {
        QCoreApplication::sendPostedEvents();
        // activate() carries out a pending layout at once; the events this posts to the children
        // are delivered by processEvents below. Leaving out user input keeps the state set up for
        // the shot.
        if (view.layout()) view.layout()->activate();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

}  // namespace

namespace SettingsRenderer {

// The names become file names, so they must be unique within a series or a later picture
// overwrites an earlier one. They also choose the height: "model-advanced" and "model-full" set up
// the same state, but the first is 520 high and the second 820.
std::vector<RenderShot> ordinaryShots() {
    using T = SettingsTab;
    return {
        {"overview-empty", T::overview, noLastEdit},
        {"overview-edit", T::overview, lastEdit},
        {"overview-off", T::overview, [](SettingsModel& m) { lastEdit(m); m.setEnabled(false); }},
        {"model", T::model, [](SettingsModel&) {}},
        {"model-nokey", T::model, [](SettingsModel& m) { m.setApiKey({}); m.setKeyStored(false); }},
        {"model-advanced", T::model, [](SettingsModel& m) { m.setAdvancedOpen(true); checkOk(m); }},
        {"model-custom", T::model,
         [](SettingsModel& m) { m.setProvider(Provider::custom); m.setBaseURL("https://llm.example-proxy.dev/v1"); }},
        {"model-local", T::model, [](SettingsModel& m) { m.select(Provider::ollama); }},
        {"model-check-ok", T::model, checkOk},
        {"model-check-error", T::model, checkFailed},
        {"prompt", T::prompt,
         [](SettingsModel& m) {
             const Samples& s = samples();
             m.setUserPresets({PromptPreset{"u1", s.templateTitle.toStdString(), s.templateSubtitle.toStdString(), "x",
                                            true, {}}});
         }},
        {"prompt-custom", T::prompt, [](SettingsModel& m) { m.setPrompt(samples().customPrompt); }},
        {"apps", T::apps, [](SettingsModel&) {}},
        {"apps-shortcut", T::apps,
         [](SettingsModel& m) {
             m.setTrigger(Trigger::shortcut);
             m.setMinWords(7);
             m.setShortcut(Shortcut{96, Mods()});
         }},
        {"apps-recording", T::apps, [](SettingsModel& m) { m.setRecording(true); }},
        {"apps-conflict", T::apps,
         [](SettingsModel& m) {
             m.setRecording(true);
             // The message comes from the real check of this combination. If the check reports no
             // problem, the error is set to nullopt instead of dereferencing an empty result.
             const auto problem = Shortcut::problem(8, Mods::command());
             m.setShortcutError(problem ? std::optional<QString>(QString::fromStdString(*problem)) : std::nullopt);
         }},
        {"model-full", T::model, [](SettingsModel& m) { m.setAdvancedOpen(true); checkOk(m); }},
        {"model-full-error", T::model, [](SettingsModel& m) { m.setAdvancedOpen(true); checkFailed(m); }},
        {"overview-nokey", T::overview,
         [](SettingsModel& m) { noLastEdit(m); m.setApiKey({}); m.setKeyStored(false); }},
        {"overview-full", T::overview, lastEdit},
    };
}

// These names may repeat those of the ordinary series, because fileName() adds its prefix and
// appearance only there.
std::vector<RenderShot> marketingShots() {
    using T = SettingsTab;
    return {
        {"overview", T::overview, lastEdit},
        {"model", T::model, checkOk},
        {"prompt", T::prompt, [](SettingsModel&) {}},
        {"apps", T::apps, [](SettingsModel& m) { m.listAllDefaultApps(); }},
    };
}

int heightOf(const std::string& name, bool marketing) {
    // The second test catches names that go on after the mark, such as "model-full-error", which
    // the suffix test misses. Both come before the marketing case, so a full shot is 820 high in
    // either series.
    if (endsWith(name, "-full") || name.find("-full-") != std::string::npos) return 820;
    if (marketing && name == "model") return 640;
    return 520;
}

// For example, "model-full" in the dark appearance gives "settings-model-full-dark.png". A
// marketing name carries no appearance, which works only while that series is drawn in a single
// one.
std::string fileName(const std::string& name, bool marketing, bool dark) {
    if (marketing) return name + ".png";
    return "settings-" + name + "-" + (dark ? "dark" : "light") + ".png";
}

}  // namespace SettingsRenderer

// Returns 0 when every picture was written and 1 when the directory cannot be used or at least one
// picture failed. A failed picture does not stop the remaining ones.
int renderSettingsMode(const std::string& dir, bool marketing) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The return value is not used, because it is false for a directory that already exists; the
    // error code and the is_directory test decide instead.
    fs::create_directories(fs::path(dir), ec);
    if (ec || !fs::is_directory(fs::path(dir))) {
        std::cerr << "Не создать " << dir << '\n';
        return 1;
    }
    const fs::path base = fs::absolute(fs::path(dir));

    // No display is needed or used: the pictures are drawn off screen. Standard error carries
    // only this mode's own messages, not the platform's notes about what it cannot do.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The pictures look the same on every machine: no desktop theme, icons or style of the user's.
    qunsetenv("QT_QPA_PLATFORMTHEME");
    qunsetenv("QT_STYLE_OVERRIDE");
    // Installed before this function creates the application, so messages from its start-up pass
    // through here too. Debug, info and warning messages are dropped.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg || type == QtFatalMsg) std::cerr << message.toStdString() << '\n';
    });
    std::unique_ptr<QApplication> app;
    // An application that already exists is reused, and app then stays null. QApplication keeps
    // references to argc and argv for its whole life, hence the static variables: locals of this
    // block would be gone right after construction.
    if (!QApplication::instance()) {
        static int argc = 1;
        static char name[] = "zanifa";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
    }

    QApplication::setStyle(Theme::makeStyle());
    // The desktop's font size does not reach the offscreen platform; without one, plain controls
    // would take Qt's 12-point default and stand out from the 13-pixel text around them.
    QFont font = QApplication::font();
    // Without this family the application's default font stays, but still at the pixel size set
    // below.
    if (QFontDatabase::hasFamily("Noto Sans")) font = QFont("Noto Sans");
    font.setPixelSize(13);
    QApplication::setFont(font);
    const std::vector<RenderShot> shots =
        marketing ? SettingsRenderer::marketingShots() : SettingsRenderer::ordinaryShots();
    const std::vector<bool> appearances = marketing ? std::vector<bool>{false} : std::vector<bool>{false, true};
    int result = 0;
    for (bool dark : appearances) {
        // Must precede the views of this pass, since some colours are taken from the palette while
        // a view is being built.
        QApplication::setPalette(Theme::palette(dark));
        for (const RenderShot& shot : shots) {
            // The model is declared before the view, so it is destroyed after it; the view keeps a
            // plain pointer to it. Tab and state are set before the view exists, so its
            // constructor already opens the right section.
            SettingsModel model(true);
            model.setTab(shot.tab);
            shot.adjust(model);
            SettingsView view(&model);
            view.setAttribute(Qt::WA_DontShowOnScreen, false);
            const int height = SettingsRenderer::heightOf(shot.name, marketing);
            view.setGeometry(0, 0, 720, height);
            view.setFixedSize(720, height);
            view.show();
            if (marketing) {
                view.activateWindow();
            }
            settle(view);
            // A picture shows the window as it opens, without a keyboard focus ring.
            if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
            view.setFocusPolicy(Qt::StrongFocus);
            view.setFocus();
            // Focus now rests on the view itself, whose own painting is a plain background fill.
            // This second round delivers the focus change and its repaints before the grab.
            settle(view);
            const QPixmap picture = view.grab();
            if (picture.isNull()) {
                result = 1;
                continue;
            }
            const fs::path file = base / SettingsRenderer::fileName(shot.name, marketing, dark);
            if (picture.save(QString::fromStdString(file.string()), "PNG")) {
                // Standard output carries just the paths of written files, and endl flushes each
                // one, so a program reading the pipe sees a picture as soon as it is ready.
                std::cout << file.string() << std::endl;
            } else {
                std::cerr << "Не записать " << file.string() << '\n';
                result = 1;
            }
            view.hide();
        }
    }
    return result;
}

}  // namespace zanifa
