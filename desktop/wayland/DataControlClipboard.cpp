/*
 * Reads and owns the Wayland clipboard through the wlr data-control protocol. Offers announced by
 * the compositor are kept until replaced; read() asks for their bytes through pipes, and publish()
 * installs a source of our own whose bytes serve() writes to whoever asks. The calls build on each
 * other: save() takes a snapshot, setString() puts text in its place, and restoreAfterRead()
 * brings the snapshot back once the text was read or time ran out. A restore goes ahead only while
 * the selection is still ours, which the change counter tells. That counter and the read counter
 * are what waiting threads watch under the mutex.
 */
#include "DataControlClipboard.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include "WaylandConnection.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace zanifa {
namespace {

using Clock = std::chrono::steady_clock;

// In order of preference, as read() takes the first one offered. STRING comes last because it is
// Latin-1 and has to be converted.
const std::vector<std::string> textTypes = {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain",
                                            "STRING"};

std::string latin1ToUtf8(const std::string& in) {
    std::string out;
    for (unsigned char c : in) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Latin-1 codes equal the Unicode code points, so two bytes are enough: 0xE9 becomes
            // 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string withoutCarriageReturns(std::string text) {
    std::string out;
    out.reserve(text.size());
    // Only a carriage return right before a newline goes; a lone one stays. "a\r\nb\rc" becomes
    // "a\nb\rc".
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

// A snapshot the compositor can serve: the type names and their bytes, shared with the writers.
DataControlSnapshot textContent(const std::string& text) {
    DataControlSnapshot content;
    content.empty = false;
    for (const char* type : {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "TEXT", "STRING"})
        content.types.emplace_back(type, text);
    // Clipboard history tools (Klipper, CopyQ and their kin) keep such an entry out of history.
    content.types.emplace_back("x-kde-passwordManagerHint", "secret");
    return content;
}

}  // namespace

// One selection we offer. Its address is the listener's data, so it lives on the heap and must not
// move; destroying the proxy with it ends its events. The bytes are shared so that a writer still
// under way can outlive it.
struct DataControlClipboard::Source {
    DataControlClipboard* owner = nullptr;
    zwlr_data_control_source_v1* proxy = nullptr;
    std::vector<std::pair<std::string, std::shared_ptr<const std::string>>> types;
    uint64_t id = 0;
    bool text = false;
    ~Source() {
        if (proxy) zwlr_data_control_source_v1_destroy(proxy);
    }
};

std::unique_ptr<DataControlClipboard> DataControlClipboard::create(WaylandConnection& connection) {
    if (!connection.dataControl() || !connection.seat()) return nullptr;
    std::unique_ptr<DataControlClipboard> c(new DataControlClipboard(connection));
    bool ok = connection.run([&] {
        // Static because libwayland keeps the pointer to a listener and does not copy the table.
        static const zwlr_data_control_offer_v1_listener offerListener = {
            [](void* data, zwlr_data_control_offer_v1* offer, const char* mime) {
                static_cast<DataControlClipboard*>(data)->offers_[offer].push_back(mime);
            },
        };
        static const zwlr_data_control_device_v1_listener deviceListener = {
            [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
                auto* self = static_cast<DataControlClipboard*>(data);
                // Makes an entry even for an offer that never names a type, so that the destructor
                // finds and destroys it.
                self->offers_[offer];
                zwlr_data_control_offer_v1_add_listener(offer, &offerListener, self);
            },
            [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
                static_cast<DataControlClipboard*>(data)->onSelection(offer, false);
            },
            [](void* data, zwlr_data_control_device_v1* device) {
                auto* self = static_cast<DataControlClipboard*>(data);
                zwlr_data_control_device_v1_destroy(device);
                // The compositor has ended the device; with the pointer null, publish() does
                // nothing and the destructor does not destroy it twice.
                self->device_ = nullptr;
            },
            [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
                static_cast<DataControlClipboard*>(data)->onSelection(offer, true);
            },
        };
        c->device_ = zwlr_data_control_manager_v1_get_data_device(connection.dataControl(),
                                                                  connection.seat());
        zwlr_data_control_device_v1_add_listener(c->device_, &deviceListener, c.get());
        // Lets the events for the new device arrive before create() returns, so that a selection
        // that already exists is known.
        connection.roundtrip();
    });
    if (!ok || !c->device_) return nullptr;
    return c;
}

DataControlClipboard::DataControlClipboard(WaylandConnection& connection) : conn_(connection) {}

DataControlClipboard::~DataControlClipboard() {
    conn_.run([this] {
        // Expires the weak pointers held by unfinished writers, which then close their descriptor
        // without touching this object.
        alive_.reset();
        cancelPendingRestore();
        source_.reset();
        for (auto& [offer, types] : offers_) zwlr_data_control_offer_v1_destroy(offer);
        offers_.clear();
        if (device_) zwlr_data_control_device_v1_destroy(device_);
        device_ = nullptr;
        wl_display_flush(conn_.display());
    });
}

void DataControlClipboard::onSelection(zwlr_data_control_offer_v1* offer, bool primary) {
    zwlr_data_control_offer_v1*& current = primary ? primary_ : selection_;
    // The offer being replaced is ours to destroy. A null offer means the selection was cleared,
    // and is stored as such.
    if (current && current != offer) {
        zwlr_data_control_offer_v1_destroy(current);
        offers_.erase(current);
    }
    current = offer;
    // The primary selection does not count as a change; waitForChange() and ownsSelection()
    // concern the clipboard alone.
    if (primary) return;
    std::lock_guard lock(mutex_);
    ++changeCount_;
    changed_.notify_all();
}

bool DataControlClipboard::ownsSelection() const {
    // After publish() both numbers agree, say at 7; a copy made elsewhere raises the counter to 8
    // and the clipboard is no longer ours. A negative number means we have not owned it.
    return ownedChange_ >= 0 && ownedChange_ == changeCount_;
}

std::optional<DataControlSnapshot> DataControlClipboard::read(
    bool primary, const std::vector<std::string>& wanted) {
    struct Pipe {
        std::string mime;
        int fd;
        std::string data;
    };
    // The pipes are opened inside run() but drained after it, which leaves the connection free to
    // serve our own source when that is the one being read.
    std::vector<Pipe> pipes;
    DataControlSnapshot result;
    bool ran = conn_.run([&] {
        // Selections the compositor announced before this call count.
        conn_.roundtrip();
        zwlr_data_control_offer_v1* offer = primary ? primary_ : selection_;
        if (!offer) return;
        result.empty = false;
        const std::vector<std::string>& offered = offers_[offer];
        std::vector<std::string> types;
        // No wanted types means all of them, as save() needs; otherwise at most one is read, the
        // first wanted that is offered.
        if (wanted.empty()) {
            types = offered;
        } else {
            for (const std::string& w : wanted)
                if (std::find(offered.begin(), offered.end(), w) != offered.end()) {
                    types.push_back(w);
                    break;
                }
        }
        // Our source is the selection until the compositor cancels it.
        bool ours = !primary && source_;
        for (const std::string& mime : types) {
            int fds[2];
            if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) continue;
            zwlr_data_control_offer_v1_receive(offer, mime.c_str(), fds[1]);
            // Our copy of the write end must go, or the pipe would never report its end.
            // libwayland duplicated the descriptor when the request was queued, so this may come
            // before the flush.
            close(fds[1]);
            // Noted so that serve() can tell this read of our own from another program's paste.
            if (ours) ++selfReads_[mime];
            pipes.push_back({mime, fds[0], {}});
        }
        // Without the flush the requests could sit in the buffer while we wait on the pipes.
        wl_display_flush(conn_.display());
    });
    if (!ran) return std::nullopt;

    // One deadline for all types together, not one for each.
    auto deadline = Clock::now() + std::chrono::duration<double>(readSeconds);
    size_t total = 0;
    bool tooLarge = false;
    std::vector<bool> open(pipes.size(), true);
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<size_t> index;
        for (size_t i = 0; i < pipes.size(); ++i)
            if (open[i]) {
                fds.push_back({pipes[i].fd, POLLIN, 0});
                index.push_back(i);
            }
        if (fds.empty() || tooLarge) break;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The rest is rounded down to whole milliseconds, so 0.6 ms left counts as over.
        if (left.count() <= 0) break;
        int n = poll(fds.data(), fds.size(), static_cast<int>(left.count()));
        // An interrupted poll goes on: the revents are still zero, so the loop below skips every
        // pipe and the time left is worked out anew.
        if (n < 0 && errno != EINTR) break;
        for (size_t k = 0; k < fds.size(); ++k) {
            if (!fds[k].revents) continue;
            Pipe& p = pipes[index[k]];
            char buffer[65536];
            ssize_t got;
            while ((got = ::read(p.fd, buffer, sizeof buffer)) > 0) {
                p.data.append(buffer, got);
                total += got;
                // The limit is on the sum over all types; beyond it the whole read fails.
                if (total > maxSnapshotBytes) tooLarge = true;
            }
            // Zero bytes is the writer's end of data. EAGAIN only means the pipe is empty for now,
            // so it stays open.
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) open[index[k]] = false;
        }
    }
    for (size_t i = 0; i < pipes.size(); ++i) {
        close(pipes[i].fd);
        // A type still open at the deadline is left out, since part of its data would pass for the
        // whole.
        if (!open[i]) result.types.emplace_back(std::move(pipes[i].mime), std::move(pipes[i].data));
    }
    if (tooLarge) return std::nullopt;
    return result;
}

std::optional<std::any> DataControlClipboard::save() {
    // A restore still settling is what the clipboard holds by now.
    conn_.run([this] {
        if (!settling_) return;
        conn_.cancel(settling_->timer);
        DataControlSnapshot content = std::move(settling_->content);
        settling_.reset();
        // Published at once, so that the read below sees the restored content and not our own
        // text. If someone copied meanwhile, their newer content is left alone and read instead.
        if (ownsSelection()) publish(content);
    });
    std::optional<DataControlSnapshot> snapshot = read(false, {});
    if (!snapshot) return std::nullopt;
    return std::any(std::move(*snapshot));
}

std::optional<std::string> DataControlClipboard::text(bool primary) {
    std::optional<DataControlSnapshot> got = read(primary, textTypes);
    // No types means that no text was offered or that it did not arrive in time.
    if (!got || got->types.empty()) return std::nullopt;
    const auto& [type, data] = got->types.front();
    return withoutCarriageReturns(type == "STRING" ? latin1ToUtf8(data) : data);
}

std::optional<std::string> DataControlClipboard::string() { return text(false); }

std::optional<std::string> DataControlClipboard::primaryString() {
    std::optional<std::string> got = text(true);
    // An empty primary selection counts as none, whereas string() passes an empty text on.
    if (got && got->empty()) return std::nullopt;
    return got;
}

void DataControlClipboard::publish(const DataControlSnapshot& content) {
    if (!device_) return;
    std::unique_ptr<Source> source;
    if (!content.empty) {
        static const zwlr_data_control_source_v1_listener listener = {
            [](void* data, zwlr_data_control_source_v1*, const char* mime, int32_t fd) {
                auto* s = static_cast<Source*>(data);
                s->owner->serve(s, mime, fd);
            },
            [](void* data, zwlr_data_control_source_v1*) {
                auto* s = static_cast<Source*>(data);
                // Only the current source is dropped here, and that deletes the object the event
                // was for, so nothing may use it afterwards.
                if (s->owner->source_.get() == s) s->owner->source_.reset();
            },
        };
        source = std::make_unique<Source>();
        source->owner = this;
        source->id = ++sources_;
        source->proxy = zwlr_data_control_manager_v1_create_data_source(conn_.dataControl());
        zwlr_data_control_source_v1_add_listener(source->proxy, &listener, source.get());
        for (const auto& [type, data] : content.types) {
            zwlr_data_control_source_v1_offer(source->proxy, type.c_str());
            source->types.emplace_back(type, std::make_shared<const std::string>(data));
        }
    }
    // A null source clears the clipboard.
    zwlr_data_control_device_v1_set_selection(device_, source ? source->proxy : nullptr);
    // The replaced source goes after the new selection is set, so the clipboard is never empty
    // in between.
    std::swap(source_, source);
    source.reset();
    // The counts belong to the source just replaced; left over, they would make serve() take a
    // real paste of the new one for our own read.
    selfReads_.clear();
    int64_t before;
    {
        std::lock_guard lock(mutex_);
        // The lock is let go before the roundtrip, because onSelection() takes the same mutex when
        // the compositor announces our selection.
        before = changeCount_;
    }
    conn_.roundtrip();
    std::lock_guard lock(mutex_);
    // The compositor may not announce a clear of an already empty clipboard; it still counts.
    if (changeCount_ == before) {
        ++changeCount_;
        changed_.notify_all();
    }
    ownedChange_ = changeCount_;
}

void DataControlClipboard::cancelPendingRestore() {
    if (pending_) conn_.cancel(pending_->timer);
    pending_.reset();
    if (settling_) conn_.cancel(settling_->timer);
    settling_.reset();
}

bool DataControlClipboard::restore(const std::any& snapshot) {
    bool restored = false;
    conn_.run([&] {
        cancelPendingRestore();
        // A copy the compositor announced before this call is newer than ours.
        conn_.roundtrip();
        restored = restoreHere(snapshot);
    });
    return restored;
}

bool DataControlClipboard::restoreHere(const std::any& snapshot) {
    // Once someone else has copied, the old content must not overwrite it.
    if (!ownsSelection()) return false;
    const auto* given = std::any_cast<DataControlSnapshot>(&snapshot);
    // Anything but a snapshot in the argument gives an empty one, which clears the clipboard.
    DataControlSnapshot content = given ? *given : DataControlSnapshot{};
    // Time left until settleSeconds after the last read: read at 100.0 with a settle time of 0.5,
    // a call at 100.2 waits 0.3. Zero or less publishes right away.
    double wait = lastRead_ + settleSeconds - std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
    if (wait <= 0) {
        publish(content);
        return true;
    }
    // The paste's bytes may still be in the pipe: a reader whose offer is replaced before it
    // has read them all drops them (GTK does). The selection changes a while after the read.
    uint64_t timer = conn_.schedule(wait, [this] {
        if (!settling_) return;
        DataControlSnapshot later = std::move(settling_->content);
        settling_.reset();
        // Asked again, since another program may have copied during the wait.
        if (ownsSelection()) publish(later);
    });
    settling_ = Settling{std::move(content), timer};
    // True here means the restore is under way, not that the clipboard already holds the content.
    return true;
}

void DataControlClipboard::clear() {
    conn_.run([this] {
        // A restore still waiting would otherwise bring the old content back after the clear.
        cancelPendingRestore();
        publish(DataControlSnapshot{});
    });
}

int64_t DataControlClipboard::changeCount() {
    std::lock_guard lock(mutex_);
    return changeCount_;
}

bool DataControlClipboard::waitForChange(int64_t since, double timeoutSeconds) {
    std::unique_lock lock(mutex_);
    // Returns at once when the count already differs from the caller's, so a change between
    // reading the count and waiting is not missed.
    return changed_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                             [&] { return changeCount_ != since; });
}

void DataControlClipboard::setString(const std::string& text) {
    conn_.run([&] {
        cancelPendingRestore();
        publish(textContent(text));
        // Only text set here counts as read in finishedRead(); a restored snapshot is served
        // without being counted.
        if (source_) source_->text = true;
        std::lock_guard lock(mutex_);
        // Reads of an earlier text must not satisfy a waitForRead() for this one.
        reads_ = 0;
    });
}

bool DataControlClipboard::waitForRead(double timeoutSeconds) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                             [&] { return reads_ > 0; });
}

void DataControlClipboard::restoreAfterRead(std::any snapshot, double maxSeconds,
                                            std::function<void()> onRead) {
    conn_.post([this, snapshot = std::move(snapshot), maxSeconds, onRead = std::move(onRead)] {
        cancelPendingRestore();
        pending_ = PendingRestore{snapshot, 0, onRead};
        // The fallback when nobody reads the text in time: the snapshot is restored all the same,
        // but onRead is not called.
        pending_->timer = conn_.schedule(maxSeconds, [this] {
            if (!pending_) return;
            std::any late = std::move(pending_->snapshot);
            pending_.reset();
            restoreHere(late);
        });
    });
}

void DataControlClipboard::serve(Source* source, const std::string& mime, int fd) {
    auto it = std::find_if(source->types.begin(), source->types.end(),
                           [&](const auto& t) { return t.first == mime; });
    if (it == source->types.end()) {
        // The descriptor is ours from the moment it arrives; closing it gives the reader an end of
        // data instead of an endless wait.
        close(fd);
        return;
    }
    bool self = false;
    if (source == source_.get()) {
        auto own = selfReads_.find(mime);
        if (own != selfReads_.end() && own->second > 0) {
            // One count pays for one request: after a single read of our own, the next request for
            // this type is taken for a paste.
            --own->second;
            self = true;
        }
    }
    // Without blocking, a slow reader cannot hold up the connection's other work.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    auto data = it->second;
    // Shared, so that the copy given to watch() goes on where the first attempt stopped: of 100000
    // bytes a pipe may take 65536, leaving 34464 for later.
    auto offset = std::make_shared<size_t>(0);
    // The source may have been replaced by the time the reader has everything.
    auto write = [this, alive = std::weak_ptr<int>(alive_), data, offset, fd, self,
                  id = source->id](short revents) {
        // Called with no events, it writes nothing, closes the descriptor and does not count as a
        // read.
        while (revents && *offset < data->size()) {
            ssize_t n = ::write(fd, data->data() + *offset, data->size() - *offset);
            if (n > 0) {
                *offset += n;
            } else if (n < 0 && errno == EAGAIN) {
                // The pipe is full; true asks to be called again when there is room.
                return true;
            } else if (!(n < 0 && errno == EINTR)) {
                break;
            }
        }
        close(fd);
        // Has to come before any use of a member, as the clipboard may be gone by now.
        if (alive.expired()) return false;
        // A read counts when every byte went out, it was not our own and the source is still
        // current. Ids are compared because a new source could sit at the old one's address.
        if (revents && *offset == data->size() && !self && source_ && source_->id == id)
            finishedRead(source_.get());
        return false;
    };
    // Tried at once; a short text usually fits the pipe and needs no watching.
    if (write(POLLOUT)) conn_.watch(fd, POLLOUT, serveSeconds, write);
}

void DataControlClipboard::finishedRead(Source* source) {
    if (!source->text) return;
    // Set before restoreHere(), which measures the settle time from it.
    lastRead_ = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
    {
        std::lock_guard lock(mutex_);
        ++reads_;
        changed_.notify_all();
    }
    if (!pending_) return;
    PendingRestore late = std::move(*pending_);
    pending_.reset();
    // Left running, this timer could fire on a later pending restore and cut its wait short.
    conn_.cancel(late.timer);
    restoreHere(late.snapshot);
    // Comes after the restore has been arranged; the old content may still be waiting for the
    // settle time.
    if (late.onRead) late.onRead();
}

}  // namespace zanifa
