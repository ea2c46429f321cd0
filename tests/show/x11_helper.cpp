// What a desktop does to the show's window, for the scripts that run it under a virtual X server:
//   x11_helper close WINDOW_ID   asks the window to close as a window manager does when its close
//                                button is pressed: a WM_DELETE_WINDOW client message (xdotool's
//                                windowclose destroys the window instead)
//   x11_helper window NAME       maps a small window named NAME (another application to switch
//                                to), prints its id once it is viewable and stays until killed
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int Close(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    return 0;
}

int Other(Display* display, const char* name) {
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 160, 120, 0, 0, 0);
    XStoreName(display, window, name);
    XSelectInput(display, window, StructureNotifyMask);
    XMapRaised(display, window);
    for (XEvent event;;) {
        XNextEvent(display, &event);
        if (event.type == MapNotify) break;
    }
    std::printf("%lu\n", static_cast<unsigned long>(window));
    std::fflush(stdout);
    for (XEvent event;;) XNextEvent(display, &event);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "close") != 0 && std::strcmp(argv[1], "window") != 0)) {
        std::fprintf(stderr, "usage: x11_helper close WINDOW_ID | x11_helper window NAME\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x11_helper: cannot open the display\n");
        return 1;
    }
    int status = std::strcmp(argv[1], "close") == 0
                     ? Close(display, static_cast<Window>(std::strtoul(argv[2], nullptr, 0)))
                     : Other(display, argv[2]);
    XCloseDisplay(display);
    return status;
}
