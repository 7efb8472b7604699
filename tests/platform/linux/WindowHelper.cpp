// Test helper: maps top-level windows on $DISPLAY that describe themselves as an application
// would, for the window manager to activate.
//
//   quillet_window_helper [OPTION]...
//     --class INSTANCE CLASS  WM_CLASS
//     --title TEXT            _NET_WM_NAME (UTF-8)
//     --legacy-title TEXT     WM_NAME only (Latin-1)
//     --app-id ID             _GTK_APPLICATION_ID
//     --no-pid                leaves _NET_WM_PID out
//     --windows N             maps N such windows (default 1)
//     --accessible-page URL KEY  also serves an accessible tree on $AT_SPI_BUS_ADDRESS: a
//                             frame titled like the window with a web document whose address
//                             URL is under the document attribute KEY (see AccessibleTree.h)
//     --accessible-hang       serves that tree but never answers
//
// Prints each window's id (decimal) on a line of its own, then "ready", and keeps the windows
// until its standard input closes.
#include "platform/linux/XcbConnection.h"
#include "tests/platform/linux/AccessibleTree.h"

#include <QByteArray>
#include <QString>

#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

void setText(XcbConnection &x, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
             const QByteArray &bytes)
{
    xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, window, property, type, 8,
                        quint32(bytes.size()), bytes.constData());
}

} // namespace

int main(int argc, char **argv)
{
    QByteArray instance, className, title, legacyTitle, appId, pageAddress, pageKey;
    bool withPid = true;
    bool accessible = false;
    bool hang = false;
    int windows = 1;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--class" && i + 2 < argc) {
            instance = argv[++i];
            className = argv[++i];
        } else if (arg == "--title" && i + 1 < argc) {
            title = argv[++i];
        } else if (arg == "--legacy-title" && i + 1 < argc) {
            legacyTitle = QString::fromUtf8(argv[++i]).toLatin1();
        } else if (arg == "--app-id" && i + 1 < argc) {
            appId = argv[++i];
        } else if (arg == "--accessible-page" && i + 2 < argc) {
            accessible = true;
            pageAddress = argv[++i];
            pageKey = argv[++i];
        } else if (arg == "--accessible-hang") {
            accessible = true;
            hang = true;
        } else if (arg == "--no-pid") {
            withPid = false;
        } else if (arg == "--windows" && i + 1 < argc) {
            windows = QByteArray(argv[++i]).toInt();
        } else {
            std::cerr << "unknown argument: " << argv[i] << std::endl;
            return 1;
        }
    }
    XcbConnection x;
    if (!x.isValid())
        return 2;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(x.get())).data;
    for (int n = 0; n < windows; ++n) {
        const xcb_window_t window = xcb_generate_id(x.get());
        const quint32 values[] = { screen->white_pixel };
        xcb_create_window(x.get(), XCB_COPY_FROM_PARENT, window, x.root(), 40 * n, 40 * n, 300, 200,
                          0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL,
                          values);
        if (!instance.isEmpty() || !className.isEmpty())
            setText(x, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING,
                    instance + '\0' + className + '\0');
        if (!title.isEmpty())
            setText(x, window, x.atom("_NET_WM_NAME"), x.atom("UTF8_STRING"), title);
        if (!legacyTitle.isEmpty())
            setText(x, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, legacyTitle);
        if (!appId.isEmpty())
            setText(x, window, x.atom("_GTK_APPLICATION_ID"), x.atom("UTF8_STRING"), appId);
        if (withPid) {
            const quint32 pid = quint32(getpid());
            xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, window, x.atom("_NET_WM_PID"),
                                XCB_ATOM_CARDINAL, 32, 1, &pid);
        }
        // WM_HINTS: the window takes input, so the window manager gives it focus.
        const quint32 hints[9] = { 1, 1, 0, 0, 0, 0, 0, 0, 0 };
        xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS,
                            XCB_ATOM_WM_HINTS, 32, 9, hints);
        xcb_map_window(x.get(), window);
        std::cout << window << std::endl;
    }
    // A round trip: the server has handled every request above.
    free(xcb_get_input_focus_reply(x.get(), xcb_get_input_focus(x.get()), nullptr));
    if (!accessible) {
        std::cout << "ready" << std::endl;
        std::string line;
        while (std::getline(std::cin, line)) { }
        return 0;
    }
    std::thread input([] {
        std::string line;
        while (std::getline(std::cin, line)) { }
        AccessibleTree::stop();
    });
    std::cout << "ready" << std::endl;
    const bool served =
        AccessibleTree::serve(qgetenv("AT_SPI_BUS_ADDRESS"), title, pageAddress, pageKey, hang);
    input.join();
    return served ? 0 : 4;
}
