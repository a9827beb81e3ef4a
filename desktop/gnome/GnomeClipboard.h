#pragma once

#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "Clipboard.h"
#include "GnomeShellClient.h"

namespace zanifa {

class SystemClipboard;

// The clipboard of a GNOME Wayland session. The shell can own one type only, so the clipboard is
// kept as an X client of XWayland, whose bridge in the shell passes every type both ways. Each
// write waits until the shell offers it to Wayland clients, so a paste right after it pastes it,
// and a copy right after it is not replaced by the shell's late view of our write.
// `x` must empty the clipboard by owning an offer of nothing: the shell's clipboard manager puts
// the last text back on a clipboard without owner.
class GnomeClipboard : public Clipboard {
public:
    using Log = std::function<void(const std::string&)>;
    // `x`: a clipboard on XWayland's display.
    GnomeClipboard(std::shared_ptr<SystemClipboard> x, Log log);
    ~GnomeClipboard() override;

    std::optional<std::any> save() override;
    bool restore(const std::any& snapshot) override;
    void clear() override;
    int64_t changeCount() override;
    bool waitForChange(int64_t since, double timeoutSeconds) override;
    std::optional<std::string> string() override;
    std::optional<std::string> primaryString() override;
    void setString(const std::string& text) override;
    bool waitForRead(double timeoutSeconds) override;
    void restoreAfterRead(std::any snapshot, double maxSeconds, std::function<void()> onRead) override;

    // The shell's clipboard changed hands; it now offers `types`. Any thread.
    void shellChanged(const QStringList& types);

    // How long a write may take to reach the shell's Wayland side, and the shell's clipboard
    // manager to copy it.
    static constexpr double bridgeSeconds = 0.5;
    static constexpr double managerSeconds = 0.3;
    // How long the shell may take to hand a text it has read from us on to the application.
    static constexpr double relaySeconds = 0.05;

private:
    uint64_t shellChanges();
    // Waits for a change of the shell's clipboard after number `since` whose types are `ours`.
    bool awaitShell(uint64_t since, const std::function<bool(const QStringList&)>& ours);

    std::shared_ptr<SystemClipboard> x_;
    Log log_;
    std::mutex m_;
    std::condition_variable cv_;
    uint64_t shellChanges_ = 0;
    QStringList shellTypes_;
    std::atomic<bool> managerMissed_{false};
};

}  // namespace zanifa
