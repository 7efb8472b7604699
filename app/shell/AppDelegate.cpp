#include "app/shell/AppDelegate.h"

#include "app/shell/AppContainer.h"
#include "app/shell/ShellLog.h"
#include "app/shell/SingleInstance.h"
#include "app/shell/StartupFailure.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <exception>

AppDelegate::AppDelegate(SingleInstance *instance, QObject *parent)
    : QObject(parent)
    , m_instance(instance)
{ }

AppDelegate::~AppDelegate() = default;

void AppDelegate::launch()
{
    try {
        m_container = AppContainer::live();
    } catch (const std::exception &error) {
        m_startupError = QString::fromUtf8(error.what());
    } catch (...) {
        m_startupError = QString();
    }
    if (!m_container) {
        reportStartupFailure();
        return;
    }
    m_container->start();
    qCInfo(lcShell, "Started; history in %s", qUtf8Printable(AppContainer::dataDirectory()));
}

bool AppDelegate::acceptsArguments(const QStringList &arguments)
{
    // The desktop entry runs `quillet open %u`, which is `quillet open` when started from a menu.
    return arguments.isEmpty() || (arguments.size() <= 2 && arguments.first() == u"open")
        || stackPositions(arguments).has_value();
}

std::optional<QList<int>> AppDelegate::stackPositions(const QStringList &arguments)
{
    if (arguments.size() < 2 || arguments.first() != u"stack")
        return std::nullopt;
    QList<int> positions;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        bool ok = false;
        const int position = arguments.at(i).toInt(&ok);
        if (!ok || position < 1)
            return std::nullopt;
        positions.append(position);
    }
    return positions;
}

QString AppDelegate::argumentsProblem(const QStringList &arguments)
{
    if (arguments.isEmpty() || acceptsArguments(arguments))
        return {};
    if (arguments.first() == u"open")
        return QStringLiteral("open takes at most one link (tolva://... or quillet://...), got %1")
            .arg(arguments.size() - 1);
    if (arguments.first() == u"stack")
        return QStringLiteral("stack takes one or more positions in the history (1 is the "
                              "first clip), e.g. quillet stack 3 2 1");
    return QStringLiteral("unknown command: ") + arguments.first();
}

void AppDelegate::shutDown()
{
    m_container.reset();
    m_instance->release();
}

void AppDelegate::handleArguments(const QStringList &arguments)
{
    if (arguments.size() < 2) {
        qCInfo(lcShell, "Started again while running");
        return;
    }
    if (!acceptsArguments(arguments)) {
        qCWarning(lcShell, "Ignored %d unknown arguments", int(arguments.size()));
        return;
    }
    if (const std::optional<QList<int>> positions = stackPositions(arguments)) {
        if (m_container)
            m_container->stackPositions(*positions);
        return;
    }
    // The query may hold a search or a snippet keyword: only the scheme and command are logged.
    const QUrl url(arguments.at(1));
    qCInfo(lcShell, "Link received: %s://%s", qUtf8Printable(url.scheme()),
           qUtf8Printable(url.host()));
    if (m_container)
        m_container->openLink(arguments.at(1));
}

void AppDelegate::reportStartupFailure()
{
    const QString path = AppContainer::databasePath();
    qCCritical(lcShell, "Cannot open the history %s: %s", qUtf8Printable(path),
               qUtf8Printable(m_startupError.value_or(QStringLiteral("Unknown error"))));
    StartupFailure::ask(m_startupError, path, [this](StartupFailure::Choice choice) {
        if (choice == StartupFailure::Choice::ResetHistory && !resetHistoryAndRelaunch())
            return;
        QCoreApplication::quit();
    });
}

bool AppDelegate::resetHistoryAndRelaunch()
{
    const QString path = AppContainer::databasePath();
    const QStringList moved = StartupFailure::moveAside(path, QDateTime::currentSecsSinceEpoch());
    qCInfo(lcShell, "Moved %d broken history files aside", int(moved.size()));
    // A new instance would find the same file and ask again, for ever.
    if (QFileInfo::exists(path)) {
        qCWarning(lcShell, "Could not move the history aside; not starting again");
        StartupFailure::tellNotMoved(path, [] { QCoreApplication::quit(); });
        return false;
    }
    // The new instance must find the lock free, or it would hand itself over to this one.
    m_instance->release();
    if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), {}))
        qCWarning(lcShell, "Could not start a new instance");
    return true;
}
