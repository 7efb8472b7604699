#pragma once

#include "app/panel/PanelController.h"
#include "app/panel/PanelViewModel.h"
#include "core/paste/PasteService.h"
#include "core/settings/AppSettings.h"
#include "core/settings/SettingsStore.h"
#include "core/store/ClipStore.h"
#include "core/store/ImageStore.h"
#include "platform/testing/InMemoryPasteboard.h"
#include "platform/testing/ManualClock.h"
#include "tests/support/WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMutex>
#include <QQuickView>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>

inline void PrintTo(const QString &value, std::ostream *os)
{
    *os << '"' << value.toStdString() << '"';
}

inline void PrintTo(const QStringList &values, std::ostream *os)
{
    *os << '[' << values.join(QStringLiteral(" | ")).toStdString() << ']';
}

namespace panelWindowTest {

// Collects the warnings Qt Quick reports about the panel's QML (failed bindings, type errors,
// images that cannot be read, binding loops) while it is installed; other messages pass on.
class QmlWarnings
{
public:
    QmlWarnings() { s_previous = qInstallMessageHandler(&QmlWarnings::handle); }
    ~QmlWarnings() { qInstallMessageHandler(s_previous); }
    QmlWarnings(const QmlWarnings &) = delete;
    QmlWarnings &operator=(const QmlWarnings &) = delete;

    static QStringList taken()
    {
        const QMutexLocker lock(&s_mutex);
        return std::exchange(s_messages, {});
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        const QByteArrayView category(context.category ? context.category : "");
        const bool fromQml = category == "qml" || category == "js"
            || QByteArrayView(context.file ? context.file : "").startsWith("qrc:")
            || message.contains(QLatin1StringView("qrc:/"));
        if (type != QtDebugMsg && type != QtInfoMsg && fromQml) {
            const QMutexLocker lock(&s_mutex);
            s_messages.append(message);
        }
        if (s_previous)
            s_previous(type, context, message);
    }

    static inline QtMessageHandler s_previous = nullptr;
    static inline QMutex s_mutex;
    static inline QStringList s_messages;
};

// What the history holds: every clip with every field, the groups, who is in which, and the
// picture files. Opening and browsing the panel must leave all of it as it was.
struct Recorded
{
    QList<ClipItem> clips;
    QList<ClipCollection> groups;
    QSet<qint64> collected;
    QStringList files;

    friend bool operator==(const Recorded &, const Recorded &) = default;

    static Recorded of(const ClipStore &store, const ImageStore &images)
    {
        Recorded recorded;
        recorded.clips = store.fetch(ClipStore::Query {});
        recorded.groups = store.collections();
        recorded.collected = store.collectedClipIDs();
        for (const QString &folder : { images.imagesDirectory(), images.thumbsDirectory() })
            recorded.files += QDir(folder).entryList(QDir::Files, QDir::Name);
        return recorded;
    }
};

// A panel over an in-memory history with three clips, without key sender: nothing is typed
// into other windows, and the paste target is looked up at once. A warning about the panel's
// QML fails the test.
class PanelWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_images.emplace(m_dir.path());
        m_paste = std::make_unique<PasteService>(&m_pasteboard, *m_images);
        for (const char *text : { "first", "second", "third" }) {
            ClipItem item;
            item.text = QString::fromLatin1(text);
            item.contentHash =
                QString::fromLatin1(QByteArray(text).toHex()).leftJustified(64, u'0');
            item.createdAt = m_clock.now();
            item.lastUsedAt = m_clock.now();
            item.byteSize = int(qstrlen(text));
            m_store->upsert(item);
            m_clock.advance(std::chrono::seconds(1));
        }
        PanelViewModel::Services services;
        services.store = m_store;
        services.images = *m_images;
        services.paste = m_paste.get();
        services.settings = &m_settings;
        services.clock = &m_clock;
        m_viewModel = std::make_unique<PanelViewModel>(services);
        m_controller =
            std::make_unique<PanelController>(m_viewModel.get(), m_paste.get(), &m_settings);
        ASSERT_TRUE(m_controller->isUsable());
        QObject::connect(m_viewModel.get(), &PanelViewModel::isOpenChanged, [this] {
            if (!m_viewModel->isOpen())
                ++m_closings;
        });
    }

    void TearDown() override
    {
        m_controller.reset();
        m_viewModel.reset();
        EXPECT_EQ(QmlWarnings::taken(), QStringList());
    }

    void open()
    {
        m_controller->show();
        ASSERT_TRUE(waitUntil([this] {
            return m_controller->window()->isVisible() && m_viewModel->itemCount() == 3;
        }));
    }

    bool press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        return m_controller->handleKey(&event);
    }

    // The plain text of the latest write to the clipboard.
    // Presses and releases `key` through the window, as a key of the keyboard arrives.
    void type(Qt::Key key, Qt::KeyboardModifiers modifiers, const QString &text)
    {
        QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
        QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
        QCoreApplication::sendEvent(m_controller->window(), &down);
        QCoreApplication::sendEvent(m_controller->window(), &up);
    }

    QString written() const
    {
        for (const PasteboardEntry &entry : m_pasteboard.lastWrite()) {
            if (entry.type.startsWith(QLatin1StringView("text/plain")))
                return QString::fromUtf8(entry.bytes);
        }
        return {};
    }

    Recorded recorded() const { return Recorded::of(*m_store, *m_images); }

    // Declared first: it hears the warnings of everything the test builds.
    QmlWarnings m_qmlWarnings;
    QTemporaryDir m_dir;
    std::shared_ptr<ClipStore> m_store = ClipStore::inMemory();
    std::optional<ImageStore> m_images;
    InMemoryPasteboard m_pasteboard;
    std::unique_ptr<PasteService> m_paste;
    AppSettings m_settings { std::make_unique<MemorySettingsStore>() };
    ManualClock m_clock;
    std::unique_ptr<PanelViewModel> m_viewModel;
    std::unique_ptr<PanelController> m_controller;
    int m_closings = 0;
};

} // namespace panelWindowTest
