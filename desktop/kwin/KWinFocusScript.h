#pragma once

#include <functional>
#include <memory>
#include <string>

namespace zanifa {

class KWinBus;

// The window KWin has activated, as our script reports it.
struct KWinWindow {
    std::string resourceClass;    // the Wayland app id, or the X11 class for XWayland windows
    std::string resourceName;     // the X11 instance; for Wayland windows KWin repeats the app id
    std::string desktopFileName;  // may be empty
    std::string id;               // KWin's id of the window, stable while it lives
    int pid = 0;                  // 0 when unknown
    int x = 0, y = 0, width = 0, height = 0;
    // The output it is on; all 0 when KWin did not say.
    struct {
        int x = 0, y = 0, width = 0, height = 0;
    } output;
};

// The focused application from a KWin script of ours (focus-reporter.js), loaded over
// org.kde.kwin.Scripting, that calls us on each activation. Only calls from KWin's own bus
// connection are taken. Unloaded when this ends.
class KWinFocusScript {
public:
    // Loads `scriptPath` (its @SERVICE@ made our unique bus name, the copy written to
    // `runtimeDir`); `onActivated` runs on the bus thread. None when KWin refuses it.
    // `plugin` names the script in KWin (another instance of ours, say a test's, takes another).
    static std::unique_ptr<KWinFocusScript> load(KWinBus& bus, const std::string& scriptPath,
                                                 const std::string& runtimeDir,
                                                 std::function<void(const KWinWindow&)> onActivated,
                                                 std::string* error = nullptr,
                                                 const std::string& plugin = pluginName);
    ~KWinFocusScript();
    // Unloads a script of ours a killed run left in KWin; whether there was one.
    static bool unloadStale(KWinBus& bus);
    // Where the script is installed beside the program.
    static std::string installedScript();

    static constexpr const char* pluginName = "zanifa-focus";

private:
    KWinFocusScript(KWinBus& bus) : bus_(bus) {}
    void onCall(const std::string& sender, const std::string& json);

    KWinBus& bus_;
    std::function<void(const KWinWindow&)> onActivated_;
    std::string kwin_;  // KWin's unique bus name
    std::string plugin_;
    std::string copy_;
    unsigned registration_ = 0;
};

}  // namespace zanifa
