/*
 * Decides what becomes of a key that a sway binding caught: the swallow callback takes it, or it
 * is pressed again while its own binding is briefly lifted. One mutex covers each read and change
 * of the bound set, so setKeys() and forget() cannot slip in between the lift and the putting
 * back.
 */
#include "SwayKeyRelay.h"

#include <algorithm>

#include "SwayBindings.h"
#include "SwayConfig.h"
#include "SwayIpc.h"

namespace zanifa {
namespace {

bool isLock(const std::string& modifier) { return modifier == "Lock" || modifier == "Mod2"; }

std::vector<std::string> heldModifiers(const SwayBinding& key) {
    std::vector<std::string> held;
    for (const std::string& m : key.modifiers)
        if (!isLock(m)) held.push_back(m);
    return held;
}

}  // namespace

std::string bindingKey(const SwayBinding& key) {
    std::string out;
    for (const std::string& m : heldModifiers(key)) out += m + "+";
    return out + key.symbol;
}

SwayKeyRelay::SwayKeyRelay(SwayIpc& commands, SwayBindings& bindings, Swallow swallow, Send send, Name name)
    : commands_(commands), bindings_(bindings), swallow_(std::move(swallow)), send_(std::move(send)),
      name_(std::move(name)) {}

bool SwayKeyRelay::onBinding(const SwayBinding& caught, const std::optional<SwayWindow>& focused) {
    SwayBinding key = caught;
    // A key bound by code arrives without a symbol, and the name must be filled in before the
    // swallow callback and bindingKey() look at it.
    if (key.symbol.empty() && key.inputCode) key.symbol = name_(key.inputCode);
    // The seat's own word on who has the keyboard: the window events miss a layer surface.
    std::optional<std::string> seats = commands_.request(swayipc::getSeats, {});
    std::optional<int64_t> seatFocus = seats ? swaytree::seatFocus(*seats) : std::nullopt;
    // A failed seats request counts as no window having the keyboard, so the key is sent on and
    // not lost.
    bool windowHasKeyboard = focused && seatFocus && *seatFocus == focused->id;
    if (windowHasKeyboard && swallow_(key, *focused)) return true;
    key.modifiers = heldModifiers(key);
    sendOn(key);
    return false;
}

bool SwayKeyRelay::sendThrough(const std::string& symbol, const std::vector<std::string>& modifiers) {
    return sendOn({SwayBindings::command, symbol, modifiers});
}

bool SwayKeyRelay::sendOn(const SwayBinding& key) {
    // Held across the lift, the send and the putting back. The mutex is not recursive, so the send
    // callback must not call back into this relay's key methods.
    std::lock_guard lock(mutex_);
    std::string wanted = swayconfig::normalKey(bindingKey(key));
    std::set<std::string> bound = bindings_.bound();
    std::set<std::string> without;
    for (const std::string& k : bound)
        if (swayconfig::normalKey(k) != wanted) without.insert(k);
    // The second set can only be smaller when a binding matched: three bound keys with one match
    // leave two.
    bool lifted = without.size() != bound.size();
    if (lifted) bindings_.set(without);
    bool sent = send_(key);
    // Put back even when sending failed. This relies on the send callback returning only once the
    // compositor has the key, or our own binding would catch it.
    if (lifted) bindings_.set(bound);
    return sent;
}

bool SwayKeyRelay::setKeys(const std::set<std::string>& keys) {
    std::lock_guard lock(mutex_);
    return bindings_.set(keys);
}

std::set<std::string> SwayKeyRelay::bound() {
    std::lock_guard lock(mutex_);
    return bindings_.bound();
}

void SwayKeyRelay::forget() {
    std::lock_guard lock(mutex_);
    bindings_.forget();
}

}  // namespace zanifa
