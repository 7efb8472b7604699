// Test helper: owns the CLIPBOARD selection of $DISPLAY and offers the targets named on the
// command line, the way another application's copy would.
//
//   quillet_clipboard_owner_helper [--piece BYTES] [--silent] OFFER...
//     --text TARGET TEXT   offers TEXT under TARGET
//     --bytes TARGET SIZE  offers SIZE bytes of the pattern byte(i) = i % 251 under TARGET
//     --piece BYTES        sends payloads larger than BYTES incrementally (INCR), BYTES at a time
//     --silent             takes the selection and never answers a request
//     --manager            acts as a clipboard manager instead: owns CLIPBOARD_MANAGER and,
//                          when asked to (SAVE_TARGETS), copies CLIPBOARD (the targets listed
//                          in the request's property, else all) and owns the copy
//
// Prints "owned" once it owns the selection, then serves until its standard input closes.
#include "platform/linux/X11SelectionOwner.h"
#include "platform/linux/X11SelectionReader.h"
#include "platform/linux/XcbConnection.h"

#include <QByteArray>
#include <QList>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

namespace {

QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i % 251);
    return bytes;
}

int ownSilently()
{
    XcbConnection connection;
    if (!connection.isValid())
        return 2;
    const xcb_window_t window = connection.createHelperWindow(0);
    const xcb_atom_t clipboard = connection.atom("CLIPBOARD");
    xcb_set_selection_owner(connection.get(), window, clipboard, XCB_CURRENT_TIME);
    XcbPtr<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        connection.get(), xcb_get_selection_owner(connection.get(), clipboard), nullptr));
    if (!owner || owner->owner != window)
        return 3;
    std::cout << "owned" << std::endl;
    // Never read the connection: requests pile up unanswered.
    std::string line;
    while (std::getline(std::cin, line)) { }
    return 0;
}

// Saves CLIPBOARD when its owner asks, and keeps offering the copy.
int manageClipboard()
{
    XcbConnection connection;
    if (!connection.isValid())
        return 2;
    const xcb_window_t window = connection.createHelperWindow(0);
    const xcb_atom_t manager = connection.atom("CLIPBOARD_MANAGER");
    xcb_set_selection_owner(connection.get(), window, manager, XCB_CURRENT_TIME);
    connection.flush();
    std::cout << "owned" << std::endl;
    std::atomic<bool> done { false };
    std::thread input([&] {
        std::string line;
        while (std::getline(std::cin, line)) { }
        done = true;
    });
    std::unique_ptr<X11SelectionOwner> copy;
    while (!done) {
        XcbPtr<xcb_generic_event_t> event = connection.nextEvent(QDeadlineTimer(100));
        if (!event || xcbEventType(event.get()) != XCB_SELECTION_REQUEST)
            continue;
        const auto *request = reinterpret_cast<xcb_selection_request_event_t *>(event.get());
        const bool save = request->target == connection.atom("SAVE_TARGETS");
        if (save) {
            // The owner may name the targets to keep; without a list, all of them.
            QList<QByteArray> wanted;
            if (request->property != XCB_ATOM_NONE) {
                if (const auto list = connection.property(request->requestor, request->property))
                    wanted = connection.atomNames(list->values32());
            }
            X11SelectionReader reader;
            QList<X11SelectionOwner::Item> items;
            for (const QByteArray &target : reader.targets()) {
                if (target == "TARGETS" || target == "TIMESTAMP" || target == "MULTIPLE"
                    || (request->property != XCB_ATOM_NONE && !wanted.contains(target)))
                    continue;
                const X11SelectionReader::Result data = reader.read(target, 64 << 20);
                if (data.status == X11SelectionReader::Status::ok)
                    items.append({ target, data.data });
            }
            copy = std::make_unique<X11SelectionOwner>();
            copy->offer(items);
        }
        xcb_selection_notify_event_t notify {};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request->time;
        notify.requestor = request->requestor;
        notify.selection = request->selection;
        notify.target = request->target;
        notify.property = save ? request->target : xcb_atom_t(XCB_ATOM_NONE);
        xcb_send_event(connection.get(), 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&notify));
        connection.flush();
    }
    input.join();
    // Not a manager any more before the copy goes, or the copy would ask us to keep it and
    // wait for an answer that never comes.
    xcb_set_selection_owner(connection.get(), XCB_WINDOW_NONE, manager, XCB_CURRENT_TIME);
    connection.flush();
    copy.reset();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    quint32 piece = 0;
    bool silent = false;
    QList<X11SelectionOwner::Item> items;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--silent") {
            silent = true;
        } else if (arg == "--manager") {
            return manageClipboard();
        } else if (arg == "--piece" && i + 1 < argc) {
            piece = QByteArray(argv[++i]).toUInt();
        } else if (arg == "--text" && i + 2 < argc) {
            items.append({ QByteArray(argv[i + 1]), QByteArray(argv[i + 2]) });
            i += 2;
        } else if (arg == "--bytes" && i + 2 < argc) {
            items.append(
                { QByteArray(argv[i + 1]), pattern(QByteArray(argv[i + 2]).toLongLong()) });
            i += 2;
        } else {
            std::cerr << "unknown argument: " << argv[i] << std::endl;
            return 1;
        }
    }
    if (silent)
        return ownSilently();

    X11SelectionOwner owner({}, QByteArrayLiteral("CLIPBOARD"), piece);
    if (!owner.isValid())
        return 2;
    owner.offer(items);
    for (int waited = 0; !owner.ownsSelection(); ++waited) {
        if (waited > 500)
            return 3;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::cout << "owned" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) { }
    return 0;
}
