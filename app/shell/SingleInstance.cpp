/*
 * Decides at start-up whether this process becomes the one serving instance or hands its arguments
 * to it, then serves later arrivals. claim() creates the folder, then alternates between
 * takeLock() and forward() until one succeeds or five seconds pass. A taken lock leads to listen()
 * and keepListening(). Incoming connections flow accept() → readFrom() → messageReceived, and
 * dropClient() ends bad or slow peers. The lock descriptor, the server and the client count are
 * shared state, and release() gives up both the lock and the server and may run more than once.
 */
#include "app/shell/SingleInstance.h"

#include "app/shell/ShellLog.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int headerBytes = 4;
// A served peer is aborted this long after connecting whether or not it finished, so a silent
// client cannot keep one of the maxClients slots.
constexpr int clientGraceMs = 3000;
constexpr char acknowledgement = 'k';

// For the single argument "open" the body is ["open"], 8 bytes, so the header holds 0,0,0,8 and
// the whole message is 12 bytes.
QByteArray encode(const QStringList &arguments)
{
    const QByteArray body =
        QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact);
    QByteArray message(headerBytes, '\0');
    qToBigEndian<quint32>(quint32(body.size()), message.data());
    return message + body;
}

// The arguments of a complete message body, or nothing when it is not an array of strings.
std::optional<QStringList> decode(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // Anything but a parsed array, and any non-string element below, rejects the whole message
    // rather than keeping part of it.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QStringList arguments;
    for (const QJsonValue &value : document.array()) {
        if (!value.isString())
            return std::nullopt;
        arguments << value.toString();
    }
    return arguments;
}

} // namespace

SingleInstance::SingleInstance(const QString &directory, QObject *parent)
    : QObject(parent)
    , m_directory(directory)
{ }

SingleInstance::~SingleInstance()
{
    // Running release() here means an instance that goes out of scope also stops its server and
    // drops the lock.
    release();
}

QString SingleInstance::socketPath() const
{
    return m_directory + QStringLiteral("/quillet.socket");
}

QString SingleInstance::lockPath() const
{
    return m_directory + QStringLiteral("/quillet.lock");
}

SingleInstance::Role SingleInstance::claim(const QStringList &arguments)
{
    // Checked before mkpath so that the owner-only permissions below go only to a folder this call
    // created, never to an existing one.
    const bool existed = QFileInfo::exists(m_directory);
    if (!QDir().mkpath(m_directory)) {
        m_error = QStringLiteral("cannot create the folder %1").arg(m_directory);
        return Role::Failed;
    }
    if (!existed)
        QFile::setPermissions(m_directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Checked before the lock, so an oversized argument list fails at once instead of making this
    // process primary or retrying a forward() that would refuse it; the limit is 4 + 65536 = 65540
    // bytes.
    if (encode(arguments).size() > headerBytes + maxMessageBytes) {
        m_error = QStringLiteral("the arguments are too long");
        return Role::Failed;
    }

    // Another instance may be starting (locked, not yet listening) or quitting (listening no
    // more, lock not yet dropped); both settle within moments.
    const QDeadlineTimer deadline(5000);
    // Each round either takes the lock or tries to reach the holder, then sleeps 100 ms. The
    // deadline is checked only after a forward attempt, so claim() can run past five seconds by
    // that attempt's own waits.
    for (;;) {
        switch (takeLock()) {
        case LockResult::taken:
            // A socket that cannot be opened does not cost the primary role. The error is only
            // logged, m_error is cleared so errorString() stays empty, and keepListening()
            // retries.
            if (!listen())
                qCWarning(lcShell, "Single-instance socket unavailable: %s",
                          qUtf8Printable(m_error));
            m_error.clear();
            keepListening();
            return Role::Primary;
        case LockResult::failed:
            return Role::Failed;
        case LockResult::held:
            break;
        }
        if (forward(socketPath(), arguments, 1000))
            return Role::Forwarded;
        if (deadline.hasExpired()) {
            m_error =
                QStringLiteral("another Quillet holds %1 but does not answer").arg(lockPath());
            return Role::Failed;
        }
        QThread::msleep(100);
    }
}

SingleInstance::LockResult SingleInstance::takeLock()
{
    const QByteArray path = QFile::encodeName(lockPath());
    // A holder that is quitting removes the file between our open and our lock; the lock only
    // counts when it is on the file the path names now.
    for (int attempt = 0; attempt < 10; ++attempt) {
        // O_NOFOLLOW refuses a symbolic link at the lock path, O_CLOEXEC keeps the descriptor out
        // of child processes, and mode 0600 applies only when the file is created.
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            m_error = QStringLiteral("cannot open the lock %1: %2")
                          .arg(lockPath(), QString::fromLocal8Bit(std::strerror(errno)));
            return LockResult::failed;
        }
        // Non-blocking: a lock held elsewhere fails at once with EWOULDBLOCK. That case, like an
        // interrupted call, is reported as held, so claim() moves on to forward().
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK || error == EINTR)
                return LockResult::held;
            m_error = QStringLiteral("cannot take the lock %1: %2")
                          .arg(lockPath(), QString::fromLocal8Bit(std::strerror(error)));
            return LockResult::failed;
        }
        struct stat held
        {
        };
        struct stat named
        {
        };
        // Same device and inode means the locked descriptor is the file now at the path. If the
        // holder unlinked it in between, stat fails or names a new file, and the loop opens again.
        if (::fstat(fd, &held) == 0 && ::stat(path.constData(), &named) == 0
            && held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            // Truncating first keeps the tail of a longer earlier process id from trailing the new
            // one. A failed write is only logged, since nothing here reads the content back.
            const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
            if (::ftruncate(fd, 0) != 0
                || ::write(fd, pid.constData(), size_t(pid.size())) != pid.size())
                qCWarning(lcShell, "Could not note the process id in the lock file");
            m_lockFd = fd;
            return LockResult::taken;
        }
        ::close(fd);
    }
    // Ten mismatches in a row count as a holder still present, and claim() retries after its
    // pause.
    return LockResult::held;
}

void SingleInstance::release()
{
    // The server is closed before the lock is dropped, so by the time another process can take the
    // lock this one no longer accepts connections.
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    if (m_lockFd >= 0) {
        // Removed while still locked, so that no one takes a lock on a file that is going away.
        ::unlink(QFile::encodeName(lockPath()).constData());
        ::close(m_lockFd);
        // Resetting both fields makes a later call, such as the destructor's after an explicit
        // release(), do nothing.
        m_lockFd = -1;
    }
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

void SingleInstance::keepListening()
{
    auto *timer = new QTimer(this);
    timer->setInterval(relistenIntervalMs);
    connect(timer, &QTimer::timeout, this, [this] {
        // After release() the lock descriptor is -1, so the timer stops reopening the socket. A
        // server that still listens is left alone.
        if (m_lockFd < 0 || isListening())
            return;
        // The dead server is deleted before listen() builds a new one, which also removes any
        // socket file left at the path.
        delete m_server;
        m_server = nullptr;
        if (listen())
            qCInfo(lcShell, "Single-instance socket opened again");
    });
    timer->start();
}

bool SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket file left here belongs to an instance that is gone.
    QLocalServer::removeServer(socketPath());
    if (!m_server->listen(socketPath())) {
        m_error = m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // A full house is refused silently and without the credential check. Only a same-user
        // failure below the limit logs a warning, and either way the socket is aborted.
        if (m_clients >= maxClients || !peerIsSameUser(socket->socketDescriptor())) {
            if (m_clients < maxClients)
                qCWarning(lcShell, "Refused a single-instance connection from another user");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++m_clients;
        // The slot is given back on destruction, which covers both a normal disconnect and
        // dropClient().
        connect(socket, &QObject::destroyed, this, [this] { --m_clients; });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Whatever does not fit is left in the kernel; readFrom() drops such a peer.
        socket->setReadBufferSize(headerBytes + maxMessageBytes);
        // The socket is the timer's context, so the timeout is cancelled if the socket is deleted
        // first; otherwise a peer still connected after three seconds is aborted.
        QTimer::singleShot(clientGraceMs, socket, [this, socket] { dropClient(socket); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // Called once directly in case bytes arrived before the readyRead connection was made.
        readFrom(socket);
    }
}

void SingleInstance::dropClient(QLocalSocket *socket)
{
    socket->abort();
    socket->deleteLater();
}

void SingleInstance::readFrom(QLocalSocket *socket)
{
    // Both early returns wait for more bytes: readyRead calls again, so a frame may arrive in any
    // number of pieces.
    if (socket->bytesAvailable() < headerBytes)
        return;
    // The header is peeked, not read, so it stays buffered until the whole frame is there. For a
    // header of 0,0,1,0 the length is 256 and the frame is complete at 260 bytes.
    const QByteArray header = socket->peek(headerBytes);
    const quint32 length = qFromBigEndian<quint32>(header.constData());
    // The length is judged before the body is awaited, so a peer claiming more than 65536 bytes is
    // dropped at once rather than left waiting.
    if (length > quint32(maxMessageBytes)) {
        qCWarning(lcShell, "Dropped an oversized single-instance message");
        dropClient(socket);
        return;
    }
    if (socket->bytesAvailable() < headerBytes + qint64(length))
        return;
    socket->skip(headerBytes);
    const std::optional<QStringList> arguments = decode(socket->read(length));
    if (!arguments) {
        qCWarning(lcShell, "Dropped a malformed single-instance message");
        dropClient(socket);
        return;
    }
    // Only a well-formed message is acknowledged. disconnectFromServer() lets the byte go out
    // before closing, and the disconnected connection made in accept() then deletes the socket.
    socket->write(&acknowledgement, 1);
    socket->disconnectFromServer();
    Q_EMIT messageReceived(*arguments);
}

bool SingleInstance::forward(const QString &socketPath, const QStringList &arguments, int timeoutMs)
{
    const QByteArray message = encode(arguments);
    if (message.size() > headerBytes + maxMessageBytes)
        return false;
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // Loops until at least one byte is buffered, with each wait bounded by timeoutMs. A connect,
    // write or read timeout, or any answer but 'k', gives false.
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    char answer = 0;
    return socket.getChar(&answer) && answer == acknowledgement;
}

bool SingleInstance::peerIsSameUser(qintptr fd)
{
    struct ucred credentials
    {
    };
    socklen_t size = sizeof credentials;
    // SO_PEERCRED reports the peer's credentials from when it connected. A negative descriptor, a
    // failed call or a short answer counts as another user.
    if (fd < 0 || ::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0
        || size != sizeof credentials)
        return false;
    return credentials.uid == ::geteuid();
}
