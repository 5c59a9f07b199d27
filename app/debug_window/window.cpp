/*
 * Opens a top-level X11 window on a display connection of its own with a GLX context, then runs
 * its frame loop: FinishFrame draws the toggle panels, calls the frame hook, swaps buffers and
 * drains pending X events. Open checks the requested size against X's limits and against the
 * driver's largest viewport, measured on a throwaway window, before the real window's context is
 * made. On each failure after the connection opens, Open calls Close, which frees whatever Native
 * holds and resets it so the window can be opened again. HandleEvents routes a button press to a
 * panel or to the handler of the view under the pointer, whose drag state lives in Native.
 * Protocol errors on the connection are kept by the x_errors watch between WatchErrors in Open and
 * StopWatchingErrors in Close.
 */
#include "debug_window/window.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "debug_window/display_reach.h"
#include "debug_window/frame_hook.h"
#include "debug_window/mouse_handler_3d.h"
#include "debug_window/x_errors.h"

namespace debug_window {

// Xlib and GLX handles of one open window; a zero or null field means not created, which is what
// Close tests before freeing it.
struct Window::Native {
    ::Display* display = nullptr;
    ::Window window = 0;
    // Made for the chosen GL visual, which may differ from the screen's default; freed by Close.
    Colormap colormap = 0;
    GLXContext context = nullptr;
    // The WM_DELETE_WINDOW atom; a ClientMessage carrying it is the close button.
    Atom deleteWindow = 0;
    // The handler that got the last button press outside the panels; it
    // follows the drag until that button is released.
    Handler3D* dragHandler = nullptr;
};

namespace {

// Xlib wants XInitThreads before any other call in the process, and the
// main window's toolkit may open its connection before a debug window is
// ever opened; so it runs while the program starts.
const bool xlibThreadsReady = XInitThreads() != 0;

// Maps X core buttons 1 to 5 onto MouseButton, 4 and 5 being wheel steps; any other button returns
// false with button left unset, and the caller drops the event.
bool ToButton(unsigned int xButton, MouseButton& button) {
    switch (xButton) {
    case Button1:
        button = MouseButton::Left;
        return true;
    case Button2:
        button = MouseButton::Middle;
        return true;
    case Button3:
        button = MouseButton::Right;
        return true;
    case Button4:
        button = MouseButton::WheelUp;
        return true;
    case Button5:
        button = MouseButton::WheelDown;
        return true;
    default:
        return false;
    }
}

// X carries a window's width and height in 16 bits and positions in it
// in 15: a size outside this range wraps into another size without error.
constexpr int kLargestXWindowSide = 32767;

// Gives, for example, "640 x 480" for the error texts.
std::string SizeText(int width, int height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// The largest viewport the GL driver draws, at least as large as any
// window it can draw into whole. Asked of a context of its own on a 1 x 1
// window: on the window itself the driver would already allocate buffers
// of the size being checked, and the window's own context keeps the state
// (viewport, scissor box) of the first window it is made current on.
bool LargestViewport(::Display* display, GLXFBConfig config, const XVisualInfo& visual, Colormap colormap,
                     int& largestWidth, int& largestHeight) {
    // A window of a non-default visual needs its colormap and border pixel given, or the server
    // refuses it; 1 x 1 keeps the probe's buffers minimal.
    XSetWindowAttributes attributes{};
    attributes.colormap = colormap;
    attributes.border_pixel = 0;
    const ::Window probe = XCreateWindow(display, RootWindow(display, visual.screen), 0, 0, 1, 1, 0, visual.depth,
                                         InputOutput, visual.visual, CWColormap | CWBorderPixel, &attributes);
    // A context of its own, destroyed below, so the real window's context never sees the probe.
    const GLXContext context = glXCreateNewContext(display, config, GLX_RGBA_TYPE, nullptr, True);
    GLint dims[2] = {0, 0};
    // glXMakeCurrent is only tried when both the window and the context exist; a false here still
    // runs the cleanup below.
    const bool current = probe != 0 && context != nullptr && glXMakeCurrent(display, probe, context);
    if (current) {
        glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
        // Released before destroying, so no context stays current on a window about to go.
        glXMakeCurrent(display, None, nullptr);
    }
    if (context != nullptr)
        glXDestroyContext(display, context);
    if (probe != 0)
        XDestroyWindow(display, probe);
    // Outputs stay 0 when the query never ran; the result is false then, or when the driver
    // reports a zero dimension.
    largestWidth = dims[0];
    largestHeight = dims[1];
    return current && dims[0] > 0 && dims[1] > 0;
}

}  // namespace

// Native is allocated at once and kept until destruction, so native is never null and IsOpen and
// Close can use it whether or not the window is open.
Window::Window() : native(new Native) {}

Window::~Window() {
    Close();
}

// Open sets the display first and Close clears it last.
bool Window::IsOpen() const {
    return native->display != nullptr;
}

bool Window::Open(const std::string& title, int requestedWidth, int requestedHeight, std::string& error) {
    // Tears down any earlier window, so Open always starts from an empty Native.
    Close();
    // Checked before any X call: 40000 x 480 fails here instead of going to the server as another
    // width.
    if (requestedWidth < 1 || requestedWidth > kLargestXWindowSide || requestedHeight < 1 ||
        requestedHeight > kLargestXWindowSide) {
        error = "the size " + SizeText(requestedWidth, requestedHeight) + " is outside the 1 to " +
                std::to_string(kLargestXWindowSide) + " pixels an X window can have";
        return false;
    }
    // Each window has a connection of its own, used by one thread only, but
    // the GL driver and other windows of the process share Xlib's globals.
    if (!xlibThreadsReady)
        XInitThreads();

    Native& n = *native;
    // Null means the DISPLAY environment variable.
    n.display = XOpenDisplay(nullptr);
    if (n.display == nullptr) {
        error = DescribeUnreachableDisplay(std::getenv("DISPLAY"));
        return false;
    }
    // From here on this connection's errors are kept instead of reaching the process-wide handler,
    // whose default ends the process; TakeError reads them below.
    WatchErrors(n.display);
    int errorBase = 0;
    int eventBase = 0;
    if (!glXQueryExtension(n.display, &errorBase, &eventBase)) {
        error = "the X display has no GLX";
        // Each failure from here on calls Close, which frees exactly what has been created so far
        // and stops the error watch.
        Close();
        return false;
    }
    // A window-drawable, double-buffered RGBA config with 8 bits per colour and a 24-bit depth
    // buffer; None ends the list.
    const int attributes[] = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE,
                              GLX_RGBA_BIT, GLX_DOUBLEBUFFER, True, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8,
                              GLX_BLUE_SIZE, 8, GLX_DEPTH_SIZE, 24, None};
    int configCount = 0;
    GLXFBConfig* configs =
        glXChooseFBConfig(n.display, DefaultScreen(n.display), attributes, &configCount);
    if (configs == nullptr || configCount == 0) {
        if (configs != nullptr)
            XFree(configs);
        error = "no double-buffered RGB visual with a depth buffer";
        Close();
        return false;
    }
    // The first match is taken, in the order glXChooseFBConfig sorts them; the config handle
    // outlives the freed array.
    const GLXFBConfig config = configs[0];
    XFree(configs);
    // Freed with XFree on each path below that leaves it, after the probe, which still needs its
    // screen and depth.
    XVisualInfo* visual = glXGetVisualFromFBConfig(n.display, config);
    if (visual == nullptr) {
        error = "no X visual for the GL configuration";
        Close();
        return false;
    }

    const ::Window root = RootWindow(n.display, visual->screen);
    n.colormap = XCreateColormap(n.display, root, visual->visual, AllocNone);
    XSetWindowAttributes windowAttributes{};
    windowAttributes.colormap = n.colormap;
    windowAttributes.border_pixel = 0;
    // Structure events bring resize, map and destroy; button and motion events feed the panels and
    // views.
    windowAttributes.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask |
                                  PointerMotionMask | KeyPressMask;
    // Created unmapped at the top-left; it stays hidden until every check below passes.
    n.window = XCreateWindow(n.display, root, 0, 0, static_cast<unsigned int>(requestedWidth),
                             static_cast<unsigned int>(requestedHeight), 0, visual->depth, InputOutput,
                             visual->visual, CWColormap | CWBorderPixel | CWEventMask, &windowAttributes);
    // Most creation failures arrive later as protocol errors rather than a zero id; TakeError
    // below collects them.
    if (n.window == 0) {
        XFree(visual);
        error = "cannot create the X window";
        Close();
        return false;
    }
    int largestWidth = 0;
    int largestHeight = 0;
    // The probe shares the window's colormap, made for the same visual.
    const bool probed = LargestViewport(n.display, config, *visual, n.colormap, largestWidth, largestHeight);
    XFree(visual);
    if (!probed) {
        error = "cannot make a GLX context current";
        Close();
        return false;
    }
    // A driver reporting 16384 x 16384 refuses 20000 x 480, though X would allow it.
    if (requestedWidth > largestWidth || requestedHeight > largestHeight) {
        error = "the size " + SizeText(requestedWidth, requestedHeight) +
                " is larger than the GL driver's largest viewport, " + SizeText(largestWidth, largestHeight);
        Close();
        return false;
    }
    XStoreName(n.display, n.window, title.c_str());
    // With WM_DELETE_WINDOW registered, the window manager sends a ClientMessage for the close
    // button instead of closing the connection; HandleEvents turns it into quitRequested.
    n.deleteWindow = XInternAtom(n.display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(n.display, n.window, &n.deleteWindow, 1);
    // Lets window managers and tools tell the windows of one process from
    // those of another with the same title.
    const long pid = static_cast<long>(getpid());
    // Format 32 makes Xlib read the data as an array of long, so pid is a long even where long has
    // 64 bits; one element is written.
    XChangeProperty(n.display, n.window, XInternAtom(n.display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);

    // A context made the classic way is a compatibility-profile context,
    // which the fixed-function drawing needs.
    n.context = glXCreateNewContext(n.display, config, GLX_RGBA_TYPE, nullptr, True);
    // TakeError syncs first, so this covers every request since WatchErrors: the window, its
    // properties and the context.
    const int xError = TakeError(n.display);
    if (xError != 0) {
        // XGetErrorText writes at most sizeof text bytes, so the message is cut to 127 characters.
        char text[128] = "";
        XGetErrorText(n.display, xError, text, sizeof text);
        error = std::string("the X server refused the window or its GLX context: ") + text;
        Close();
        return false;
    }
    if (n.context == nullptr) {
        error = "cannot create a GLX context";
        Close();
        return false;
    }

    // Open returns only once the server reports the window mapped; XWindowEvent takes only this
    // window's structure events, so queued button and motion events stay for HandleEvents.
    XMapWindow(n.display, n.window);
    XEvent event;
    do {
        XWindowEvent(n.display, n.window, StructureNotifyMask, &event);
    } while (event.type != MapNotify);

    if (!glXMakeCurrent(n.display, n.window, n.context)) {
        error = "cannot make the GLX context current";
        Close();
        return false;
    }
    // The requested size stands until a ConfigureNotify reports another.
    width = requestedWidth;
    height = requestedHeight;
    // Clears a quit left from an earlier window, so the new loop runs.
    quitRequested = false;
    // Also sizes views and panels created before this Open.
    ResizeViews();
    return true;
}

// Frees in reverse order of creation: context, window, colormap, then the connection.
void Window::Close() {
    Native& n = *native;
    if (n.display == nullptr)
        return;
    if (n.context != nullptr) {
        // A context still current would only be destroyed once released, so it is released first
        // when current on this thread.
        if (glXGetCurrentContext() == n.context)
            glXMakeCurrent(n.display, None, nullptr);
        glXDestroyContext(n.display, n.context);
        n.context = nullptr;
    }
    if (n.window != 0) {
        XDestroyWindow(n.display, n.window);
        n.window = 0;
    }
    if (n.colormap != 0) {
        XFreeColormap(n.display, n.colormap);
        n.colormap = 0;
    }
    // Sends the destroy requests and lets any error they raise reach the watch while this
    // connection is still in it.
    XSync(n.display, False);
    StopWatchingErrors(n.display);
    XCloseDisplay(n.display);
    n.display = nullptr;
    // A drag in progress ends with the connection, whose release event will never come.
    n.dragHandler = nullptr;
}

void Window::ResizeViews() {
    // Each view and each panel's view gets the whole window's width and height.
    for (View& view : views)
        view.Resize(width, height);
    for (TogglePanel& panel : panels)
        panel.GetView().Resize(width, height);
}

View& Window::CreateDisplay() {
    // Sized at once, so a display made before or after Open matches the window's current size (0 x
    // 0 before the first Open); a deque keeps earlier references valid as more are added.
    views.emplace_back();
    views.back().Resize(width, height);
    return views.back();
}

TogglePanel& Window::CreatePanel(const std::string& name) {
    // Like CreateDisplay, the deque keeps each returned panel reference valid.
    panels.emplace_back(name);
    panels.back().GetView().Resize(width, height);
    return panels.back();
}

void Window::FinishFrame() {
    // Does nothing on a closed window, so a loop may still call it after a failed Open.
    if (!IsOpen())
        return;
    // Panels are drawn after the caller's views, on top of them, and the frame hook sees the
    // finished picture before the swap.
    for (TogglePanel& panel : panels)
        panel.Draw();
    CallFrameHook(width, height);
    glXSwapBuffers(native->display, native->window);
    // Events are handled after the swap, so ShouldQuit reflects everything received up to the
    // frame just shown.
    HandleEvents();
}

void Window::HandleEvents() {
    Native& n = *native;
    // Drains only events already received, so it never blocks waiting for input.
    while (XPending(n.display) > 0) {
        XEvent event;
        XNextEvent(n.display, &event);
        switch (event.type) {
        case ClientMessage:
            // Other client messages are ignored.
            if (static_cast<Atom>(event.xclient.data.l[0]) == n.deleteWindow)
                quitRequested = true;
            break;
        // The window being destroyed from outside also ends the loop.
        case DestroyNotify:
            quitRequested = true;
            break;
        case ConfigureNotify:
            // ConfigureNotify also comes for moves and restacking; views are laid out again only
            // when the size changed.
            if (event.xconfigure.width != width || event.xconfigure.height != height) {
                width = event.xconfigure.width;
                height = event.xconfigure.height;
                ResizeViews();
            }
            break;
        // Panels get a left press first; if none takes it, the first view with a handler whose
        // viewport holds the point gets the press and becomes the drag handler.
        case ButtonPress: {
            MouseButton button;
            if (!ToButton(event.xbutton.button, button))
                break;
            const int x = event.xbutton.x;
            const int y = event.xbutton.y;
            bool taken = false;
            for (TogglePanel& panel : panels) {
                if (button == MouseButton::Left && panel.OnClick(x, y, height)) {
                    taken = true;
                    break;
                }
            }
            if (taken)
                break;
            for (View& view : views) {
                // Viewports count rows bottom-up, X's y top-down: in a 480-high window X row 0 is
                // viewport row 479. The handler itself still gets X coordinates.
                if (view.GetHandler() != nullptr && view.GetViewport().Contains(x, height - 1 - y)) {
                    view.GetHandler()->OnButtonPress(button, x, y);
                    n.dragHandler = view.GetHandler();
                    break;
                }
            }
            break;
        }
        case ButtonRelease: {
            MouseButton button;
            // A release goes only to the handler that took a press, whichever view the pointer is
            // over by then.
            if (n.dragHandler != nullptr && ToButton(event.xbutton.button, button))
                n.dragHandler->OnButtonRelease(button);
            break;
        }
        case MotionNotify:
            // Motion goes to the drag handler in window coordinates, also when the pointer has
            // left its view.
            if (n.dragHandler != nullptr)
                n.dragHandler->OnMotion(event.xmotion.x, event.xmotion.y);
            break;
        default:
            break;
        }
    }
}

}  // namespace debug_window
