#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLocalSocket;

// One running program per user. The first `quillet` takes a lock file and listens on a local
// socket, both in the settings folder (user-only: folder 0700, socket 0600); a later `quillet`
// finds the lock taken, hands its arguments to the running one over that socket and exits.
//
// The lock is an advisory lock (flock) held on the open lock file, which the kernel drops when
// the holder ends however it ends; what the file contains (the holder's process id, for people)
// never decides anything, so a crashed program or a damaged file never blocks a start. The
// holder removes the file and the socket when it releases them.
//
// At most maxClients peers are served at once; more are turned away at once, so that a flood of
// connections cannot use up the program's file descriptors. If the socket stops listening all
// the same (an accept error closes it), it is opened again within relistenInterval.
//
// Wire format, client to server: a 4-byte big-endian length, then that many bytes of a JSON
// array of strings (the arguments). The server answers one byte, 'k', and closes. Messages
// longer than maxMessageBytes, malformed ones and peers of another user are dropped.
//
// Thread: the object lives on the thread that created it (the main thread in the program); the
// server side needs that thread's event loop. forward() blocks and is meant for a short-lived
// second process or a worker thread, never for the running program's main thread.
// Errors: nothing throws; failures are reported through the return values.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Role {
        Primary, // this process holds the lock and serves the socket
        Forwarded, // another process runs; the arguments were handed to it
        Failed, // neither: the folder, the lock or the running instance is unusable
    };

    static constexpr qsizetype maxMessageBytes = 64 * 1024;
    static constexpr int maxClients = 16;
    static constexpr int relistenIntervalMs = 2000;

    // `directory` is the settings folder; it is created (0700) when missing.
    explicit SingleInstance(const QString &directory, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Becomes the primary instance, or forwards `arguments` to the running one. May block for a
    // few seconds when another instance is starting or stopping at the same moment.
    Role claim(const QStringList &arguments);

    // Why claim() failed, for the user (empty otherwise).
    QString errorString() const { return m_error; }

    // True while this process serves the socket.
    bool isListening() const;

    // Stops serving and drops the lock, so that a new instance can start while this one quits.
    void release();

    QString socketPath() const;
    QString lockPath() const;

    // Sends `arguments` to the instance serving `socketPath`; true once it acknowledged them.
    static bool forward(const QString &socketPath, const QStringList &arguments, int timeoutMs);

    // True when the peer of the connected local socket `fd` runs as this process's user.
    static bool peerIsSameUser(qintptr fd);

Q_SIGNALS:
    // The arguments another `quillet` handed over; emitted on this object's thread.
    void messageReceived(const QStringList &arguments);

private:
    enum class LockResult { taken, held, failed };
    LockResult takeLock();
    bool listen();
    void keepListening();
    void accept();
    void readFrom(QLocalSocket *socket);
    void dropClient(QLocalSocket *socket);

    QString m_directory;
    QString m_error;
    int m_lockFd = -1;
    QLocalServer *m_server = nullptr;
    int m_clients = 0;
};
