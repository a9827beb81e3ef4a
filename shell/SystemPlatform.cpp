#include "SystemPlatform.h"

#include <chrono>
#include <thread>

#include <QString>

#include "FocusTracker.h"
#include "Prefs.h"

namespace zanifa {

SystemPlatform::SystemPlatform(std::shared_ptr<FocusTracker> tracker, WindowSource windows)
    : tracker_(tracker ? std::move(tracker) : FocusTracker::shared()), windows_(std::move(windows)) {}

bool SystemPlatform::secureInput() {
    return tracker_->passwordFocused([this] { return focusedPid(); });
}

std::optional<int> SystemPlatform::focusedPid() {
    if (!windows_.frontmost || !windows_.windowPid) return std::nullopt;
    // Without a known window the focused object cannot be told to be its.
    return windows_.windowPid(windows_.frontmost().window).value_or(-1);
}

std::optional<std::string> SystemPlatform::axText() {
    std::optional<std::string> text = tracker_->text(0.15, focusedPid());
    if (!text) return std::nullopt;
    // Qt's trimming knows the Unicode white space, line breaks included. A blank field is
    // always told: it passes Return at once.
    if (QString::fromStdString(*text).trimmed().isEmpty()) return text;
    if (!Prefs::getBool("useAXValue", false)) return std::nullopt;
    return text;
}

Focus SystemPlatform::focus() { return windows_.frontmost ? windows_.frontmost() : Focus{}; }

std::optional<bool> SystemPlatform::focusEditable() { return tracker_->editable(0.15, focusedPid()); }

void SystemPlatform::sleep(double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

double SystemPlatform::now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace zanifa
