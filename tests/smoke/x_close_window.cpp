// x-close-window TITLE [SECONDS]: waits for a shown window titled TITLE on the X
// display and asks it to close, as a window manager's close box would
// (WM_DELETE_WINDOW). Only a mapped window counts: Qt also gives the program's
// name to a hidden 1x1 helper window, which ignores the request.
// Exit 0 when the request was sent, 1 when no such window appeared in time.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

std::string title(Display* display, Window window) {
    XTextProperty property{};
    std::string text;
    if (XGetWMName(display, window, &property) && property.value) {
        text.assign(reinterpret_cast<const char*>(property.value), property.nitems);
        XFree(property.value);
    }
    return text;
}

bool shown(Display* display, Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

Window find(Display* display, Window parent, const std::string& wanted) {
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        if (title(display, children[i]) == wanted && shown(display, children[i]))
            found = children[i];
        else
            found = find(display, children[i], wanted);
    }
    if (children)
        XFree(children);
    return found;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: x-close-window TITLE [SECONDS]\n");
        return 2;
    }
    const std::string wanted = argv[1];
    const double seconds = argc > 2 ? std::atof(argv[2]) : 20;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x-close-window: no X display\n");
        return 1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    Window window = 0;
    while (!(window = find(display, DefaultRootWindow(display), wanted))) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "x-close-window: no window titled \"%s\"\n", wanted.c_str());
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
    std::printf("closed the window \"%s\"\n", wanted.c_str());
    return 0;
}
