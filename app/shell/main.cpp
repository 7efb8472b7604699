#include "app/shell/AppContainer.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/CommandLine.h"
#include "app/shell/DisplayCheck.h"
#include "app/shell/QuitSignals.h"
#include "app/shell/ShellLog.h"
#include "app/shell/SingleInstance.h"
#include "app/shell/StallProbe.h"
#include "core/store/BuildInfo.h"
#include "core/store/ClipStore.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

using namespace std::chrono_literals;

// How long a start from a desktop entry or autostart waits for the display to accept clients
// (at login, autostart can run before the X server does); an ordinary start only rides out a
// moment's refusal.
constexpr auto launchedDisplayPatience = 15s;
constexpr auto plainDisplayPatience = 1s;

// The settings folder, $XDG_CONFIG_HOME/Tolva: settings, lock and socket.
QString settingsDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Tolva");
}

// Started by a desktop entry (`quillet open`, which autostart runs too) or by a session's
// launcher, rather than from a terminal.
bool launchedByDesktop(const QStringList &arguments)
{
    return (!arguments.isEmpty() && arguments.first() == u"open")
        || qEnvironmentVariableIsSet("DESKTOP_AUTOSTART_ID")
        || qEnvironmentVariableIsSet("GIO_LAUNCHED_DESKTOP_FILE");
}

// What is written to standard error while the GUI connects (Qt's and Xlib's complaints): shown
// once the GUI stands, dropped when the program ends for want of a display, so that the user
// reads one line saying why.
class HeldStandardError
{
public:
    HeldStandardError()
    {
        std::fflush(stderr);
        m_file = std::tmpfile();
        if (m_file)
            m_saved = ::dup(STDERR_FILENO);
        if (m_saved >= 0)
            ::dup2(::fileno(m_file), STDERR_FILENO);
    }
    ~HeldStandardError() { release(true); }

    // Restores standard error; `replay` writes what was held to it.
    void release(bool replay)
    {
        if (m_saved >= 0) {
            std::fflush(stderr);
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
            m_saved = -1;
            if (replay) {
                std::rewind(m_file);
                char buffer[4096];
                size_t size = 0;
                while ((size = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
                    std::fwrite(buffer, 1, size, stderr);
                std::fflush(stderr);
            }
        }
        if (m_file)
            std::fclose(m_file);
        m_file = nullptr;
    }

private:
    FILE *m_file = nullptr;
    int m_saved = -1;
};

HeldStandardError *heldStandardError = nullptr;

// WORKAROUND: Qt's xcb platform plugin ends the process with qFatal (abort, core dump) when it
// cannot connect, even when the display check just before succeeded (the server may refuse
// between the two: too many clients, a reset, a restart). While the QApplication is being
// built, a fatal message ends the program with our one-line message and status 2 instead.
void failedToConnect(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(message));
        return;
    }
    if (heldStandardError)
        heldStandardError->release(false);
    const QByteArray line = "quillet: cannot connect to the display " + qgetenv("DISPLAY")
        + ": the X server refused the connection while the program started\n";
    [[maybe_unused]] const ssize_t written =
        ::write(STDERR_FILENO, line.constData(), size_t(line.size()));
    ::_exit(2);
}

QString usageLine()
{
    return QStringLiteral(
        "usage: quillet [open [URL]] | quillet stack POSITION... | quillet "
        "list|search|show|count|stats|groups ... | quillet --help | quillet --version");
}

// `quillet stack POSITION...`: hands the positions to the running program, which stacks the
// clips there for pasting one by one; never starts a program of its own.
int forwardStack(int argc, char *argv[], const QStringList &arguments)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const std::optional<QList<int>> positions = AppDelegate::stackPositions(arguments);
    if (!positions) {
        err << "quillet: " << AppDelegate::argumentsProblem(arguments) << Qt::endl
            << usageLine() << Qt::endl;
        return 2;
    }
    SingleInstance instance(settingsDirectory());
    if (!SingleInstance::forward(instance.socketPath(), arguments, 3000)) {
        err << "Quillet is not running; start it with `quillet`, then stack clips." << Qt::endl;
        return 1;
    }
    // The running program skips positions without a clip; say which, from the same history.
    qint64 count = -1;
    try {
        count = ClipStore::openReadOnly(AppContainer::databasePath())->count();
    } catch (const std::exception &) {
        count = -1;
    }
    QStringList skipped;
    QList<int> stacked;
    for (const int position : *positions) {
        if (count >= 0 && position > count)
            skipped << QString::number(position);
        else if (!stacked.contains(position))
            stacked << position;
    }
    if (stacked.isEmpty()) {
        err << "quillet: no clip at position " << skipped.join(QStringLiteral(", "))
            << " (the history holds " << count << "); nothing stacked" << Qt::endl;
        return 1;
    }
    if (!skipped.isEmpty())
        err << "quillet: no clip at position " << skipped.join(QStringLiteral(", ")) << "; skipped"
            << Qt::endl;
    out << "Stacked " << stacked.size() << (stacked.size() == 1 ? " clip" : " clips")
        << ": each Ctrl+V pastes the next one." << Qt::endl;
    return 0;
}

int runProgram(int argc, char *argv[], const QStringList &arguments)
{
#if defined(__GLIBC__)
    // WORKAROUND: after freeing a large block glibc raises its mmap threshold (up to 32 MiB), so
    // the next copied picture's buffers come from a thread's heap and stay with the process once
    // freed (+30 MiB for good after five 20 MiB pictures). A fixed threshold keeps every large
    // buffer in a mapping of its own, returned to the system when it is freed.
    ::mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
    QTextStream err(stderr);
    if (!AppDelegate::acceptsArguments(arguments)) {
        err << "quillet: " << AppDelegate::argumentsProblem(arguments) << Qt::endl
            << usageLine() << Qt::endl;
        return 2;
    }
    // libxcb writes the server's reason for a refusal to standard error on every attempt.
    auto held = std::make_unique<HeldStandardError>();
    DisplayCheck display;
    const auto patience =
        launchedByDesktop(arguments) ? launchedDisplayPatience : plainDisplayPatience;
    if (display.connect(patience) == DisplayCheck::Outcome::failed) {
        held->release(false);
        err << "quillet: no display (" << display.problem()
            << "); the program needs an X11 session. The history can be read without one: "
               "quillet list, quillet count."
            << Qt::endl;
        return 2;
    }
    // Until now a signal may end the process at once: nothing has been opened yet.
    QuitSignals::install();

    QApplication::setOrganizationName(QStringLiteral("Tolva"));
    QApplication::setApplicationName(QStringLiteral("Quillet"));
    QApplication::setApplicationVersion(QString(BuildInfo::version));
    QApplication::setDesktopFileName(QString(BuildInfo::bundleIdentifier));
    heldStandardError = held.get();
    // WORKAROUND: Qt's xcb platform holds every requested frame back by 5 ms
    // (QT_QPA_UPDATE_IDLE_TIME) to merge updates. The panel draws one frame per key press, so the
    // wait only adds to each press's latency; a value the user sets still wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_UPDATE_IDLE_TIME"))
        qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    const QtMessageHandler previous = qInstallMessageHandler(failedToConnect);
    QApplication app(argc, argv);
    qInstallMessageHandler(previous);
    heldStandardError = nullptr;
    held.reset();
    display.release();
    QApplication::setQuitOnLastWindowClosed(false);
    QuitSignals quitSignals;

    SingleInstance instance(settingsDirectory());
    switch (instance.claim(arguments)) {
    case SingleInstance::Role::Forwarded:
        return 0;
    case SingleInstance::Role::Failed:
        err << "quillet: " << instance.errorString() << Qt::endl;
        return 1;
    case SingleInstance::Role::Primary:
        break;
    }

    std::unique_ptr<StallProbe> probe;
    if (const QString log = qEnvironmentVariable("QUILLET_STALL_LOG"); !log.isEmpty())
        probe = std::make_unique<StallProbe>(log, 20);

    AppDelegate delegate(&instance);
    QObject::connect(&instance, &SingleInstance::messageReceived, &delegate,
                     &AppDelegate::handleArguments);
    delegate.launch();
    if (!arguments.isEmpty())
        delegate.handleArguments(arguments);
    const int status = app.exec();
    // Orderly end: capture stops and the history closes (the delegate), then the lock and the
    // socket go (the instance).
    delegate.shutDown();
    qCInfo(lcShell, "Stopped");
    return status;
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    if (!arguments.isEmpty() && arguments.first() == u"stack")
        return forwardStack(argc, argv, arguments);
    const bool program = arguments.isEmpty() || arguments.first() == u"open";
    if (!program && CommandLine::handles(arguments)) {
        QCoreApplication app(argc, argv);
        QTextStream out(stdout);
        QTextStream err(stderr);
        return CommandLine::run(arguments, out, err);
    }
    return runProgram(argc, argv, arguments);
}
