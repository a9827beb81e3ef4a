/* Key timing probe for the whole-process benchmark.
 *
 * Reads commands on stdin, one per line, and answers on stdout with CLOCK_MONOTONIC seconds:
 *   press K      XTEST press and release of X keycode K; prints "sent T" after the flush
 *   focus        maps a window of its own and gives it the input focus; prints "focused"
 *   deliver K    like press, then waits for the key press to reach that window;
 *                prints "delivered DT" (seconds from the flush to the arrival)
 *   chord K...   XTEST presses of the keycodes in order, released in reverse; prints "sent T"
 *   hold MS K... like chord, but only the last key is released at once, the others MS ms later,
 *                as a user lets go of a shortcut's modifiers; prints "sent T" of those releases
 *   watch W      watches window W's title; prints "title T NAME" whenever it changes
 * and, unprompted, "raw K T" for every key press anybody makes (XI2 raw events), so a
 * program's synthetic keys can be timed. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

int main(void) {
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "no display\n");
        return 1;
    }
    int xi, ev, err;
    if (!XQueryExtension(d, "XInputExtension", &xi, &ev, &err)) return 1;
    Window root = DefaultRootWindow(d);
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {0};
    XIEventMask mask = {XIAllMasterDevices, sizeof bits, bits};
    XISetMask(bits, XI_RawKeyPress);
    XISelectEvents(d, root, &mask, 1);
    Window win = 0;
    setvbuf(stdout, NULL, _IOLBF, 0);
    XFlush(d);

    char line[128];
    int waiting = 0;
    double sentAt = 0;
    unsigned long watched = 0;
    Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    struct pollfd fds[2] = {{0, POLLIN, 0}, {ConnectionNumber(d), POLLIN, 0}};
    for (;;) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == GenericEvent && e.xcookie.extension == xi && XGetEventData(d, &e.xcookie)) {
                XIRawEvent* raw = e.xcookie.data;
                printf("raw %d %.6f\n", raw->detail, now());
                XFreeEventData(d, &e.xcookie);
            } else if (e.type == PropertyNotify && e.xproperty.atom == netName) {
                Atom type;
                int format;
                unsigned long n, left;
                unsigned char* name = NULL;
                XGetWindowProperty(d, e.xproperty.window, netName, 0, 1024, False, AnyPropertyType, &type, &format,
                                   &n, &left, &name);
                printf("title %.6f %s\n", now(), name ? (char*)name : "");
                if (name) XFree(name);
            } else if (e.type == KeyPress && waiting) {
                printf("delivered %.6f\n", now() - sentAt);
                waiting = 0;
            }
        }
        if (poll(fds, 2, -1) < 0) return 1;
        if (!(fds[0].revents & (POLLIN | POLLHUP))) continue;
        if (!fgets(line, sizeof line, stdin)) return 0;
        int k = 0;
        if (strncmp(line, "focus", 5) == 0) {
            win = XCreateSimpleWindow(d, root, 100, 100, 200, 100, 0, 0, 0xffffff);
            XSelectInput(d, win, KeyPressMask | ExposureMask | StructureNotifyMask);
            XStoreName(d, win, "keyprobe");
            XMapRaised(d, win);
            for (;;) {
                XEvent e;
                XNextEvent(d, &e);
                if (e.type == MapNotify) break;
            }
            XSetInputFocus(d, win, RevertToParent, CurrentTime);
            XSync(d, False);
            printf("focused\n");
        } else if (strncmp(line, "chord ", 6) == 0 || strncmp(line, "hold ", 5) == 0) {
            int codes[8], n = 0, used = 0, holdMs = 0;
            const char* p = line + (line[0] == 'c' ? 6 : 5);
            if (line[0] == 'h' && sscanf(p, "%d%n", &holdMs, &used) == 1) p += used;
            while (n < 8 && sscanf(p, "%d%n", &codes[n], &used) == 1) {
                p += used;
                ++n;
            }
            for (int i = 0; i < n; ++i) XTestFakeKeyEvent(d, codes[i], True, 0);
            if (holdMs > 0 && n > 0) {
                XTestFakeKeyEvent(d, codes[--n], False, 0);
                XFlush(d);
                struct timespec held = {holdMs / 1000, (holdMs % 1000) * 1000000L};
                nanosleep(&held, NULL);
            }
            for (int i = n - 1; i >= 0; --i) XTestFakeKeyEvent(d, codes[i], False, 0);
            XFlush(d);
            printf("sent %.6f\n", now());
        } else if (sscanf(line, "watch %lu", &watched) == 1) {
            XSelectInput(d, watched, PropertyChangeMask);
            XSync(d, False);
            printf("watching\n");
        } else if (sscanf(line, "press %d", &k) == 1 || sscanf(line, "deliver %d", &k) == 1) {
            XTestFakeKeyEvent(d, k, True, 0);
            XTestFakeKeyEvent(d, k, False, 0);
            XFlush(d);
            sentAt = now();
            if (line[0] == 'p') printf("sent %.6f\n", sentAt);
            else waiting = 1;
        }
    }
}
