/*
 * Owns and reads X selections over an xcb connection of its own, worked by one thread. Work comes
 * in through post, postAt or call; loop runs it and otherwise sleeps in pump, which hands incoming
 * events to dispatch. A task that needs another client's answer calls waitFor, which pumps again
 * inside the task, so requests for our own offers are still served meanwhile. The offers, claims,
 * outgoing transfers and atom cache have no lock, so methods that touch them must run on that
 * thread; m_ guards the queues and the stop flag.
 */
#include "XSelection.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <xcb/xfixes.h>

namespace zanifa {
namespace {

using Clock = XSelection::Clock;

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// xcb replies come from malloc, so they are released with free and not delete. A null reply gives
// an empty pointer, which callers test.
template <typename T>
Reply<T> owned(T* p) {
    return Reply<T>(p, &std::free);
}

// Largest chunk of an INCR transfer we send, and the size past which we send by INCR at all.
constexpr size_t incrChunk = 1 << 20;
// An INCR transfer to a requestor that stopped taking it is dropped after this.
constexpr auto outgoingIdle = std::chrono::seconds(5);

}  // namespace

// connected_ is set just before the thread starts, so an early return leaves an object whose call,
// read, own and disown give up at once. The thread comes last because loop uses the window, the
// wake descriptor and the chunk size.
XSelection::XSelection(Hooks hooks) : hooks_(std::move(hooks)) {
    int screenNumber = 0;
    c_ = xcb_connect(nullptr, &screenNumber);
    if (!c_ || xcb_connection_has_error(c_)) return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return;
    // The server gives a client ids that differ within this mask only; sameClient compares the
    // bits outside it.
    resourceMask_ = xcb_get_setup(c_)->resource_id_mask;
    window_ = xcb_generate_id(c_);
    // Property events on our own window carry the answers for serverTime and the chunks of an INCR
    // read.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, it.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    const std::string title = "zanifa clipboard";
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(title.size()), title.data());

    const xcb_query_extension_reply_t* fixes = xcb_get_extension_data(c_, &xcb_xfixes_id);
    if (fixes && fixes->present) {
        // The extension expects a client to announce its version before other XFixes requests.
        // fixesEvent_ stays unset without an answer, and watch then does nothing.
        auto version = owned(xcb_xfixes_query_version_reply(c_, xcb_xfixes_query_version(c_, 5, 0), nullptr));
        if (version) fixesEvent_ = fixes->first_event;
    }
    // Property changes are bounded by the request size; BIG-REQUESTS raises it.
    const size_t maxBytes = size_t(xcb_get_maximum_request_length(c_)) * 4;
    // The 1024 bytes leave room for the request header, and the mask keeps the size a multiple of
    // 4, so no 16- or 32-bit value is split between chunks. A limit of 65535 units is 262140 bytes
    // and gives 261116; with a limit of 16 MB the result is capped at 1048576.
    chunk_ = std::min(incrChunk, (maxBytes > 4096 ? maxBytes - 1024 : 4096) & ~size_t(3));
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_ < 0 || xcb_connection_has_error(c_)) return;
    connected_ = true;
    thread_ = std::thread([this] { loop(); });
    pthread_setname_np(thread_.native_handle(), "zanifa.clip");
}

// The thread is joined before the connection and the wake descriptor are closed, since loop may be
// using both until then. Tasks already queued still run first; timers not yet due are dropped.
XSelection::~XSelection() {
    {
        std::lock_guard<std::mutex> g(m_);
        stop_ = true;
    }
    if (wake_ >= 0) {
        uint64_t one = 1;
        (void)!write(wake_, &one, sizeof one);
    }
    if (thread_.joinable()) thread_.join();
    if (c_) xcb_disconnect(c_);
    if (wake_ >= 0) close(wake_);
}

// Runs the task on the selection thread and waits for it. Returns false if there is no connection.
bool XSelection::call(const std::function<void()>& task) {
    if (!connected_) return false;
    // On the thread itself the task runs directly: queued, it would wait for a loop that is busy
    // waiting here.
    if (std::this_thread::get_id() == thread_.get_id()) {
        task();
        return true;
    }
    bool done = false;
    // Capturing locals by reference works because this call does not return before the task has
    // set done.
    post([&] {
        task();
        std::lock_guard<std::mutex> g(m_);
        done = true;
        cv_.notify_all();
    });
    std::unique_lock<std::mutex> g(m_);
    cv_.wait(g, [&] { return done || !thread_.joinable(); });
    return done;
}

// Tasks run in the order they were posted. The write ends a poll that may be sleeping for up to an
// hour.
void XSelection::post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> g(m_);
        tasks_.push_back(std::move(task));
    }
    uint64_t one = 1;
    if (wake_ >= 0) (void)!write(wake_, &one, sizeof one);
}

// The wake is needed even for a distant time: the thread may be asleep until a later deadline and
// has to work out a new one.
uint64_t XSelection::postAt(Clock::time_point when, std::function<void()> task) {
    uint64_t token;
    {
        std::lock_guard<std::mutex> g(m_);
        token = ++nextToken_;
        timed_.push_back({when, token, std::move(task)});
    }
    uint64_t one = 1;
    if (wake_ >= 0) (void)!write(wake_, &one, sizeof one);
    return token;
}

// Has no effect on a task that loop has already taken out of the list. No wake is needed: at worst
// the thread wakes for the old time and finds nothing due.
void XSelection::cancel(uint64_t token) {
    std::lock_guard<std::mutex> g(m_);
    timed_.erase(std::remove_if(timed_.begin(), timed_.end(), [&](const Timed& t) { return t.token == token; }),
                 timed_.end());
}

// Picks one piece of work per turn: the earliest due timer, then the oldest task, then the stop
// flag. Stop is looked at after the queue, so posted tasks are not lost at shutdown.
void XSelection::loop() {
    for (;;) {
        std::function<void()> task;
        Clock::time_point next = Clock::now() + std::chrono::hours(1);
        {
            std::lock_guard<std::mutex> g(m_);
            const auto now = Clock::now();
            auto due = std::min_element(timed_.begin(), timed_.end(),
                                        [](const Timed& a, const Timed& b) { return a.when < b.when; });
            if (due != timed_.end() && due->when <= now) {
                task = std::move(due->task);
                timed_.erase(due);
            } else if (!tasks_.empty()) {
                task = std::move(tasks_.front());
                tasks_.pop_front();
            } else if (stop_) {
                break;
            } else if (due != timed_.end()) {
                next = due->when;
            }
        }
        if (task) {
            // Runs with m_ released, because tasks themselves post, cancel and call.
            task();
            continue;
        }
        pump(next, nullptr, true);
    }
    std::lock_guard<std::mutex> g(m_);
    cv_.notify_all();
}

// Dispatches events until done says so, the deadline passes or, with `tasks`, new work arrives.
// True means that done was met. After a lost connection it goes on waiting for the deadline or the
// wake descriptor, with the X socket left out of the poll.
bool XSelection::pump(Clock::time_point deadline, const std::function<bool()>& done, bool tasks) {
    const int fd = xcb_get_file_descriptor(c_);
    for (;;) {
        while (!xcb_connection_has_error(c_)) {
            xcb_generic_event_t* ev = xcb_poll_for_event(c_);
            if (!ev) break;
            dispatch(ev);
            std::free(ev);
            // Checked after each event, so the events behind the one waited for stay queued for
            // the next pump.
            if (done && done()) return true;
        }
        if (xcb_connection_has_error(c_)) connected_ = false;
        if (done && done()) return true;
        const auto now = Clock::now();
        // An idle transfer is dropped here without the served hook, as its requestor did not take
        // the whole value.
        outgoing_.erase(std::remove_if(outgoing_.begin(), outgoing_.end(),
                                       [&](const Outgoing& o) { return now - o.lastActive > outgoingIdle; }),
                        outgoing_.end());
        if (tasks) {
            std::lock_guard<std::mutex> g(m_);
            // Looks once more before sleeping, for work that was posted while events were being
            // dispatched.
            if (!tasks_.empty() || stop_) return false;
        }
        if (now >= deadline) return false;
        // Requests made by the handlers may still sit in the output buffer; without the flush we
        // could sleep while the other side waits for them.
        xcb_flush(c_);
        auto wait = deadline - now;
        if (!outgoing_.empty()) wait = std::min<Clock::duration>(wait, outgoingIdle);
        // Rounded up to whole milliseconds: with 0.4 ms left, rounding down would give 0 and spin
        // until the deadline. 1.2 ms becomes 2.
        const int ms = int(std::min<int64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(wait + std::chrono::microseconds(999)).count(),
            3600 * 1000));
        // poll skips negative descriptors, so a lost connection or a wait without tasks needs no
        // separate case.
        pollfd fds[2] = {{connected_ ? fd : -1, POLLIN, 0}, {tasks ? wake_ : -1, POLLIN, 0}};
        poll(fds, 2, ms);
        if (fds[1].revents & POLLIN) {
            // One read resets the eventfd counter, however many posts added to it.
            uint64_t n;
            (void)!::read(wake_, &n, sizeof n);
            return false;  // new work, or a timer earlier than this wait's deadline
        }
    }
}

// Pumps until an event satisfies `match`; false means the deadline passed first. The previous
// matcher is put back afterwards, so a wait started inside another one does not lose the outer
// one.
bool XSelection::waitFor(Clock::time_point deadline, const std::function<bool(const xcb_generic_event_t*)>& match) {
    bool found = false;
    auto previous = std::move(matcher_);
    matcher_ = [&](const xcb_generic_event_t* ev) {
        // After the first match the predicate is not asked again, so what it stored about that
        // event stands.
        if (!found && match(ev)) found = true;
        return found;
    };
    pump(deadline, [&] { return found; });
    matcher_ = std::move(previous);
    return found;
}

// Handles what concerns our offers and transfers first, then shows the event to the matcher of a
// running waitFor.
void XSelection::dispatch(const xcb_generic_event_t* ev) {
    // The top bit marks events sent by another client, as a SelectionNotify is: 31 arrives as 159
    // and is masked back to 31.
    const uint8_t type = ev->response_type & 0x7f;
    if (type == 0) return;  // an error of a request whose requestor went away, say
    if (fixesEvent_ && type == fixesEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
        const auto* e = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(ev);
        // Read in the order of arrival, a report can be of an owner our later claim replaced.
        const bool stale = e->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER && e->owner != window_ &&
                           !afterOurClaim(e->selection, e->selection_timestamp, ev->full_sequence);
        if (hooks_.ownerChanged && !stale) hooks_.ownerChanged(e->selection, e->owner);
    }
    switch (type) {
    case XCB_SELECTION_REQUEST:
        answer(*reinterpret_cast<const xcb_selection_request_event_t*>(ev));
        break;
    case XCB_SELECTION_CLEAR: {
        const auto* e = reinterpret_cast<const xcb_selection_clear_event_t*>(ev);
        auto it = offers_.find(e->selection);
        // A clear that our own later ownership already overtook changes nothing.
        if (it != offers_.end() && owner(e->selection) != window_) {
            const uint64_t number = it->second.number;
            offers_.erase(it);
            if (hooks_.lost) hooks_.lost(number);
        }
        break;
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(ev);
        // Our own writes to the property are reported as well; a deletion is the requestor's sign
        // that it took the last chunk.
        if (e->state != XCB_PROPERTY_DELETE) break;
        for (size_t i = 0; i < outgoing_.size(); ++i) {
            if (outgoing_[i].requestor == e->window && outgoing_[i].property == e->atom) {
                // Leave the loop right after this: the last chunk erases its entry from outgoing_.
                sendChunk(outgoing_[i]);
                break;
            }
        }
        break;
    }
    default:
        break;
    }
    if (matcher_) matcher_(ev);
}

// Costs a round trip the first time a name is met. A failure is not cached, so the next call asks
// again.
xcb_atom_t XSelection::atom(const std::string& name) {
    auto it = atoms_.find(name);
    if (it != atoms_.end()) return it->second;
    auto r = owned(xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::min<size_t>(name.size(), 0xffff)), name.data()),
        nullptr));
    if (!r) return XCB_ATOM_NONE;
    atoms_[name] = r->atom;
    return r->atom;
}

// Sends the requests together and then collects the replies, so a long list costs about one round
// trip. The result keeps the order and length of the input, with nullopt for an atom the server
// does not know.
std::vector<std::optional<std::string>> XSelection::atomNames(const std::vector<xcb_atom_t>& atoms) {
    std::vector<xcb_get_atom_name_cookie_t> cookies;
    cookies.reserve(atoms.size());
    for (xcb_atom_t a : atoms) cookies.push_back(xcb_get_atom_name(c_, a));
    std::vector<std::optional<std::string>> names;
    names.reserve(atoms.size());
    for (auto cookie : cookies) {
        xcb_generic_error_t* error = nullptr;
        auto r = owned(xcb_get_atom_name_reply(c_, cookie, &error));
        std::free(error);
        if (r)
            names.emplace_back(std::string(xcb_get_atom_name_name(r.get()), size_t(xcb_get_atom_name_name_length(r.get()))));
        else
            names.emplace_back(std::nullopt);
    }
    return names;
}

xcb_window_t XSelection::owner(xcb_atom_t selection) {
    auto r = owned(xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, selection), nullptr));
    return r ? r->owner : xcb_window_t(XCB_WINDOW_NONE);
}

// Gives None for no focus, for focus that follows the pointer and for a failed request.
xcb_window_t XSelection::inputFocus() {
    auto r = owned(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    if (!r || r->focus == XCB_INPUT_FOCUS_POINTER_ROOT) return XCB_WINDOW_NONE;
    return r->focus;
}

// Tells whether one client created both windows. With a mask of 0x1fffff, 0x2400003 and 0x2400010
// share the base 0x2400000 and match; 0x2600003 does not.
bool XSelection::sameClient(xcb_window_t a, xcb_window_t b) const {
    return a != XCB_WINDOW_NONE && b != XCB_WINDOW_NONE && (a & ~resourceMask_) == (b & ~resourceMask_);
}

// Makes `owner` the selection's owner, or leaves it without one for None. The server ignores a
// claim older than the last change, so success has to be checked with owner(). The sequence number
// and time are kept for afterOurClaim.
xcb_timestamp_t XSelection::claim(xcb_atom_t selection, xcb_window_t owner) {
    const xcb_timestamp_t time = serverTime();
    if (hooks_.claiming) hooks_.claiming(time);
    const xcb_void_cookie_t request = xcb_set_selection_owner(c_, owner, selection, time);
    claims_[selection] = {request.sequence, time};
    return time;
}

// Tells whether another owner's change took effect after our last claim, or there was no claim.
bool XSelection::afterOurClaim(xcb_atom_t selection, xcb_timestamp_t time, uint32_t sequence) const {
    auto it = claims_.find(selection);
    if (it == claims_.end()) return true;
    // The server had our claim before theirs (an event carries the number of our last request
    // the server had handled).
    if (int32_t(sequence - it->second.sequence) >= 0) return true;
    // Theirs came first: ours then changed nothing only if theirs is newer.
    return it->second.time != XCB_CURRENT_TIME && int32_t(time - it->second.time) > 0;
}

void XSelection::watch(xcb_atom_t selection) {
    if (!fixesEvent_) return;
    xcb_xfixes_select_selection_input(c_, window_, selection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_flush(c_);
}

// Once the reply to this throwaway request is read, events the server sent before it are in xcb's
// queue. Dispatching them brings our state up to that moment without waiting for more.
void XSelection::settle() {
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    while (xcb_generic_event_t* ev = xcb_poll_for_queued_event(c_)) {
        dispatch(ev);
        std::free(ev);
    }
}

// Gives a real server time for claims, since requests are judged against it. If nothing comes
// within a second the result is XCB_CURRENT_TIME.
xcb_timestamp_t XSelection::serverTime() {
    // A zero-length append changes nothing but brings back a PropertyNotify with the server's time.
    const xcb_atom_t property = atom("_ZANIFA_TIME");
    xcb_change_property(c_, XCB_PROP_MODE_APPEND, window_, property, XCB_ATOM_STRING, 8, 0, "");
    xcb_flush(c_);
    xcb_timestamp_t time = XCB_CURRENT_TIME;
    waitFor(Clock::now() + std::chrono::seconds(1), [&](const xcb_generic_event_t* ev) {
        if ((ev->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
        const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(ev);
        if (e->window != window_ || e->atom != property) return false;
        time = e->time;
        return true;
    });
    return time;
}

// Asks the owner for one target and collects the value. `quiet` limits each wait and starts afresh
// with every INCR chunk, while `deadline` limits them together; `budget` is the size above which
// the value is given up. Bytes gathered so far are cleared on failure, so a partial value is not
// returned.
XSelection::Reply XSelection::read(xcb_atom_t selection, xcb_atom_t target, Clock::duration quiet,
                                   Clock::time_point deadline, size_t budget) {
    Reply out;
    if (!connected_) return out;
    // A late answer to an earlier conversion that was given up must not land in this one's property.
    const xcb_atom_t property = atom("_ZANIFA_SELECTION_" + std::to_string(nextProperty_++ % 8));
    xcb_delete_property(c_, window_, property);
    xcb_convert_selection(c_, window_, selection, target, property, XCB_CURRENT_TIME);
    xcb_flush(c_);
    // With a quiet time of 500 ms and 200 ms left to the deadline, the next wait lasts 200 ms.
    auto until = [&] { return std::min(Clock::now() + quiet, deadline); };

    xcb_atom_t answered = XCB_ATOM_NONE;
    bool notified = waitFor(until(), [&](const xcb_generic_event_t* ev) {
        if ((ev->response_type & 0x7f) != XCB_SELECTION_NOTIFY) return false;
        const auto* e = reinterpret_cast<const xcb_selection_notify_event_t*>(ev);
        if (e->requestor != window_ || e->selection != selection || e->target != target) return false;
        if (e->property != property && e->property != XCB_ATOM_NONE) return false;
        answered = e->property;
        return true;
    });
    // silent means the owner did not answer in time, gone that the connection was lost.
    if (!notified) {
        out.answer = connected_ ? Answer::silent : Answer::gone;
        return out;
    }
    // Stands for the early returns below, until data or a size limit replaces it.
    out.answer = Answer::refused;
    if (answered == XCB_ATOM_NONE) return out;

    // Reads and deletes in one request. The server deletes the property only when it was read to
    // the end, and for INCR that deletion asks the owner for the next chunk. A room of 100 bytes
    // asks for 26 units, 104 bytes; a property of 500 then leaves bytes_after at 396, which counts
    // as too large.
    auto get = [&](size_t room) {
        const uint32_t longs = uint32_t(std::min<size_t>(room / 4 + 1, 0x3fffffff));
        return owned(xcb_get_property_reply(
            c_, xcb_get_property(c_, 1, window_, property, XCB_GET_PROPERTY_TYPE_ANY, 0, longs), nullptr));
    };
    auto first = get(budget);
    if (!first || first->type == XCB_ATOM_NONE) return out;
    auto typeName = [&](xcb_atom_t type) { return atomNames({type}).front(); };

    if (first->type != atom("INCR")) {
        if (first->bytes_after > 0) {
            out.answer = Answer::tooLarge;
            return out;
        }
        std::optional<std::string> type = typeName(first->type);
        if (!type) return out;
        out.type = std::move(*type);
        out.format = first->format;
        out.bytes.assign(static_cast<const char*>(xcb_get_property_value(first.get())),
                         size_t(xcb_get_property_value_length(first.get())));
        out.answer = Answer::data;
        return out;
    }

    // INCR: the owner announces a lower bound of the size, then sends chunks, each after we
    // deleted the last; an empty chunk ends it.
    if (xcb_get_property_value_length(first.get()) >= 4) {
        uint32_t announced;
        std::memcpy(&announced, xcb_get_property_value(first.get()), 4);
        // An announced size above the budget ends the read before the transfer is under way.
        if (announced > budget) {
            out.answer = Answer::tooLarge;
            return out;
        }
        out.bytes.reserve(announced);
    }
    bool typed = false;
    for (;;) {
        bool arrived = waitFor(until(), [&](const xcb_generic_event_t* ev) {
            if ((ev->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
            const auto* e = reinterpret_cast<const xcb_property_notify_event_t*>(ev);
            return e->window == window_ && e->atom == property && e->state == XCB_PROPERTY_NEW_VALUE;
        });
        if (!arrived) {
            out.bytes.clear();
            out.answer = connected_ ? Answer::silent : Answer::gone;
            return out;
        }
        auto chunk = get(budget - std::min(budget, out.bytes.size()));
        if (!chunk || chunk->type == XCB_ATOM_NONE) continue;  // a notification without data yet
        const size_t length = size_t(xcb_get_property_value_length(chunk.get()));
        if (chunk->bytes_after > 0 || out.bytes.size() + length > budget) {
            out.bytes.clear();
            out.answer = Answer::tooLarge;
            return out;
        }
        // Type and format are taken from the first chunk, before the test for the end, so an empty
        // value still returns as data with its type.
        if (!typed) {
            std::optional<std::string> type = typeName(chunk->type);
            if (!type) {
                out.bytes.clear();
                return out;
            }
            out.type = std::move(*type);
            out.format = chunk->format;
            typed = true;
        }
        if (length == 0) break;
        out.bytes.append(static_cast<const char*>(xcb_get_property_value(chunk.get())), length);
    }
    out.answer = Answer::data;
    return out;
}

// Claims the selection and returns the offer's number, or 0 if the claim did not hold.
uint64_t XSelection::own(xcb_atom_t selection, std::vector<Item> items) {
    if (!connected_) return 0;
    const xcb_timestamp_t time = claim(selection, window_);
    if (owner(selection) != window_) return 0;
    // Stored after the check, so a failed claim leaves an earlier offer as it was. Requests
    // arriving during the check wait in the event queue and find the new offer.
    Offer& offer = offers_[selection];
    offer.number = ++nextOffer_;
    offer.time = time;
    offer.items = std::move(items);
    return offer.number;
}

// The offer goes first: requests that come in while claim waits are refused, and the
// SelectionClear that follows finds nothing to report as lost.
void XSelection::disown(xcb_atom_t selection) {
    if (!connected_) return;
    offers_.erase(selection);
    claim(selection, XCB_WINDOW_NONE);
    // A round trip: the keys that make an application copy go out on another connection and must
    // not reach the server first, else this would undo the copy they make.
    owner(selection);
}

// The pointer is valid until the offer is replaced, disowned or lost, so do not keep it across a
// wait.
const std::vector<XSelection::Item>* XSelection::offered(xcb_atom_t selection, uint64_t* number) {
    auto it = offers_.find(selection);
    if (it == offers_.end()) return nullptr;
    if (number) *number = it->second.number;
    return &it->second.items;
}

bool XSelection::actsOnOwner(const std::string& target) {
    return target == "SAVE_TARGETS" || target == "DELETE" || target == "INSERT_SELECTION" ||
           target == "INSERT_PROPERTY";
}

// Answers one request and notifies the requestor in every case; a refusal is a notification with
// property None, without which it would wait for its own timeout.
void XSelection::answer(const xcb_selection_request_event_t& req) {
    // Older clients may leave the property out; the target's name then serves as the property.
    const xcb_atom_t property = req.property != XCB_ATOM_NONE ? req.property : req.target;
    bool ok = false;
    auto it = offers_.find(req.selection);
    // A request dated before our ownership was meant for an earlier owner and is refused.
    if (it != offers_.end() && (req.time == XCB_CURRENT_TIME || req.time >= it->second.time)) {
        const Offer& offer = it->second;
        if (req.target == atom("MULTIPLE")) {
            auto pairs = owned(xcb_get_property_reply(
                c_, xcb_get_property(c_, 0, req.requestor, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0x10000),
                nullptr));
            if (req.property != XCB_ATOM_NONE && pairs && pairs->format == 32) {
                auto* atoms = static_cast<xcb_atom_t*>(xcb_get_property_value(pairs.get()));
                // Counts whole pairs of target and property: 20 bytes hold 5 atoms, of which 4 are
                // used. A pair that cannot be served gets None as its property, and the list is
                // written back so the requestor sees which ones failed.
                const size_t n = size_t(xcb_get_property_value_length(pairs.get())) / 4 / 2 * 2;
                for (size_t i = 0; i < n; i += 2)
                    if (atoms[i + 1] == XCB_ATOM_NONE || !serve(offer, req.requestor, atoms[i + 1], atoms[i]))
                        atoms[i + 1] = XCB_ATOM_NONE;
                xcb_change_property(c_, XCB_PROP_MODE_REPLACE, req.requestor, property, pairs->type, 32,
                                    uint32_t(n), atoms);
                ok = true;
            }
        } else {
            ok = serve(offer, req.requestor, property, req.target);
        }
    }
    xcb_selection_notify_event_t note{};
    note.response_type = XCB_SELECTION_NOTIFY;
    note.time = req.time;
    note.requestor = req.requestor;
    note.selection = req.selection;
    note.target = req.target;
    note.property = ok ? property : xcb_atom_t(XCB_ATOM_NONE);
    xcb_send_event(c_, 0, req.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&note));
    xcb_flush(c_);
}

// Writes one target into the requestor's property, without notifying; answer does that. False
// means the target is not offered or has no bytes.
bool XSelection::serve(const Offer& offer, xcb_window_t requestor, xcb_atom_t property, xcb_atom_t target) {
    if (target == atom("TARGETS")) {
        std::vector<xcb_atom_t> list = {atom("TARGETS"), atom("TIMESTAMP"), atom("MULTIPLE")};
        for (const Item& item : offer.items) list.push_back(atom(item.target));
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32, uint32_t(list.size()),
                            list.data());
        return true;
    }
    if (target == atom("TIMESTAMP")) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER, 32, 1, &offer.time);
        return true;
    }
    auto item = std::find_if(offer.items.begin(), offer.items.end(),
                             [&](const Item& i) { return atom(i.target) == target; });
    if (item == offer.items.end() || !item->bytes) return false;
    const std::string& bytes = *item->bytes;
    if (bytes.size() > chunk_) {
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // Selected before the INCR mark is written, else the deletion that starts the transfer
        // could be missed. Event masks are kept per client, so the requestor's own selection on
        // its window is untouched.
        xcb_change_window_attributes(c_, requestor, XCB_CW_EVENT_MASK, &mask);
        const uint32_t size = uint32_t(std::min<size_t>(bytes.size(), UINT32_MAX));
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, property, atom("INCR"), 32, 1, &size);
        outgoing_.push_back({requestor, property, *item, 0, offer.number, Clock::now()});
        return true;
    }
    // The server counts in units of the format: 12 bytes are 12 units at format 8 and 3 at format
    // 32.
    const size_t unit = std::max<size_t>(item->format / 8, 1);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, property, atom(item->type), item->format,
                        uint32_t(bytes.size() / unit), bytes.data());
    if (hooks_.served) hooks_.served(offer.number, item->target);
    return true;
}

// Called once per deletion by the requestor. With chunks of 1048576, a value of 2500000 bytes goes
// out as 1048576, 1048576, 402848 and then 0; the empty one tells the requestor that the value is
// complete.
void XSelection::sendChunk(Outgoing& out) {
    const std::string& bytes = *out.item.bytes;
    const size_t n = std::min(chunk_, bytes.size() - out.offset);
    const size_t unit = std::max<size_t>(out.item.format / 8, 1);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, out.requestor, out.property, atom(out.item.type), out.item.format,
                        uint32_t(n / unit), bytes.data() + out.offset);
    xcb_flush(c_);
    out.offset += n;
    out.lastActive = Clock::now();
    if (n > 0) return;
    // Copied before the erase, after which `out` no longer refers to this transfer.
    const uint64_t offer = out.offer;
    const std::string target = out.item.target;
    outgoing_.erase(outgoing_.begin() + (&out - outgoing_.data()));
    if (hooks_.served) hooks_.served(offer, target);
}

// Asks the clipboard manager to take over our CLIPBOARD content, so that it can outlive this
// process. The manager fetches the listed targets from us while waitFor runs, where dispatch
// answers it. False if nothing is offered, no manager runs, it refuses or the limit passes.
bool XSelection::handOver(xcb_atom_t manager, Clock::duration limit) {
    const std::vector<Item>* items = offered(atom("CLIPBOARD"));
    if (!items || owner(manager) == XCB_WINDOW_NONE) return false;
    std::vector<xcb_atom_t> targets;
    for (const Item& item : *items)
        if (item.bytes) targets.push_back(atom(item.target));
    const xcb_atom_t property = atom("_ZANIFA_SAVE_TARGETS");
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, property, XCB_ATOM_ATOM, 32, uint32_t(targets.size()),
                        targets.data());
    const xcb_atom_t saveTargets = atom("SAVE_TARGETS");
    xcb_convert_selection(c_, window_, manager, saveTargets, property, XCB_CURRENT_TIME);
    xcb_flush(c_);
    bool saved = false;
    waitFor(Clock::now() + limit, [&](const xcb_generic_event_t* ev) {
        if ((ev->response_type & 0x7f) != XCB_SELECTION_NOTIFY) return false;
        const auto* e = reinterpret_cast<const xcb_selection_notify_event_t*>(ev);
        if (e->requestor != window_ || e->selection != manager || e->target != saveTargets) return false;
        saved = e->property != XCB_ATOM_NONE;
        return true;
    });
    return saved;
}

}  // namespace zanifa
