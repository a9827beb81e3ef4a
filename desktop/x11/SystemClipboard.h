#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Clipboard.h"

namespace zanifa {

// What save() returns inside the std::any: every target the owner listed, each with the type,
// format and bytes of its answer; no bytes for a target that is only listed (SAVE_TARGETS,
// DELETE, …). No targets: nobody held the clipboard.
struct ClipboardSnapshot {
    struct Target {
        std::string name;
        std::string type;
        int format = 8;
        std::shared_ptr<const std::string> bytes;
    };
    std::vector<Target> targets;
};

// The CLIPBOARD selection on an X connection and thread of its own; callable from any thread.
class SystemClipboard : public Clipboard {
public:
    using Log = std::function<void(const std::string&)>;
    // What clear() leaves: no owner, or this program owning an offer of nothing (for a desktop
    // whose clipboard manager puts its last text back the moment the clipboard has no owner, as
    // GNOME Shell does).
    enum class Emptying { noOwner, ownNothing };
    // `claiming` (tests) runs on the clipboard's thread just before each change of owner we make
    // goes to the server, with the time it carries.
    explicit SystemClipboard(Log log = {}, std::function<void(uint32_t time)> claiming = {},
                             Emptying emptying = Emptying::noOwner);
    // Hands a clipboard we still own to the clipboard manager, when one runs.
    ~SystemClipboard() override;

    std::optional<std::any> save() override;
    bool restore(const std::any& snapshot) override;
    void clear() override;
    // The copy it waits for is told from others by the X client of the window with the focus.
    void clearForCopy() override;
    int64_t changeCount() override;
    bool waitForChange(int64_t since, double timeoutSeconds) override;
    std::optional<std::string> string() override;
    std::optional<std::string> primaryString() override;
    // Offers UTF8_STRING, text/plain;charset=utf-8, text/plain, TEXT, STRING where the text is
    // Latin-1, and "x-kde-passwordManagerHint" = "secret" (kept out of clipboard history).
    void setString(const std::string& text) override;
    bool waitForRead(double timeoutSeconds) override;
    // Counts no read of the text so far: one that was no paste (a clipboard manager's copy).
    void forgetRead();
    void restoreAfterRead(std::any snapshot, double maxSeconds, std::function<void()> onRead) override;

    // Bounds of save(): each target's answer, all of them, and the bytes kept in all.
    static constexpr std::chrono::milliseconds targetTimeout{300};
    static constexpr std::chrono::milliseconds saveTimeout{1000};
    static constexpr size_t sizeLimit = size_t(64) << 20;
    // How long after a restore a copy that came too late for its run is still put back.
    static constexpr std::chrono::milliseconds lateCopyBound{2000};

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace zanifa
