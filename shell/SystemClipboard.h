#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Clipboard.h"

namespace zanifa {

// What save() returns inside the std::any: every format the owner offered, with its bytes.
struct ClipboardSnapshot {
    std::vector<std::pair<std::string, std::string>> formats;  // (MIME type, bytes)
};

// The CLIPBOARD selection through QClipboard. Make it on the Qt main thread after the
// QApplication; every call may come from any thread and runs on the main thread (a call on
// the main thread itself runs directly).
class SystemClipboard : public Clipboard {
public:
    SystemClipboard();
    ~SystemClipboard() override;

    std::optional<std::any> save() override;
    // After setString(), waits first until another program has read the text we offered (the
    // paste went through), or 2 s since setString(), so a slow application never pastes the
    // restored contents. Does not wait when our text is no longer on the clipboard.
    bool restore(const std::any& snapshot) override;
    void clear() override;
    int64_t changeCount() override;
    bool waitForChange(int64_t since, double timeoutSeconds) override;
    std::optional<std::string> string() override;
    std::optional<std::string> primaryString() override;
    // Offers text/plain and "x-kde-passwordManagerHint" = "secret" (kept out of clipboard history).
    void setString(const std::string& text) override;
    bool waitForRead(double timeoutSeconds) override;
    void restoreAfterRead(std::any snapshot, double maxSeconds, std::function<void()> onRead) override;

    // The meta targets X clients report besides real formats; never saved.
    static bool isMetaTarget(const std::string& format);
    // The longest restore() waits for our text to be read.
    static constexpr double pasteReadTimeout = 2.0;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace zanifa
