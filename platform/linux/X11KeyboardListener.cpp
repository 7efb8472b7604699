#include "platform/linux/X11KeyboardListener.h"

#include "platform/linux/XcbConnection.h"

#include <QLoggingCategory>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/record.h>
#include <xcb/xcbext.h>
// WORKAROUND: xcb/xkb.h names a struct member `explicit`, a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

Q_LOGGING_CATEGORY(lcKeyboard, "app.tolva.Quillet.snippets")

namespace {

using Key = KeyboardListener::KeyPress::Key;
using Clock = std::chrono::steady_clock;

// Core modifier bits of a key event's state.
constexpr quint16 controlMask = XCB_MOD_MASK_CONTROL;
constexpr quint16 altMask = XCB_MOD_MASK_1;
constexpr quint16 superMask = XCB_MOD_MASK_4;

// The category of recorded data that holds events from the server (RECORD protocol).
constexpr quint8 recordedFromServer = 0;

Key keyOf(xkb_keysym_t keysym)
{
    switch (keysym) {
    case XKB_KEY_BackSpace:
        return Key::backSpace;
    case XKB_KEY_Return:
    case XKB_KEY_KP_Enter:
    case XKB_KEY_ISO_Enter:
        return Key::lineEnd;
    case XKB_KEY_Tab:
    case XKB_KEY_ISO_Left_Tab:
    case XKB_KEY_KP_Tab:
        return Key::tab;
    case XKB_KEY_Escape:
        return Key::escape;
    // Keys that move the caret away from what was typed.
    case XKB_KEY_Left:
    case XKB_KEY_Right:
    case XKB_KEY_Up:
    case XKB_KEY_Down:
    case XKB_KEY_KP_Left:
    case XKB_KEY_KP_Right:
    case XKB_KEY_KP_Up:
    case XKB_KEY_KP_Down:
    case XKB_KEY_Home:
    case XKB_KEY_End:
    case XKB_KEY_Page_Up:
    case XKB_KEY_Page_Down:
    case XKB_KEY_KP_Home:
    case XKB_KEY_KP_End:
    case XKB_KEY_KP_Page_Up:
    case XKB_KEY_KP_Page_Down:
        return Key::arrow;
    default:
        return Key::typing;
    }
}

QByteArray localeName()
{
    for (const char *name : { "LC_ALL", "LC_CTYPE", "LANG" }) {
        const QByteArray value = qgetenv(name);
        if (!value.isEmpty())
            return value;
    }
    return QByteArrayLiteral("C");
}

} // namespace

struct X11KeyboardListener::Shared
{
    // An announced key press (releases are not recorded).
    struct Injected
    {
        quint8 keycode;
        Clock::time_point until;
    };

    std::mutex mutex;
    std::deque<Injected> injected; // oldest first; guarded by mutex
    std::vector<std::shared_ptr<QPromise<bool>>> probes; // guarded by mutex
    std::atomic<quint64> recorded { 0 };

    // Whether the event is one of ours, announced before; forgets it then.
    bool takeInjected(quint8 keycode)
    {
        std::lock_guard lock(mutex);
        const auto now = Clock::now();
        while (!injected.empty() && injected.front().until < now)
            injected.pop_front();
        for (auto it = injected.begin(); it != injected.end(); ++it) {
            if (it->keycode == keycode) {
                injected.erase(it);
                return true;
            }
        }
        return false;
    }
};

struct X11KeyboardListener::Session
{
    X11KeyboardListener *listener = nullptr;
    quint64 generation = 0;
    std::shared_ptr<Shared> shared;
    XcbConnection control;
    XcbConnection data;
    xcb_record_context_t context = 0;
    unsigned int enableSequence = 0;
    xkb_context *xkb = nullptr;
    xkb_keymap *keymap = nullptr;
    xkb_state *state = nullptr;
    xkb_compose_table *composeTable = nullptr;
    xkb_compose_state *compose = nullptr;
    qint32 device = -1;
    quint8 xkbEventBase = 0;
    xcb_atom_t activeWindowAtom = XCB_ATOM_NONE;
    xcb_window_t activeWindow = XCB_WINDOW_NONE;
    int wakeFd = -1;
    std::atomic<bool> stopping { false };
    std::thread thread;

    Session(const QByteArray &display)
        : control(display)
        , data(display)
    { }

    ~Session()
    {
        if (thread.joinable()) {
            stopping = true;
            wake();
            thread.join();
        }
        if (context != 0 && control.isValid()) {
            xcb_record_disable_context(control.get(), context);
            xcb_record_free_context(control.get(), context);
            control.flush();
        }
        if (wakeFd >= 0)
            ::close(wakeFd);
        xkb_compose_state_unref(compose);
        xkb_compose_table_unref(composeTable);
        xkb_state_unref(state);
        xkb_keymap_unref(keymap);
        xkb_context_unref(xkb);
    }

    void wake() const
    {
        const quint64 one = 1;
        while (::write(wakeFd, &one, sizeof one) < 0 && errno == EINTR) { }
    }

    // Everything that needs a round trip, before the thread runs. Logs and fails on what is
    // missing.
    bool setUp()
    {
        if (!control.isValid() || !data.isValid()) {
            qCWarning(lcKeyboard, "No X display to listen to the keyboard on");
            return false;
        }
        xcb_connection_t *c = control.get();
        if (!xkb_x11_setup_xkb_extension(
                c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &xkbEventBase, nullptr)) {
            qCWarning(lcKeyboard, "The X server has no XKB extension; keys cannot be read");
            return false;
        }
        device = xkb_x11_get_core_keyboard_device_id(c);
        xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        if (device < 0 || !xkb || !loadKeymap()) {
            qCWarning(lcKeyboard, "Cannot read the keyboard layout");
            return false;
        }
        composeTable = xkb_compose_table_new_from_locale(xkb, localeName().constData(),
                                                         XKB_COMPOSE_COMPILE_NO_FLAGS);
        if (composeTable)
            compose = xkb_compose_state_new(composeTable, XKB_COMPOSE_STATE_NO_FLAGS);
        else
            qCInfo(lcKeyboard, "No compose table for the locale; dead keys type nothing");

        const quint16 details =
            XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
        xcb_xkb_select_events(c, quint16(device), details, 0, details, 0xff, 0xff, nullptr);
        const quint32 mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, control.root(), XCB_CW_EVENT_MASK, &mask);
        activeWindowAtom = control.atom("_NET_ACTIVE_WINDOW");
        activeWindow = control.cardinalProperty(control.root(), activeWindowAtom).value_or(0);

        const xcb_query_extension_reply_t *record = xcb_get_extension_data(c, &xcb_record_id);
        if (!record || !record->present) {
            qCWarning(lcKeyboard, "The X server has no RECORD extension; keys cannot be heard");
            return false;
        }
        context = xcb_generate_id(c);
        xcb_record_range_t range {};
        // Releases are not needed, and leaving them out halves the wake-ups while typing.
        range.device_events.first = XCB_KEY_PRESS;
        range.device_events.last = XCB_KEY_PRESS;
        const xcb_record_client_spec_t clients = XCB_RECORD_CS_ALL_CLIENTS;
        XcbPtr<xcb_generic_error_t> error(xcb_request_check(
            c, xcb_record_create_context_checked(c, context, 0, 1, 1, &clients, &range)));
        if (error) {
            context = 0;
            qCWarning(lcKeyboard, "The X server refused a key recording (error %d)",
                      int(error->error_code));
            return false;
        }
        enableSequence = xcb_record_enable_context(data.get(), context).sequence;
        data.flush();
        wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        return wakeFd >= 0;
    }

    bool loadKeymap()
    {
        xkb_keymap *fresh =
            xkb_x11_keymap_new_from_device(xkb, control.get(), device, XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (!fresh)
            return false;
        xkb_state *freshState = xkb_state_new(fresh);
        if (!freshState) {
            xkb_keymap_unref(fresh);
            return false;
        }
        xkb_state_unref(state);
        xkb_keymap_unref(keymap);
        keymap = fresh;
        state = freshState;
        return true;
    }

    template<class F> void toListener(F &&f)
    {
        QMetaObject::invokeMethod(
            listener,
            [listener = listener, generation = generation, f = std::forward<F>(f)] {
                if (listener->m_generation == generation && listener->isListening())
                    f(listener);
            },
            Qt::QueuedConnection);
    }

    void run()
    {
        xcb_connection_t *c = control.get();
        xcb_connection_t *d = data.get();
        while (!stopping) {
            // Keyboard and window changes first: they were sent before the keys that follow.
            while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
                handleControl(event);
                std::free(event);
            }
            answerProbes();
            // Reading an event makes xcb take in whatever the socket holds, replies included.
            while (xcb_generic_event_t *event = xcb_poll_for_event(d))
                std::free(event);
            void *reply = nullptr;
            xcb_generic_error_t *error = nullptr;
            while (xcb_poll_for_reply(d, enableSequence, &reply, &error) && reply) {
                handleRecorded(static_cast<xcb_record_enable_context_reply_t *>(reply));
                std::free(reply);
                reply = nullptr;
            }
            std::free(error);
            if (xcb_connection_has_error(c) || xcb_connection_has_error(d)) {
                qCWarning(lcKeyboard, "Lost the X connection that listens to the keyboard");
                // Stopped for good, so that the next start() opens new connections.
                toListener([](X11KeyboardListener *l) { l->stop(); });
                return;
            }
            pollfd watched[3] = { { xcb_get_file_descriptor(c), POLLIN, 0 },
                                  { xcb_get_file_descriptor(d), POLLIN, 0 },
                                  { wakeFd, POLLIN, 0 } };
            if (::poll(watched, 3, -1) < 0 && errno != EINTR)
                return;
            if (watched[2].revents != 0) {
                quint64 count = 0;
                while (::read(wakeFd, &count, sizeof count) < 0 && errno == EINTR) { }
            }
        }
    }

    void handleControl(const xcb_generic_event_t *event)
    {
        const quint8 type = xcbEventType(event);
        if (type == XCB_PROPERTY_NOTIFY) {
            const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
            if (notify->atom != activeWindowAtom || notify->window != control.root())
                return;
            const xcb_window_t now =
                control.cardinalProperty(control.root(), activeWindowAtom).value_or(0);
            if (now == activeWindow)
                return;
            activeWindow = now;
            if (compose)
                xkb_compose_state_reset(compose);
            toListener([](X11KeyboardListener *l) { Q_EMIT l->activeWindowChanged(); });
            return;
        }
        if (type == xkbEventBase) {
            // Every XKB event shares the xkbType byte after the response type.
            const quint8 xkbType = reinterpret_cast<const quint8 *>(event)[1];
            if (xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkbType == XCB_XKB_MAP_NOTIFY) {
                if (!loadKeymap())
                    qCWarning(lcKeyboard, "Cannot read the changed keyboard layout");
            }
        }
    }

    void handleRecorded(const xcb_record_enable_context_reply_t *reply)
    {
        if (reply->category != recordedFromServer)
            return;
        const quint8 *bytes = xcb_record_enable_context_data(reply);
        const int length = xcb_record_enable_context_data_length(reply);
        for (int offset = 0; offset + 32 <= length; offset += 32) {
            const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(bytes + offset);
            if ((key->response_type & 0x7f) != XCB_KEY_PRESS)
                continue;
            shared->recorded.fetch_add(1, std::memory_order_relaxed);
            if (!shared->takeInjected(key->detail))
                handlePress(key->detail, key->state);
        }
    }

    void handlePress(xkb_keycode_t keycode, quint16 coreState)
    {
        // The state the key was pressed in: the core modifiers, and the group in bits 13-14.
        xkb_state_update_mask(state, coreState & 0xff, 0, 0, 0, 0, (coreState >> 13) & 0x3);
        const xkb_keysym_t keysym = xkb_state_key_get_one_sym(state, keycode);
        KeyPress press;
        press.key = keyOf(keysym);
        press.hasShortcutModifier = (coreState & (controlMask | altMask | superMask)) != 0;
        if (press.key == Key::typing && !press.hasShortcutModifier)
            press.text = typedText(keycode, keysym);
        else if (compose)
            xkb_compose_state_reset(compose);
        toListener([press](X11KeyboardListener *l) { Q_EMIT l->keyPressed(press); });
    }

    QString typedText(xkb_keycode_t keycode, xkb_keysym_t keysym)
    {
        if (compose && xkb_compose_state_feed(compose, keysym) == XKB_COMPOSE_FEED_ACCEPTED) {
            switch (xkb_compose_state_get_status(compose)) {
            case XKB_COMPOSE_COMPOSING:
                return {};
            case XKB_COMPOSE_CANCELLED:
                xkb_compose_state_reset(compose);
                return {};
            case XKB_COMPOSE_COMPOSED: {
                char buffer[64];
                const int size = xkb_compose_state_get_utf8(compose, buffer, sizeof buffer);
                xkb_compose_state_reset(compose);
                return size > 0 && size < int(sizeof buffer) ? QString::fromUtf8(buffer, size)
                                                             : QString();
            }
            case XKB_COMPOSE_NOTHING:
                break;
            }
        }
        char buffer[64];
        const int size = xkb_state_key_get_utf8(state, keycode, buffer, sizeof buffer);
        return size > 0 && size < int(sizeof buffer) ? QString::fromUtf8(buffer, size) : QString();
    }

    void answerProbes()
    {
        std::vector<std::shared_ptr<QPromise<bool>>> probes;
        {
            std::lock_guard lock(shared->mutex);
            probes.swap(shared->probes);
        }
        if (probes.empty())
            return;
        xcb_connection_t *c = control.get();
        XcbPtr<xcb_grab_keyboard_reply_t> reply(
            xcb_grab_keyboard_reply(c,
                                    xcb_grab_keyboard(c, 0, control.root(), XCB_CURRENT_TIME,
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                    nullptr));
        const bool ours = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
        if (ours) {
            xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
            control.flush();
        }
        for (const auto &probe : probes) {
            probe->addResult(!ours);
            probe->finish();
        }
    }
};

X11KeyboardListener::X11KeyboardListener(const QByteArray &display, QObject *parent)
    : KeyboardListener(parent)
    , m_display(display)
    , m_shared(std::make_shared<Shared>())
{ }

X11KeyboardListener::~X11KeyboardListener()
{
    stop();
}

bool X11KeyboardListener::start()
{
    if (m_session)
        return true;
    auto session = std::make_unique<Session>(m_display);
    session->listener = this;
    session->generation = ++m_generation;
    session->shared = m_shared;
    if (!session->setUp())
        return false;
    Session *running = session.get();
    session->thread = std::thread([running] { running->run(); });
    pthread_setname_np(session->thread.native_handle(), "quillet keys");
    m_session = std::move(session);
    qCInfo(lcKeyboard, "Listening to the keyboard for snippet keywords");
    return true;
}

void X11KeyboardListener::stop()
{
    if (!m_session)
        return;
    m_session.reset();
    ++m_generation;
    // Probes asked of the stopped session are answered as "cannot be told".
    std::vector<std::shared_ptr<QPromise<bool>>> probes;
    {
        std::lock_guard lock(m_shared->mutex);
        probes.swap(m_shared->probes);
    }
    for (const auto &probe : probes) {
        probe->addResult(true);
        probe->finish();
    }
    qCInfo(lcKeyboard, "Stopped listening to the keyboard");
}

void X11KeyboardListener::expectInjected(const QList<KeySender::Stroke> &strokes)
{
    const auto until = Clock::now() + injectedKeyLifetime;
    std::lock_guard lock(m_shared->mutex);
    for (const KeySender::Stroke &stroke : strokes) {
        if (stroke.press && stroke.keycode <= 255)
            m_shared->injected.push_back({ quint8(stroke.keycode), until });
    }
}

QFuture<bool> X11KeyboardListener::isKeyboardGrabbed()
{
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> future = promise->future();
    if (!m_session) {
        promise->addResult(true);
        promise->finish();
        return future;
    }
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->probes.push_back(promise);
    }
    m_session->wake();
    return future;
}

quint64 X11KeyboardListener::recordedEvents() const
{
    return m_shared->recorded.load(std::memory_order_relaxed);
}
