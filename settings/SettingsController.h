#pragma once

#include <functional>
#include <memory>

namespace zanifa {

class SettingsModel;
class SettingsView;
class SettingsWindow;

// Builds the settings window on first show() and keeps it (and its live model) for the life of
// the process. Every show() reloads the model; closing saves a pending key edit, ends a hotkey
// recording and keeps the window's frame for the next launch.
class SettingsController {
public:
    SettingsController();
    ~SettingsController();
    SettingsController(const SettingsController&) = delete;
    SettingsController& operator=(const SettingsController&) = delete;

    void show();
    // Shows the window at the Model pane with the key field focused.
    void showKeyField();

    // Called by the model after a change the status menu shows; set by the application.
    std::function<void()> onChange;
    // Shows the welcome window; set by the application.
    std::function<void()> openWelcome;

    // The settings key under which the window's frame is kept.
    static constexpr const char* frameKey = "windowFrame.ZanifaSettings2";

    SettingsWindow* window() const { return window_.get(); }
    SettingsModel* model() const { return model_.get(); }
    SettingsView* view() const { return view_; }

private:
    void build();
    void closed();

    std::unique_ptr<SettingsModel> model_;
    std::unique_ptr<SettingsWindow> window_;
    SettingsView* view_ = nullptr;
};

}  // namespace zanifa
