/*
 * Tests the single-instance guard: the first process to claim a folder becomes primary and listens
 * on a local socket, and a later one forwards its arguments over that socket and reports
 * Forwarded. The second party always runs on a std::async thread while the test thread waits in
 * waitUntil for the primary's messageReceived signal. Other tests cover permissions, lock and
 * socket files left by a crash, release, malformed frames written straight to the socket, and the
 * peer-credential check.
 */
#include "app/shell/SingleInstance.h"

#include "tests/support/WaitUntil.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <future>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class SingleInstanceTest : public ::testing::Test
{
protected:
    // Every folder() path lives under this temporary root, so a root that could not be created
    // ends the test at once.
    void SetUp() override { ASSERT_TRUE(m_root.isValid()); }
    // The two-level folder below the root starts out missing, so claim has to create it.
    QString folder() const { return m_root.path() + QStringLiteral("/config/Tolva"); }

    QTemporaryDir m_root;
};

TEST_F(SingleInstanceTest, SecondInstanceHandsItsArgumentsToTheFirst)
{
    SingleInstance primary(folder());
    ASSERT_EQ(primary.claim({}), SingleInstance::Role::Primary);
    QList<QStringList> received;
    QObject::connect(&primary, &SingleInstance::messageReceived,
                     [&](const QStringList &arguments) { received << arguments; });

    // The second argument holds non-ASCII letters and a space, so the comparison below shows they
    // survive forwarding unchanged.
    const QStringList arguments { QStringLiteral("open"), QStringLiteral("tolva://search?q=ä ö") };
    // other is built and destroyed inside the thread, so the blocking claim does not hold up the
    // test thread.
    auto second = std::async(std::launch::async, [&] {
        SingleInstance other(folder());
        return other.claim(arguments);
    });
    ASSERT_TRUE(waitUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(second.get(), SingleInstance::Role::Forwarded);
    EXPECT_EQ(received, QList<QStringList> { arguments });
}

TEST_F(SingleInstanceTest, FolderAndSocketAreUserOnly)
{
    SingleInstance primary(folder());
    ASSERT_EQ(primary.claim({}), SingleInstance::Role::Primary);
    // Only group and other bits are checked; the owner's bits are left to whatever claim chooses.
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
        | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFileInfo(folder()).permissions() & others, 0);
    ASSERT_TRUE(QFileInfo::exists(primary.socketPath()));
    EXPECT_EQ(QFileInfo(primary.socketPath()).permissions() & others, 0);
}

// A crashed instance leaves its lock and its socket file; whatever the lock file holds (a process
// that is gone, a live process of another program, garbage), it never blocks the next start.
TEST_F(SingleInstanceTest, LeftoversOfACrashedInstanceDoNotBlockTheNextStart)
{
    // The rows imitate lock files left by a crash: a process id that is gone, a live process of
    // another program, this process itself, unreadable bytes repeated 50 times, and an empty file.
    const struct
    {
        const char *name;
        QByteArray content;
    } rows[] = {
        { "GoneProcess", "999999\nquillet\n\n" },
        { "LiveProcessOfAnotherProgram", "1\ninit\n\n" },
        { "ThisProcess", QByteArray::number(qint64(::getpid())) + "\nquillet\n\n" },
        { "Garbage", QByteArray("\xff\x00not a lock\n", 13).repeated(50) },
        { "Empty", QByteArray() },
    };
    {
        // The first claim creates the folder; the probe is destroyed before the loop, so the files
        // written next are the only leftovers each row starts from.
        SingleInstance probe(folder());
        ASSERT_EQ(probe.claim({}), SingleInstance::Role::Primary);
    }
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Overwrites the lock and puts an ordinary empty file where the socket belongs, as a crash
        // would leave them.
        QFile lock(folder() + QStringLiteral("/quillet.lock"));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write(row.content);
        lock.close();
        QFile socket(folder() + QStringLiteral("/quillet.socket"));
        ASSERT_TRUE(socket.open(QIODevice::WriteOnly));
        socket.close();

        SingleInstance next(folder());
        ASSERT_EQ(next.claim({}), SingleInstance::Role::Primary);
        int received = 0;
        QObject::connect(&next, &SingleInstance::messageReceived, [&] { ++received; });
        // Forwarding to next's socket proves that next replaced the stale file with a working
        // listener, not merely that claim returned Primary.
        auto forwarded = std::async(std::launch::async, [&] {
            return SingleInstance::forward(next.socketPath(), {}, 2000);
        });
        ASSERT_TRUE(waitUntil([&] { return received == 1; }));
        EXPECT_TRUE(forwarded.get());
    }
}

TEST_F(SingleInstanceTest, ReleaseRemovesTheLockAndTheSocket)
{
    SingleInstance first(folder());
    ASSERT_EQ(first.claim({}), SingleInstance::Role::Primary);
    ASSERT_TRUE(QFileInfo::exists(first.lockPath()));
    ASSERT_TRUE(first.isListening());
    first.release();
    EXPECT_FALSE(QFileInfo::exists(first.lockPath()));
    EXPECT_FALSE(QFileInfo::exists(first.socketPath()));
}

// Reset History starts a new instance while the old one is still quitting.
TEST_F(SingleInstanceTest, ReleasedInstanceLetsANewOneStart)
{
    SingleInstance first(folder());
    ASSERT_EQ(first.claim({}), SingleInstance::Role::Primary);
    // release has to free the lock while first still exists, so the claim in another thread
    // becomes Primary.
    first.release();
    auto next = std::async(std::launch::async, [&] {
        SingleInstance other(folder());
        return other.claim({});
    });
    EXPECT_EQ(next.get(), SingleInstance::Role::Primary);
}

struct BadMessage
{
    const char *name;
    QByteArray bytes;
};

// Writes the length as a four-byte big-endian prefix before the body; the stated length need not
// match the body, which lets the rows below lie about it.
QByteArray framed(const QByteArray &body, quint32 length)
{
    QByteArray header(4, '\0');
    qToBigEndian<quint32>(length, header.data());
    return header + body;
}

class BadMessageTest : public SingleInstanceTest, public ::testing::WithParamInterface<BadMessage>
{
};

TEST_P(BadMessageTest, IsDroppedAndTheConnectionClosed)
{
    SingleInstance primary(folder());
    ASSERT_EQ(primary.claim({}), SingleInstance::Role::Primary);
    int received = 0;
    QObject::connect(&primary, &SingleInstance::messageReceived, [&] { ++received; });

    auto client = std::async(std::launch::async, [&] {
        QLocalSocket socket;
        socket.connectToServer(primary.socketPath());
        if (!socket.waitForConnected(2000))
            return QByteArray("not connected");
        socket.write(GetParam().bytes);
        socket.waitForBytesWritten(2000);
        QByteArray answer;
        // Reads until the server closes the connection or nothing arrives for 4000 ms, then takes
        // whatever is left; an empty result means the server sent nothing before closing.
        while (socket.state() == QLocalSocket::ConnectedState && socket.waitForReadyRead(4000))
            answer += socket.readAll();
        answer += socket.readAll();
        return answer;
    });
    ASSERT_TRUE(waitUntil(
        [&] { return client.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(client.get(), QByteArray());
    EXPECT_EQ(received, 0);
    // The server still serves well-formed messages afterwards.
    auto good = std::async(std::launch::async,
                           [&] { return SingleInstance::forward(primary.socketPath(), {}, 2000); });
    ASSERT_TRUE(waitUntil([&] { return received == 1; }));
    EXPECT_TRUE(good.get());
}

// The rows exceed the limit by one byte, claim the largest length with a short body, send text
// that is not JSON, a JSON object, an array holding a number, and a frame promising 100 bytes but
// sending 7, which the server must drop rather than wait on forever.
INSTANTIATE_TEST_SUITE_P(
    Messages, BadMessageTest,
    ::testing::Values(BadMessage { "LengthOverTheLimit",
                                   framed("[]", SingleInstance::maxMessageBytes + 1) },
                      BadMessage { "HugeLength", framed(QByteArray(1024, 'x'), 0xffffffffu) },
                      BadMessage { "NotJson", framed("open tolva://show", 17) },
                      BadMessage { "NotAnArray", framed("{\"a\":1}", 7) },
                      BadMessage { "ArrayWithANumber", framed("[\"open\",1]", 10) },
                      BadMessage { "NeverCompleted", framed("[\"open\"", 100) }),
    [](const auto &row) { return std::string(row.param.name); });

// A socketpair joins this process to itself, so both ends have the same user and must pass; -1 and
// a pipe end are not sockets and must fail.
TEST(PeerCheck, SocketPairOfThisUserPassesAndNonSocketsFail)
{
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    EXPECT_TRUE(SingleInstance::peerIsSameUser(fds[0]));
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_FALSE(SingleInstance::peerIsSameUser(-1));
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    EXPECT_FALSE(SingleInstance::peerIsSameUser(pipeFds[0]));
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

} // namespace
