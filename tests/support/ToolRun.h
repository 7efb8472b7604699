#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Runs a command-line tool the tests drive the X server with (xdotool, setxkbmap) and waits
// for it, at most 20 s; true when it ended normally with status 0.
inline bool runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

inline bool xdotool(const QStringList &arguments)
{
    return runTool(QStringLiteral("xdotool"), arguments);
}

inline bool setxkbmap(const QStringList &arguments)
{
    return runTool(QStringLiteral("setxkbmap"), arguments);
}
