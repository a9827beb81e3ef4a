#include "GnomeClipboard.h"

#include <algorithm>
#include <chrono>
#include <thread>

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

uint64_t GnomeClipboard::shellChanges() {
    std::lock_guard<std::mutex> g(m_);
    return shellChanges_;
}

bool GnomeClipboard::awaitShell(uint64_t since, const std::function<bool(const QStringList&)>& ours) {
    std::unique_lock<std::mutex> g(m_);
    const bool seen = cv_.wait_for(g, std::chrono::duration<double>(bridgeSeconds),
                                   [&] { return shellChanges_ > since && ours(shellTypes_); });
    if (!seen && log_) log_("clipboard: the shell did not take our change within 0.5 s");
    return seen;
}

std::optional<std::any> GnomeClipboard::save() { return x_->save(); }

bool GnomeClipboard::restore(const std::any& snapshot) {
    const uint64_t since = shellChanges();
    if (!x_->restore(snapshot)) return false;
    awaitShell(since, [](const QStringList&) { return true; });
    return true;
}

// Each write waits for the shell to take it: the shell makes its side of our offer
// asynchronously, and one made late would replace a copy that came meanwhile.
void GnomeClipboard::clear() {
    const uint64_t since = shellChanges();
    x_->clear();
    // The shell lists the targets every X owner has, and nothing else.
    awaitShell(since, [](const QStringList& types) {
        return std::all_of(types.begin(), types.end(), [](const QString& t) {
            return t == QLatin1String("TARGETS") || t == QLatin1String("TIMESTAMP") || t == QLatin1String("MULTIPLE");
        });
    });
}

int64_t GnomeClipboard::changeCount() { return x_->changeCount(); }

bool GnomeClipboard::waitForChange(int64_t since, double timeoutSeconds) {
    return x_->waitForChange(since, timeoutSeconds);
}

std::optional<std::string> GnomeClipboard::string() { return x_->string(); }

std::optional<std::string> GnomeClipboard::primaryString() { return x_->primaryString(); }

void GnomeClipboard::setString(const std::string& text) {
    const uint64_t since = shellChanges();
    x_->setString(text);
    // Only our own text carries this type.
    if (!awaitShell(since, [](const QStringList& types) { return types.contains(QStringLiteral("x-kde-passwordManagerHint")); }))
        return;
    // The shell's clipboard manager copies every new text at once, to keep it should its owner
    // go: that read is no paste.
    if (x_->waitForRead(managerSeconds)) {
        x_->forgetRead();
    } else if (!managerMissed_.exchange(true) && log_) {
        log_("clipboard: the shell's clipboard manager did not read our text; a paste is told by any read");
    }
}

bool GnomeClipboard::waitForRead(double timeoutSeconds) {
    if (!x_->waitForRead(timeoutSeconds)) return false;
    // The shell has our text now and still has to hand it to the application; a change of
    // owner before it has cuts that off, and the paste comes out empty.
    std::this_thread::sleep_for(std::chrono::duration<double>(relaySeconds));
    return true;
}

void GnomeClipboard::restoreAfterRead(std::any snapshot, double maxSeconds, std::function<void()> onRead) {
    x_->restoreAfterRead(std::move(snapshot), maxSeconds, std::move(onRead));
}

}  // namespace zanifa
