#include "platform/linux/InotifyFolderWatcher.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

constexpr uint32_t folderEvents = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO
    | IN_MOVED_FROM | IN_DELETE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

InotifyFolderWatcher::InotifyFolderWatcher(QObject *parent)
    : QObject(parent)
{ }

InotifyFolderWatcher::~InotifyFolderWatcher()
{
    unwatch();
}

bool InotifyFolderWatcher::watch(const QString &folder, std::function<void()> onChange)
{
    unwatch();
    if (!QFileInfo(folder).isDir())
        return false;
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return false;
    m_watch = ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), folderEvents);
    if (m_watch < 0) {
        unwatch();
        return false;
    }
    m_onChange = std::move(onChange);
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &InotifyFolderWatcher::readEvents);
    return true;
}

void InotifyFolderWatcher::unwatch()
{
    m_onChange = nullptr;
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_fd >= 0)
        ::close(m_fd); // also removes the watch
    m_fd = -1;
    m_watch = -1;
}

void InotifyFolderWatcher::readEvents()
{
    // Only the fact of a change matters, not which one: drain the queue, then tell once.
    alignas(inotify_event) std::array<char, 4096> buffer;
    bool changed = false;
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer.data(), buffer.size());
        if (n > 0) {
            changed = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break; // EAGAIN: drained
    }
    if (changed && m_onChange) {
        const auto onChange = m_onChange; // the handler may unwatch
        onChange();
    }
}
