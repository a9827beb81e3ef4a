// Small raw X clients the end-to-end tests and the benchmarks drive. Every line they print starts
// with a word and, where it matters, a CLOCK_MONOTONIC time in seconds; texts are printed as hex
// of their bytes, so nothing is lost on the way.
//
//   xclient field CLASS [--text T] [--stall-on-paste S] [--copy-late S]
//       A one-line text field in a window of WM_CLASS CLASS, with the keys of a chat input:
//       typing (replaces a selection), BackSpace, Ctrl+A selects all, End/Home/arrows collapse
//       the selection, Ctrl+C copies, Ctrl+V pastes (UTF8_STRING), Shift+Return breaks the line,
//       Return sends (prints it and empties the field). Prints "key T KEYSYM STATE HEX" after each
//       key press, "paste T HEX" after a paste, "send T HEX" on Return, "copy T TIME" as it takes the
//       clipboard (TIME: the one it asks for, 0 for the server's), "mapped T" once shown. --stall-on-paste: a Ctrl+V first stops reading X events
//       for S seconds, as a busy browser does. --copy-late: a Ctrl+C first stops for S seconds and
//       then takes the clipboard at the server's current time, as browsers do. On standard input,
//       "stall S" stops it the same way at once; "text HEX" makes HEX its text (prints "set T HEX").
//   xclient owner [--silent] TARGET=FILE...
//       Owns CLIPBOARD with exactly these targets (byte for byte, INCR for large ones) plus
//       TARGETS and TIMESTAMP; --silent: owns it but never answers a request.
//   xclient rawkeys
//       Prints "down T KEYCODE KEYSYM" and "up ..." for every key anybody presses (XI2 raw events).
//   xclient masterkeys MASTER KEYSYM...
//       Types the keys through the XTEST device of the master keyboard "MASTER keyboard" (made
//       with xinput create-master), its focus set to the window the core keyboard's focus is in.
//   xclient manager
//       A clipboard manager: owns CLIPBOARD_MANAGER and, asked for SAVE_TARGETS by the clipboard's
//       owner, copies the targets it names (else those it lists) and then owns CLIPBOARD with them. Prints "managing", "saved N".
//   xclient dump DIR
//       Reads every target the clipboard's owner lists (INCR too) into DIR/0, DIR/1, ... and prints
//       "target NAME FILE" for each (FILE "-" when refused), then "done".
//   xclient grabfloor
//       Holds Return with a synchronous XI2 grab on every master keyboard and replays each press
//       at once: the least any grab-and-replay tap costs. Prints "grabbed".
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

double now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

std::string unhex(const std::string& h) {
    std::string out;
    for (size_t i = 0; i + 1 < h.size(); i += 2) out += char(std::stoi(h.substr(i, 2), nullptr, 16));
    return out;
}

std::string hex(const std::string& s) {
    static const char digits[] = "0123456789abcdef";
    std::string out = s.empty() ? "-" : "";
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

Display* open() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "no display\n");
        std::exit(1);
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    return d;
}

Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

void stallFor(Display* d, double seconds) {
    std::printf("stall %.6f\n", now());
    XFlush(d);
    usleep(static_cast<useconds_t>(seconds * 1e6));
    std::printf("resume %.6f\n", now());
}

// Serves one selection's targets, with INCR for data larger than one request can carry.
class Server {
public:
    Server(Display* d, Window w) : d_(d), w_(w), incr_(atom(d, "INCR")), targets_(atom(d, "TARGETS")) {
        chunk_ = std::min<long>(XExtendedMaxRequestSize(d) ? XExtendedMaxRequestSize(d) : XMaxRequestSize(d),
                                65536) * 4 - 1024;
    }

    std::vector<std::pair<Atom, std::string>> data;  // target → bytes, in the order listed
    Time since = CurrentTime;

    void request(const XSelectionRequestEvent& r) {
        XSelectionEvent ev{};
        ev.type = SelectionNotify;
        ev.requestor = r.requestor;
        ev.selection = r.selection;
        ev.target = r.target;
        ev.time = r.time;
        ev.property = r.property ? r.property : r.target;
        if (!answer(r.requestor, r.target, ev.property)) ev.property = None;
        XSendEvent(d_, r.requestor, False, 0, reinterpret_cast<XEvent*>(&ev));
        XFlush(d_);
    }

    void property(const XPropertyEvent& p) {
        if (p.state != PropertyDelete) return;
        auto it = pending_.find({p.window, p.atom});
        if (it == pending_.end()) return;
        Transfer& t = it->second;
        const size_t n = std::min<size_t>(chunk_, t.bytes.size() - t.offset);
        XChangeProperty(d_, p.window, p.atom, t.type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(t.bytes.data() + t.offset), static_cast<int>(n));
        t.offset += n;
        if (n == 0) {
            XSelectInput(d_, p.window, NoEventMask);
            pending_.erase(it);
        }
        XFlush(d_);
    }

private:
    struct Transfer {
        Atom type;
        std::string bytes;
        size_t offset = 0;
    };

    bool answer(Window req, Atom target, Atom prop) {
        if (target == targets_) {
            std::vector<Atom> list{targets_, atom(d_, "TIMESTAMP")};
            for (auto& [a, _] : data) list.push_back(a);
            XChangeProperty(d_, req, prop, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(list.data()), static_cast<int>(list.size()));
            return true;
        }
        if (target == atom(d_, "TIMESTAMP")) {
            long t = static_cast<long>(since);
            XChangeProperty(d_, req, prop, XA_INTEGER, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&t), 1);
            return true;
        }
        for (auto& [a, bytes] : data) {
            if (a != target) continue;
            // Text targets come as their usual types; everything else as its own name.
            Atom type = a == atom(d_, "TEXT") ? atom(d_, "UTF8_STRING") : a;
            if (bytes.size() > chunk_) {
                XSelectInput(d_, req, PropertyChangeMask);
                long size = static_cast<long>(bytes.size());
                XChangeProperty(d_, req, prop, incr_, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&size), 1);
                pending_[{req, prop}] = Transfer{type, bytes};
            } else {
                XChangeProperty(d_, req, prop, type, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
            }
            return true;
        }
        return false;
    }

    Display* d_;
    Window w_;
    Atom incr_, targets_;
    size_t chunk_;
    std::map<std::pair<Window, Atom>, Transfer> pending_;
};

// A property's items as they go over the wire: Xlib hands format-32 items over as longs.
std::string items(const unsigned char* p, unsigned long n, int format) {
    if (format != 32) return std::string(reinterpret_cast<const char*>(p), n * (format / 8));
    std::string out;
    for (unsigned long i = 0; i < n; ++i) {
        const uint32_t item = static_cast<uint32_t>(reinterpret_cast<const long*>(p)[i]);
        out.append(reinterpret_cast<const char*>(&item), 4);
    }
    return out;
}

// The atoms of a format-32 list as items() gives it.
std::vector<Atom> atomsOf(const std::string& bytes) {
    std::vector<Atom> out;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        uint32_t item;
        std::memcpy(&item, bytes.data() + i, 4);
        out.push_back(item);
    }
    return out;
}

// Reads a selection conversion's answer, INCR included.
std::string readProperty(Display* d, Window w, Atom prop) {
    Atom type;
    int format;
    unsigned long n, left;
    unsigned char* p = nullptr;
    std::string out;
    if (XGetWindowProperty(d, w, prop, 0, 0x7fffffff, True, AnyPropertyType, &type, &format, &n, &left, &p) != Success)
        return out;
    const bool incr = type == atom(d, "INCR");
    if (!incr && p) out = items(p, n, format);
    if (p) XFree(p);
    if (!incr) return out;
    for (;;) {
        XEvent e;
        XWindowEvent(d, w, PropertyChangeMask, &e);
        if (e.xproperty.atom != prop || e.xproperty.state != PropertyNewValue) continue;
        p = nullptr;
        XGetWindowProperty(d, w, prop, 0, 0x7fffffff, True, AnyPropertyType, &type, &format, &n, &left, &p);
        // The notice of the INCR property itself may still be queued: that property is gone.
        if (type == None) {
            if (p) XFree(p);
            continue;
        }
        const size_t bytes = n * (format / 8);
        if (p) {
            out += items(p, n, format);
            XFree(p);
        }
        if (bytes == 0) return out;
    }
}

void eraseLastChar(std::string& s) {
    while (!s.empty()) {
        const unsigned char c = static_cast<unsigned char>(s.back());
        s.pop_back();
        if ((c & 0xC0) != 0x80) break;
    }
}

int runField(int argc, char** argv) {
    const char* cls = argv[2];
    std::string text;
    double stallOnPaste = 0, copyLate = 0;
    for (int i = 3; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--text")) text = argv[i + 1];
        if (!std::strcmp(argv[i], "--stall-on-paste")) stallOnPaste = std::atof(argv[i + 1]);
        if (!std::strcmp(argv[i], "--copy-late")) copyLate = std::atof(argv[i + 1]);
    }
    Display* d = open();
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 50, 50, 480, 80, 0, 0, 0xffffff);
    XClassHint hint{const_cast<char*>("e2e-field"), const_cast<char*>(cls)};
    XSetClassHint(d, w, &hint);
    XStoreName(d, w, "e2e field");
    XWMHints wm{};
    wm.flags = InputHint;
    wm.input = True;
    XSetWMHints(d, w, &wm);
    long pid = getpid();
    XChangeProperty(d, w, atom(d, "_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    XSelectInput(d, w, KeyPressMask | ExposureMask | StructureNotifyMask | PropertyChangeMask);
    XMapRaised(d, w);

    const Atom clipboard = atom(d, "CLIPBOARD"), utf8 = atom(d, "UTF8_STRING"), into = atom(d, "E2E_PASTE");
    Server copy(d, w);
    bool selected = false;
    XFlush(d);

    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {0, POLLIN, 0}};
    for (;;) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == MapNotify) {
                std::printf("mapped %.6f\n", now());
            } else if (e.type == SelectionRequest) {
                copy.request(e.xselectionrequest);
            } else if (e.type == PropertyNotify && e.xproperty.window != w) {
                copy.property(e.xproperty);
            } else if (e.type == SelectionNotify && e.xselection.property == None) {
                std::printf("nopaste %.6f\n", now());
            } else if (e.type == SelectionNotify && e.xselection.property == into) {
                const std::string pasted = readProperty(d, w, into);
                text = selected ? pasted : text + pasted;
                selected = false;
                std::printf("paste %.6f %s\n", now(), hex(text).c_str());
            } else if (e.type == KeyPress) {
                char buf[64];
                KeySym sym = NoSymbol;
                const int n = XLookupString(&e.xkey, buf, sizeof buf, &sym, nullptr);
                const unsigned state = e.xkey.state;
                const bool ctrl = state & ControlMask;
                const KeySym lower = sym >= 'A' && sym <= 'Z' ? sym + 32 : sym;
                if (ctrl && lower == XK_a) {
                    selected = true;
                } else if (ctrl && lower == XK_c) {
                    if (selected) {
                        copy.data = {{utf8, text}, {XA_STRING, text}, {atom(d, "text/plain;charset=utf-8"), text}};
                        copy.since = e.xkey.time;
                        if (copyLate > 0) {
                            stallFor(d, copyLate);
                            copy.since = CurrentTime;
                        }
                        XSetSelectionOwner(d, clipboard, w, copy.since);
                        std::printf("copy %.6f %lu\n", now(), copy.since);
                    }
                } else if (ctrl && lower == XK_v) {
                    if (stallOnPaste > 0) stallFor(d, stallOnPaste);
                    // CurrentTime, as browsers do: a newer owner still answers.
                    XConvertSelection(d, clipboard, utf8, into, w, CurrentTime);
                } else if (sym == XK_Return || sym == XK_KP_Enter) {
                    if (state & ShiftMask) {
                        text = selected ? "\n" : text + "\n";
                        selected = false;
                    } else if (!ctrl) {
                        std::printf("send %.6f %s\n", now(), hex(text).c_str());
                        text.clear();
                        selected = false;
                    }
                } else if (sym == XK_End || sym == XK_Home || sym == XK_Left || sym == XK_Right || sym == XK_KP_End) {
                    selected = false;
                } else if (sym == XK_BackSpace) {
                    if (selected) text.clear();
                    else eraseLastChar(text);
                    selected = false;
                } else if (n > 0 && !ctrl && static_cast<unsigned char>(buf[0]) >= 0x20) {
                    text = (selected ? "" : text) + std::string(buf, n);
                    selected = false;
                }
                const char* name = XKeysymToString(sym);
                std::printf("key %.6f %s %u %s\n", now(), name ? name : "?", state, hex(text).c_str());
            }
        }
        // XPending has flushed. A flush here could read a key that came meanwhile into Xlib's
        // queue, and poll would sleep on it until the next event (a Ctrl+C seen a second late).
        if (poll(fds, 2, -1) < 0) return 1;
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char line[8192];
            if (!fgets(line, sizeof line, stdin)) {
                fds[1].fd = -1;
            } else if (double s = 0; std::sscanf(line, "stall %lf", &s) == 1) {
                stallFor(d, s);
            } else if (!std::strncmp(line, "text ", 5)) {
                text = unhex(std::string(line + 5, std::strcspn(line + 5, "\n")));
                selected = false;
                std::printf("set %.6f %s\n", now(), hex(text).c_str());
            }
        }
    }
}

int runOwner(int argc, char** argv) {
    bool silent = false;
    Display* d = open();
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    Server server(d, w);
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--silent")) {
            silent = true;
            continue;
        }
        const char* eq = std::strrchr(argv[i], '=');  // targets may hold "=", the paths never
        if (!eq) return 2;
        std::ifstream f(eq + 1, std::ios::binary);
        if (!f) {
            std::fprintf(stderr, "cannot read %s\n", eq + 1);
            return 1;
        }
        std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        server.data.emplace_back(atom(d, std::string(argv[i], static_cast<size_t>(eq - argv[i])).c_str()), std::move(bytes));
    }
    // A server time for the ownership: a zero-length property change answers with one.
    XSelectInput(d, w, PropertyChangeMask);
    XChangeProperty(d, w, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent e;
    XWindowEvent(d, w, PropertyChangeMask, &e);
    server.since = e.xproperty.time;
    XSetSelectionOwner(d, atom(d, "CLIPBOARD"), w, server.since);
    if (XGetSelectionOwner(d, atom(d, "CLIPBOARD")) != w) return 1;
    std::printf("owned\n");
    for (;;) {
        XNextEvent(d, &e);
        if (e.type == SelectionRequest && !silent) server.request(e.xselectionrequest);
        else if (e.type == PropertyNotify && e.xproperty.window != w) server.property(e.xproperty);
        else if (e.type == SelectionClear) std::printf("lost %.6f\n", now());
    }
}

int xinput(Display* d) {
    int op, ev, err, major = 2, minor = 2;
    if (!XQueryExtension(d, "XInputExtension", &op, &ev, &err) || XIQueryVersion(d, &major, &minor) != Success) {
        std::fprintf(stderr, "no XInput 2\n");
        std::exit(1);
    }
    return op;
}

int runRawKeys() {
    Display* d = open();
    const int xi = xinput(d);
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {0};
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
    XSync(d, False);
    std::printf("watching\n");
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type != GenericEvent || e.xcookie.extension != xi || !XGetEventData(d, &e.xcookie)) continue;
        auto* raw = static_cast<XIRawEvent*>(e.xcookie.data);
        const char* name = XKeysymToString(XkbKeycodeToKeysym(d, static_cast<KeyCode>(raw->detail), 0, 0));
        std::printf("%s %.6f %d %s\n", e.xcookie.evtype == XI_RawKeyPress ? "down" : "up", now(), raw->detail,
                    name ? name : "?");
        XFreeEventData(d, &e.xcookie);
    }
}

int runGrabFloor() {
    Display* d = open();
    const int xi = xinput(d);
    const int keycode = XKeysymToKeycode(d, XK_Return);
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {0};
    XIEventMask mask{0, sizeof bits, bits};
    XISetMask(bits, XI_KeyPress);
    XISetMask(bits, XI_KeyRelease);
    XIGrabModifiers any{static_cast<int>(XIAnyModifier), 0};
    int n = 0;
    XIDeviceInfo* devs = XIQueryDevice(d, XIAllMasterDevices, &n);
    for (int i = 0; i < n; ++i) {
        if (devs[i].use != XIMasterKeyboard) continue;
        mask.deviceid = devs[i].deviceid;
        XIGrabModifiers m = any;
        XIGrabKeycode(d, devs[i].deviceid, keycode, DefaultRootWindow(d), XIGrabModeSync, XIGrabModeAsync, False,
                      &mask, 1, &m);
    }
    XIFreeDeviceInfo(devs);
    XSync(d, False);
    std::printf("grabbed\n");
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type != GenericEvent || e.xcookie.extension != xi || !XGetEventData(d, &e.xcookie)) continue;
        auto* ev = static_cast<XIDeviceEvent*>(e.xcookie.data);
        if (e.xcookie.evtype == XI_KeyPress) XIAllowEvents(d, ev->deviceid, XIReplayDevice, CurrentTime);
        XFreeEventData(d, &e.xcookie);
        XFlush(d);
    }
}

// Converts `selection` to `target` into a property of w and returns the bytes (INCR included).
std::optional<std::string> convert(Display* d, Window w, Atom selection, Atom target) {
    const Atom prop = atom(d, "E2E_SAVED");
    XConvertSelection(d, selection, target, prop, w, CurrentTime);
    XEvent e;
    XIfEvent(d, &e, [](Display*, XEvent* ev, XPointer win) {
        return static_cast<Bool>(ev->type == SelectionNotify &&
                                 ev->xselection.requestor == *reinterpret_cast<Window*>(win));
    }, reinterpret_cast<XPointer>(&w));
    if (e.xselection.property == None) return std::nullopt;
    return readProperty(d, w, prop);
}

int runManager() {
    Display* d = open();
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, w, PropertyChangeMask);
    Server server(d, w);
    const Atom clipboard = atom(d, "CLIPBOARD"), save = atom(d, "SAVE_TARGETS");
    XSetSelectionOwner(d, atom(d, "CLIPBOARD_MANAGER"), w, CurrentTime);
    XSync(d, False);
    std::printf("managing\n");
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == PropertyNotify && e.xproperty.window != w) {
            server.property(e.xproperty);
        } else if (e.type == SelectionRequest && e.xselectionrequest.target == save) {
            const XSelectionRequestEvent r = e.xselectionrequest;
            std::vector<std::pair<Atom, std::string>> kept;
            // The owner names the targets to keep in the request's property; else ask it.
            std::optional<std::string> list;
            {
                Atom type;
                int format;
                unsigned long n, left;
                unsigned char* p = nullptr;
                if (r.property != None &&
                    XGetWindowProperty(d, r.requestor, r.property, 0, 0x10000, False, XA_ATOM, &type, &format, &n,
                                       &left, &p) == Success && p && n > 0)
                    list = items(p, n, format);
                if (p) XFree(p);
            }
            if (!list) list = convert(d, w, clipboard, atom(d, "TARGETS"));
            if (list) {
                const std::vector<Atom> atoms = atomsOf(*list);
                for (size_t i = 0; i < atoms.size(); ++i) {
                    char* name = XGetAtomName(d, atoms[i]);
                    const std::string n = name ? name : "";
                    if (name) XFree(name);
                    if (n == "TARGETS" || n == "TIMESTAMP" || n == "MULTIPLE" || n == "SAVE_TARGETS") continue;
                    if (auto bytes = convert(d, w, clipboard, atoms[i])) kept.emplace_back(atoms[i], *bytes);
                }
            }
            server.data = kept;
            XSetSelectionOwner(d, clipboard, w, CurrentTime);
            XChangeProperty(d, r.requestor, r.property, atom(d, "NULL"), 32, PropModeReplace, nullptr, 0);
            XSelectionEvent done{};
            done.type = SelectionNotify;
            done.requestor = r.requestor;
            done.selection = r.selection;
            done.target = r.target;
            done.property = r.property;
            done.time = r.time;
            XSendEvent(d, r.requestor, False, 0, reinterpret_cast<XEvent*>(&done));
            XFlush(d);
            std::printf("saved %zu\n", kept.size());
        } else if (e.type == SelectionRequest) {
            server.request(e.xselectionrequest);
        }
    }
}

int runDump(const char* dir) {
    Display* d = open();
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, w, PropertyChangeMask);
    const Atom clipboard = atom(d, "CLIPBOARD");
    std::optional<std::string> list = convert(d, w, clipboard, atom(d, "TARGETS"));
    if (list) {
        const std::vector<Atom> atoms = atomsOf(*list);
        for (size_t i = 0; i < atoms.size(); ++i) {
            char* name = XGetAtomName(d, atoms[i]);
            if (!name) continue;
            const std::string path = std::string(dir) + "/" + std::to_string(i);
            // Conversions that act on the owner, or need a request of their own, are never made.
            const bool acts = !std::strcmp(name, "MULTIPLE") || !std::strcmp(name, "SAVE_TARGETS") ||
                              !std::strcmp(name, "DELETE") || !std::strncmp(name, "INSERT_", 7);
            std::optional<std::string> bytes;
            if (!acts) bytes = convert(d, w, clipboard, atoms[i]);
            if (bytes) std::ofstream(path, std::ios::binary) << *bytes;
            std::printf("target %s %s\n", name, bytes ? path.c_str() : "-");
            XFree(name);
        }
    }
    std::printf("done\n");
    return 0;
}

int runMasterKeys(int argc, char** argv) {
    Display* d = open();
    xinput(d);
    const std::string master = std::string(argv[2]) + " keyboard", xtest = std::string(argv[2]) + " XTEST keyboard";
    int n = 0, masterId = -1, xtestId = -1;
    XIDeviceInfo* devs = XIQueryDevice(d, XIAllDevices, &n);
    for (int i = 0; i < n; ++i) {
        if (master == devs[i].name) masterId = devs[i].deviceid;
        if (xtest == devs[i].name) xtestId = devs[i].deviceid;
    }
    XIFreeDeviceInfo(devs);
    if (masterId < 0 || xtestId < 0) {
        std::fprintf(stderr, "no master keyboard %s\n", master.c_str());
        return 1;
    }
    Window focus;
    int revert;
    XGetInputFocus(d, &focus, &revert);
    XISetFocus(d, masterId, focus, CurrentTime);
    XDevice* dev = XOpenDevice(d, static_cast<XID>(xtestId));
    if (!dev) return 1;
    for (int i = 3; i < argc; ++i) {
        const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(argv[i]));
        XTestFakeDeviceKeyEvent(d, dev, code, True, nullptr, 0, CurrentTime);
        XTestFakeDeviceKeyEvent(d, dev, code, False, nullptr, 0, CurrentTime);
        XSync(d, False);
        usleep(20000);
    }
    XCloseDevice(d, dev);
    XCloseDisplay(d);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "field" && argc >= 3) return runField(argc, argv);
    if (mode == "owner") return runOwner(argc, argv);
    if (mode == "rawkeys") return runRawKeys();
    if (mode == "grabfloor") return runGrabFloor();
    if (mode == "manager") return runManager();
    if (mode == "dump" && argc >= 3) return runDump(argv[2]);
    if (mode == "masterkeys" && argc >= 4) return runMasterKeys(argc, argv);
    std::fprintf(stderr, "usage: xclient field CLASS [--text T] [--stall-on-paste S] | owner [--silent] "
                         "TARGET=FILE... | rawkeys | masterkeys MASTER KEYSYM... | manager | dump DIR | grabfloor\n");
    return 2;
}
