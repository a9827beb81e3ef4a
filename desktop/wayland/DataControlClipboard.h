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

#include "Clipboard.h"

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
class DataControlClipboard : public Clipboard {
public:
    // None when the compositor offers no data control.
    static std::unique_ptr<DataControlClipboard> create(WaylandConnection& connection);
    ~DataControlClipboard() override;

    // Every offered type; none past `maxSnapshotBytes` in all.
    std::optional<std::any> save() override;
    bool restore(const std::any& snapshot) override;
    void clear() override;
    int64_t changeCount() override;
    bool waitForChange(int64_t since, double timeoutSeconds) override;
    // By UTF8_STRING, text/plain;charset=utf-8, text/plain, else STRING as Latin-1.
    std::optional<std::string> string() override;
    std::optional<std::string> primaryString() override;
    void setString(const std::string& text) override;
    // A read by another program, not by this one's own string() or save().
    bool waitForRead(double timeoutSeconds) override;
    // `onRead` runs on the connection's thread.
    void restoreAfterRead(std::any snapshot, double maxSeconds, std::function<void()> onRead) override;

    static constexpr size_t maxSnapshotBytes = size_t(64) << 20;  // as on X11
    // A reader gets this long for all types together; an owner that sends nothing in time has
    // its slow types left out.
    static constexpr double readSeconds = 1.0;
    // A reader that stops reading our data is dropped after this long.
    static constexpr double serveSeconds = 5.0;
    // A restore this soon after a read of our text waits until this long after it.
    static constexpr double settleSeconds = 0.25;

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
    // Connection thread: makes `content` the selection (none when empty), owned by us, and waits
    // until the compositor has announced it.
    void publish(const DataControlSnapshot& content);
    bool ownsSelection() const;
    // Connection thread: restore() for any value; not a snapshot means an empty clipboard.
    bool restoreHere(const std::any& snapshot);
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
    int64_t ownedChange_ = -1;        // changeCount_ right after our own last change
    std::map<std::string, int> selfReads_;
    std::optional<PendingRestore> pending_;
    struct Settling {
        DataControlSnapshot content;
        uint64_t timer = 0;
    };
    std::optional<Settling> settling_;  // a restore waiting for the last read to settle
    double lastRead_ = -1e9;            // steady clock seconds of the last read of our text
    // Writes still under way when this goes end without touching it.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    std::mutex mutex_;
    std::condition_variable changed_;
    int64_t changeCount_ = 0;
    int64_t reads_ = 0;               // reads of the text set by the last setString()
};

}  // namespace zanifa
