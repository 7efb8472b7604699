#include "core/browse/FaviconService.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

// How the test server answers one path.
struct Route
{
    enum class Mode {
        Answer, // status, headers and body at once (after `delay`)
        Silent, // accepts the connection and never answers
        Trickle, // announces a small body, then sends one byte every 50 ms
        Flood, // sends `floodBytes` of body as fast as the client takes them
    };
    // Chooses how the connection is answered; the fields below are used as each mode needs them.
    Mode mode = Mode::Answer;
    int status = 200;
    QByteArray contentType = "image/png";
    QByteArray body;
    QByteArray extraHeaders;
    // Used in Answer mode only: the reply is held back this long, which keeps a call pending.
    std::chrono::milliseconds delay { 0 };
    // Used in Flood mode only: the total number of body bytes to send.
    qint64 floodBytes = 0;
    // When false, no Content-Length is sent, so the client learns the size only as bytes arrive.
    bool announceLength = true;
};

// A small HTTP/1.1 server on 127.0.0.1 that answers each request by its path and remembers what
// it was asked. One request per connection. Runs on the test's thread.
class IconServer : public QObject
{
public:
    IconServer()
    {
        // Each new connection goes to accept, and the loop drains every pending connection on one
        // signal.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                accept(socket);
        });
        // Port 0 lets the system pick a free port, which port() then reports.
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
    }

    quint16 port() const { return m_server.serverPort(); }
    void route(const QString &path, Route route) { m_routes.insert(path, std::move(route)); }
    int hits(const QString &path) const { return m_hits.value(path); }
    // Counts requests, not connections.
    int totalHits() const { return int(m_requests.size()); }
    const QList<QByteArray> &requests() const { return m_requests; }
    qint64 floodSent() const { return m_floodSent; }

private:
    // Collects bytes per socket until the header block ends, then answers once. The answered
    // property makes later reads on the same socket do nothing.
    void accept(QTcpSocket *socket)
    {
        // The buffer is shared with the lambda, so it lives as long as the connection does.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            if (!buffer->contains("\r\n\r\n") || socket->property("answered").toBool())
                return;
            socket->setProperty("answered", true);
            // The path is the second word of the request line; for example, GET /ok HTTP/1.1 gives
            // /ok.
            const QList<QByteArray> requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
            const QString path = QString::fromLatin1(requestLine.value(1));
            m_requests.append(*buffer);
            ++m_hits[path];
            // A path with no route gets a 404 HTML page.
            answer(socket,
                   m_routes.value(path,
                                  Route { .status = 404,
                                          .contentType = "text/html",
                                          .body = "<h1>Not found</h1>" }));
        });
        // The socket deletes itself once either side closes the connection.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    // The reason phrase is always Status, since only the number matters here. Connection: close
    // makes each response end its connection.
    static QByteArray head(const Route &route, qint64 length)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + " Status\r\n";
        head += "Content-Type: " + route.contentType + "\r\n";
        if (route.announceLength)
            head += "Content-Length: " + QByteArray::number(length) + "\r\n";
        return head + route.extraHeaders + "Connection: close\r\n\r\n";
    }

    void answer(QTcpSocket *socket, const Route &route)
    {
        switch (route.mode) {
        case Route::Mode::Silent:
            return;
        case Route::Mode::Answer:
            // The lambda's copy of the route keeps the reply data alive until the timer fires.
            // Using the socket as context drops the timer if the socket goes first.
            QTimer::singleShot(route.delay, socket, [socket, route] {
                socket->write(head(route, route.body.size()) + route.body);
                socket->disconnectFromHost();
            });
            return;
        case Route::Mode::Trickle: {
            // Announces 1000 bytes but sends one byte every 50 ms, so a complete body would take
            // about 50 seconds.
            socket->write(head(route, 1000));
            auto *timer = new QTimer(socket);
            connect(timer, &QTimer::timeout, socket, [socket] { socket->write("x"); });
            timer->start(50ms);
            return;
        }
        case Route::Mode::Flood: {
            socket->write(head(route, route.floodBytes));
            auto remaining = std::make_shared<qint64>(route.floodBytes);
            // Writes 256 KiB chunks only while less than one chunk is queued, so the body leaves
            // at the client's reading pace instead of piling up in memory. The socket closes once
            // every byte is written.
            const auto refill = [this, socket, remaining] {
                static const QByteArray chunk(256 * 1024, 'x');
                while (*remaining > 0 && socket->bytesToWrite() < chunk.size()) {
                    const qint64 size = std::min<qint64>(*remaining, chunk.size());
                    socket->write(chunk.left(size));
                    *remaining -= size;
                }
                if (*remaining == 0)
                    socket->disconnectFromHost();
            };
            // Counts bytes actually handed to the network; the size test compares this total with
            // the full body.
            connect(socket, &QTcpSocket::bytesWritten, socket, [this, refill](qint64 written) {
                m_floodSent += written;
                refill();
            });
            refill();
            return;
        }
        }
    }

    QTcpServer m_server;
    QHash<QString, Route> m_routes;
    QHash<QString, int> m_hits;
    QList<QByteArray> m_requests;
    qint64 m_floodSent = 0;
};

// Makes a square PNG of one colour, so its width and top-left pixel identify it after decoding.
QByteArray pngOfWidth(int width, QColor color = Qt::red)
{
    QImage image(width, width, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// An icon file holding one PNG-compressed image per entry, in the given order.
QByteArray icoFile(const QList<QByteArray> &pngs, const QList<int> &widths)
{
    // The header holds reserved 0, type 1, then the image count.
    QByteArray header(6, '\0');
    qToLittleEndian<quint16>(1, header.data() + 2);
    qToLittleEndian<quint16>(quint16(pngs.size()), header.data() + 4);
    QByteArray directory;
    QByteArray images;
    // Image data starts after the 6-byte header and one 16-byte directory entry per image; for
    // example, 3 images begin at byte 54.
    qint64 offset = 6 + 16 * pngs.size();
    for (qsizetype i = 0; i < pngs.size(); ++i) {
        QByteArray entry(16, '\0');
        // Width and height share one byte each, so 256 or more is stored as 0.
        entry[0] = char(widths[i] >= 256 ? 0 : widths[i]);
        entry[1] = entry[0];
        // Writes 1 colour plane and 32 bits per pixel, then the data size and its offset in the
        // file.
        qToLittleEndian<quint16>(1, entry.data() + 4);
        qToLittleEndian<quint16>(32, entry.data() + 6);
        qToLittleEndian<quint32>(quint32(pngs[i].size()), entry.data() + 8);
        qToLittleEndian<quint32>(quint32(offset + images.size()), entry.data() + 12);
        directory += entry;
        images += pngs[i];
    }
    return header + directory + images;
}

// A classic icon file with one bitmap entry per width, as Qt writes them, joined into one file.
QByteArray bitmapIcoFile(const QList<int> &widths, const QList<QColor> &colors)
{
    QList<QByteArray> entries;
    QList<QByteArray> payloads;
    for (qsizetype i = 0; i < widths.size(); ++i) {
        QImage image(widths[i], widths[i], QImage::Format_ARGB32);
        image.fill(colors[i]);
        QByteArray single;
        QBuffer buffer(&single);
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(image.save(&buffer, "ICO"));
        // Qt writes a one-image file whose single directory entry follows the 6-byte header. That
        // entry's size and offset fields locate the bitmap data to copy.
        const QByteArray entry = single.mid(6, 16);
        entries.append(entry);
        payloads.append(single.mid(qFromLittleEndian<quint32>(entry.constData() + 12),
                                   qFromLittleEndian<quint32>(entry.constData() + 8)));
    }
    QByteArray header(6, '\0');
    qToLittleEndian<quint16>(1, header.data() + 2);
    qToLittleEndian<quint16>(quint16(entries.size()), header.data() + 4);
    QByteArray directory;
    QByteArray images;
    const qint64 start = 6 + 16 * entries.size();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        QByteArray entry = entries[i];
        // Only the offset changes, because the data now sits after the larger directory and the
        // earlier payloads.
        qToLittleEndian<quint32>(quint32(start + images.size()), entry.data() + 12);
        directory += entry;
        images += payloads[i];
    }
    return header + directory + images;
}

QImage decoded(const std::optional<QByteArray> &png)
{
    // An absent result decodes to a null image of width 0.
    return png ? QImage::fromData(*png, "PNG") : QImage();
}

mode_t modeOf(const QString &path)
{
    struct stat status
    {
    };
    // Returns the permission bits only, or 0 when stat fails.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

class FaviconServiceTest : public ::testing::Test
{
protected:
    // Sends every candidate address to the local server as http://127.0.0.1:port/<host><path>,
    // through the production download.
    FaviconService::Fetcher localFetcher(FaviconService::FetchLimits limits = {})
    {
        // The host moves into the path, so one server can tell hosts apart.
        return [this, limits](QUrl url) {
            QUrl local;
            local.setScheme(QStringLiteral("http"));
            local.setHost(QStringLiteral("127.0.0.1"));
            local.setPort(m_server.port());
            local.setPath(QLatin1Char('/') + url.host() + url.path());
            return FaviconService::fetch(&m_manager, local, limits);
        };
    }

    std::unique_ptr<FaviconService> newRun()
    {
        return std::make_unique<FaviconService>(folder(), localFetcher());
    }

    // This is the Favicons folder under the temporary data directory, as the folder test checks.
    QString folder() const { return FaviconService::folderIn(m_data.path()); }
    QString file(const QString &name) const { return QDir(folder()).filePath(name); }

    std::optional<QByteArray> fetch(const QString &path, FaviconService::FetchLimits limits = {})
    {
        // Calls the real download against a path on the local server and blocks until it ends.
        return QCoro::waitFor(FaviconService::fetch(
            &m_manager,
            QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.port()).arg(path)), limits));
    }

    QTemporaryDir m_data;
    IconServer m_server;
    QNetworkAccessManager m_manager;
};

TEST_F(FaviconServiceTest, CandidatesAreTheTouchIconThenFaviconOfTheLowerCasedHost)
{
    // The touch icon comes first, then favicon.ico, both over https on the lower-cased host.
    EXPECT_EQ(FaviconService::candidates(QStringLiteral("News.Example.COM")),
              (QList<QUrl> { QUrl(QStringLiteral("https://news.example.com/apple-touch-icon.png")),
                             QUrl(QStringLiteral("https://news.example.com/favicon.ico")) }));
}

TEST_F(FaviconServiceTest, HostsThatAreMoreThanAHostFormNoCandidate)
{
    // Anything beyond a bare host name yields no candidate: a path, port, user, query, fragment,
    // space or parent step.
    for (const char *host : { "", "example.com/x", "example.com:8080", "user@example.com",
                              "example.com?q", "example.com#f", "exa mple.com", "../etc" }) {
        SCOPED_TRACE(host);
        EXPECT_TRUE(FaviconService::candidates(QString::fromUtf8(host)).isEmpty());
    }
}

TEST_F(FaviconServiceTest, NormalizedPngKeepsTheWidestImage)
{
    const struct
    {
        const char *name;
        QByteArray data;
        int width; // 0: no image
        QColor color;
    } cases[] = {
        { "png", pngOfWidth(32), 32, Qt::red },
        { "icon with three sizes",
          icoFile({ pngOfWidth(16), pngOfWidth(48, Qt::blue), pngOfWidth(32) }, { 16, 48, 32 }), 48,
          Qt::blue },
        { "bitmap icon with three sizes",
          bitmapIcoFile({ 16, 32, 24 }, { Qt::red, Qt::blue, Qt::green }), 32, Qt::blue },
        { "equal widths: the first wins",
          icoFile({ pngOfWidth(32, Qt::green), pngOfWidth(32, Qt::blue) }, { 32, 32 }), 32,
          Qt::green },
        { "html", "<html><body>Not an icon</body></html>", 0, {} },
        { "truncated png", pngOfWidth(32).left(40), 0, {} },
        { "empty", QByteArray(), 0, {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Icons are reduced to their widest image and re-encoded as PNG. Among equal widths the
        // earlier entry wins, and anything that fails to decode yields no result.
        const std::optional<QByteArray> png = FaviconService::normalizedPNG(c.data);
        if (c.width == 0) {
            EXPECT_EQ(png, std::nullopt);
            continue;
        }
        ASSERT_TRUE(png);
        EXPECT_TRUE(png->startsWith("\x89PNG"));
        const QImage image = decoded(png);
        EXPECT_EQ(image.width(), c.width);
        // The colour proves which entry won, for example the blue 48-pixel entry among 16, 48 and
        // 32.
        EXPECT_EQ(image.pixelColor(0, 0), c.color);
    }
}

TEST_F(FaviconServiceTest, FetchAcceptsOnlyStatus200WithinTheByteCap)
{
    // The cap is 1,000,000 bytes. Exactly that passes, and one byte more fails whether or not the
    // length is announced.
    const QByteArray exact(1'000'000, 'x');
    const QByteArray over(1'000'001, 'x');
    m_server.route(QStringLiteral("/ok"), { .body = "icon" });
    m_server.route(QStringLiteral("/exact"), { .body = exact });
    m_server.route(QStringLiteral("/over"), { .body = over });
    m_server.route(QStringLiteral("/over-unannounced"), { .body = over, .announceLength = false });
    m_server.route(QStringLiteral("/created"), { .status = 201, .body = "icon" });
    m_server.route(QStringLiteral("/error"), { .status = 500, .body = "icon" });
    // A single redirect is followed to /ok, but a redirect to itself ends without a result.
    m_server.route(QStringLiteral("/moved"),
                   { .status = 301, .body = "", .extraHeaders = "Location: /ok\r\n" });
    m_server.route(QStringLiteral("/loop"),
                   { .status = 302, .body = "", .extraHeaders = "Location: /loop\r\n" });
    const struct
    {
        const char *path;
        std::optional<QByteArray> expected;
    } cases[] = {
        { "/ok", QByteArray("icon") }, { "/exact", exact },
        { "/over", std::nullopt },     { "/over-unannounced", std::nullopt },
        { "/created", std::nullopt },  { "/error", std::nullopt },
        { "/missing", std::nullopt },  { "/moved", QByteArray("icon") },
        { "/loop", std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        // Only a final 200 gives the body; 201, 500 and the unrouted 404 give nothing.
        EXPECT_EQ(fetch(QString::fromLatin1(c.path)), c.expected);
    }
}

TEST_F(FaviconServiceTest, FetchSendsTheUserAgentAndNeitherCookiesNorReferrer)
{
    // The cookie set here must not come back on the later requests.
    m_server.route(QStringLiteral("/first"),
                   { .body = "icon", .extraHeaders = "Set-Cookie: tracker=1; Path=/\r\n" });
    m_server.route(QStringLiteral("/hop"),
                   { .status = 302, .body = "", .extraHeaders = "Location: /second\r\n" });
    m_server.route(QStringLiteral("/second"), { .body = "icon" });
    ASSERT_TRUE(fetch(QStringLiteral("/first")));
    ASSERT_TRUE(fetch(QStringLiteral("/hop")));

    // There are three requests: /first, /hop and the redirect target /second.
    ASSERT_EQ(m_server.totalHits(), 3);
    for (const QByteArray &request : m_server.requests()) {
        const QByteArray lower = request.toLower();
        // Headers are matched in lower case, so any capitalisation of the name passes.
        EXPECT_TRUE(lower.contains("\r\nuser-agent: quillet/1.0.1\r\n")) << request.constData();
        EXPECT_FALSE(lower.contains("\r\ncookie:")) << request.constData();
        EXPECT_FALSE(lower.contains("\r\nreferer:")) << request.constData();
    }
}

TEST_F(FaviconServiceTest, FetchRequestsOnlyHttpAndHttpsAddresses)
{
    QTemporaryDir files;
    QFile local(files.filePath(QStringLiteral("icon.png")));
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.write(pngOfWidth(16));
    local.close();
    // A local file, a data link and an ftp address must all be refused without a result.
    for (const QUrl &url : { QUrl::fromLocalFile(local.fileName()),
                             QUrl(QStringLiteral("data:image/png;base64,iVBORw0KGgo=")),
                             QUrl(QStringLiteral("ftp://127.0.0.1/icon.png")) }) {
        SCOPED_TRACE(url.toString().toStdString());
        EXPECT_EQ(QCoro::waitFor(FaviconService::fetch(&m_manager, url)), std::nullopt);
    }
}

TEST_F(FaviconServiceTest, FetchGivesUpOnSilentAndTricklingServersAtTheDeadline)
{
    m_server.route(QStringLiteral("/silent"), { .mode = Route::Mode::Silent });
    m_server.route(QStringLiteral("/trickle"), { .mode = Route::Mode::Trickle });
    for (const char *path : { "/silent", "/trickle" }) {
        SCOPED_TRACE(path);
        // The 400 ms deadline covers the whole download, so a trickle of bytes does not keep it
        // alive.
        EXPECT_EQ(fetch(QString::fromLatin1(path), { .timeout = 400ms }), std::nullopt);
    }
}

TEST_F(FaviconServiceTest, FetchCutsOffAHundredMegabyteBodyEarly)
{
    constexpr qint64 hundredMegabytes = 100'000'000;
    // Runs once with Content-Length and once without, so the cut-off is checked both from the
    // header and from the bytes received.
    for (const bool announced : { true, false }) {
        SCOPED_TRACE(announced ? "with Content-Length" : "without Content-Length");
        // A fresh server per pass keeps floodSent counting this pass alone.
        IconServer server;
        server.route(QStringLiteral("/huge"),
                     { .mode = Route::Mode::Flood,
                       .floodBytes = hundredMegabytes,
                       .announceLength = announced });
        const auto body = QCoro::waitFor(FaviconService::fetch(
            &m_manager, QUrl(QStringLiteral("http://127.0.0.1:%1/huge").arg(server.port()))));
        EXPECT_EQ(body, std::nullopt);
        // Whatever the kernel's socket buffers took before the abort (a few megabytes here),
        // far from the whole body.
        EXPECT_LT(server.floodSent(), hundredMegabytes / 5);
    }
}

TEST_F(FaviconServiceTest, CreatesAPrivateFolderWithItsParents)
{
    const FaviconService service(folder(), localFetcher());
    EXPECT_EQ(service.directory(), QDir(m_data.path()).filePath(QStringLiteral("Favicons")));
    // A mode of 0700 lets only the owner read, write or enter.
    EXPECT_EQ(modeOf(folder()), 0700u);

    const QString nested = m_data.filePath(QStringLiteral("Tolva/Favicons"));
    const FaviconService fresh(nested, localFetcher());
    EXPECT_TRUE(QFileInfo(nested).isDir());
    // Missing parents are created with the same 0700 mode.
    EXPECT_EQ(modeOf(m_data.filePath(QStringLiteral("Tolva"))), 0700u);
    EXPECT_EQ(modeOf(nested), 0700u);
}

TEST_F(FaviconServiceTest, TightensAnExistingFolderAndItsFiles)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    ::chmod(QFile::encodeName(folder()).constData(), 0755);
    QFile old(file(QStringLiteral("example.com.png")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close();
    ::chmod(QFile::encodeName(old.fileName()).constData(), 0644);

    const FaviconService service(folder(), localFetcher());
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(old.fileName()), 0600u);
}

TEST_F(FaviconServiceTest, AFolderThatCannotBeCreatedIsAnError)
{
    QFile blocker(m_data.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A plain file where a parent folder should be makes creation impossible, so the constructor
    // throws.
    EXPECT_THROW(FaviconService(blocker.fileName() + QStringLiteral("/Favicons"), localFetcher()),
                 FaviconFolderError);
}

TEST_F(FaviconServiceTest, FallsBackToTheLargestImageOfFaviconIcoAndCachesItOnDisk)
{
    m_server.route(
        QStringLiteral("/example.com/favicon.ico"),
        { .contentType = "image/x-icon",
          .body = icoFile({ pngOfWidth(16), pngOfWidth(64), pngOfWidth(32) }, { 16, 64, 32 }) });
    auto service = newRun();
    const std::optional<QByteArray> icon =
        QCoro::waitFor(service->icon(QStringLiteral("Example.COM")));

    // The touch icon is asked first and gets a 404, so the 64-pixel image from favicon.ico wins.
    EXPECT_EQ(decoded(icon).width(), 64);
    EXPECT_EQ(m_server.hits(QStringLiteral("/example.com/apple-touch-icon.png")), 1);
    EXPECT_EQ(m_server.hits(QStringLiteral("/example.com/favicon.ico")), 1);
    QFile cached(file(QStringLiteral("example.com.png")));
    ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
    EXPECT_EQ(cached.readAll(), icon);
    EXPECT_EQ(modeOf(cached.fileName()), 0600u);
    // The cache holds exactly one file, named after the lower-cased host plus .png.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files),
              QStringList { QStringLiteral("example.com.png") });
}

TEST_F(FaviconServiceTest, ATouchIconWinsAndNoFurtherAddressIsAsked)
{
    m_server.route(QStringLiteral("/example.com/apple-touch-icon.png"),
                   { .body = pngOfWidth(180) });
    m_server.route(QStringLiteral("/example.com/favicon.ico"), { .body = pngOfWidth(16) });
    auto service = newRun();
    EXPECT_EQ(decoded(QCoro::waitFor(service->icon(QStringLiteral("example.com")))).width(), 180);
    EXPECT_EQ(m_server.hits(QStringLiteral("/example.com/favicon.ico")), 0);
}

TEST_F(FaviconServiceTest, AnImageLabelledWithAnotherTypeIsStillAnIcon)
{
    m_server.route(QStringLiteral("/example.com/favicon.ico"),
                   { .contentType = "text/plain", .body = pngOfWidth(16) });
    auto service = newRun();
    EXPECT_EQ(decoded(QCoro::waitFor(service->icon(QStringLiteral("example.com")))).width(), 16);
}

TEST_F(FaviconServiceTest, IconsComeFromMemoryThenFromDiskWithoutAnotherRequest)
{
    m_server.route(QStringLiteral("/example.com/apple-touch-icon.png"), { .body = pngOfWidth(32) });
    auto first = newRun();
    const auto icon = QCoro::waitFor(first->icon(QStringLiteral("example.com")));
    ASSERT_TRUE(icon);

    // Same run: memory answers even when the file has gone.
    ASSERT_TRUE(QFile::remove(file(QStringLiteral("example.com.png"))));
    // Lookup ignores case in the host, and memory answers without the disk or the server.
    EXPECT_EQ(QCoro::waitFor(first->icon(QStringLiteral("EXAMPLE.com"))), icon);
    EXPECT_EQ(m_server.totalHits(), 1);

    // Next run: the disk answers.
    QFile cached(file(QStringLiteral("example.com.png")));
    // Rewriting the file lets a fresh service find it on disk, so the hit count stays at 1.
    ASSERT_TRUE(cached.open(QIODevice::WriteOnly));
    cached.write(*icon);
    cached.close();
    auto second = newRun();
    EXPECT_EQ(QCoro::waitFor(second->icon(QStringLiteral("example.com"))), icon);
    EXPECT_EQ(m_server.totalHits(), 1);
}

TEST_F(FaviconServiceTest, AFailedSiteIsAskedAgainOnlyAfterADay)
{
    // A soft 404: a page instead of an icon.
    m_server.route(QStringLiteral("/example.com/favicon.ico"),
                   { .contentType = "text/html", .body = "<html>Welcome</html>" });
    auto first = newRun();
    EXPECT_EQ(QCoro::waitFor(first->icon(QStringLiteral("example.com"))), std::nullopt);
    // Both candidates are asked: the touch icon gets a 404, and the HTML page does not decode as
    // an image.
    EXPECT_EQ(m_server.totalHits(), 2);
    const QString marker = file(QStringLiteral("example.com.missing"));
    ASSERT_TRUE(QFileInfo::exists(marker));
    // The miss marker is an empty file whose modification time records the failure.
    EXPECT_EQ(QFileInfo(marker).size(), 0);
    EXPECT_EQ(modeOf(marker), 0600u);

    // Same run: remembered in memory, even with the marker gone.
    ASSERT_TRUE(QFile::remove(marker));
    EXPECT_EQ(QCoro::waitFor(first->icon(QStringLiteral("example.com"))), std::nullopt);
    EXPECT_EQ(m_server.totalHits(), 2);

    // New run within the day: the marker answers.
    QFile recent(marker);
    ASSERT_TRUE(recent.open(QIODevice::WriteOnly));
    // A marker 23 hours old is still within the day.
    ASSERT_TRUE(recent.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-23 * 3600),
                                   QFileDevice::FileModificationTime));
    recent.close();
    EXPECT_EQ(QCoro::waitFor(newRun()->icon(QStringLiteral("example.com"))), std::nullopt);
    EXPECT_EQ(m_server.totalHits(), 2);

    // New run after a day: asked again, and the failure renews the marker.
    const QDateTime dayAndHourAgo = QDateTime::currentDateTimeUtc().addSecs(-25 * 3600);
    QFile aged(marker);
    ASSERT_TRUE(aged.open(QIODevice::ReadWrite));
    // At 25 hours old the marker has expired, so both addresses are asked again, taking the hits
    // from 2 to 4.
    ASSERT_TRUE(aged.setFileTime(dayAndHourAgo, QFileDevice::FileModificationTime));
    aged.close();
    EXPECT_EQ(QCoro::waitFor(newRun()->icon(QStringLiteral("example.com"))), std::nullopt);
    EXPECT_EQ(m_server.totalHits(), 4);
    // The new failure rewrote the marker, so its time is later than 24 hours ago.
    EXPECT_GT(QFileInfo(marker).lastModified(), dayAndHourAgo.addSecs(3600));

    // And once the site has an icon, the next aged marker lets it through.
    ASSERT_TRUE(aged.open(QIODevice::ReadWrite));
    ASSERT_TRUE(aged.setFileTime(dayAndHourAgo, QFileDevice::FileModificationTime));
    aged.close();
    m_server.route(QStringLiteral("/example.com/favicon.ico"), { .body = pngOfWidth(16) });
    EXPECT_EQ(decoded(QCoro::waitFor(newRun()->icon(QStringLiteral("example.com")))).width(), 16);
    // Both addresses are asked again: the touch icon still gets a 404, and favicon.ico now serves
    // a 16-pixel PNG.
    EXPECT_EQ(m_server.totalHits(), 6);
}

TEST_F(FaviconServiceTest, ConcurrentCallsForOneHostShareOneDownload)
{
    m_server.route(QStringLiteral("/example.com/apple-touch-icon.png"),
                   { .body = pngOfWidth(32), .delay = 200ms });
    m_server.route(QStringLiteral("/other.org/apple-touch-icon.png"), { .body = pngOfWidth(16) });
    auto service = newRun();
    // All three calls start before any is awaited, and the two for example.com differ only in
    // case.
    auto first = service->icon(QStringLiteral("example.com"));
    auto second = service->icon(QStringLiteral("Example.com"));
    auto other = service->icon(QStringLiteral("other.org"));

    // The other host is not held up behind the slow one.
    EXPECT_EQ(decoded(QCoro::waitFor(other)).width(), 16);
    // The slow host is still inside its 200 ms delay when the fast one is done.
    EXPECT_FALSE(first.isReady());
    const auto a = QCoro::waitFor(first);
    const auto b = QCoro::waitFor(second);
    EXPECT_EQ(decoded(a).width(), 32);
    EXPECT_EQ(a, b);
    // One request served both callers.
    EXPECT_EQ(m_server.hits(QStringLiteral("/example.com/apple-touch-icon.png")), 1);
}

TEST_F(FaviconServiceTest, ACallPendingWhenTheServiceGoesEndsWithoutAnIcon)
{
    m_server.route(QStringLiteral("/example.com/apple-touch-icon.png"),
                   { .body = pngOfWidth(32), .delay = 100ms });
    auto service = newRun();
    auto pending = service->icon(QStringLiteral("example.com"));
    // Destroying the service while the download waits must end the pending call with no icon and
    // write nothing.
    service.reset();
    EXPECT_EQ(QCoro::waitFor(pending), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(file(QStringLiteral("example.com.png"))));
}

TEST_F(FaviconServiceTest, AHostThatIsNotAPlainHostNameIsNeverAskedNorWrittenToDisk)
{
    auto service = newRun();
    for (const char *host : { "", "../outside", "example.com:8080" }) {
        SCOPED_TRACE(host);
        EXPECT_EQ(QCoro::waitFor(service->icon(QString::fromUtf8(host))), std::nullopt);
    }
    EXPECT_EQ(m_server.totalHits(), 0);
    // Hidden files are listed too, so no marker of any kind was written.
    EXPECT_TRUE(QDir(folder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    // ../outside must not escape the folder as an outside.missing file one level up.
    EXPECT_FALSE(QFileInfo::exists(m_data.filePath(QStringLiteral("outside.missing"))));
}

TEST_F(FaviconServiceTest, AServerThatNeverAnswersEndsInAMiss)
{
    m_server.route(QStringLiteral("/example.com/apple-touch-icon.png"),
                   { .mode = Route::Mode::Silent });
    m_server.route(QStringLiteral("/example.com/favicon.ico"), { .mode = Route::Mode::Silent });
    // A 300 ms deadline per download keeps the test short. The timeouts count as a miss and leave
    // a marker.
    FaviconService service(folder(), localFetcher({ .timeout = 300ms }));
    EXPECT_EQ(QCoro::waitFor(service.icon(QStringLiteral("example.com"))), std::nullopt);
    EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral("example.com.missing"))));
}

} // namespace
