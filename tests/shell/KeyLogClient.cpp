// keylog TITLE [CLASS]: a window that takes the focus and logs every key that reaches it, for
// tests that measure how long a key was held on its way. Standard output, one line each:
//   ready WINDOW                          once mapped and focused
//   press T KEYCODE KEYSYM / release ...  T: CLOCK_MONOTONIC seconds at the event's arrival
// Ends when its standard input closes.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

double now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    const char* title = argc > 1 ? argv[1] : "keylog";
    const char* cls = argc > 2 ? argv[2] : "ZanifaKeyLog";
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return 1;
    Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 40, 40, 300, 80, 0, 0, 0xffffff);
    XStoreName(dpy, w, title);
    XClassHint hint{const_cast<char*>("keylog"), const_cast<char*>(cls)};
    XSetClassHint(dpy, w, &hint);
    XWMHints wm{};
    wm.flags = InputHint;
    wm.input = True;
    XSetWMHints(dpy, w, &wm);
    XSelectInput(dpy, w, KeyPressMask | KeyReleaseMask | StructureNotifyMask | FocusChangeMask);
    XMapRaised(dpy, w);
    XFlush(dpy);
    bool ready = false;
    for (;;) {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            const double t = now();
            if (ev.type == MapNotify && !ready) {
                XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
                XSync(dpy, False);
            } else if (ev.type == FocusIn && !ready) {
                ready = true;
                std::printf("ready %lu\n", w);
            } else if (ev.type == KeyPress || ev.type == KeyRelease) {
                KeySym sym = XLookupKeysym(&ev.xkey, 0);
                const char* name = XKeysymToString(sym);
                std::printf("%s %.6f %u %s\n", ev.type == KeyPress ? "press" : "release", t, ev.xkey.keycode,
                            name ? name : "?");
            }
            std::fflush(stdout);
        }
        pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {0, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[0].revents & (POLLERR | POLLHUP)) return 1;
        if (fds[1].revents) {
            char buf[64];
            if (read(0, buf, sizeof buf) <= 0) return 0;
        }
    }
}
