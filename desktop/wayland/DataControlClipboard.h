#pragma once

#include <any>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct zwlr_data_control_device_v1;
struct zwlr_data_control_offer_v1;
struct zwlr_data_control_source_v1;

namespace zanifa {

class WaylandConnection;

// Every type of a selection with its bytes, in the owner's order; `empty` when nobody owned it.
struct DataControlSnapshot {
    bool empty = true;
    std::vector<std::pair<std::string, std::string>> types;
};

// The seat's clipboard through the wlroots data-control protocol: read and set without keyboard
// focus, every type kept byte for byte. Protocol objects live on the connection's thread; the
// callers (the engine's queue) only hand work to it and wait, while that thread keeps serving
// our own selection to whoever reads it, this process included.
class DataControlClipboard {
public:
    // None when the compositor offers no data control.
    static std::unique_ptr<DataControlClipboard> create(WaylandConnection& connection);
    ~DataControlClipboard();

    // A snapshot of every type the owner offers; none past `maxSnapshotBytes` in all.
    std::optional<std::any> save();
    // Puts a snapshot back while the clipboard still holds what clear() or setString() put there
    // last; true if restored.
    bool restore(const std::any& snapshot);
    void clear();
    int64_t changeCount();
    bool waitForChange(int64_t since, double timeoutSeconds);
    // The text by UTF8_STRING, text/plain;charset=utf-8, text/plain, else STRING as Latin-1;
    // CR LF becomes LF.
    std::optional<std::string> string();
    std::optional<std::string> primaryString();
    void setString(const std::string& text);
    // After setString(): true once another program has read the text.
    bool waitForRead(double timeoutSeconds);
    // Keeps serving the text; right after its next read by another program (or after
    // `maxSeconds`) restores `snapshot` by restore()'s rule. `onRead` runs on the connection's
    // thread when that read happens.
    void restoreAfterRead(std::any snapshot, double maxSeconds, std::function<void()> onRead);

    static constexpr size_t maxSnapshotBytes = 32u << 20;
    // A reader gets this long for all types together; an owner that sends nothing in time has
    // its slow types left out.
    static constexpr double readSeconds = 1.0;
    // A reader that stops reading our data is dropped after this long.
    static constexpr double serveSeconds = 5.0;

private:
    explicit DataControlClipboard(WaylandConnection& connection);
    struct Source;
    struct PendingRestore {
        std::any snapshot;
        uint64_t timer = 0;
        std::function<void()> onRead;
    };

    // Reads `wanted` (every offered type when empty) of the selection or the primary selection.
    // Types the owner gives no data for are left out; none when the data is too large.
    std::optional<DataControlSnapshot> read(bool primary, const std::vector<std::string>& wanted);
    std::optional<std::string> text(bool primary);
    // Connection thread: makes `types` the selection (null when `empty`) and waits until the
    // compositor has announced it; with `owned` it is the content restore() may later replace.
    void publish(const DataControlSnapshot& content, bool owned);
    bool ownsSelection() const;
    bool restoreHere(const DataControlSnapshot& content);
    void cancelPendingRestore();
    void serve(Source* source, const std::string& mime, int fd);
    void finishedRead(Source* source);
    void onSelection(zwlr_data_control_offer_v1* offer, bool primary);

    WaylandConnection& conn_;
    zwlr_data_control_device_v1* device_ = nullptr;
    // Connection thread only.
    std::map<zwlr_data_control_offer_v1*, std::vector<std::string>> offers_;
    zwlr_data_control_offer_v1* selection_ = nullptr;
    zwlr_data_control_offer_v1* primary_ = nullptr;
    std::unique_ptr<Source> source_;
    uint64_t sources_ = 0;
    int64_t ownedChange_ = -1;        // changeCount_ right after our own clear() or setString()
    std::map<std::string, int> selfReads_;
    std::optional<PendingRestore> pending_;

    std::mutex mutex_;
    std::condition_variable changed_;
    int64_t changeCount_ = 0;
    int64_t reads_ = 0;               // reads of the text set by the last setString()
};

}  // namespace zanifa
