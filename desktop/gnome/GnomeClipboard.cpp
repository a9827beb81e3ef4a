#include "GnomeClipboard.h"

#include <chrono>

#include "SystemClipboard.h"

namespace zanifa {

GnomeClipboard::GnomeClipboard(std::shared_ptr<SystemClipboard> x, Log log) : x_(std::move(x)), log_(std::move(log)) {}

GnomeClipboard::~GnomeClipboard() = default;

void GnomeClipboard::shellChanged(const QStringList& types) {
    {
        std::lock_guard<std::mutex> g(m_);
        ++shellChanges_;
        shellTypes_ = types;
    }
    cv_.notify_all();
}

bool GnomeClipboard::awaitShell(uint64_t since, const QString& type) {
    std::unique_lock<std::mutex> g(m_);
    const bool seen = cv_.wait_for(g, std::chrono::duration<double>(bridgeSeconds),
                                   [&] { return shellChanges_ > since && shellTypes_.contains(type); });
    if (!seen && log_) log_("clipboard: the shell did not take our text within 0.5 s; the paste may miss it");
    return seen;
}

std::optional<std::any> GnomeClipboard::save() { return x_->save(); }

bool GnomeClipboard::restore(const std::any& snapshot) { return x_->restore(snapshot); }

void GnomeClipboard::clear() { x_->clear(); }

int64_t GnomeClipboard::changeCount() { return x_->changeCount(); }

bool GnomeClipboard::waitForChange(int64_t since, double timeoutSeconds) {
    return x_->waitForChange(since, timeoutSeconds);
}

std::optional<std::string> GnomeClipboard::string() { return x_->string(); }

std::optional<std::string> GnomeClipboard::primaryString() { return x_->primaryString(); }

void GnomeClipboard::setString(const std::string& text) {
    uint64_t since;
    {
        std::lock_guard<std::mutex> g(m_);
        since = shellChanges_;
    }
    x_->setString(text);
    // The shell reads our offer asynchronously; only our own text carries this type.
    if (!awaitShell(since, QStringLiteral("x-kde-passwordManagerHint"))) return;
    // The shell's clipboard manager copies every new text at once, to keep it should its owner
    // go: that read is no paste.
    if (x_->waitForRead(managerSeconds)) {
        x_->forgetRead();
    } else if (!managerMissed_.exchange(true) && log_) {
        log_("clipboard: the shell's clipboard manager did not read our text; a paste is told by any read");
    }
}

bool GnomeClipboard::waitForRead(double timeoutSeconds) { return x_->waitForRead(timeoutSeconds); }

void GnomeClipboard::restoreAfterRead(std::any snapshot, double maxSeconds, std::function<void()> onRead) {
    x_->restoreAfterRead(std::move(snapshot), maxSeconds, std::move(onRead));
}

}  // namespace zanifa
