#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <xcb/xcb.h>

namespace zanifa {

// An X client of its own with one thread that reads selections from their owners and owns the
// CLIPBOARD itself. Every X request happens on that thread: call() and post() hand it work; the
// methods marked "thread" may be used only there. xcb rather than Xlib: errors come back per
// request instead of through Xlib's process-wide handlers, which the tap's connection uses, and a
// server that goes away ends this connection, not the process.
class XSelection {
public:
    using Clock = std::chrono::steady_clock;

    // One target as its owner gives it: the reply's type and format with the bytes as they came.
    // Without bytes it is listed in TARGETS but refused.
    struct Item {
        std::string target;
        std::string type;
        uint8_t format = 8;
        std::shared_ptr<const std::string> bytes;
    };

    enum class Answer { data, refused, silent, tooLarge, gone };
    struct Reply {
        Answer answer = Answer::gone;
        std::string type;
        uint8_t format = 8;
        std::string bytes;
    };

    struct Hooks {
        // The owner of a watched selection changed after our own last claim on it took effect (a
        // report of an owner our claim replaced is dropped, however late it is read); `owner` is 0
        // when nobody holds it.
        std::function<void(xcb_atom_t selection, xcb_window_t owner)> ownerChanged;
        // A target of our offer (not TARGETS, TIMESTAMP or MULTIPLE) was delivered in full.
        std::function<void(uint64_t offer, const std::string& target)> served;
        // Another client took a selection we owned.
        std::function<void(uint64_t offer)> lost;
        // Tests: runs on the thread just before each claim of ours (own, disown) goes to the
        // server, with the time it carries.
        std::function<void(xcb_timestamp_t time)> claiming;
    };

    explicit XSelection(Hooks hooks);
    ~XSelection();
    XSelection(const XSelection&) = delete;
    XSelection& operator=(const XSelection&) = delete;

    bool connected() const { return connected_; }
    // Whether the server tells of every change of a selection's owner (XFixes).
    bool seesChanges() const { return fixesEvent_ != 0; }
    // Runs `task` on the thread and waits for it; false when there is no connection.
    bool call(const std::function<void()>& task);
    // Runs `task` on the thread soon, between other tasks.
    void post(std::function<void()> task);
    // Runs `task` on the thread at `when` unless cancel(token) comes first.
    uint64_t postAt(Clock::time_point when, std::function<void()> task);
    void cancel(uint64_t token);

    // thread: interned atoms and their names (none for an atom the server does not know).
    xcb_atom_t atom(const std::string& name);
    std::vector<std::optional<std::string>> atomNames(const std::vector<xcb_atom_t>& atoms);
    xcb_window_t window() const { return window_; }
    xcb_window_t owner(xcb_atom_t selection);
    // thread: the window with the keyboard focus; 0 when none or the pointer's root.
    xcb_window_t inputFocus();
    // Whether both windows were made by the same X client.
    bool sameClient(xcb_window_t a, xcb_window_t b) const;
    // thread: ownerChanged reports for this selection from now on (XFixes).
    void watch(xcb_atom_t selection);
    // thread: events that came with earlier replies are handled before this returns.
    void settle();

    // thread: one conversion. `quiet` bounds each wait for the owner (the answer, every INCR
    // chunk); `deadline` bounds it all. A reply past `budget` bytes is given up.
    Reply read(xcb_atom_t selection, xcb_atom_t target, Clock::duration quiet, Clock::time_point deadline,
               size_t budget);

    // thread: owns `selection` serving exactly `items` (plus TARGETS, TIMESTAMP, MULTIPLE); returns the
    // offer's number, 0 when the server refused.
    uint64_t own(xcb_atom_t selection, std::vector<Item> items);
    // thread: nobody holds the selection afterwards, unless a newer owner took it first; returns
    // once the server has done it, so what the caller makes happen next comes after it.
    void disown(xcb_atom_t selection);
    // thread: the offer we serve now, if we still hold the selection.
    const std::vector<Item>* offered(xcb_atom_t selection, uint64_t* number = nullptr);
    // thread: asks the owner of `manager` to take over `selection` (SAVE_TARGETS), serving it
    // meanwhile; true when the manager said it did within `limit`.
    bool handOver(xcb_atom_t manager, Clock::duration limit);

    // Targets whose conversion does something to the owner rather than give data.
    static bool actsOnOwner(const std::string& target);

private:
    struct Offer {
        uint64_t number = 0;
        xcb_timestamp_t time = 0;
        std::vector<Item> items;
    };
    struct Outgoing {  // an INCR transfer we send
        xcb_window_t requestor;
        xcb_atom_t property;
        Item item;
        size_t offset = 0;
        uint64_t offer;
        Clock::time_point lastActive;
    };

    void loop();
    // Handles events until `done` or `deadline`; with `tasks`, a queued task also ends the wait.
    bool pump(Clock::time_point deadline, const std::function<bool()>& done, bool tasks = false);
    // Waits for one event that `match` accepts (it may copy it out); false at the deadline.
    bool waitFor(Clock::time_point deadline, const std::function<bool(const xcb_generic_event_t*)>& match);
    void dispatch(const xcb_generic_event_t* ev);
    void answer(const xcb_selection_request_event_t& req);
    // Puts one target's data into the requestor's property; false when it is not ours to give.
    bool serve(const Offer& offer, xcb_window_t requestor, xcb_atom_t property, xcb_atom_t target);
    void sendChunk(Outgoing& out);
    xcb_timestamp_t serverTime();
    // Sets the owner of `selection` and remembers the claim, to tell later reports from earlier ones.
    xcb_timestamp_t claim(xcb_atom_t selection, xcb_window_t owner);
    // Whether another client's taking of `selection` at `time`, reported in an event of
    // `sequence`, came after our last claim on it.
    bool afterOurClaim(xcb_atom_t selection, xcb_timestamp_t time, uint32_t sequence) const;

    Hooks hooks_;
    xcb_connection_t* c_ = nullptr;
    std::atomic<bool> connected_{false};
    xcb_window_t window_ = 0;
    uint8_t fixesEvent_ = 0;
    size_t chunk_ = 0;
    int wake_ = -1;
    std::unordered_map<std::string, xcb_atom_t> atoms_;
    std::unordered_map<xcb_atom_t, Offer> offers_;  // by selection
    struct Claim {
        uint32_t sequence;     // of the SetSelectionOwner request
        xcb_timestamp_t time;  // CurrentTime when the server's time was not known
    };
    std::unordered_map<xcb_atom_t, Claim> claims_;  // our last claim, by selection
    uint32_t resourceMask_ = 0;
    std::vector<Outgoing> outgoing_;
    uint64_t nextOffer_ = 0;
    unsigned nextProperty_ = 0;
    const xcb_generic_event_t* awaited_ = nullptr;
    std::function<bool(const xcb_generic_event_t*)> matcher_;

    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    struct Timed {
        Clock::time_point when;
        uint64_t token;
        std::function<void()> task;
    };
    std::vector<Timed> timed_;
    uint64_t nextToken_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace zanifa
