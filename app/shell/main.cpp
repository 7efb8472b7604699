#include "app/shell/AppDelegate.h"
#include "app/shell/CommandLine.h"
#include "app/shell/DisplayCheck.h"
#include "app/shell/SingleInstance.h"
#include "app/shell/StallProbe.h"
#include "core/store/BuildInfo.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTextStream>

#include <cstdio>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// The settings folder, $XDG_CONFIG_HOME/Tolva: settings, lock and socket.
QString settingsDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Tolva");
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
        err << "quillet: unknown command: " << arguments.first() << Qt::endl
            << "usage: quillet [open URL] | quillet list|search|show|count|stats|groups ..."
            << Qt::endl;
        return 2;
    }
    if (!DisplayCheck::displayAvailable()) {
        err << "quillet: no display; the program needs an X11 session (DISPLAY). "
               "The history can be read without one: quillet list, quillet count."
            << Qt::endl;
        return 2;
    }

    QApplication::setOrganizationName(QStringLiteral("Tolva"));
    QApplication::setApplicationName(QStringLiteral("Quillet"));
    QApplication::setApplicationVersion(QString(BuildInfo::version));
    QApplication::setDesktopFileName(QString(BuildInfo::bundleIdentifier));
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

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
    return app.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    const bool program = arguments.isEmpty() || arguments.first() == u"open";
    if (!program && CommandLine::handles(arguments)) {
        QCoreApplication app(argc, argv);
        QTextStream out(stdout);
        QTextStream err(stderr);
        return CommandLine::run(arguments, out, err);
    }
    return runProgram(argc, argv, arguments);
}
