/*
 * Turns sway's event stream into handler calls and a remembered focused window. One connection is
 * subscribed and read by the thread running loop; the other carries tree queries, so their replies
 * never mix with events. loop ends when the destructor signals stopFd_, the connection fails or
 * sway announces its shutdown.
 */
#include "SwayEvents.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "SwayBindings.h"
#include "SwayIpc.h"

namespace zanifa {

std::unique_ptr<SwayEvents> SwayEvents::start(const std::string& socketPath, Handlers handlers) {
    std::unique_ptr<SwayEvents> e(new SwayEvents());
    e->handlers_ = std::move(handlers);
    e->events_ = SwayIpc::connect(socketPath);
    e->queries_ = SwayIpc::connect(socketPath);
    if (!e->events_ || !e->queries_) return nullptr;
    std::optional<std::string> reply =
        e->events_->request(swayipc::subscribe, R"(["window","workspace","binding","shutdown","input"])");
    if (!reply || reply->find("true") == std::string::npos) return nullptr;
    e->stopFd_ = eventfd(0, EFD_CLOEXEC);
    if (e->stopFd_ < 0) return nullptr;
    // Subscribing comes first, so a focus change during this query waits on the events connection
    // until loop reads it. This first refresh runs on the caller's thread, so the focus handler
    // can be called before start returns.
    e->refreshFromTree();
    e->thread_ = std::thread([self = e.get()] { self->loop(); });
    return e;
}

// Writing to the eventfd wakes the thread from its unlimited wait. It must be joined before the
// descriptor is closed, because loop still polls it.
SwayEvents::~SwayEvents() {
    if (thread_.joinable()) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(stopFd_, &one, sizeof one);
        thread_.join();
    }
    if (stopFd_ >= 0) close(stopFd_);
}

std::optional<SwayWindow> SwayEvents::focused() const {
    std::lock_guard lock(mutex_);
    return focused_;
}

// The lock is released before the handler runs, so a handler may call focused() without
// deadlocking.
void SwayEvents::setFocus(std::optional<SwayWindow> window) {
    {
        std::lock_guard lock(mutex_);
        focused_ = window;
    }
    if (handlers_.focus) handlers_.focus(window);
}

// When the query fails the previous focus stays and no handler is called.
void SwayEvents::refreshFromTree() {
    if (std::optional<std::string> tree = queries_->request(swayipc::getTree, {}))
        setFocus(swaytree::focusedWindow(*tree));
}

void SwayEvents::loop() {
    for (;;) {
        std::optional<swayipc::Frame> frame = events_->receive(-1, stopFd_);
        if (!frame) {
            // receive gives none both for a stop and for a lost connection. The eventfd is never
            // read, so it is still readable after a stop, and lost is not reported then.
            pollfd p = {stopFd_, POLLIN, 0};
            if (poll(&p, 1, 0) == 1) return;
            if (handlers_.lost) handlers_.lost();
            return;
        }
        switch (frame->type) {
        case swayipc::bindingEvent:
            // sway reports the user's own bindings as well; comparing the command lets only ours
            // through.
            if (auto b = swaytree::bindingEvent(frame->payload);
                b && b->command == SwayBindings::command && handlers_.binding)
                handlers_.binding(*b);
            break;
        case swayipc::windowEvent:
            if (auto w = swaytree::windowEvent(frame->payload)) {
                if (w->change == "focus") {
                    setFocus(w->window);
                } else if (w->change == "close") {
                    // A close event does not say which window gets the focus next, so the tree is
                    // asked, but only if the closed window was the focused one.
                    auto current = focused();
                    if (current && current->id == w->window.id) refreshFromTree();
                } else if (w->change == "title" || w->change == "move" || w->change == "floating") {
                    // The app stays; the rectangle may have changed.
                    auto current = focused();
                    if (current && current->id == w->window.id) setFocus(w->window);
                }
            }
            break;
        case swayipc::workspaceEvent:
            // Switching to an empty workspace sends no window event.
            if (swaytree::eventChange(frame->payload) == "focus") refreshFromTree();
            break;
        case swayipc::inputEvent:
            // A switched or new layout; a new keymap itself comes through wl_keyboard.
            if (auto layout = swaytree::activeLayout(frame->payload); layout && handlers_.layout)
                handlers_.layout(*layout);
            break;
        case swayipc::shutdownEvent:
            if (handlers_.lost) handlers_.lost();
            return;
        }
    }
}

}  // namespace zanifa
