#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <mutex>
#include <optional>
#include <variant>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;

// The AT-SPI accessibility bus, spoken to directly over GDBus.
//
// libatspi is not used: it dispatches its connections on the process's default main context
// (here, the GUI thread) while its callers block on another, so its caches would be touched
// by two threads at once; and it aborts the process (g_error) when a call is made without a
// bus. GDBus calls are thread-safe and take a time-out each.
//
// The bus is found as the toolkits find it: $AT_SPI_BUS_ADDRESS, the AT_SPI_BUS property of
// the X root window, else org.a11y.Bus.GetAddress on the session bus. A failed attempt is
// retried at most every ten seconds, so a desktop that turns accessibility on later is seen.
//
// Threads: any thread (calls are serialised only where the shared state needs it); it is meant
// for the accessibility worker. Errors: nothing throws; failures are Error values.
class AtSpiBus
{
public:
    // An object on the bus: its owner's bus name and its path.
    struct Object
    {
        QString bus;
        QString path;
        bool isNull() const
        {
            return bus.isEmpty() || path == QLatin1String("/org/a11y/atspi/null");
        }
        friend bool operator==(const Object &, const Object &) = default;
    };

    enum class Error {
        noBus, // there is no accessibility bus
        timedOut, // the application did not answer in time, or has not before
        gone, // the object or its application no longer exists
        unsupported, // the object does not have this interface or method
        failed,
    };

    // A reply, owned; empty on error.
    class Reply
    {
    public:
        Reply() = default;
        explicit Reply(GVariant *value);
        explicit Reply(Error error)
            : m_error(error)
        { }
        Reply(Reply &&other) noexcept;
        Reply &operator=(Reply &&other) noexcept;
        ~Reply();
        GVariant *value() const { return m_value; }
        Error error() const { return m_error; }
        explicit operator bool() const { return m_value != nullptr; }

    private:
        GVariant *m_value = nullptr;
        Error m_error = Error::failed;
    };

    explicit AtSpiBus(QByteArray display = {});
    ~AtSpiBus();
    AtSpiBus(const AtSpiBus &) = delete;
    AtSpiBus &operator=(const AtSpiBus &) = delete;

    // Whether the bus can be reached now (connects on first use).
    bool isAvailable();

    // Calls `method` of `interface` on `object`; `arguments` is consumed when floating.
    // An application that lets a request of 0.2 s or more time out is not asked again for 30 s
    // (such calls fail at once with `timedOut`).
    // `replyType` is the D-Bus signature of the reply tuple, e.g. "(a(so))".
    Reply call(const Object &object, const char *interface, const char *method, GVariant *arguments,
               const char *replyType, std::chrono::milliseconds timeout);
    // A property of `object`, unwrapped from its variant.
    Reply property(const Object &object, const char *interface, const char *name,
                   std::chrono::milliseconds timeout);

    // The applications registered on the bus (the children of the desktop).
    QList<Object> applications(std::chrono::milliseconds timeout);
    // The process of the client that owns `bus` (asked of the bus daemon, remembered).
    std::optional<qint32> processOf(const QString &bus, std::chrono::milliseconds timeout);

    // Whether a session bus exists to talk to. GLib would otherwise try to start one
    // (dbus-launch) when asked for it.
    static bool sessionBusExists();

    // Parses an "(so)" value.
    static Object objectFrom(GVariant *value);
    // Parses an "a(so)" value.
    static QList<Object> objectsFrom(GVariant *value);

private:
    GDBusConnection *connection();
    std::optional<QByteArray> findAddress();

    QByteArray m_display;
    std::mutex m_mutex;
    GDBusConnection *m_connection = nullptr;
    std::optional<std::chrono::steady_clock::time_point> m_lastFailure;
    QHash<QString, qint32> m_processes;
    // Bus names that timed out, and when: not asked again for a while.
    QHash<QString, std::chrono::steady_clock::time_point> m_unresponsive;
};
