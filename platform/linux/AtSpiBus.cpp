/*
 * Talks to the AT-SPI accessibility bus through GDBus with blocking calls, each bounded by a
 * time-out. connection() finds the bus address through findAddress() and connects lazily under
 * m_mutex; after a failed attempt it refuses to try again for retryAfter. A closed connection is
 * dropped together with the caches learned on it. Every request goes through call(), which turns
 * GError failures into Error values and marks bus names that let a request time out, so later
 * calls to them fail at once. property(), applications() and processOf() are built on call(), and
 * processOf() remembers each bus name's process.
 */
#include "platform/linux/AtSpiBus.h"

#include "platform/linux/XcbConnection.h"

#include <algorithm>
#include <gio/gio.h>
#include <utility>

namespace {

// How long connection() waits after a failed attempt before it looks for the bus again, so a
// desktop that turns accessibility on later is found within this time.
constexpr auto retryAfter = std::chrono::seconds(10);
// How long call() answers a marked bus name with timedOut without sending it anything.
constexpr auto unresponsiveFor = std::chrono::seconds(30);
// A request given less time than this was cut short by its caller's own deadline; that it went
// unanswered says nothing about the application.
constexpr auto unresponsiveAfter = std::chrono::milliseconds(200);
// Time-out for the GetAddress request on the session bus.
constexpr auto discoveryTimeout = std::chrono::milliseconds(1000);
// The registry's root object; applications() lists its children.
const char *const registryBus = "org.a11y.atspi.Registry";
const char *const rootPath = "/org/a11y/atspi/accessible/root";

// Sorts a GError into the few cases callers act on. Any error not listed here, including a null
// one, gives failed.
AtSpiBus::Error errorOf(const GError *error)
{
    // GIO and D-Bus report an unanswered call under several codes, and all of them mean timedOut.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT))
        return AtSpiBus::Error::timedOut;
    // The name has no owner, the object is unknown, or the connection has closed: the target is
    // treated as gone.
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT)
        || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED))
        return AtSpiBus::Error::gone;
    // The application answered, but the object lacks this interface, method or property.
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE)
        || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY))
        return AtSpiBus::Error::unsupported;
    return AtSpiBus::Error::failed;
}

// GDBus takes an int number of milliseconds, where -1 means its default time-out. Clamping to
// 1..60000 keeps a zero or negative time-out from turning into that default: 0 ms becomes 1 ms,
// and 90 s becomes 60 s.
int milliseconds(std::chrono::milliseconds timeout)
{
    return int(std::clamp<qint64>(timeout.count(), 1, 60000));
}

} // namespace

// Takes over the caller's reference to `value`, which the destructor releases.
AtSpiBus::Reply::Reply(GVariant *value)
    : m_value(value)
{ }

// Steals the reference so that only one Reply ever unrefs it.
AtSpiBus::Reply::Reply(Reply &&other) noexcept
    : m_value(std::exchange(other.m_value, nullptr))
    , m_error(other.m_error)
{ }

// The self check keeps a self-move from unreffing the value it would then keep.
AtSpiBus::Reply &AtSpiBus::Reply::operator=(Reply &&other) noexcept
{
    if (this != &other) {
        if (m_value)
            g_variant_unref(m_value);
        m_value = std::exchange(other.m_value, nullptr);
        m_error = other.m_error;
    }
    return *this;
}

AtSpiBus::Reply::~Reply()
{
    if (m_value)
        g_variant_unref(m_value);
}

AtSpiBus::AtSpiBus(QByteArray display)
    : m_display(std::move(display))
{ }

AtSpiBus::~AtSpiBus()
{
    if (m_connection)
        g_object_unref(m_connection);
}

// May block on discovery and connecting, except within retryAfter of a failure, when it returns
// false at once.
bool AtSpiBus::isAvailable()
{
    return connection() != nullptr;
}

GDBusConnection *AtSpiBus::connection()
{
    // The whole lookup runs under the mutex, so concurrent callers wait for one connect instead of
    // each opening their own.
    std::lock_guard lock(m_mutex);
    if (m_connection && !g_dbus_connection_is_closed(m_connection))
        return m_connection;
    // The caches hold bus names learned on the old connection, so they are dropped together with
    // it.
    if (m_connection) {
        g_object_unref(m_connection);
        m_connection = nullptr;
        m_processes.clear();
        m_unresponsive.clear();
    }
    const auto now = std::chrono::steady_clock::now();
    // A failure at t=0 s makes calls at t=3 s return null at once; the next attempt is made by the
    // first call after t=10 s.
    if (m_lastFailure && now - *m_lastFailure < retryAfter)
        return nullptr;
    if (const std::optional<QByteArray> address = findAddress()) {
        GError *error = nullptr;
        // Authenticates and registers as a client of the message bus. The error detail is
        // discarded, because callers only see noBus.
        m_connection = g_dbus_connection_new_for_address_sync(
            address->constData(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                 | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_clear_error(&error);
    }
    if (!m_connection)
        m_lastFailure = now;
    return m_connection;
}

std::optional<QByteArray> AtSpiBus::findAddress()
{
    // An address set in the environment is used ahead of any other source.
    const QByteArray fromEnvironment = qgetenv("AT_SPI_BUS_ADDRESS");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;

    XcbConnection x(m_display);
    if (x.isValid()) {
        // The root window's AT_SPI_BUS property counts only when it is 8-bit data and not empty.
        const std::optional<XcbProperty> value = x.property(x.root(), x.atom("AT_SPI_BUS"), 4096);
        if (value && value->format == 8 && !value->data.isEmpty())
            return value->data;
    }

    // Checked first so that g_bus_get_sync is never made to launch a session bus of its own.
    if (!sessionBusExists())
        return std::nullopt;
    GError *error = nullptr;
    GDBusConnection *session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    g_clear_error(&error);
    if (!session)
        return std::nullopt;
    GVariant *reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus",
                                                  "org.a11y.Bus", "GetAddress", nullptr,
                                                  G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
                                                  milliseconds(discoveryTimeout), nullptr, &error);
    g_clear_error(&error);
    g_object_unref(session);
    if (!reply)
        return std::nullopt;
    const char *address = nullptr;
    // &s borrows the string from `reply`, so it is copied before the reply is unreffed.
    g_variant_get(reply, "(&s)", &address);
    std::optional<QByteArray> result;
    if (address && *address)
        result = QByteArray(address);
    g_variant_unref(reply);
    return result;
}

bool AtSpiBus::sessionBusExists()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray runtimeBus = runtimeDir + "/bus";
    // An empty XDG_RUNTIME_DIR is rejected, so that "/bus" alone is never tested.
    return !runtimeDir.isEmpty() && g_file_test(runtimeBus.constData(), G_FILE_TEST_EXISTS);
}

// Each early return still consumes a floating `arguments`, as g_dbus_connection_call_sync does, so
// callers may pass g_variant_new(...) inline without a leak.
AtSpiBus::Reply AtSpiBus::call(const Object &object, const char *interface, const char *method,
                               GVariant *arguments, const char *replyType,
                               std::chrono::milliseconds timeout)
{
    const auto drop = [&] {
        if (arguments && g_variant_is_floating(arguments))
            g_variant_unref(g_variant_ref_sink(arguments));
    };
    GDBusConnection *bus = connection();
    if (!bus) {
        drop();
        return Reply(Error::noBus);
    }
    // A null object is reported as gone without sending a request.
    if (object.isNull()) {
        drop();
        return Reply(Error::gone);
    }
    {
        // A mark younger than unresponsiveFor fails the call at once; an older mark is erased, and
        // the name is asked again.
        std::lock_guard lock(m_mutex);
        const auto since = m_unresponsive.constFind(object.bus);
        if (since != m_unresponsive.cend()) {
            if (std::chrono::steady_clock::now() - *since < unresponsiveFor) {
                drop();
                return Reply(Error::timedOut);
            }
            m_unresponsive.erase(since);
        }
    }
    const QByteArray name = object.bus.toUtf8();
    const QByteArray path = object.path.toUtf8();
    GError *error = nullptr;
    // NO_AUTO_START keeps a call to an absent name from starting a service. The blocking call runs
    // outside the mutex, so a slow application does not stall callers on other threads.
    GVariant *value = g_dbus_connection_call_sync(
        bus, name.constData(), path.constData(), interface, method, arguments,
        replyType ? G_VARIANT_TYPE(replyType) : nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
        milliseconds(timeout), nullptr, &error);
    if (value)
        return Reply(value);
    const Error failure = errorOf(error);
    g_clear_error(&error);
    // Only requests given at least unresponsiveAfter mark the name: a request given 50 ms that
    // times out leaves it unmarked, while one given 500 ms marks it.
    if (failure == Error::timedOut && timeout >= unresponsiveAfter) {
        // An application that keeps a lookup waiting once is hung or very busy: asking it again
        // would stall every later lookup on the accessibility worker too.
        std::lock_guard lock(m_mutex);
        m_unresponsive.insert(object.bus, std::chrono::steady_clock::now());
    }
    return Reply(failure);
}

AtSpiBus::Reply AtSpiBus::property(const Object &object, const char *interface, const char *name,
                                   std::chrono::milliseconds timeout)
{
    Reply reply = call(object, "org.freedesktop.DBus.Properties", "Get",
                       g_variant_new("(ss)", interface, name), "(v)", timeout);
    if (!reply)
        return reply;
    GVariant *inner = nullptr;
    // "(v)" hands back a new reference to the inner value, which the returned Reply then owns.
    g_variant_get(reply.value(), "(v)", &inner);
    return Reply(inner);
}

// Empty on any error, so a failed request and a bus with no applications look alike.
QList<AtSpiBus::Object> AtSpiBus::applications(std::chrono::milliseconds timeout)
{
    const Reply reply =
        call({ QString::fromLatin1(registryBus), QString::fromLatin1(rootPath) },
             "org.a11y.atspi.Accessible", "GetChildren", nullptr, "(a(so))", timeout);
    if (!reply)
        return {};
    // A new reference to the array inside the reply tuple, released once it has been parsed.
    GVariant *list = g_variant_get_child_value(reply.value(), 0);
    QList<Object> objects = objectsFrom(list);
    g_variant_unref(list);
    return objects;
}

// Cached answers return without a request. Failures are not cached, so a failed lookup is asked
// again on the next call.
std::optional<qint32> AtSpiBus::processOf(const QString &bus, std::chrono::milliseconds timeout)
{
    {
        std::lock_guard lock(m_mutex);
        const auto known = m_processes.constFind(bus);
        if (known != m_processes.cend())
            return *known;
    }
    const QByteArray name = bus.toUtf8();
    const Reply reply =
        call({ QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus") },
             "org.freedesktop.DBus", "GetConnectionUnixProcessID",
             g_variant_new("(s)", name.constData()), "(u)", timeout);
    if (!reply)
        return std::nullopt;
    guint32 pid = 0;
    g_variant_get(reply.value(), "(u)", &pid);
    std::lock_guard lock(m_mutex);
    // Unique bus names are never reused, so the answer stays true.
    m_processes.insert(bus, qint32(pid));
    return qint32(pid);
}

AtSpiBus::Object AtSpiBus::objectFrom(GVariant *value)
{
    // Null, or anything that is not an (so) tuple, gives an empty Object.
    if (!value || !g_variant_is_of_type(value, G_VARIANT_TYPE("(so)")))
        return {};
    const char *bus = nullptr;
    const char *path = nullptr;
    g_variant_get(value, "(&s&o)", &bus, &path);
    return { QString::fromUtf8(bus), QString::fromUtf8(path) };
}

QList<AtSpiBus::Object> AtSpiBus::objectsFrom(GVariant *value)
{
    QList<Object> objects;
    if (!value || !g_variant_is_of_type(value, G_VARIANT_TYPE("a(so)")))
        return objects;
    GVariantIter iter;
    g_variant_iter_init(&iter, value);
    const char *bus = nullptr;
    const char *path = nullptr;
    // &s and &o borrow from `value`; each pair is copied into QStrings at once, and null objects
    // are skipped.
    while (g_variant_iter_next(&iter, "(&s&o)", &bus, &path)) {
        Object object { QString::fromUtf8(bus), QString::fromUtf8(path) };
        if (!object.isNull())
            objects.append(object);
    }
    return objects;
}
