// A clipboard owner for the end-to-end tests, for what xclip cannot do: offer several targets at
// once, name its window's application, answer slowly, hand its content to a clipboard manager
// when it quits, or be that clipboard manager.
//
//   quillet-e2e-owner [--silent] [--window CLASS] [--idle] [--timeout SECONDS]
//                     [--delay TYPE:MS]... [--save-after MS] TYPE=FILE|TYPE:=TEXT...
//   quillet-e2e-owner --manager [--window CLASS]
//
// It takes CLIPBOARD, prints "owner ready" on stdout (then "request TARGET" for each request it
// receives) and serves TARGETS, TIMESTAMP and every
// listed type until another client takes the clipboard or the time-out passes. --silent owns
// the clipboard but ignores every request. --window maps a window whose WM_CLASS is CLASS (the
// instance name is CLASS in lower case) and _NET_WM_PID is this process, waits until the window
// manager made it the active window, and only then takes the clipboard. --idle maps the window
// but never takes the clipboard. --delay answers TYPE only after MS milliseconds. --save-after
// quits MS milliseconds after taking the clipboard, first asking the clipboard manager to keep
// the content (CLIPBOARD_MANAGER, SAVE_TARGETS) as toolkits do; it prints "saved" once the
// manager answered.
//
// --manager owns CLIPBOARD_MANAGER ("manager ready"); on SAVE_TARGETS it reads every target of
// the clipboard from its owner, takes the clipboard, prints "took over" and serves that copy.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace {

// One type the owner offers: type is the target atom's name and bytes is the exact payload sent
// for it.
struct Offer
{
    std::string type;
    std::string bytes;
};

// Process-wide X state that main sets once. connection is the display connection, window is this
// process's window and acts as both selection owner and requestor, and root is the screen root
// that activeWindow reads.
xcb_connection_t *connection = nullptr;
xcb_window_t window = 0;
xcb_window_t root = 0;

using EventPtr = std::unique_ptr<xcb_generic_event_t, decltype(&std::free)>;

// The flush matters because a test reads stdout through a pipe. stdio block-buffers a pipe, so
// "owner ready" or "request ..." could otherwise arrive only at exit.
void say(const std::string &line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Interns the name synchronously and creates the atom when missing (only_if_exists 0). Returns
// NONE when no reply comes.
xcb_atom_t atom(const std::string &name)
{
    const auto cookie = xcb_intern_atom(connection, 0, uint16_t(name.size()), name.c_str());
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Reads the whole file as bytes; nullopt only when the file cannot be opened, and an empty file
// gives an empty string.
std::optional<std::string> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Exit status 2 marks bad arguments, as an unreadable file does in main; X failures use 1.
[[noreturn]] void usage()
{
    std::fprintf(stderr,
                 "usage: quillet-e2e-owner [--silent] [--window CLASS] [--idle] [--timeout S] "
                 "[--delay TYPE:MS]... [--save-after MS] TYPE=FILE|TYPE:=TEXT...\n"
                 "       quillet-e2e-owner --manager [--window CLASS]\n");
    std::exit(2);
}

// Reads one 32-bit item of _NET_ACTIVE_WINDOW on the root window. Returns 0 when the property is
// missing or holds fewer than four bytes.
xcb_window_t activeWindow(xcb_atom_t netActiveWindow)
{
    const auto cookie =
        xcb_get_property(connection, 0, root, netActiveWindow, XCB_ATOM_WINDOW, 0, 1);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (!reply || xcb_get_property_value_length(reply.get()) < 4)
        return 0;
    return *static_cast<xcb_window_t *>(xcb_get_property_value(reply.get()));
}

void mapNamedWindow(const std::string &windowClass)
{
    // WM_CLASS holds the instance name and then the class, each ending in a zero byte. For
    // example, "Editor" gives "editor\0Editor\0".
    std::string instance = windowClass;
    for (char &c : instance)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    const std::string wmClass = instance + '\0' + windowClass + '\0';
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS,
                        XCB_ATOM_STRING, 8, uint32_t(wmClass.size()), wmClass.data());
    const uint32_t pid = uint32_t(getpid());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"),
                        XCB_ATOM_CARDINAL, 32, 1, &pid);
    const std::string title = windowClass + " window";
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_NAME"),
                        atom("UTF8_STRING"), 8, uint32_t(title.size()), title.data());
    xcb_map_window(connection, window);
    xcb_flush(connection);

    // Waits up to 200 polls of 25 ms, about five seconds, for the window manager to activate the
    // window; otherwise the process exits with status 1.
    const xcb_atom_t netActiveWindow = atom("_NET_ACTIVE_WINDOW");
    for (int i = 0; i < 200; ++i) {
        if (activeWindow(netActiveWindow) == window)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    std::fprintf(stderr, "quillet-e2e-owner: the window never became active\n");
    std::exit(1);
}

// Returns "?" when the server gives no reply, so a request log line is printed even then.
std::string atomName(xcb_atom_t value)
{
    const auto cookie = xcb_get_atom_name(connection, value);
    std::unique_ptr<xcb_get_atom_name_reply_t, decltype(&std::free)> reply(
        xcb_get_atom_name_reply(connection, cookie, nullptr), &std::free);
    if (!reply)
        return "?";
    return std::string(xcb_get_atom_name_name(reply.get()),
                       size_t(xcb_get_atom_name_name_length(reply.get())));
}

// delete is 1, so the property is removed once read and the next fetch into the same property
// starts empty. The length is counted in 32-bit units, so up to 1 << 24 units (64 MiB) are read.
std::optional<std::string> readProperty(xcb_atom_t property)
{
    const auto cookie =
        xcb_get_property(connection, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 24);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (!reply)
        return std::nullopt;
    return std::string(static_cast<const char *>(xcb_get_property_value(reply.get())),
                       size_t(xcb_get_property_value_length(reply.get())));
}

// Asks the owner of `selection` for `target` and waits for the answer (small payloads only).
std::optional<std::string> fetch(xcb_atom_t selection, xcb_atom_t target)
{
    // Every fetch uses this one property on our own window. Nothing else reads the event queue
    // meanwhile, so other events that arrive during a fetch are dropped.
    const xcb_atom_t property = atom("_QUILLET_E2E_FETCH");
    xcb_convert_selection(connection, window, selection, target, property, XCB_CURRENT_TIME);
    xcb_flush(connection);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < deadline) {
        EventPtr event(xcb_poll_for_event(connection), &std::free);
        if (!event) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        // Masking with 0x7f clears the bit X sets on events delivered through SendEvent, which is
        // how an owner's SelectionNotify arrives.
        if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
            continue;
        const auto &notify = *reinterpret_cast<xcb_selection_notify_event_t *>(event.get());
        // A notify for another target is skipped, so each fetch accepts only the answer to its own
        // request.
        if (notify.target != target)
            continue;
        // The owner refused this target.
        if (notify.property == XCB_ATOM_NONE)
            return std::nullopt;
        return readProperty(property);
    }
    // No answer within three seconds is treated like a refusal.
    return std::nullopt;
}

// Copies time, requestor, selection and target from the request into a SelectionNotify sent
// straight to the requestor. A property of NONE tells the requestor that the target was refused.
void answer(const xcb_selection_request_event_t &request, xcb_atom_t property)
{
    xcb_selection_notify_event_t notify {};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = property;
    xcb_send_event(connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&notify));
    xcb_flush(connection);
}

// Serves `offers` on CLIPBOARD until another client takes it, the deadline passes or (with a
// save deadline) the clipboard manager has kept the content.
int serve(std::vector<Offer> offers, bool silent, std::chrono::steady_clock::time_point deadline,
          const std::map<std::string, int> &delays,
          std::optional<std::chrono::steady_clock::time_point> saveAt)
{
    // The maximum request length is in 4-byte units, and 64 bytes are kept back for the
    // ChangeProperty header. For example, 65535 units allow 262140 − 64 = 262076 payload bytes;
    // larger payloads are refused below rather than sent in parts.
    const size_t maxBytes = xcb_get_maximum_request_length(connection) * 4 - 64;
    // The pointers refer into offers, which is held by value for the whole call. If a type is
    // listed twice, the later offer wins.
    std::map<xcb_atom_t, const Offer *> byAtom;
    for (const Offer &offer : offers)
        byAtom[atom(offer.type)] = &offer;
    const xcb_atom_t targets = atom("TARGETS");
    const xcb_atom_t timestamp = atom("TIMESTAMP");
    const xcb_atom_t manager = atom("CLIPBOARD_MANAGER");
    const xcb_atom_t saveTargets = atom("SAVE_TARGETS");
    // Keyed by atom so that a request's target can be looked up directly.
    std::map<xcb_atom_t, int> delayByAtom;
    for (const auto &[type, ms] : delays)
        delayByAtom[atom(type)] = ms;
    // Set once SAVE_TARGETS has been sent. From then on a SelectionClear, such as the manager
    // taking CLIPBOARD, no longer ends serving, so the manager can finish copying.
    bool saving = false;

    pollfd descriptor { xcb_get_file_descriptor(connection), POLLIN, 0 };
    while (std::chrono::steady_clock::now() < deadline) {
        // Checked on each pass, so the save starts on the first pass at or after saveAt and is
        // sent only once.
        if (saveAt && !saving && std::chrono::steady_clock::now() >= *saveAt) {
            saving = true;
            xcb_convert_selection(connection, window, manager, saveTargets,
                                  atom("_QUILLET_E2E_SAVE"), XCB_CURRENT_TIME);
            xcb_flush(connection);
        }
        xcb_generic_event_t *event = xcb_poll_for_event(connection);
        if (!event) {
            if (xcb_connection_has_error(connection))
                return 1;
            // Waits at most 20 ms for input, so the deadline and saveAt are checked at least that
            // often.
            poll(&descriptor, 1, 20);
            continue;
        }
        EventPtr owned(event, &std::free);
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_CLEAR && !saving)
            return 0;
        if (type == XCB_SELECTION_NOTIFY) {
            const auto &notify = *reinterpret_cast<xcb_selection_notify_event_t *>(event);
            // The manager's reply to SAVE_TARGETS ends the owner whatever property it names; other
            // notifies are ignored.
            if (notify.selection == manager) {
                say("saved");
                return 0;
            }
            continue;
        }
        if (type != XCB_SELECTION_REQUEST)
            continue;
        const auto &request = *reinterpret_cast<xcb_selection_request_event_t *>(event);
        // Printed before the silent and delay checks, so a test sees every request, including
        // those never answered or answered late.
        say("request " + atomName(request.target));
        if (silent)
            continue;
        // The delay blocks this single loop, so every other request waits behind it.
        if (const auto delay = delayByAtom.find(request.target); delay != delayByAtom.end())
            std::this_thread::sleep_for(std::chrono::milliseconds(delay->second));
        // A requestor that names no property gets the reply in a property named after the target.
        const xcb_atom_t property = request.property ? request.property : request.target;
        if (request.target == targets) {
            // The list starts with TARGETS and TIMESTAMP, then each offered atom in ascending atom
            // value, as the map orders them.
            std::vector<xcb_atom_t> list { targets, timestamp };
            for (const auto &[offered, _] : byAtom)
                list.push_back(offered);
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                XCB_ATOM_ATOM, 32, uint32_t(list.size()), list.data());
            answer(request, property);
        } else if (request.target == timestamp) {
            // TIMESTAMP is answered with the value of XCB_CURRENT_TIME as a single 32-bit INTEGER.
            const uint32_t time = XCB_CURRENT_TIME;
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                XCB_ATOM_INTEGER, 32, 1, &time);
            answer(request, property);
        } else if (auto found = byAtom.find(request.target);
                   found != byAtom.end() && found->second->bytes.size() <= maxBytes) {
            const std::string &bytes = found->second->bytes;
            // The payload is written with the requested target as its type and 8-bit format, in a
            // single request.
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property,
                                request.target, 8, uint32_t(bytes.size()), bytes.data());
            answer(request, property);
        } else {
            // Targets that are not offered, or that exceed maxBytes, are refused.
            answer(request, XCB_ATOM_NONE);
        }
    }
    return 0;
}

// A clipboard manager as desktops run one: keeps the clipboard of an application that quits.
int runManager()
{
    const xcb_atom_t manager = atom("CLIPBOARD_MANAGER");
    const xcb_atom_t clipboard = atom("CLIPBOARD");
    const xcb_atom_t saveTargets = atom("SAVE_TARGETS");
    const xcb_atom_t targets = atom("TARGETS");
    // Owning CLIPBOARD_MANAGER is what makes quitting owners send SAVE_TARGETS to this window.
    xcb_set_selection_owner(connection, window, manager, XCB_CURRENT_TIME);
    xcb_flush(connection);
    say("manager ready");
    pollfd descriptor { xcb_get_file_descriptor(connection), POLLIN, 0 };
    for (;;) {
        xcb_generic_event_t *event = xcb_poll_for_event(connection);
        if (!event) {
            if (xcb_connection_has_error(connection))
                return 1;
            poll(&descriptor, 1, 200);
            continue;
        }
        EventPtr owned(event, &std::free);
        if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
            continue;
        // A copy of the request, used after the fetches below, which drain other events from the
        // queue.
        const auto request = *reinterpret_cast<xcb_selection_request_event_t *>(event);
        // Only SAVE_TARGETS on CLIPBOARD_MANAGER is handled; any other request is refused.
        if (request.selection != manager || request.target != saveTargets) {
            answer(request, XCB_ATOM_NONE);
            continue;
        }
        std::vector<Offer> kept;
        // The TARGETS reply is a run of 32-bit atoms, so 12 bytes give three entries to fetch one
        // by one.
        if (const auto list = fetch(clipboard, targets)) {
            const auto *atoms = reinterpret_cast<const xcb_atom_t *>(list->data());
            for (size_t i = 0; i < list->size() / sizeof(xcb_atom_t); ++i) {
                const std::string name = atomName(atoms[i]);
                // Meta targets describe the selection rather than hold content, so they are not
                // copied.
                if (name == "TARGETS" || name == "TIMESTAMP" || name == "SAVE_TARGETS"
                    || name == "MULTIPLE")
                    continue;
                if (const auto bytes = fetch(clipboard, atoms[i]))
                    kept.push_back({ name, *bytes });
            }
        }
        // CLIPBOARD is taken only after the copying, while the quitting owner can still answer.
        // The SelectionClear that owner then receives is ignored because it is already saving.
        xcb_set_selection_owner(connection, window, clipboard, XCB_CURRENT_TIME);
        const xcb_atom_t property = request.property ? request.property : request.target;
        // SAVE_TARGETS is answered with an empty ATOM list, and the notify that follows is what
        // makes the owner print "saved".
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, request.requestor, property,
                            XCB_ATOM_ATOM, 32, 0, nullptr);
        answer(request, property);
        say("took over");
        // Serves the kept copy until another copy replaces it, then waits for the next quit.
        serve(kept, false, std::chrono::steady_clock::now() + std::chrono::hours(1), {}, {});
    }
}

} // namespace

int main(int argc, char **argv)
{
    bool silent = false;
    bool idle = false;
    bool managerMode = false;
    std::string windowClass;
    int timeoutSeconds = 120;
    std::optional<int> saveAfterMs;
    std::map<std::string, int> delays;
    std::vector<Offer> offers;
    // ":=" is checked before "=", so "TYPE:=a=b" offers the text "a=b". A value flag given last
    // without its value falls through to the type forms, and usually to usage().
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--silent") {
            silent = true;
        } else if (argument == "--idle") {
            idle = true;
        } else if (argument == "--manager") {
            managerMode = true;
        } else if (argument == "--window" && i + 1 < argc) {
            windowClass = argv[++i];
        } else if (argument == "--timeout" && i + 1 < argc) {
            timeoutSeconds = std::atoi(argv[++i]);
        } else if (argument == "--save-after" && i + 1 < argc) {
            saveAfterMs = std::atoi(argv[++i]);
        } else if (argument == "--delay" && i + 1 < argc) {
            const std::string delay = argv[++i];
            // The last colon splits the value, so a type that contains colons keeps them. For
            // example, "a:b:500" delays "a:b" by 500 ms.
            const auto colon = delay.rfind(':');
            if (colon == std::string::npos)
                usage();
            delays[delay.substr(0, colon)] = std::atoi(delay.c_str() + colon + 1);
        } else if (const auto inline_ = argument.find(":="); inline_ != std::string::npos) {
            offers.push_back({ argument.substr(0, inline_), argument.substr(inline_ + 2) });
        } else if (const auto equals = argument.find('='); equals != std::string::npos) {
            const auto bytes = readFile(argument.substr(equals + 1));
            if (!bytes) {
                std::fprintf(stderr, "quillet-e2e-owner: cannot read %s\n", argv[i]);
                return 2;
            }
            offers.push_back({ argument.substr(0, equals), *bytes });
        } else {
            usage();
        }
    }

    // A null display name makes xcb use the DISPLAY environment variable.
    connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "quillet-e2e-owner: no display\n");
        return 1;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    root = screen->root;
    window = xcb_generate_id(connection);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // The window is never mapped unless --window is given; an unmapped window can still own and
    // request selections.
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root, 0, 0, 320, 120, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK,
                      &events);
    if (!windowClass.empty())
        mapNamedWindow(windowClass);
    if (managerMode)
        return runManager();
    // In idle mode the process neither takes the clipboard nor reads events; it sleeps for the
    // whole timeout.
    if (idle) {
        say("owner ready");
        std::this_thread::sleep_for(std::chrono::seconds(timeoutSeconds));
        return 0;
    }

    const xcb_atom_t clipboard = atom("CLIPBOARD");
    xcb_set_selection_owner(connection, window, clipboard, XCB_CURRENT_TIME);
    // SetSelectionOwner has no reply, so the owner is read back to confirm that this window holds
    // CLIPBOARD.
    const auto ownerCookie = xcb_get_selection_owner(connection, clipboard);
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, ownerCookie, nullptr), &std::free);
    if (!owner || owner->owner != window) {
        std::fprintf(stderr, "quillet-e2e-owner: could not take the clipboard\n");
        return 1;
    }
    say("owner ready");

    const auto now = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> saveAt;
    // The save time is measured from the moment ownership was confirmed, like the overall
    // deadline.
    if (saveAfterMs)
        saveAt = now + std::chrono::milliseconds(*saveAfterMs);
    return serve(std::move(offers), silent, now + std::chrono::seconds(timeoutSeconds), delays,
                 saveAt);
}
