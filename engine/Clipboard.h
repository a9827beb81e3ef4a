#pragma once

#include <any>
#include <cstdint>
#include <optional>
#include <string>

namespace zanifa {

// The system clipboard as the engine sees it. Called only from the engine's queue.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    // A snapshot of everything on the clipboard; the engine only hands it back to restore().
    virtual std::any save() = 0;
    // Puts a snapshot from save() back. Anything that is not such a snapshot is ignored.
    virtual void restore(const std::any& snapshot) = 0;
    // Empties the clipboard; counts as a change.
    virtual void clear() = 0;
    // Changes whenever anybody changes the clipboard; compared only for inequality.
    virtual int64_t changeCount() = 0;
    // The plain text on the clipboard, or none.
    virtual std::optional<std::string> string() = 0;
    // Replaces the whole contents by this text, marked transient for clipboard history tools.
    virtual void setString(const std::string& text) = 0;
};

}  // namespace zanifa
