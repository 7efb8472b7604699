#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>

// Readable test failures for Qt strings.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

// Helpers for tests that run against a real X server (DISPLAY set by scripts/with-xvfb).

// Runs the main thread's event loop until `done` holds or `limit` has passed; whether it holds.
// The limit only keeps a broken test from hanging; no test relies on it for timing.
bool waitFor(const std::function<bool()> &done,
             std::chrono::milliseconds limit = std::chrono::seconds(10));

// The bytes byte(i) = i % 251, as the owner helper offers them for TARGET#SIZE.
QByteArray patternBytes(qsizetype size);

// Sets the clipboard with xclip, offering `bytes` under `target` only.
void xclipWrite(const QByteArray &target, const QByteArray &bytes);
// Reads the clipboard with xclip as `target`; empty when xclip fails.
QByteArray xclipRead(const QByteArray &target);

// A client with top-level windows: the window helper program, started with `arguments` (see
// WindowHelper.cpp). Its windows are mapped once the constructor returns.
class WindowProcess
{
public:
    explicit WindowProcess(const QStringList &arguments);
    ~WindowProcess();

    qint64 pid() const { return m_process->processId(); }
    const QList<quint32> &windows() const { return m_windows; }
    // Asks the window manager to activate window `index` and waits until it is active.
    bool activate(int index = 0) const;

private:
    std::unique_ptr<QProcess> m_process;
    QList<quint32> m_windows;
};

// Another application that owns the clipboard: the owner helper program, started with
// `arguments` (see ClipboardOwnerHelper.cpp). It owns the selection once the constructor
// returns successfully, and gives it up when destroyed.
class OwnerProcess
{
public:
    explicit OwnerProcess(const QStringList &arguments);
    ~OwnerProcess();

    bool owns() const { return m_owns; }
    qint64 pid() const { return m_process->processId(); }
    // Ends the program (as when the copying application quits).
    void quit();

private:
    std::unique_ptr<QProcess> m_process;
    bool m_owns = false;
};
