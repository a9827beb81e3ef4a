/*
 * Reads, replaces, saves and restores the X clipboard through XSelection, with the state kept in
 * Impl and changed by work handed to the X thread. put() makes our changes and ownerChanged()
 * counts those of others; comparing the counters tells whether the clipboard still holds what we
 * put there, and putBack() refuses to overwrite anything newer. Two things may outlast a run:
 * `late`, a text waiting to be pasted before the saved content returns, and `claim`, a copy asked
 * of an application that may come too late. Callers wait on `count` and `textRead` through a
 * condition variable.
 */
#include "SystemClipboard.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "XSelection.h"

namespace zanifa {
namespace {

using Clock = XSelection::Clock;
using Answer = XSelection::Answer;

// Tells clipboard managers that know this target not to keep the text in their history. A read of
// it does not count as a paste, see served().
const char* const passwordHint = "x-kde-passwordManagerHint";

// Whole, shortest-form UTF-8 without surrogates.
bool validUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // Number of continuation bytes after the lead byte.
        size_t n;
        char32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xe0) == 0xc0) {
            n = 1, cp = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            n = 2, cp = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            n = 3, cp = c & 0x07;
        } else {
            return false;
        }
        // The last byte needed is at i + n. A lone 0xc3 at the end has i = 0, n = 1 and size 1, so
        // the sequence is cut off and refused.
        if (i + n >= s.size()) return false;
        for (size_t k = 1; k <= n; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3f);
        }
        // Smallest code point that needs n continuation bytes; ASCII never gets here. 0xc0 0x80
        // decodes to 0, below 0x80, and is refused as overlong; 0xed 0xa0 0x80 decodes to 0xd800,
        // a surrogate.
        static const char32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
        i += n + 1;
    }
    return true;
}

std::string latin1ToUtf8(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            // The top two bits go to the lead byte and the low six to the next: 0xe9 becomes 0xc3
            // 0xa9.
            out += char(0xc0 | (c >> 6));
            out += char(0x80 | (c & 0x3f));
        }
    }
    return out;
}

// The text as Latin-1, or none when it has a character past U+00FF (input is valid UTF-8).
std::optional<std::string> utf8ToLatin1(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out += s[i];
        } else if ((c == 0xc2 || c == 0xc3) && i + 1 < s.size()) {
            // Lead bytes 0xc2 and 0xc3 cover exactly U+0080 to U+00FF: 0xc3 0xa9 gives 0xc0 | 0x29
            // = 0xe9.
            out += char(((c & 0x03) << 6) | (static_cast<unsigned char>(s[++i]) & 0x3f));
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// Compacts in place, which works as the write index never passes the read index. Only a CR right
// before an LF goes: a lone one stays, and CR CR LF becomes CR LF.
std::string withoutCarriageReturns(std::string s) {
    size_t w = 0;
    for (size_t r = 0; r < s.size(); ++r) {
        if (s[r] == '\r' && r + 1 < s.size() && s[r + 1] == '\n') continue;
        s[w++] = s[r];
    }
    s.resize(w);
    return s;
}

// The text among the targets `bytesOf` gives, by the order of preference; CR LF becomes LF.
std::optional<std::string> decodeText(const std::function<std::optional<std::string>(const std::string&)>& bytesOf) {
    for (const char* target : {"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "text/plain"}) {
        std::optional<std::string> bytes = bytesOf(target);
        if (!bytes) continue;
        const std::string name = target;
        // Any byte is valid Latin-1, so STRING is taken without a check. Invalid bytes under the
        // two UTF-8 names are passed over and the next target is tried.
        if (name == "STRING") return withoutCarriageReturns(latin1ToUtf8(*bytes));
        if (validUtf8(*bytes)) return withoutCarriageReturns(std::move(*bytes));
        // text/plain carries no charset: what is not UTF-8 is taken as Latin-1.
        if (name == "text/plain") return withoutCarriageReturns(latin1ToUtf8(*bytes));
    }
    return std::nullopt;
}

std::string names(const std::vector<std::string>& list) {
    std::string out;
    for (const std::string& n : list) out += (out.empty() ? "" : ", ") + n;
    return out;
}

}  // namespace

// Apart from the log, the two waited-on values and the callback list, these fields belong to the X
// thread and have no lock. The public methods reach them inside x->call().
struct SystemClipboard::Impl {
    Log log;
    Emptying emptying = Emptying::noOwner;
    std::unique_ptr<XSelection> x;
    xcb_atom_t clipboard = 0;
    xcb_atom_t primary = 0;

    std::mutex m;  // guards the waits on `count` and `textRead`
    std::condition_variable cv;
    // Our changes and other programs' together; `foreign` below has only the latter.
    std::atomic<int64_t> count{0};
    bool textRead = false;

    // On the X thread only. What we put on the clipboard last, and how many changes by others
    // there had been by then.
    enum class Mine { nothing, cleared, offered } mine = Mine::nothing;
    uint64_t myOffer = 0;
    uint64_t textOffer = 0;  // the offer of setString()'s text while it is ours
    int64_t foreign = 0;
    // Value of `foreign` at our last put(). While the two are equal, nobody else has copied since.
    int64_t foreignAtMine = 0;

    struct Late {
        ClipboardSnapshot snapshot;
        std::function<void()> onRead;
        uint64_t offer;
        uint64_t timer;
    };
    std::optional<Late> late;

    // A copy asked of the focused application by clearForCopy(), until it is read or overtaken.
    struct Claim {
        xcb_window_t focus = XCB_WINDOW_NONE;
        int64_t foreignAtClear = 0;
        bool copied = false;
        int64_t foreignAtCopy = 0;
        // Put back while the copy was still to come: the copy, when it comes, gives way to these.
        std::optional<std::vector<XSelection::Item>> restored;
        uint64_t restoredOffer = 0;
        Clock::time_point until;
    };
    std::optional<Claim> claim;

    // After clear(), the next copy by another program is read at once, while the engine wakes.
    bool awaitingCopy = false;
    bool prefetched = false;
    int64_t prefetchedAt = 0;
    std::optional<std::string> prefetchedText;

    std::mutex callbacksLock;
    std::vector<std::thread> callbacks;

    void say(const std::string& line) {
        if (log) log("clipboard: " + line);
    }

    void changed() {
        std::lock_guard<std::mutex> g(m);
        // Raised under the mutex although it is atomic, so that a waiter cannot miss the change
        // between testing its condition and going to sleep.
        ++count;
        cv.notify_all();
    }

    void setRead(bool read) {
        std::lock_guard<std::mutex> g(m);
        textRead = read;
        cv.notify_all();
    }

    void ownerChanged(xcb_atom_t selection, xcb_window_t owner) {
        // Our own changes are counted where we make them; nobody holding it is no content to read.
        if (selection != clipboard || owner == XCB_WINDOW_NONE || owner == x->window()) return;
        // Raised before answerClaim(), which records it as the number of this copy.
        ++foreign;
        // From here a read of our former text no longer counts as the paste.
        textOffer = 0;
        if (late) {
            x->cancel(late->timer);
            late.reset();
            say("a newer copy came while the fix waited to be pasted; left alone");
        }
        if (awaitingCopy) {
            awaitingCopy = false;
            // Posted, not called: prefetch() stamps its text with `count`, and changed() below
            // still has to raise that. Read right here, the text would carry the old number and
            // string() would not use it.
            x->post([this] { prefetch(); });
        }
        answerClaim(owner);
        changed();
    }

    // Decides whether a new copy is the one clearForCopy() asked for, by whether its owner is the
    // same client as the window that had the focus. If the saved clipboard has already been put
    // back, the copy is replaced by it again; otherwise it is only marked as arrived, for string()
    // or putBack() to settle.
    void answerClaim(xcb_window_t owner) {
        if (!claim) return;
        // Somebody else's copy, or a second one: the user's, left alone.
        if (claim->copied || !x->sameClient(owner, claim->focus)) {
            claim.reset();
            return;
        }
        claim->copied = true;
        claim->foreignAtCopy = foreign;
        if (!claim->restored) return;
        // It replaced the clipboard put back after its run stopped waiting for it.
        const bool replacedOurs = mine == Mine::offered && myOffer == claim->restoredOffer &&
                                  foreignAtMine == foreign - 1 && Clock::now() <= claim->until;
        // Moved out first, as the reset destroys them. The clipboard is replaced only if this copy
        // came directly after our restore: with foreignAtMine 4 the copy must be number 5, and
        // within `until`.
        std::vector<XSelection::Item> items = std::move(*claim->restored);
        claim.reset();
        if (!replacedOurs) return;
        x->post([this, items = std::move(items), at = foreign]() mutable {
            // Another copy may have come before this task got its turn; it is newer and stays.
            if (foreign != at) return;
            say("the application's copy came after its run had ended; the saved clipboard goes back");
            put(std::move(items));
        });
    }

    void served(uint64_t offer, const std::string& target) {
        if (offer != textOffer || offer == 0 || target == passwordHint) return;
        setRead(true);
        // Posted so that the offer is replaced after this hook has returned, not while its request
        // is being served. lateRead() checks the offer number again because of that delay.
        if (late && late->offer == offer) x->post([this, offer] { lateRead(offer); });
    }

    void prefetch() {
        const int64_t at = count;
        std::optional<std::string> text = readText(clipboard);
        // The clipboard changed during the read, so the text may belong to an earlier copy.
        if (count != at) return;
        // Set even when no text was found: string() then answers "none" without asking the owner a
        // second time.
        prefetched = true;
        prefetchedAt = at;
        prefetchedText = std::move(text);
    }

    // Gets the text in at most a few conversions, which all share one deadline, so a slow owner
    // cannot use up a full timeout for each target.
    std::optional<std::string> readText(xcb_atom_t selection) {
        const auto deadline = Clock::now() + 2 * targetTimeout;
        // Asked before the list: nearly every owner has it, and the text then comes with one
        // conversion instead of two. An owner without it refuses, and the list tells the rest.
        XSelection::Reply utf8 = x->read(selection, x->atom("UTF8_STRING"), targetTimeout, deadline, sizeLimit);
        // An owner that is silent or gone will not answer for other targets either; only a refusal
        // or unusable bytes lead on to the list.
        if (utf8.answer == Answer::silent || utf8.answer == Answer::gone) return std::nullopt;
        if (utf8.answer == Answer::data && validUtf8(utf8.bytes)) return withoutCarriageReturns(std::move(utf8.bytes));
        XSelection::Reply listed = x->read(selection, x->atom("TARGETS"), targetTimeout, deadline, 1 << 20);
        if (listed.answer == Answer::silent || listed.answer == Answer::gone) return std::nullopt;
        std::optional<std::set<xcb_atom_t>> offered;
        // Format 32 means 4-byte atoms: 12 bytes are three targets. Without a usable list
        // `offered` stays unset, and the text targets are tried one by one.
        if (listed.answer == Answer::data && listed.format == 32) {
            const auto* atoms = reinterpret_cast<const xcb_atom_t*>(listed.bytes.data());
            offered.emplace(atoms, atoms + listed.bytes.size() / 4);
        }
        return decodeText([&](const std::string& target) -> std::optional<std::string> {
            if (target == "UTF8_STRING") return std::nullopt;  // asked above
            const xcb_atom_t a = x->atom(target);
            if (offered && !offered->count(a)) return std::nullopt;
            XSelection::Reply r = x->read(selection, a, targetTimeout, deadline, sizeLimit);
            if (r.answer != Answer::data) return std::nullopt;
            return std::move(r.bytes);
        });
    }

    // The items we offer now, or null if that offer is not the one put() made last.
    const std::vector<XSelection::Item>* ownItems() {
        uint64_t number = 0;
        const auto* items = x->offered(clipboard, &number);
        return items && number == myOffer ? items : nullptr;
    }

    // Whether the clipboard still holds what we put there last.
    bool ours() {
        x->settle();
        return holdsOurs();
    }
    bool holdsOurs() {
        // Ownership alone is not enough: after we cleared, a program may copy and quit, and the
        // clipboard has no owner again. The raised counter still shows that copy.
        if (foreign != foreignAtMine) return false;
        switch (mine) {
        case Mine::nothing:
            return false;
        case Mine::cleared:
            return x->owner(clipboard) == XCB_WINDOW_NONE;
        case Mine::offered:
            return ownItems() && x->owner(clipboard) == x->window();
        }
        return false;
    }

    // The one place that changes the clipboard. It ends a waiting late paste and voids the
    // prefetched text, so callers set textOffer or awaitingCopy after it. No items and an empty
    // list are the same: the clipboard is given up, or held with an empty offer under
    // Emptying::ownNothing.
    void put(std::optional<std::vector<XSelection::Item>> items) {
        if (late) {
            x->cancel(late->timer);
            late.reset();
        }
        textOffer = 0;
        awaitingCopy = false;
        prefetched = false;
        setRead(false);
        if ((items && !items->empty()) || emptying == Emptying::ownNothing) {
            myOffer = x->own(clipboard, items ? std::move(*items) : std::vector<XSelection::Item>{});
            // An offer number of 0 means that ownership was not obtained; holdsOurs() is then
            // false, and putBack() reports failure.
            mine = myOffer ? Mine::offered : Mine::nothing;
            if (!myOffer) say("the X server did not give us the clipboard");
        } else {
            x->disown(clipboard);
            mine = Mine::cleared;
        }
        foreignAtMine = foreign;
        changed();
    }

    bool putBack(const ClipboardSnapshot& snap) {
        x->settle();
        // The only change since clearForCopy() is the copy it asked for, come too late to be read.
        const bool lateCopy = claim && claim->copied && !claim->restored &&
                              foreignAtMine == claim->foreignAtClear && foreign == claim->foreignAtCopy;
        // A late copy is the one foreign change that may be overwritten. Cleared at 7, the
        // application's copy makes `foreign` 8 and foreignAtCopy 8; one more copy makes it 9, and
        // the saved content stays away.
        if (!lateCopy && !holdsOurs()) {
            claim.reset();
            say("a newer copy is on the clipboard; the saved one was not put back");
            return false;
        }
        if (lateCopy) say("the application's copy came after its run stopped waiting; the saved clipboard goes back");
        std::vector<XSelection::Item> items;
        for (const auto& t : snap.targets) items.push_back({t.name, t.type, uint8_t(t.format), t.bytes});
        std::optional<Claim> pending = std::move(claim);
        claim.reset();
        // Passed as a copy because the items may be needed again below; their bytes are behind
        // shared pointers and are not duplicated.
        put(items);
        if (mine == Mine::nothing) return false;
        // The copy asked for has not come yet. The claim stays armed with these items, so that
        // answerClaim() can put them back over it until the bound has passed.
        if (pending && !pending->copied) {
            pending->restored = std::move(items);
            pending->restoredOffer = myOffer;
            pending->until = Clock::now() + lateCopyBound;
            claim = std::move(pending);
        }
        return true;
    }

    void lateRead(uint64_t offer) {
        // The task was posted for one offer; by now that offer may have been replaced or its wait
        // ended by the timeout.
        if (!late || late->offer != offer) return;
        // Taken out first, since put() inside putBack() resets `late` and onRead is still needed
        // afterwards.
        Late done = std::move(*late);
        late.reset();
        x->cancel(done.timer);
        putBack(done.snapshot);
        if (!done.onRead) return;
        std::lock_guard<std::mutex> g(callbacksLock);
        // Runs on its own thread, so a callback that takes long or calls the clipboard again does
        // not block the X thread. The destructor joins it, so it has to return.
        callbacks.emplace_back(std::move(done.onRead));
    }

    void lateTimeout() {
        if (!late) return;
        Late done = std::move(*late);
        late.reset();
        // The text was never read, so onRead is dropped without a call.
        say("the fix was not pasted in time; the saved clipboard goes back");
        putBack(done.snapshot);
    }

    std::optional<ClipboardSnapshot> snapshot() {
        // A fix still waiting for its late paste is no content of the user's: theirs is the one
        // that would come back.
        if (late && ours()) return late->snapshot;
        // An empty snapshot means there was nothing to save or it could not be had; only content
        // over the size limit gives none at all.
        ClipboardSnapshot snap;
        const xcb_window_t owner = x->owner(clipboard);
        if (owner == XCB_WINDOW_NONE) return snap;
        // Our own items are taken directly and share their bytes. A request would have to be
        // answered by this same thread.
        if (owner == x->window()) {
            if (const auto* items = x->offered(clipboard))
                for (const auto& i : *items) snap.targets.push_back({i.target, i.type, i.format, i.bytes});
            return snap;
        }
        const auto deadline = Clock::now() + saveTimeout;
        XSelection::Reply listed = x->read(clipboard, x->atom("TARGETS"), targetTimeout, deadline, 1 << 20);
        if (listed.answer != Answer::data) {
            say("the clipboard's owner did not tell its targets in time; nothing saved");
            return snap;
        }
        if (listed.format != 32 || (listed.type != "ATOM" && listed.type != "TARGETS")) {
            say("the clipboard's owner told its targets as " + listed.type + "; nothing saved");
            return snap;
        }
        // Keeps the owner's order, which may express its preference, and drops empty and repeated
        // atoms so that no target is read twice.
        std::vector<xcb_atom_t> atoms;
        const auto* listedAtoms = reinterpret_cast<const xcb_atom_t*>(listed.bytes.data());
        for (size_t i = 0; i < listed.bytes.size() / 4; ++i)
            if (listedAtoms[i] != XCB_ATOM_NONE &&
                std::find(atoms.begin(), atoms.end(), listedAtoms[i]) == atoms.end())
                atoms.push_back(listedAtoms[i]);
        const auto targetNames = x->atomNames(atoms);

        size_t kept = 0;
        std::vector<std::string> silent, noTime;
        for (size_t i = 0; i < atoms.size(); ++i) {
            const std::optional<std::string>& name = targetNames[i];
            if (!name || !validUtf8(*name)) {
                say("a target without a valid name was left out");
                continue;
            }
            // These three describe the selection itself and not its content, so saved values would
            // be wrong for a new owner.
            if (*name == "TARGETS" || *name == "TIMESTAMP" || *name == "MULTIPLE") continue;
            // Listed again as they were, never asked for: their conversion acts on the owner.
            if (XSelection::actsOnOwner(*name)) {
                snap.targets.push_back({*name, "", 8, nullptr});
                continue;
            }
            // Past the deadline the loop goes on without reading, so that the targets left out can
            // be named in the log.
            if (Clock::now() >= deadline) {
                noTime.push_back(*name);
                continue;
            }
            // The limit is for the whole snapshot: each target may use only what those before it
            // have left.
            XSelection::Reply r = x->read(clipboard, atoms[i], targetTimeout, deadline, sizeLimit - kept);
            switch (r.answer) {
            case Answer::data:
                // X properties have units of 8, 16 or 32 bits; data in another format could not be
                // offered again, so the target is left out.
                if (r.format != 8 && r.format != 16 && r.format != 32) break;
                kept += r.bytes.size();
                snap.targets.push_back(
                    {*name, r.type, r.format, std::make_shared<const std::string>(std::move(r.bytes))});
                break;
            case Answer::tooLarge:
                say("more than " + std::to_string(sizeLimit >> 20) + " MB on the clipboard; not saved");
                return std::nullopt;
            case Answer::silent:
                silent.push_back(*name);
                break;
            case Answer::refused:
                break;
            case Answer::gone:
                // The owner went away; what it had delivered so far is still returned.
                return snap;
            }
        }
        if (!silent.empty()) say("left out targets that did not answer in time: " + names(silent));
        if (!noTime.empty()) say("left out targets for want of time: " + names(noTime));
        return snap;
    }
};

SystemClipboard::SystemClipboard(Log log, std::function<void(uint32_t time)> claiming, Emptying emptying)
    : d_(std::make_unique<Impl>()) {
    d_->log = std::move(log);
    d_->emptying = emptying;
    Impl* d = d_.get();
    XSelection::Hooks hooks;
    hooks.claiming = std::move(claiming);
    // The hooks hold a plain pointer to Impl, so XSelection must end before Impl does; the
    // destructor sees to that.
    hooks.ownerChanged = [d](xcb_atom_t s, xcb_window_t o) { d->ownerChanged(s, o); };
    hooks.served = [d](uint64_t offer, const std::string& target) { d->served(offer, target); };
    d_->x = std::make_unique<XSelection>(std::move(hooks));
    d_->x->call([d] {
        // Set before watch(), because ownerChanged() compares each change with this atom.
        d->clipboard = d->x->atom("CLIPBOARD");
        d->primary = XCB_ATOM_PRIMARY;
        d->x->watch(d->clipboard);
        if (!d->x->seesChanges()) d->say("the X server has no XFixes; copies by other programs go unseen");
    });
}

SystemClipboard::~SystemClipboard() {
    Impl* d = d_.get();
    d->x->call([d] {
        if (d->late) {
            // Quitting ends the wait for a late paste: the saved content goes back now, and onRead
            // is not called.
            Impl::Late pending = std::move(*d->late);
            d->late.reset();
            d->x->cancel(pending.timer);
            d->putBack(pending.snapshot);
        }
        // Only content that we offer would vanish with us. A clipboard that we emptied or that
        // another program owns needs no handover.
        if (!d->ours() || d->mine != Impl::Mine::offered) return;
        const xcb_atom_t manager = d->x->atom("CLIPBOARD_MANAGER");
        if (d->x->owner(manager) == XCB_WINDOW_NONE)
            d->say("no clipboard manager runs; the clipboard empties as Zanifa quits");
        else if (!d->x->handOver(manager, std::chrono::seconds(2)))
            d->say("the clipboard manager did not take the clipboard; it empties as Zanifa quits");
    });
    // The hooks and timers end with this object, so `callbacks` cannot grow while its threads are
    // joined below.
    d->x.reset();
    std::lock_guard<std::mutex> g(d->callbacksLock);
    for (std::thread& t : d->callbacks) t.join();
}

std::optional<std::any> SystemClipboard::save() {
    std::optional<ClipboardSnapshot> snap = ClipboardSnapshot{};
    d_->x->call([&] { snap = d_->snapshot(); });
    if (!snap) return std::nullopt;
    return std::any(std::move(*snap));
}

bool SystemClipboard::restore(const std::any& snapshot) {
    static const ClipboardSnapshot empty;
    // Null when the value holds something else or nothing; restoring then means emptying the
    // clipboard.
    const auto* snap = std::any_cast<ClipboardSnapshot>(&snapshot);
    bool restored = false;
    d_->x->call([&] { restored = d_->putBack(snap ? *snap : empty); });
    return restored;
}

void SystemClipboard::clear() {
    d_->x->call([&] {
        d_->claim.reset();
        d_->put(std::nullopt);
        // After put(), which switches it off.
        d_->awaitingCopy = true;
    });
}

void SystemClipboard::clearForCopy() {
    d_->x->call([&] {
        Impl& d = *d_;
        // The window whose client is expected to copy; answerClaim() compares the new owner with
        // it.
        const xcb_window_t focus = d.x->inputFocus();
        d.put(std::nullopt);
        d.awaitingCopy = true;
        d.claim.emplace();
        d.claim->focus = focus;
        d.claim->foreignAtClear = d.foreign;
    });
}

int64_t SystemClipboard::changeCount() { return d_->count; }

bool SystemClipboard::waitForChange(int64_t since, double timeoutSeconds) {
    std::unique_lock<std::mutex> g(d_->m);
    // Compares for inequality, so a change made between changeCount() and this call returns at
    // once. `since` must be taken before the action that causes the change.
    return d_->cv.wait_for(g, std::chrono::duration<double>(timeoutSeconds), [&] { return d_->count != since; });
}

std::optional<std::string> SystemClipboard::string() {
    std::optional<std::string> out;
    d_->x->call([&] {
        Impl& d = *d_;
        // Once the caller reads, the requested copy is no longer pending, and a later one counts
        // as the user's.
        d.claim.reset();
        // Good for one call, and only while nothing has changed since it was read; otherwise the
        // owner is asked again.
        if (d.prefetched && d.prefetchedAt == d.count) {
            d.prefetched = false;
            out = std::move(d.prefetchedText);
            return;
        }
        // Our own text is decoded from the offer itself. This does not pass through served(), so
        // it does not count as a paste.
        if (d.x->owner(d.clipboard) == d.x->window()) {
            if (const auto* items = d.x->offered(d.clipboard))
                out = decodeText([&](const std::string& target) -> std::optional<std::string> {
                    for (const auto& i : *items)
                        if (i.target == target && i.bytes) return *i.bytes;
                    return std::nullopt;
                });
            return;
        }
        out = d.readText(d.clipboard);
    });
    return out;
}

std::optional<std::string> SystemClipboard::primaryString() {
    std::optional<std::string> out;
    d_->x->call([&] {
        if (d_->x->owner(d_->primary) != XCB_WINDOW_NONE) out = d_->readText(d_->primary);
    });
    // An empty selection counts as none.
    if (out && out->empty()) return std::nullopt;
    return out;
}

void SystemClipboard::setString(const std::string& text) {
    auto bytes = std::make_shared<const std::string>(text);
    std::vector<XSelection::Item> items = {
        {"UTF8_STRING", "UTF8_STRING", 8, bytes},
        {"text/plain;charset=utf-8", "text/plain;charset=utf-8", 8, bytes},
        {"text/plain", "text/plain", 8, bytes},
    };
    // STRING can hold only Latin-1, so it is offered only if the whole text fits. TEXT lets the
    // owner choose the encoding and tells it by the type: "é" goes out as STRING, "ж" as
    // UTF8_STRING.
    if (std::optional<std::string> latin1 = utf8ToLatin1(text)) {
        auto latin = std::make_shared<const std::string>(std::move(*latin1));
        items.push_back({"STRING", "STRING", 8, latin});
        items.push_back({"TEXT", "STRING", 8, latin});
    } else {
        items.push_back({"TEXT", "UTF8_STRING", 8, bytes});
    }
    items.push_back({passwordHint, passwordHint, 8, std::make_shared<const std::string>("secret")});
    d_->x->call([&] {
        d_->claim.reset();
        d_->put(std::move(items));
        // After put(), which sets it to 0. If ownership was not obtained, myOffer is 0 and there
        // is no text to wait for.
        d_->textOffer = d_->myOffer;
    });
}

void SystemClipboard::forgetRead() { d_->setRead(false); }

bool SystemClipboard::waitForRead(double timeoutSeconds) {
    std::unique_lock<std::mutex> g(d_->m);
    // A read stays noted until forgetRead() or the next put(), so one that came before this call
    // returns true at once.
    return d_->cv.wait_for(g, std::chrono::duration<double>(timeoutSeconds), [&] { return d_->textRead; });
}

void SystemClipboard::restoreAfterRead(std::any snapshot, double maxSeconds, std::function<void()> onRead) {
    auto* given = std::any_cast<ClipboardSnapshot>(&snapshot);
    ClipboardSnapshot snap = given ? std::move(*given) : ClipboardSnapshot{};
    d_->x->call([&] {
        Impl& d = *d_;
        // A second call replaces the first, whose snapshot and onRead are dropped.
        if (d.late) d.x->cancel(d.late->timer);
        d.late.reset();
        // The text has been replaced since, by another program or by us, so there is no read to
        // wait for.
        if (!d.textOffer) {
            d.say("the fix is no longer on the clipboard; the saved one was not put back");
            return;
        }
        const uint64_t offer = d.textOffer;
        const auto when = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(maxSeconds));
        const uint64_t timer = d.x->postAt(when, [&d] { d.lateTimeout(); });
        // Stored before textRead is tested, as lateRead() does nothing without it. served() also
        // works on this thread, so no read can slip in between.
        d.late = Impl::Late{std::move(snap), std::move(onRead), offer, timer};
        bool readAlready;
        {
            // Released before lateRead(), which reaches setRead() through put() and locks this
            // mutex again.
            std::lock_guard<std::mutex> g(d.m);
            readAlready = d.textRead;
        }
        // Read between the engine's wait and this call: that was the late read.
        if (readAlready) d.lateRead(offer);
    });
}

}  // namespace zanifa
