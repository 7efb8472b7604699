#include "platform/linux/DesktopEntryIndex.h"

#include <QList>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <memory>

namespace {

struct GObjectUnref
{
    void operator()(gpointer object) const { g_object_unref(object); }
};

std::optional<DesktopEntryIndex::Entry> entryOf(GDesktopAppInfo *info)
{
    const char *id = g_app_info_get_id(G_APP_INFO(info));
    if (!id)
        return std::nullopt;
    QString name = QString::fromUtf8(id);
    if (name.endsWith(QLatin1String(".desktop")))
        name.chop(8);
    return DesktopEntryIndex::Entry { name,
                                      QString::fromUtf8(g_app_info_get_name(G_APP_INFO(info))) };
}

std::optional<DesktopEntryIndex::Entry> byFileName(const QString &base)
{
    if (base.isEmpty())
        return std::nullopt;
    const QByteArray file = (base + QLatin1String(".desktop")).toUtf8();
    std::unique_ptr<GDesktopAppInfo, GObjectUnref> info(g_desktop_app_info_new(file.constData()));
    return info ? entryOf(info.get()) : std::nullopt;
}

std::optional<DesktopEntryIndex::Entry> byStartupWmClass(const QString &instance,
                                                         const QString &wmClass)
{
    GList *all = g_app_info_get_all();
    std::optional<DesktopEntryIndex::Entry> instanceMatch;
    std::optional<DesktopEntryIndex::Entry> classMatch;
    for (GList *item = all; item; item = item->next) {
        if (!G_IS_DESKTOP_APP_INFO(item->data))
            continue;
        auto *info = G_DESKTOP_APP_INFO(item->data);
        const char *startup = g_desktop_app_info_get_startup_wm_class(info);
        if (!startup)
            continue;
        const QString value = QString::fromUtf8(startup);
        if (!instanceMatch && !instance.isEmpty() && value == instance)
            instanceMatch = entryOf(info);
        if (!classMatch && !wmClass.isEmpty() && value == wmClass)
            classMatch = entryOf(info);
    }
    g_list_free_full(all, g_object_unref);
    return instanceMatch ? instanceMatch : classMatch;
}

} // namespace

DesktopEntryIndex::DesktopEntryIndex()
{
    GAppInfoMonitor *monitor = g_app_info_monitor_get();
    m_monitor = monitor;
    m_handler = g_signal_connect_swapped(
        monitor, "changed", G_CALLBACK(+[](DesktopEntryIndex *index) { index->entriesChanged(); }),
        this);
    // GIO watches the application folders only once the list has been asked for.
    g_list_free_full(g_app_info_get_all(), g_object_unref);
}

void DesktopEntryIndex::entriesChanged()
{
    invalidate();
    if (m_changed)
        m_changed();
}

DesktopEntryIndex::~DesktopEntryIndex()
{
    g_signal_handler_disconnect(m_monitor, m_handler);
    g_object_unref(m_monitor);
}

std::optional<DesktopEntryIndex::Entry> DesktopEntryIndex::find(const QString &applicationId,
                                                                const QString &wmInstance,
                                                                const QString &wmClass)
{
    const QString key = applicationId + QChar(0) + wmInstance + QChar(0) + wmClass;
    const auto cached = m_cache.constFind(key);
    if (cached != m_cache.cend())
        return *cached;

    std::optional<Entry> entry = byFileName(applicationId);
    if (!entry)
        entry = byStartupWmClass(wmInstance, wmClass);
    for (const QString &base : { wmInstance, wmClass, wmInstance.toLower(), wmClass.toLower() }) {
        if (entry)
            break;
        entry = byFileName(base);
    }
    m_cache.insert(key, entry);
    return entry;
}
