#include "platform/linux/X11PasteKeyInterceptor.h"

#include "platform/linux/XTestKeySender.h"

#include <QLoggingCategory>
#include <QMetaObject>

#include <algorithm>
#include <cerrno>
#include <unistd.h>
#include <vector>
// WORKAROUND: xcb/xkb.h names a struct member "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

namespace {

Q_LOGGING_CATEGORY(lcInterceptor, "app.tolva.Quillet.pastestack")

constexpr quint8 badAccess = 10;
constexpr std::chrono::seconds settleLimit { 1 };

} // namespace

// Everything the interceptor's thread owns.
struct X11PasteKeyInterceptor::Worker
{
    Worker(X11PasteKeyInterceptor &owner, XcbConnection &connection)
        : owner(owner)
        , connection(connection)
    {
        xcb_connection_t *c = connection.get();
        if (xkb_x11_setup_xkb_extension(
                c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &xkbEvent, nullptr)) {
            device = xkb_x11_get_core_keyboard_device_id(c);
            xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
            const quint16 events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY
                | XCB_XKB_EVENT_TYPE_MAP_NOTIFY | XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
            const quint16 mapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS
                | XCB_XKB_MAP_PART_MODIFIER_MAP;
            xcb_xkb_select_events_details_t details {};
            details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
            details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
            details.affectState = XCB_XKB_STATE_PART_GROUP_STATE;
            details.stateDetails = XCB_XKB_STATE_PART_GROUP_STATE;
            xcb_xkb_select_events_aux(c, xcb_xkb_device_spec_t(device), events, 0, 0, mapParts,
                                      mapParts, &details);
        }
    }
    ~Worker()
    {
        if (xkb)
            xkb_context_unref(xkb);
    }

    X11PasteKeyInterceptor &owner;
    XcbConnection &connection;
    xkb_context *xkb = nullptr;
    qint32 device = -1;
    quint8 xkbEvent = 0;

    // What the layout asks for.
    xcb_keycode_t wantedKeycode = 0;
    std::vector<quint16> wantedVariants;
    quint16 relevantModifiers = 0;
    bool layoutChanged = true;

    // What is grabbed. Ctrl+Shift+V is held beside Ctrl+V unless another client has it.
    bool holding = false;
    bool holdingShift = false;
    xcb_keycode_t keycode = 0;
    std::vector<quint16> variants;

    // A failed grab is tried again only when asked again or when the layout changes.
    bool failed = false;
    quint64 seenGeneration = 0;
    QDeadlineTimer heldDeadline;

    void lookUpLayout();
    // Grabs `modifiers` plus each lock variant on the wanted key; false, with none of them
    // kept, when one was refused (`taken`: another client holds it).
    bool grabChord(quint16 modifiers, bool &taken);
    bool grab();
    void ungrab();
    void apply();
    void handle(const xcb_generic_event_t *event);
    void expireHeld();
};

void X11PasteKeyInterceptor::Worker::lookUpLayout()
{
    xcb_connection_t *c = connection.get();
    wantedKeycode = 0;
    xkb_keymap *keymap =
        xkb ? xkb_x11_keymap_new_from_device(xkb, c, device, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    if (!keymap)
        return;
    xkb_layout_index_t group = 0;
    if (xkb_state *state = xkb_x11_state_new_from_device(keymap, c, device)) {
        group = xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE);
        xkb_state_unref(state);
    }
    wantedKeycode = xcb_keycode_t(XTestKeySender::findKey(keymap, group, XKB_KEY_v).value_or(0));

    // NumLock and ScrollLock sit on one of Mod1 … Mod5, as the modifier map says.
    quint16 numLock = 0;
    quint16 scrollLock = 0;
    XcbPtr<xcb_get_modifier_mapping_reply_t> map(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
    if (map) {
        const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(map.get());
        const int perModifier = map->keycodes_per_modifier;
        for (int row = 3; row < 8; ++row) {
            for (int i = 0; i < perModifier; ++i) {
                const xcb_keycode_t code = codes[row * perModifier + i];
                const xkb_keysym_t *syms = nullptr;
                if (code == 0 || xkb_keymap_key_get_syms_by_level(keymap, code, 0, 0, &syms) < 1)
                    continue;
                if (syms[0] == XKB_KEY_Num_Lock)
                    numLock |= quint16(1u << row);
                else if (syms[0] == XKB_KEY_Scroll_Lock)
                    scrollLock |= quint16(1u << row);
            }
        }
    }
    xkb_keymap_unref(keymap);

    wantedVariants = { 0 };
    for (const quint16 lock : { quint16(XCB_MOD_MASK_LOCK), numLock, scrollLock }) {
        if (lock == 0)
            continue;
        const std::size_t count = wantedVariants.size();
        for (std::size_t i = 0; i < count; ++i) {
            const quint16 variant = wantedVariants[i] | lock;
            if (std::find(wantedVariants.begin(), wantedVariants.end(), variant)
                == wantedVariants.end())
                wantedVariants.push_back(variant);
        }
    }
    const quint16 allModifiers = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1
        | XCB_MOD_MASK_2 | XCB_MOD_MASK_3 | XCB_MOD_MASK_4 | XCB_MOD_MASK_5;
    relevantModifiers = allModifiers & ~(numLock | scrollLock);
}

bool X11PasteKeyInterceptor::Worker::grabChord(quint16 modifiers, bool &taken)
{
    xcb_connection_t *c = connection.get();
    std::vector<xcb_void_cookie_t> cookies;
    for (const quint16 variant : wantedVariants) {
        cookies.push_back(xcb_grab_key_checked(c, 0, connection.root(), modifiers | variant,
                                               wantedKeycode, XCB_GRAB_MODE_ASYNC,
                                               XCB_GRAB_MODE_SYNC));
    }
    taken = false;
    bool broken = false;
    for (const xcb_void_cookie_t cookie : cookies) {
        if (XcbPtr<xcb_generic_error_t> error { xcb_request_check(c, cookie) })
            (error->error_code == badAccess ? taken : broken) = true;
    }
    if (!taken && !broken && !xcb_connection_has_error(c))
        return true;
    // Ungrabbing releases only our own grabs, never the other client's.
    for (const quint16 variant : wantedVariants)
        xcb_ungrab_key(c, wantedKeycode, connection.root(), modifiers | variant);
    return false;
}

bool X11PasteKeyInterceptor::Worker::grab()
{
    if (wantedKeycode == 0)
        return false;
    bool taken = false;
    if (!grabChord(XCB_MOD_MASK_CONTROL, taken)) {
        qCWarning(lcInterceptor, "Could not grab Ctrl+V: %s",
                  taken ? "another program holds it" : "the server refused");
        return false;
    }
    holding = true;
    keycode = wantedKeycode;
    variants = wantedVariants;
    holdingShift = grabChord(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT, taken);
    if (!holdingShift) {
        qCWarning(lcInterceptor,
                  "Could not grab Ctrl+Shift+V (%s); pastes in terminals do not advance the "
                  "paste stack",
                  taken ? "another program holds it" : "the server refused");
    }
    return true;
}

void X11PasteKeyInterceptor::Worker::ungrab()
{
    xcb_connection_t *c = connection.get();
    for (const quint16 variant : variants) {
        xcb_ungrab_key(c, keycode, connection.root(), XCB_MOD_MASK_CONTROL | variant);
        if (holdingShift) {
            xcb_ungrab_key(c, keycode, connection.root(),
                           XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | variant);
        }
    }
    holding = false;
    holdingShift = false;
    keycode = 0;
    variants.clear();
}

void X11PasteKeyInterceptor::Worker::apply()
{
    bool wanted = false;
    quint64 generation = 0;
    {
        std::lock_guard lock(owner.m_mutex);
        wanted = owner.m_armed && owner.m_paused == 0 && !owner.m_stopping;
        generation = owner.m_requested;
    }
    if (generation != seenGeneration) {
        seenGeneration = generation;
        failed = false;
    }
    if (layoutChanged) {
        layoutChanged = false;
        lookUpLayout();
        failed = false;
        if (holding && (keycode != wantedKeycode || variants != wantedVariants))
            ungrab();
    }
    bool lost = false;
    if (wanted && !holding && !failed) {
        failed = !grab();
        lost = failed;
    } else if (!wanted && holding) {
        ungrab();
    }
    xcbSync(connection.get());
    {
        std::lock_guard lock(owner.m_mutex);
        owner.m_applied = std::max(owner.m_applied, generation);
        owner.m_grabbedKeycode = holding ? keycode : 0;
    }
    owner.m_appliedChanged.notify_all();
    if (lost) {
        X11PasteKeyInterceptor *interceptor = &owner;
        QMetaObject::invokeMethod(
            interceptor, [interceptor] { Q_EMIT interceptor->unavailable(); },
            Qt::QueuedConnection);
    }
}

void X11PasteKeyInterceptor::Worker::handle(const xcb_generic_event_t *event)
{
    const quint8 type = xcbEventType(event);
    if (type == XCB_KEY_PRESS) {
        const auto *press = reinterpret_cast<const xcb_key_press_event_t *>(event);
        std::unique_lock lock(owner.m_mutex);
        // A press that froze the keyboard before the grab went (a pause or disarm on its way)
        // goes on at once.
        owner.replayHeld(lock);
        const bool wanted = owner.m_armed && owner.m_paused == 0;
        const quint16 modifiers = press->state & relevantModifiers;
        const bool ctrlV = modifiers == XCB_MOD_MASK_CONTROL;
        const bool ctrlShiftV =
            holdingShift && modifiers == (XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT);
        if (!wanted || !holding || press->detail != keycode || !(ctrlV || ctrlShiftV)) {
            xcb_allow_events(connection.get(), XCB_ALLOW_REPLAY_KEYBOARD, press->time);
            xcb_flush(connection.get());
            return;
        }
        const PressId id = ++owner.m_lastPress;
        owner.m_held = id;
        owner.m_heldTime = press->time;
        heldDeadline = QDeadlineTimer(PasteKeyInterceptor::answerLimit);
        lock.unlock();
        // The window that has the keyboard now decides which chord pastes; the keyboard stays
        // frozen for these two round trips, well inside the answer limit.
        const QStringList windowClass =
            XTestKeySender::windowClass(connection, XTestKeySender::activeWindow(connection));
        const Chord chord = ctrlV ? Chord::ctrlV : Chord::ctrlShiftV;
        X11PasteKeyInterceptor *interceptor = &owner;
        QMetaObject::invokeMethod(
            interceptor,
            [interceptor, id, chord, windowClass] {
                Q_EMIT interceptor->pressed(id, chord, windowClass);
            },
            Qt::QueuedConnection);
        return;
    }
    if (type == XCB_MAPPING_NOTIFY) {
        const auto *notify = reinterpret_cast<const xcb_mapping_notify_event_t *>(event);
        if (notify->request != XCB_MAPPING_POINTER)
            layoutChanged = true;
        return;
    }
    if (xkbEvent != 0 && type == xkbEvent) {
        // NewKeyboardNotify, MapNotify, or StateNotify for a group switch.
        layoutChanged = true;
        return;
    }
}

void X11PasteKeyInterceptor::Worker::expireHeld()
{
    std::unique_lock lock(owner.m_mutex);
    if (owner.m_held == 0 || !heldDeadline.hasExpired())
        return;
    qCWarning(lcInterceptor, "Ctrl+V was not answered in time; it goes on as it is");
    owner.replayHeld(lock);
}

X11PasteKeyInterceptor::X11PasteKeyInterceptor(const QByteArray &display, QObject *parent)
    : PasteKeyInterceptor(parent)
    , m_connection(display)
{
    if (!m_connection.isValid() || !m_wakeup.isValid())
        return;
    m_worker = std::make_unique<Worker>(*this, m_connection);
    m_thread = std::thread([this] { run(); });
}

X11PasteKeyInterceptor::~X11PasteKeyInterceptor()
{
    if (m_thread.joinable()) {
        {
            std::unique_lock lock(m_mutex);
            m_stopping = true;
            replayHeld(lock);
        }
        m_wakeup.wake();
        m_thread.join();
    }
}

quint32 X11PasteKeyInterceptor::grabbedKeycode() const
{
    std::lock_guard lock(m_mutex);
    return m_grabbedKeycode;
}

void X11PasteKeyInterceptor::settle()
{
    std::unique_lock lock(m_mutex);
    waitApplied(lock, request(lock));
}

void X11PasteKeyInterceptor::arm()
{
    if (!isValid()) {
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT unavailable(); }, Qt::QueuedConnection);
        return;
    }
    std::unique_lock lock(m_mutex);
    m_armed = true;
    request(lock);
}

void X11PasteKeyInterceptor::disarm()
{
    std::unique_lock lock(m_mutex);
    m_armed = false;
    replayHeld(lock);
    request(lock);
}

bool X11PasteKeyInterceptor::isArmed() const
{
    std::lock_guard lock(m_mutex);
    return m_armed;
}

bool X11PasteKeyInterceptor::answer(PressId id, bool deliver)
{
    std::lock_guard lock(m_mutex);
    if (id == 0 || m_held != id)
        return false;
    xcb_allow_events(m_connection.get(),
                     deliver ? XCB_ALLOW_REPLAY_KEYBOARD : XCB_ALLOW_ASYNC_KEYBOARD, m_heldTime);
    xcb_flush(m_connection.get());
    m_held = 0;
    return true;
}

void X11PasteKeyInterceptor::pauseForOwnKeys()
{
    if (!isValid())
        return;
    std::unique_lock lock(m_mutex);
    ++m_paused;
    replayHeld(lock);
    waitApplied(lock, request(lock));
}

void X11PasteKeyInterceptor::resumeAfterOwnKeys()
{
    if (!isValid())
        return;
    std::unique_lock lock(m_mutex);
    if (m_paused > 0)
        --m_paused;
    request(lock);
}

quint64 X11PasteKeyInterceptor::request(std::unique_lock<std::mutex> &lock)
{
    Q_ASSERT(lock.owns_lock());
    const quint64 generation = ++m_requested;
    m_wakeup.wake();
    return generation;
}

void X11PasteKeyInterceptor::waitApplied(std::unique_lock<std::mutex> &lock, quint64 generation)
{
    if (!isValid())
        return;
    if (!m_appliedChanged.wait_for(lock, settleLimit,
                                   [&] { return m_applied >= generation || m_stopping; }))
        qCWarning(lcInterceptor, "The display did not confirm the Ctrl+V grab in time");
}

void X11PasteKeyInterceptor::replayHeld(std::unique_lock<std::mutex> &lock)
{
    Q_ASSERT(lock.owns_lock());
    if (m_held == 0)
        return;
    xcb_allow_events(m_connection.get(), XCB_ALLOW_REPLAY_KEYBOARD, m_heldTime);
    xcb_flush(m_connection.get());
    m_held = 0;
}

void X11PasteKeyInterceptor::run()
{
    xcb_connection_t *c = m_connection.get();
    quint64 appliedGeneration = 0;
    for (;;) {
        bool stopping = false;
        quint64 requested = 0;
        {
            std::lock_guard lock(m_mutex);
            stopping = m_stopping;
            requested = m_requested;
        }
        if (stopping)
            return;
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            m_worker->handle(event);
            std::free(event);
        }
        if (requested != appliedGeneration || m_worker->layoutChanged) {
            appliedGeneration = requested;
            m_worker->apply();
            // The round trip of apply() may have queued events.
            continue;
        }
        m_worker->expireHeld();
        if (xcb_connection_has_error(c)) {
            qCWarning(lcInterceptor, "The X connection for the paste stack was closed");
            {
                std::lock_guard lock(m_mutex);
                m_held = 0;
                m_stopping = true; // nothing waits for this thread any more
            }
            m_appliedChanged.notify_all();
            return;
        }
        int timeout = -1;
        {
            std::lock_guard lock(m_mutex);
            if (m_held != 0)
                timeout = int(std::max<qint64>(1, m_worker->heldDeadline.remainingTime()));
        }
        if (!m_wakeup.waitForEvents(c, timeout))
            return;
    }
}
