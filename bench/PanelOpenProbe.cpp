// panel_open_probe — times how long a window takes from the request to open it to being drawn
// with content, the same way for any program:
//   panel_open_probe --class CLASS --open TRIGGER --close TRIGGER [--runs N]
//                    [--band X0,Y0,X1,Y1]
// A TRIGGER is "keys:super+shift+v" (pressed through XTest) or "run:COMMAND ARGS..." (started,
// not waited for). The clock starts just before the trigger; the window (the first top-level
// client whose WM_CLASS class is CLASS) counts as drawn once it is viewable and the band of it
// (fractions of its width and height; default: the whole window) shows at least three colours,
// i.e. text has been drawn there. Prints one line per run and then the median and the 95th
// percentile in milliseconds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

// Measures how long a window takes to open and show content, by polling the X server over one
// shared xcb connection. main parses the options, connects, then fires the open trigger until
// findClient walks the tree from root to a viewable window whose WM_CLASS class matches. Each
// timed run fires the close trigger, waits for the window to stop being viewable, starts the
// clock, fires the open trigger, and polls isViewable and hasContent through waitFor. Triggers
// either send a key chord through XTest (keysymOf, keycodeOf, pressChord) or spawn a command. The
// first timed run is dropped, and the sorted times give the median and the 95th percentile.
extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

// Shared by every helper below; main sets it before the first request and closes it at the end.
xcb_connection_t *connection = nullptr;
xcb_window_t root = 0;

template<class T> struct FreeDeleter
{
    void operator()(T *p) const { std::free(p); }
};
template<class T> using Reply = std::unique_ptr<T, FreeDeleter<T>>;

// WM_CLASS holds two NUL-terminated strings, instance then class, and only the class is returned.
// For "term\0Term\0", split is 4 and the result is the 4 bytes after it, "Term". The result is
// empty when there is no reply or no NUL at all; the request asks for at most 256 32-bit units.
std::string windowClass(xcb_window_t window)
{
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
        nullptr));
    if (!reply)
        return {};
    const char *value = static_cast<const char *>(xcb_get_property_value(reply.get()));
    const int length = xcb_get_property_value_length(reply.get());
    const std::string both(value, size_t(length));
    const size_t split = both.find('\0');
    return split == std::string::npos
        ? std::string()
        : both.substr(split + 1, both.find('\0', split + 1) - split - 1);
}

// Depth-first over the tree: the client windows sit inside the window manager's frames.
xcb_window_t findClient(xcb_window_t parent, const std::string &wanted, int depth = 0)
{
    // Root's children are depth 0, so at most four levels below root are searched.
    if (depth > 3)
        return 0;
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, parent), nullptr));
    if (!tree)
        return 0;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < count; ++i) {
        // The window is tested before its children, so the first match in depth-first order wins.
        // Windows of the class no larger than 100 px either way are passed over and their subtrees
        // are still searched.
        if (windowClass(children[i]) == wanted) {
            Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(
                connection, xcb_get_geometry(connection, children[i]), nullptr));
            if (geometry && geometry->width > 100 && geometry->height > 100)
                return children[i];
        }
        if (const xcb_window_t found = findClient(children[i], wanted, depth + 1))
            return found;
    }
    return 0;
}

bool isViewable(xcb_window_t window)
{
    Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, window), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

struct Band
{
    double x0 = 0, y0 = 0, x1 = 1, y1 = 1;
};

bool hasContent(xcb_window_t window, const Band &band)
{
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    if (!geometry)
        return false;
    // The band's fractions are scaled to pixels and truncated, with width and height kept at least
    // 1. Band 0.5,0.5,1,1 on an 800x600 window gives x 400, y 300, w 400, h 300.
    const int x = int(band.x0 * geometry->width), y = int(band.y0 * geometry->height);
    const int w = std::max(1, int((band.x1 - band.x0) * geometry->width));
    const int h = std::max(1, int((band.y1 - band.y0) * geometry->height));
    Reply<xcb_get_image_reply_t> image(
        xcb_get_image_reply(connection,
                            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(x),
                                          int16_t(y), uint16_t(w), uint16_t(h), ~0u),
                            nullptr));
    if (!image)
        return false;
    const uint32_t *pixels = reinterpret_cast<const uint32_t *>(xcb_get_image_data(image.get()));
    // The image is read as 32-bit pixels, and only the low 24 bits, the colour, are compared.
    const int count = xcb_get_image_data_length(image.get()) / 4;
    std::set<uint32_t> colours;
    // Only every third pixel is sampled, and the scan stops as soon as three colours are found, so
    // a plain background with one fill colour never passes.
    for (int i = 0; i < count && colours.size() < 3; i += 3)
        colours.insert(pixels[i] & 0xffffff);
    return colours.size() >= 3;
}

xcb_keycode_t keycodeOf(xcb_keysym_t keysym)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    // The whole server keymap is fetched, min_keycode through max_keycode inclusive, and every
    // column of each keycode is scanned. The first keycode carrying the keysym wins, and 0 is
    // returned when none does or the request fails.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    Reply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, uint8_t(count)),
        nullptr));
    if (!mapping)
        return 0;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int per = mapping->keysyms_per_keycode;
    for (int code = 0; code < count; ++code) {
        for (int i = 0; i < per; ++i) {
            if (syms[code * per + i] == keysym)
                return xcb_keycode_t(setup->min_keycode + code);
        }
    }
    return 0;
}

xcb_keysym_t keysymOf(const std::string &name)
{
    if (name == "super")
        return 0xffeb;
    if (name == "shift")
        return 0xffe1;
    if (name == "ctrl")
        return 0xffe3;
    if (name == "alt")
        return 0xffe9;
    if (name == "Escape")
        return 0xff1b;
    // A single character maps to the keysym equal to its byte value, so "v" gives 0x76. Multi-byte
    // UTF-8 names fall through to the error.
    if (name.size() == 1)
        return xcb_keysym_t(static_cast<unsigned char>(name[0]));
    std::fprintf(stderr, "unknown key %s\n", name.c_str());
    std::exit(2);
}

void pressChord(const std::string &chord)
{
    std::vector<xcb_keycode_t> codes;
    std::stringstream parts(chord);
    for (std::string part; std::getline(parts, part, '+');)
        codes.push_back(keycodeOf(keysymOf(part)));
    // Keys go down in chord order and come up in reverse, so modifiers are held around the last
    // key. The flush pushes the buffered fake events out right away, since they are not otherwise
    // sent before the polling begins.
    for (xcb_keycode_t code : codes)
        xcb_test_fake_input(connection, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it)
        xcb_test_fake_input(connection, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(connection);
}

void trigger(const std::string &what)
{
    if (what.rfind("keys:", 0) == 0) {
        pressChord(what.substr(5));
        return;
    }
    if (what.rfind("run:", 0) == 0) {
        std::vector<std::string> words;
        // The command is split on whitespace only, with no quoting, and posix_spawnp searches PATH
        // for the first word.
        std::stringstream parts(what.substr(4));
        for (std::string word; parts >> word;)
            words.push_back(word);
        std::vector<char *> argv;
        for (std::string &word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0) {
            // The detached thread reaps the child so it does not stay a zombie, while the caller
            // returns at once and the timing is not held up by the command.
            std::thread([pid] {
                int status = 0;
                waitpid(pid, &status, 0);
            }).detach();
        }
        return;
    }
    std::fprintf(stderr, "unknown trigger %s\n", what.c_str());
    std::exit(2);
}

// done is checked before the deadline, so a condition met on the last poll still counts. Between
// polls it sleeps 0.5 ms, which bounds the measuring granularity.
template<class Done> bool waitFor(Done done, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    std::string wanted, open, close;
    int runs = 20;
    Band band;
    // Options are read in pairs. Unknown options are skipped with their value, and a trailing
    // option without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--class")
            wanted = argv[i + 1];
        else if (option == "--open")
            open = argv[i + 1];
        else if (option == "--close")
            close = argv[i + 1];
        else if (option == "--runs")
            runs = std::atoi(argv[i + 1]);
        else if (option == "--band")
            std::sscanf(argv[i + 1], "%lf,%lf,%lf,%lf", &band.x0, &band.y0, &band.x1, &band.y1);
    }
    if (wanted.empty() || open.empty() || close.empty()) {
        std::fprintf(stderr,
                     "usage: panel_open_probe --class CLASS --open TRIGGER --close "
                     "TRIGGER [--runs N] [--band X0,Y0,X1,Y1]\n");
        return 2;
    }
    connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        return 1;
    root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;

    // A first opening finds the window (and is not counted); the program may still be getting
    // ready for its shortcut, so the request is repeated every few seconds.
    xcb_window_t window = 0;
    bool found = false;
    // Up to 7 attempts of 3 s each, so the program has about 21 s to come up before the probe
    // gives up.
    for (int attempt = 0; attempt < 7 && !found; ++attempt) {
        trigger(open);
        found =
            waitFor([&] { return (window = findClient(root, wanted)) != 0 && isViewable(window); },
                    std::chrono::seconds(3));
    }
    if (!found) {
        std::fprintf(stderr, "no viewable window of class %s\n", wanted.c_str());
        return 1;
    }
    std::vector<double> times;
    // runs + 1 openings are made, because run 0 is discarded below.
    for (int run = 0; run <= runs; ++run) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        trigger(close);
        if (!waitFor([&] { return !isViewable(window); }, std::chrono::seconds(10))) {
            std::fprintf(stderr, "the window did not close\n");
            return 1;
        }
        // The pause after closing keeps the previous close from overlapping the timed opening, and
        // the clock starts only afterwards.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const auto start = Clock::now();
        trigger(open);
        if (!waitFor([&] { return isViewable(window) && hasContent(window, band); },
                     std::chrono::seconds(10))) {
            std::fprintf(stderr, "the window was not drawn\n");
            return 1;
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (run > 0) { // the first timed opening warms caches up
            times.push_back(ms);
            std::printf("run %d: %.1f ms\n", run, ms);
        }
    }
    std::sort(times.begin(), times.end());
    // Nearest rank with rounding. For 20 times, at(0.5) takes index 10 (the 11th smallest) and
    // at(0.95) takes index 18.
    const auto at = [&](double q) {
        return times[std::min(times.size() - 1, size_t(q * (times.size() - 1) + 0.5))];
    };
    std::printf("median %.1f ms, p95 %.1f ms over %zu openings\n", at(0.5), at(0.95), times.size());
    // The window is left closed when the probe ends.
    trigger(close);
    xcb_disconnect(connection);
    return 0;
}
