#include "platform/linux/XTestKeySender.h"

#include "platform/linux/X11Windows.h"
#include "platform/linux/XcbConnection.h"

#include <thread>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

namespace {

constexpr std::chrono::milliseconds activationPoll { 10 };

} // namespace

XTestKeySender::XTestKeySender(const QByteArray &display)
    : m_display(display)
{ }

XTestKeySender::~XTestKeySender()
{
    if (m_xkb)
        xkb_context_unref(m_xkb);
}

XcbConnection *XTestKeySender::connection()
{
    if (m_connection)
        return m_connection->isValid() ? m_connection.get() : nullptr;
    m_connection = std::make_unique<XcbConnection>(m_display);
    if (!m_connection->isValid())
        return nullptr;
    xcb_connection_t *c = m_connection->get();
    const xcb_query_extension_reply_t *xtest = xcb_get_extension_data(c, &xcb_test_id);
    m_hasXTest = xtest && xtest->present;
    if (xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                    XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr,
                                    nullptr)) {
        m_keyboardDevice = xkb_x11_get_core_keyboard_device_id(c);
        m_xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    }
    return m_connection.get();
}

KeySender::WindowId XTestKeySender::activeWindow()
{
    XcbConnection *x = connection();
    return x ? activeWindow(*x) : 0;
}

KeySender::WindowId XTestKeySender::activeWindow(XcbConnection &x)
{
    return x.cardinalProperty(x.root(), x.atom("_NET_ACTIVE_WINDOW")).value_or(0);
}

QStringList XTestKeySender::windowClass(WindowId window)
{
    XcbConnection *x = connection();
    return x ? windowClass(*x, window) : QStringList();
}

QStringList XTestKeySender::windowClass(XcbConnection &x, WindowId window)
{
    if (window == 0)
        return {};
    const auto property = x.property(window, XCB_ATOM_WM_CLASS, 4096);
    if (!property || property->format != 8)
        return {};
    QStringList names;
    for (const QByteArray &part : property->data.split('\0')) {
        if (!part.isEmpty())
            names.append(QString::fromLatin1(part));
    }
    return names;
}

bool XTestKeySender::activateWindow(WindowId window, std::chrono::milliseconds limit)
{
    XcbConnection *x = connection();
    if (!x || window == 0)
        return false;
    X11Windows::requestActivation(*x, window);
    const QDeadlineTimer deadline(limit);
    while (true) {
        if (activeWindow() == window)
            return true;
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(activationPoll);
    }
}

QList<quint32> XTestKeySender::heldModifierKeys()
{
    XcbConnection *x = connection();
    if (!x)
        return {};
    xcb_connection_t *c = x->get();
    const auto mapCookie = xcb_get_modifier_mapping(c);
    const auto keymapCookie = xcb_query_keymap(c);
    XcbPtr<xcb_get_modifier_mapping_reply_t> map(
        xcb_get_modifier_mapping_reply(c, mapCookie, nullptr));
    XcbPtr<xcb_query_keymap_reply_t> down(xcb_query_keymap_reply(c, keymapCookie, nullptr));
    if (!map || !down)
        return {};

    quint32 group = 0;
    xkb_keymap *keymap = currentKeymap(&group);
    const auto isNumLock = [&](quint32 keycode) {
        if (!keymap)
            return false;
        const xkb_keysym_t *syms = nullptr;
        const int count = xkb_keymap_key_get_syms_by_level(keymap, keycode, 0, 0, &syms);
        return count > 0 && syms[0] == XKB_KEY_Num_Lock;
    };

    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(map.get());
    const int perModifier = map->keycodes_per_modifier;
    constexpr int lockRow = 1;
    QList<quint32> held;
    for (int row = 0; row < 8; ++row) {
        if (row == lockRow)
            continue;
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t keycode = codes[row * perModifier + i];
            if (keycode == 0 || held.contains(keycode))
                continue;
            if ((down->keys[keycode / 8] & (1 << (keycode % 8))) && !isNumLock(keycode))
                held.append(keycode);
        }
    }
    if (keymap)
        xkb_keymap_unref(keymap);
    return held;
}

xkb_keymap *XTestKeySender::currentKeymap(quint32 *activeGroup)
{
    XcbConnection *x = connection();
    if (!x || !m_xkb || m_keyboardDevice < 0)
        return nullptr;
    xkb_keymap *keymap = xkb_x11_keymap_new_from_device(m_xkb, x->get(), m_keyboardDevice,
                                                        XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap)
        return nullptr;
    *activeGroup = 0;
    if (xkb_state *state = xkb_x11_state_new_from_device(keymap, x->get(), m_keyboardDevice)) {
        *activeGroup = xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE);
        xkb_state_unref(state);
    }
    return keymap;
}

std::optional<quint32> XTestKeySender::findKey(xkb_keymap *keymap, quint32 group, quint32 keysym)
{
    const auto search = [&](xkb_layout_index_t layout) -> std::optional<quint32> {
        for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap);
             key <= xkb_keymap_max_keycode(keymap); ++key) {
            if (layout >= xkb_keymap_num_layouts_for_key(keymap, key))
                continue;
            const xkb_keysym_t *syms = nullptr;
            const int count = xkb_keymap_key_get_syms_by_level(keymap, key, layout, 0, &syms);
            if (count == 1 && syms[0] == keysym && key <= 255)
                return key;
        }
        return std::nullopt;
    };
    if (auto key = search(group))
        return key;
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts(keymap);
    for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
        if (layout == group)
            continue;
        if (auto key = search(layout))
            return key;
    }
    return std::nullopt;
}

std::optional<quint32> XTestKeySender::keycodeFor(Key key)
{
    quint32 group = 0;
    xkb_keymap *keymap = currentKeymap(&group);
    if (!keymap)
        return std::nullopt;
    xkb_keysym_t keysym = XKB_KEY_v;
    switch (key) {
    case Key::control:
        keysym = XKB_KEY_Control_L;
        break;
    case Key::shift:
        keysym = XKB_KEY_Shift_L;
        break;
    case Key::v:
        keysym = XKB_KEY_v;
        break;
    case Key::backSpace:
        keysym = XKB_KEY_BackSpace;
        break;
    }
    auto found = findKey(keymap, group, keysym);
    if (!found && key == Key::control)
        found = findKey(keymap, group, XKB_KEY_Control_R);
    if (!found && key == Key::shift)
        found = findKey(keymap, group, XKB_KEY_Shift_R);
    xkb_keymap_unref(keymap);
    return found;
}

bool XTestKeySender::send(const QList<Stroke> &strokes)
{
    XcbConnection *x = connection();
    if (!x || !m_hasXTest)
        return false;
    xcb_connection_t *c = x->get();
    for (const Stroke &stroke : strokes) {
        if (stroke.keycode == 0 || stroke.keycode > 255)
            return false;
        xcb_test_fake_input(c, stroke.press ? XCB_KEY_PRESS : XCB_KEY_RELEASE,
                            static_cast<quint8>(stroke.keycode), XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                            0);
    }
    return xcbSync(c);
}
