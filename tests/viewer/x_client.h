#pragma once

// The test's own X connection, acting as the user and the window manager
// would: finding the viewer's window by its title, clicking into it with
// XTest, and asking it to close.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstring>

#include <unistd.h>
#include <thread>

class XClient {
public:
    // Windows of other processes on the same server may vanish between
    // listing them and asking for their names; such errors only mean that
    // the window is not ours, so they must not end the test.
    XClient() : display(XOpenDisplay(nullptr)) { XSetErrorHandler(IgnoreError); }
    ~XClient() {
        if (display != nullptr)
            XCloseDisplay(display);
    }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool Connected() const { return display != nullptr; }

    // A top-level window of this process with this title, or 0.
    ::Window FindWindow(const char* title) {
        ::Window root = DefaultRootWindow(display);
        ::Window rootReturn;
        ::Window parent;
        ::Window* children = nullptr;
        unsigned int count = 0;
        ::Window found = 0;
        XSync(display, False);
        if (XQueryTree(display, root, &rootReturn, &parent, &children, &count) == 0)
            return 0;
        for (unsigned int i = 0; i < count && found == 0; i++) {
            char* name = nullptr;
            if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
                if (std::strcmp(name, title) == 0 && OwnerPid(children[i]) == static_cast<long>(getpid()))
                    found = children[i];
                XFree(name);
            }
        }
        if (children != nullptr)
            XFree(children);
        return found;
    }

    ::Window WaitForWindow(const char* title, std::chrono::seconds timeout = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            ::Window window = FindWindow(title);
            if (window != 0 || std::chrono::steady_clock::now() > deadline)
                return window;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // A left click at pixel (x, y) of the window, y downward, as a pointer
    // would make it.
    bool Click(::Window window, int x, int y) { return Drag(window, 1, x, y, x, y); }

    // Presses the button at (x0, y0) of the window, moves to (x1, y1) and
    // releases it there. Other tests may have windows at the same place on
    // the same server and share its one pointer: raising the window,
    // placing the pointer, checking that it is over the window and the
    // whole press, move and release happen under a server grab, so no
    // other client can restack a window or move the pointer in between.
    // Nothing here waits for the window to handle the events (its thread
    // needs the server, which is held): they are queued for it before the
    // grab ends. False if the pointer never got over the window.
    bool Drag(::Window window, unsigned int button, int x0, int y0, int x1, int y1) {
        const ::Window root = DefaultRootWindow(display);
        for (int attempt = 0; attempt < 200; attempt++) {
            {
                ServerGrab grab(display);
                XRaiseWindow(display, window);
                MovePointer(window, x0, y0);
                ::Window rootReturn;
                ::Window under = 0;
                int rx, ry, wx, wy;
                unsigned int mask;
                XQueryPointer(display, root, &rootReturn, &under, &rx, &ry, &wx, &wy, &mask);
                if (under == window) {
                    XTestFakeButtonEvent(display, button, True, 0);
                    if (x1 != x0 || y1 != y0)
                        MovePointer(window, x1, y1);
                    XTestFakeButtonEvent(display, button, False, 0);
                    XSync(display, False);
                    return true;
                }
            }
            // Not mapped yet, or off the screen: give its thread the server.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // What a window manager sends when the close button is pressed.
    void RequestClose(::Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XSync(display, False);
    }

private:
    // Only this connection's requests are served while it lives; released
    // on every way out of the scope, and by the server should the
    // connection die.
    class ServerGrab {
    public:
        explicit ServerGrab(::Display* display) : display(display) { XGrabServer(display); }
        ~ServerGrab() {
            XUngrabServer(display);
            XFlush(display);
        }
        ServerGrab(const ServerGrab&) = delete;
        ServerGrab& operator=(const ServerGrab&) = delete;

    private:
        ::Display* display;
    };

    void MovePointer(::Window window, int x, int y) {
        int rootX = 0;
        int rootY = 0;
        ::Window child;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
        XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, 0);
        XSync(display, False);
    }

    static int IgnoreError(::Display*, XErrorEvent*) { return 0; }

    long OwnerPid(::Window window) {
        Atom type;
        int format;
        unsigned long items;
        unsigned long after;
        unsigned char* data = nullptr;
        long pid = -1;
        if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False,
                               XA_CARDINAL, &type, &format, &items, &after, &data) == Success &&
            data != nullptr) {
            if (items == 1 && format == 32)
                pid = *reinterpret_cast<long*>(data);
        }
        if (data != nullptr)
            XFree(data);
        return pid;
    }

    ::Display* display;
};
