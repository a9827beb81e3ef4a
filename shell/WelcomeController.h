#pragma once

#include <functional>
#include <string>

#include <QPointer>
#include <QWidget>

#include "Trigger.h"

namespace zanifa {

// The setup guide, a dialog: what the program does, what to do first (check keyboard access where
// that can fail, add an API key — marked once done), and how proofreading is triggered with the
// current settings. Built on every show after a close, so it picks up the stored trigger and
// hotkey of that moment; while open only the marks are updated, at every show().
class WelcomeController {
public:
    WelcomeController() = default;
    ~WelcomeController();

    WelcomeController(const WelcomeController&) = delete;
    WelcomeController& operator=(const WelcomeController&) = delete;

    // Brings the window to the front, building it when there is none.
    void show();
    // Closes the window, when there is one.
    void done();
    // Shows or hides the steps' marks by the current state (after the key store answered).
    void refreshMarks();
    // The window while it exists.
    QWidget* window() const { return window_; }

    // What "Open Settings" does; nothing until the controller of the program sets it.
    std::function<void()> openSettings;
    // What the key step's button does: the settings at the key field; openSettings when unset.
    std::function<void()> openKeyField;
    // Whether the key step is done (a key is stored, or none is needed).
    std::function<bool()> keyStored;
    // Whether the keyboard access check can say anything but "works"; without it the step is left out.
    std::function<bool()> accessCanFail;
    // No tray on this desktop: the guide says how to come back to the settings.
    bool noTray = false;
    // What "Check keyboard access" shows: the live state and, when access is missing, what to do.
    std::function<std::string()> accessReport;

    // The "How it works" text for a trigger and the display text of a hotkey, in the current
    // language.
    static std::string explanation(Trigger trigger, const std::string& hotkey);

    // Shows the keyboard access report in a dialog over `parent` (the welcome window or none).
    static void showAccessReport(QWidget* parent, const std::string& report);

private:
    void build();

    QPointer<QWidget> window_;
    QPointer<QWidget> keyMark_;
};

}  // namespace zanifa
