#include "SystemPlatform.h"

#include <chrono>
#include <thread>

#include <QString>

#include "FocusTracker.h"
#include "Prefs.h"
#include "Workspace.h"

namespace zanifa {

SystemPlatform::SystemPlatform(std::shared_ptr<FocusTracker> tracker, std::shared_ptr<Workspace> workspace)
    : tracker_(tracker ? std::move(tracker) : FocusTracker::shared()), workspace_(std::move(workspace)) {}

bool SystemPlatform::secureInput() { return tracker_->passwordFocused(); }

std::optional<std::string> SystemPlatform::axText() {
    if (!Prefs::getBool("useAXValue", false)) return std::nullopt;
    std::optional<std::string> text = tracker_->text(0.15);
    // Qt's trimming knows the Unicode white space, line breaks included.
    if (!text || QString::fromStdString(*text).trimmed().isEmpty()) return std::nullopt;
    return text;
}

Focus SystemPlatform::focus() { return workspace_ ? workspace_->frontmost() : Focus{}; }

std::optional<bool> SystemPlatform::focusEditable() { return std::nullopt; }

void SystemPlatform::sleep(double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

double SystemPlatform::now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace zanifa
