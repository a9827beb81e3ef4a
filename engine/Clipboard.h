#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zanifa {

// The system clipboard as the engine sees it. Called only from the engine's queue.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    // A snapshot of every target the owner lists, byte for byte; the engine only hands it back to
    // restore(). None when the clipboard is too large to keep: then a run leaves it alone entirely.
    virtual std::optional<std::any> save() = 0;
    // Puts a snapshot back, but only while the clipboard still holds what this program put there
    // last (by clear(), setString() or restore()); a newer copy by the user or another program is
    // left alone. Anything that is not such a snapshot restores an empty clipboard. True if restored.
    virtual bool restore(const std::any& snapshot) = 0;
    // Empties the clipboard (this program becomes its owner); counts as a change.
    virtual void clear() = 0;
    // clear() before asking the focused application for a copy. That copy stays the caller's
    // even when it comes after the caller stopped waiting: restore() puts the snapshot back over
    // it, and if it comes after the restore, it is put back again.
    virtual void clearForCopy() { clear(); }
    // Changes whenever anybody changes the clipboard; compared only for inequality.
    virtual int64_t changeCount() = 0;
    // Returns as soon as changeCount() != since (woken by the change, no polling); false when
    // `timeoutSeconds` pass first.
    virtual bool waitForChange(int64_t since, double timeoutSeconds) = 0;
    // The text: UTF8_STRING, else text/plain;charset=utf-8, else STRING as Latin-1; CR LF becomes LF.
    virtual std::optional<std::string> string() = 0;
    // The PRIMARY selection's text by the same rules; none when it is empty or has no owner.
    virtual std::optional<std::string> primaryString() = 0;
    // Replaces the whole contents by this text, marked transient for clipboard history tools.
    virtual void setString(const std::string& text) = 0;
    // After setString(): true once another program has fetched the text's data (a data target,
    // not TARGETS alone), false when `timeoutSeconds` pass first.
    virtual bool waitForRead(double timeoutSeconds) = 0;
    // For a paste that was not confirmed: keeps serving the text and, right after the next read
    // of it (or after `maxSeconds` without one), restores the snapshot under restore()'s rule.
    // `onRead` runs, on any thread, when that late read happens. Returns at once. A later
    // setString(), clear() or restore() cancels it.
    virtual void restoreAfterRead(std::any snapshot, double maxSeconds, std::function<void()> onRead) = 0;
};

}  // namespace zanifa
