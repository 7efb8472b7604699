/*
 * Registers global shortcuts by grabbing keys on the root window through a connection of its own,
 * on a thread of its own. registerShortcut() and unregisterShortcut() queue a Command under
 * m_mutex and wake the thread; run() takes each batch in order, and Worker::perform() drops any
 * earlier grab of that name before grabbing the new combination. Worker turns a portable key name
 * into keycodes and a modifier mask from the server's keyboard and modifier maps, and grabs every
 * combination of the lock modifiers as well. statusChanged() and activated() are emitted through
 * queued invocations on the registrar's own thread, never from the worker thread. A keymap change
 * releases and regrabs every shortcut and increments m_mappingChanges.
 */
#include "platform/linux/X11ShortcutRegistrar.h"

#include <QHash>
#include <QLoggingCategory>
#include <QMetaObject>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(lcX11Shortcuts, "app.tolva.Quillet.shortcuts")

using Modifier = KeyCombination::Modifier;
using Status = ShortcutRegistrar::Status;

// The protocol's BadAccess error code, which a key grab gets when another client already holds the
// same key with the same modifiers.
constexpr quint8 badAccess = 10;

// Keysyms of the keys whose modifier bits loadKeymap() looks for in the modifier map.
constexpr xcb_keysym_t numLockSym = 0xff7f;
constexpr xcb_keysym_t scrollLockSym = 0xff14;
constexpr xcb_keysym_t altLeftSym = 0xffe9;
constexpr xcb_keysym_t altRightSym = 0xffea;
constexpr xcb_keysym_t superLeftSym = 0xffeb;
constexpr xcb_keysym_t superRightSym = 0xffec;

// The keysym of a portable key name; nothing for a name this backend does not know.
std::optional<xcb_keysym_t> keysymOf(const QString &key)
{
    // A single letter maps to its lowercase keysym, the unshifted column, so "A" gives 'a'. A
    // digit maps to itself, and any other single character gives nothing; "+" must be named
    // "Plus".
    if (key.size() == 1) {
        const QChar c = key.front();
        if (c >= u'A' && c <= u'Z')
            return xcb_keysym_t(c.toLower().unicode()); // XK_a … XK_z
        if (c >= u'0' && c <= u'9')
            return xcb_keysym_t(c.unicode()); // XK_0 … XK_9
        return std::nullopt;
    }
    // "F5" gives 0xffbe + 4. A name that is not F1 … F24, such as "F" or "F30", falls through to
    // the table below.
    if (key.front() == u'F') {
        bool ok = false;
        const int number = key.mid(1).toInt(&ok);
        if (ok && number >= 1 && number <= 24)
            return xcb_keysym_t(0xffbe + number - 1); // XK_F1 …
    }
    // Built once, on first use; C++ makes that initialisation thread-safe.
    static const QHash<QString, xcb_keysym_t> named {
        { QStringLiteral("Space"), 0x0020 },  { QStringLiteral("Plus"), 0x002b },
        { QStringLiteral("Return"), 0xff0d }, { QStringLiteral("Tab"), 0xff09 },
        { QStringLiteral("Escape"), 0xff1b }, { QStringLiteral("BackSpace"), 0xff08 },
        { QStringLiteral("Delete"), 0xffff }, { QStringLiteral("Insert"), 0xff63 },
        { QStringLiteral("Home"), 0xff50 },   { QStringLiteral("End"), 0xff57 },
        { QStringLiteral("PageUp"), 0xff55 }, { QStringLiteral("PageDown"), 0xff56 },
        { QStringLiteral("Left"), 0xff51 },   { QStringLiteral("Up"), 0xff52 },
        { QStringLiteral("Right"), 0xff53 },  { QStringLiteral("Down"), 0xff54 },
        { QStringLiteral("Print"), 0xff61 },  { QStringLiteral("Menu"), 0xff67 },
        { QStringLiteral("Pause"), 0xff13 },
    };
    const auto it = named.constFind(key);
    if (it == named.cend())
        return std::nullopt;
    return *it;
}

} // namespace

// One queued request. With registering false it unregisters the name, and combination is unused.
struct X11ShortcutRegistrar::Command
{
    bool registering = true;
    QString name;
    KeyCombination combination;
};

// Everything the registrar's thread owns.
struct X11ShortcutRegistrar::Worker
{
    // A failed acquire leaves its entry in grabs with no keycodes. A later keymap change therefore
    // tries it again.
    struct Grab
    {
        KeyCombination combination;
        std::vector<xcb_keycode_t> keycodes; // empty while not held
        quint16 modifiers = 0;
    };

    // Runs on the constructing thread, before the worker thread starts, so the first command
    // already finds a keymap.
    explicit Worker(X11ShortcutRegistrar &owner, XcbConnection &connection)
        : owner(owner)
        , connection(connection)
    {
        loadKeymap();
    }

    X11ShortcutRegistrar &owner;
    XcbConnection &connection;
    QHash<QString, Grab> grabs;

    // The current keyboard mapping.
    xcb_keycode_t minKeycode = 0;
    // Width of the flat keysyms table: the row of keycode k starts at (k - minKeycode) *
    // keysymsPerKeycode. Zero when the mapping could not be read.
    quint8 keysymsPerKeycode = 0;
    std::vector<xcb_keysym_t> keysyms;
    quint16 altMask = XCB_MOD_MASK_1;
    quint16 superMask = XCB_MOD_MASK_4;
    // Zero when no modifier carries Num Lock, so lockVariants() skips it.
    quint16 numLockMask = 0;
    quint16 scrollLockMask = 0;

    // Autorepeat shows as a release and a press with one timestamp.
    xcb_keycode_t lastReleaseKey = 0;
    xcb_timestamp_t lastReleaseTime = 0;

    void loadKeymap();
    std::vector<xcb_keycode_t> keycodesOf(xcb_keysym_t keysym) const;
    std::vector<quint16> lockVariants() const;
    std::optional<quint16> maskOf(KeyCombination::Modifiers modifiers) const;

    void report(const QString &name, const KeyCombination &combination, Status status);
    void perform(const Command &command);
    void release(Grab &grab);
    Status acquire(const QString &name, Grab &grab);
    void handle(const xcb_generic_event_t *event);
};

void X11ShortcutRegistrar::Worker::loadKeymap()
{
    xcb_connection_t *c = connection.get();
    const xcb_setup_t *setup = xcb_get_setup(c);
    minKeycode = setup->min_keycode;
    const quint8 count = setup->max_keycode - setup->min_keycode + 1;
    keysyms.clear();
    keysymsPerKeycode = 0;
    XcbPtr<xcb_get_keyboard_mapping_reply_t> mapping { xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, minKeycode, count), nullptr) };
    if (mapping) {
        keysymsPerKeycode = mapping->keysyms_per_keycode;
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
        keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(mapping.get()));
    }

    // Cleared first so that bits from a previous mapping do not survive a change that moved a
    // modifier.
    altMask = superMask = numLockMask = scrollLockMask = 0;
    XcbPtr<xcb_get_modifier_mapping_reply_t> modifiers { xcb_get_modifier_mapping_reply(
        c, xcb_get_modifier_mapping(c), nullptr) };
    if (modifiers) {
        const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(modifiers.get());
        const int perModifier = modifiers->keycodes_per_modifier;
        // Shift, Lock and Control are fixed; Alt, Super and the locks sit on Mod1 … Mod5.
        for (int index = 3; index < 8; ++index) {
            const auto mask = quint16(1u << index);
            for (int i = 0; i < perModifier; ++i) {
                const xcb_keycode_t code = codes[index * perModifier + i];
                if (code < minKeycode || keysymsPerKeycode == 0)
                    continue;
                const std::size_t first = std::size_t(code - minKeycode) * keysymsPerKeycode;
                for (std::size_t column = 0; column < keysymsPerKeycode; ++column) {
                    if (first + column >= keysyms.size())
                        break;
                    switch (keysyms[first + column]) {
                    case numLockSym:
                        numLockMask |= mask;
                        break;
                    case scrollLockSym:
                        scrollLockMask |= mask;
                        break;
                    case altLeftSym:
                    case altRightSym:
                        altMask |= mask;
                        break;
                    case superLeftSym:
                    case superRightSym:
                        superMask |= mask;
                        break;
                    default:
                        break;
                    }
                }
            }
        }
    }
    // The usual places when the modifier map does not say.
    if (altMask == 0)
        altMask = XCB_MOD_MASK_1;
    if (superMask == 0)
        superMask = XCB_MOD_MASK_4;
}

std::vector<xcb_keycode_t> X11ShortcutRegistrar::Worker::keycodesOf(xcb_keysym_t keysym) const
{
    std::vector<xcb_keycode_t> result;
    if (keysymsPerKeycode == 0)
        return result;
    // Only the unshifted and shifted columns: the others belong to other layout groups.
    const std::size_t columns = std::min<std::size_t>(keysymsPerKeycode, 2);
    // Returns every keycode carrying the keysym, since several keys may produce it. With
    // keysymsPerKeycode 7, only columns 0 and 1 of each row are searched.
    for (std::size_t first = 0; first + columns <= keysyms.size(); first += keysymsPerKeycode) {
        for (std::size_t column = 0; column < columns; ++column) {
            if (keysyms[first + column] == keysym) {
                result.push_back(xcb_keycode_t(minKeycode + first / keysymsPerKeycode));
                break;
            }
        }
    }
    return result;
}

std::vector<quint16> X11ShortcutRegistrar::Worker::lockVariants() const
{
    // Builds every OR of the present lock bits, because the server matches the modifier state
    // exactly. With Lock at 0x02 and Num Lock at 0x10, the result is {0, 0x02, 0x10, 0x12}. A lock
    // sharing a bit with another adds nothing twice.
    std::vector<quint16> variants { 0 };
    for (const quint16 lock : { quint16(XCB_MOD_MASK_LOCK), numLockMask, scrollLockMask }) {
        if (lock == 0)
            continue;
        const std::size_t count = variants.size();
        for (std::size_t i = 0; i < count; ++i) {
            const quint16 variant = variants[i] | lock;
            if (std::find(variants.begin(), variants.end(), variant) == variants.end())
                variants.push_back(variant);
        }
    }
    return variants;
}

std::optional<quint16>
X11ShortcutRegistrar::Worker::maskOf(KeyCombination::Modifiers modifiers) const
{
    // Returns nothing when a requested modifier shares its bit with a lock. For example, Alt on
    // the same Mod as Num Lock makes acquire() report Unavailable.
    quint16 mask = 0;
    if (modifiers.testFlag(Modifier::Control))
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers.testFlag(Modifier::Shift))
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers.testFlag(Modifier::Alt))
        mask |= altMask;
    if (modifiers.testFlag(Modifier::Super))
        mask |= superMask;
    // A modifier that shares its bit with a lock key could never be told apart from it.
    const quint16 locks = XCB_MOD_MASK_LOCK | numLockMask | scrollLockMask;
    if (mask & locks)
        return std::nullopt;
    return mask;
}

void X11ShortcutRegistrar::Worker::report(const QString &name, const KeyCombination &combination,
                                          Status status)
{
    // The name and the combination are captured by copy, since the queued call runs later on the
    // registrar's thread.
    X11ShortcutRegistrar *registrar = &owner;
    QMetaObject::invokeMethod(
        registrar,
        [registrar, name, combination, status] {
            Q_EMIT registrar->statusChanged(name, combination, status);
        },
        Qt::QueuedConnection);
}

// The masks must be the ones used for grabbing. The mapping handler therefore releases before
// loadKeymap() changes lockVariants().
void X11ShortcutRegistrar::Worker::release(Grab &grab)
{
    xcb_connection_t *c = connection.get();
    for (const xcb_keycode_t keycode : grab.keycodes) {
        for (const quint16 variant : lockVariants())
            xcb_ungrab_key(c, keycode, connection.root(), grab.modifiers | variant);
    }
    grab.keycodes.clear();
}

X11ShortcutRegistrar::Status X11ShortcutRegistrar::Worker::acquire(const QString &name, Grab &grab)
{
    const std::optional<xcb_keysym_t> keysym = keysymOf(grab.combination.key);
    const std::optional<quint16> mask = maskOf(grab.combination.modifiers);
    const std::vector<xcb_keycode_t> keycodes =
        keysym ? keycodesOf(*keysym) : std::vector<xcb_keycode_t>();
    if (!mask || keycodes.empty())
        return Status::Unavailable;
    // The server accepts a second grab of ours on the same keys without complaint, and a press
    // would then belong to two names: the first one keeps it.
    for (auto it = grabs.cbegin(); it != grabs.cend(); ++it) {
        if (it.key() != name && !it->keycodes.empty() && it->modifiers == *mask
            && std::find_first_of(it->keycodes.begin(), it->keycodes.end(), keycodes.begin(),
                                  keycodes.end())
                != it->keycodes.end())
            return Status::Taken;
    }

    xcb_connection_t *c = connection.get();
    std::vector<xcb_void_cookie_t> cookies;
    // Sends each grab checked, then waits for every answer. BadAccess means another client holds
    // the keys, and any other error counts as failed. After any error, every variant of ours is
    // ungrabbed, so no partial grab stays behind.
    for (const xcb_keycode_t keycode : keycodes) {
        for (const quint16 variant : lockVariants()) {
            cookies.push_back(xcb_grab_key_checked(c, 1, connection.root(), *mask | variant,
                                                   keycode, XCB_GRAB_MODE_ASYNC,
                                                   XCB_GRAB_MODE_ASYNC));
        }
    }
    bool taken = false;
    bool failed = false;
    for (const xcb_void_cookie_t cookie : cookies) {
        if (XcbPtr<xcb_generic_error_t> error { xcb_request_check(c, cookie) })
            (error->error_code == badAccess ? taken : failed) = true;
    }
    grab.keycodes = keycodes;
    grab.modifiers = *mask;
    if (taken || failed || xcb_connection_has_error(c)) {
        // Ungrabbing releases only our own grabs, never the other client's.
        release(grab);
        connection.flush();
        return taken ? Status::Taken : Status::Unavailable;
    }
    return Status::Active;
}

void X11ShortcutRegistrar::Worker::perform(const Command &command)
{
    // Releasing first lets a name be registered again with new keys without conflicting with its
    // own old grab. An unregistration does only this.
    auto it = grabs.find(command.name);
    if (it != grabs.end()) {
        release(*it);
        grabs.erase(it);
    }
    if (command.registering) {
        Grab &grab = grabs[command.name];
        grab.combination = command.combination;
        const Status status = acquire(command.name, grab);
        if (status != Status::Active)
            qCInfo(lcX11Shortcuts, "could not grab the keys of shortcut %s",
                   qPrintable(command.name));
        report(command.name, command.combination, status);
    }
    // Sends the ungrabs queued by release(), which nothing else waits for.
    connection.flush();
}

void X11ShortcutRegistrar::Worker::handle(const xcb_generic_event_t *event)
{
    switch (xcbEventType(event)) {
    case XCB_KEY_PRESS: {
        const auto *press = reinterpret_cast<const xcb_key_press_event_t *>(event);
        if (press->detail == lastReleaseKey && press->time == lastReleaseTime)
            return; // autorepeat
        // Masks lock bits out of the state. Ctrl+A pressed with Num Lock on (state 0x14 with Num
        // Lock at 0x10) becomes 0x04, Control, and matches. The first matching grab is the only
        // one activated.
        const quint16 relevant = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | altMask | superMask;
        const quint16 state = press->state & relevant;
        for (auto it = grabs.cbegin(); it != grabs.cend(); ++it) {
            if (it->modifiers != state
                || std::find(it->keycodes.begin(), it->keycodes.end(), press->detail)
                    == it->keycodes.end())
                continue;
            X11ShortcutRegistrar *registrar = &owner;
            const QString name = it.key();
            QMetaObject::invokeMethod(
                registrar, [registrar, name] { Q_EMIT registrar->activated(name); },
                Qt::QueuedConnection);
            return;
        }
        return;
    }
    case XCB_KEY_RELEASE: {
        const auto *release = reinterpret_cast<const xcb_key_release_event_t *>(event);
        lastReleaseKey = release->detail;
        lastReleaseTime = release->time;
        return;
    }
    case XCB_MAPPING_NOTIFY: {
        const auto *notify = reinterpret_cast<const xcb_mapping_notify_event_t *>(event);
        // Pointer button remaps do not touch keys.
        if (notify->request == XCB_MAPPING_POINTER)
            return;
        // Release with the old key codes and masks, then grab by the new mapping.
        for (Grab &grab : grabs)
            release(grab);
        loadKeymap();
        for (auto it = grabs.begin(); it != grabs.end(); ++it)
            report(it.key(), it->combination, acquire(it.key(), *it));
        connection.flush();
        // Guarded by m_mutex because mappingChanges() reads it from other threads.
        std::lock_guard lock(owner.m_mutex);
        ++owner.m_mappingChanges;
        return;
    }
    default:
        return;
    }
}

X11ShortcutRegistrar::X11ShortcutRegistrar(const QByteArray &display, QObject *parent)
    : ShortcutRegistrar(parent)
    , m_connection(display)
{
    // Nothing starts without a connection or a wake-up. The worker exists before the thread, so
    // run() always finds it.
    if (!m_connection.isValid() || !m_wakeup.isValid())
        return;
    m_worker = std::make_unique<Worker>(*this, m_connection);
    m_thread = std::thread([this] { run(); });
}

X11ShortcutRegistrar::~X11ShortcutRegistrar()
{
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wakeup.wake();
        m_thread.join();
    }
}

int X11ShortcutRegistrar::mappingChanges() const
{
    std::lock_guard lock(m_mutex);
    return m_mappingChanges;
}

void X11ShortcutRegistrar::registerShortcut(const QString &name, const KeyCombination &combination)
{
    queue(Command { true, name, combination });
}

void X11ShortcutRegistrar::unregisterShortcut(const QString &name)
{
    queue(Command { false, name, {} });
}

void X11ShortcutRegistrar::queue(Command command)
{
    // A registration is still answered, with Unavailable, through the same queued signal, so
    // callers see one path. An unregistration is simply dropped.
    if (!isValid()) {
        if (command.registering) {
            QMetaObject::invokeMethod(
                this,
                [this, command] {
                    Q_EMIT statusChanged(command.name, command.combination, Status::Unavailable);
                },
                Qt::QueuedConnection);
        }
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_commands.push_back(std::move(command));
    }
    m_wakeup.wake();
}

void X11ShortcutRegistrar::run()
{
    xcb_connection_t *c = m_connection.get();
    // Each pass runs the queued commands in order, then handles every event already queued, then
    // waits for more. It stops when asked to, when the connection breaks, or when waitForEvents()
    // returns false.
    for (;;) {
        std::vector<Command> commands;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
            // Swapping takes the whole batch while holding the mutex briefly. Commands are
            // performed without it, so queue() never waits on the server.
            commands.swap(m_commands);
        }
        for (const Command &command : commands)
            m_worker->perform(command);
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            m_worker->handle(event);
            // xcb hands out events allocated with malloc, which the caller must free.
            std::free(event);
        }
        if (xcb_connection_has_error(c)) {
            qCWarning(lcX11Shortcuts, "the X connection for shortcuts was closed");
            return;
        }
        if (!m_wakeup.waitForEvents(c))
            return;
    }
}
