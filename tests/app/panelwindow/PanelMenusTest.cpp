// The panel's menus are made the first time they are asked for; made late, they must still open
// where they belong and act on the right clip.
#include "tests/app/panelwindow/PanelWindowFixture.h"

#include <QQuickItem>

namespace {

using panelWindowTest::PanelWindow;

class PanelMenus : public PanelWindow
{
protected:
    QList<QObject *> menus() const
    {
        QList<QObject *> found;
        for (QObject *object : m_controller->window()->contentItem()->findChildren<QObject *>()) {
            if (object->inherits("QQuickMenu"))
                found.append(object);
        }
        return found;
    }

    QObject *openMenu() const
    {
        for (QObject *menu : menus()) {
            if (menu->property("opened").toBool())
                return menu;
        }
        return nullptr;
    }

    // Chooses the entry titled `title` of the open menu.
    bool choose(const QString &title) const
    {
        QObject *menu = openMenu();
        for (int i = 0; menu && i < menu->property("count").toInt(); ++i) {
            QQuickItem *item = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, item),
                                      Q_ARG(int, i));
            if (item && item->property("text").toString() == title)
                return QMetaObject::invokeMethod(item, "triggered");
        }
        return false;
    }

    static QQuickItem *rowUnder(QQuickItem *item, int index)
    {
        if (QLatin1StringView(item->metaObject()->className()).startsWith(u"ItemRow_QML")
            && item->property("index").toInt() == index && item->isVisible())
            return item;
        for (QQuickItem *child : item->childItems()) {
            if (QQuickItem *found = rowUnder(child, index))
                return found;
        }
        return nullptr;
    }

    QQuickItem *row(int index) const
    {
        return rowUnder(m_controller->window()->contentItem(), index);
    }
};

TEST_F(PanelMenus, AreMadeOnFirstUseThenKeptAndActOnTheirClip)
{
    open();
    EXPECT_TRUE(menus().isEmpty()) << "no menu is made before one is asked for";

    // The second row's menu: "Copy" copies that row, not the selected first one.
    ASSERT_TRUE(waitUntil([&] { return row(1) != nullptr; }));
    ASSERT_TRUE(QMetaObject::invokeMethod(row(1), "menuRequested", Q_ARG(int, 1), Q_ARG(qreal, 10),
                                          Q_ARG(qreal, 10)));
    ASSERT_TRUE(waitUntil([&] { return openMenu() != nullptr; }));
    QObject *rowMenu = openMenu();
    EXPECT_TRUE(choose(u"Copy"_qs));
    EXPECT_EQ(written(), u"second"_qs);
    EXPECT_FALSE(m_controller->isVisible());

    // The next opening uses the same menu; the action bar's "⋯" menu is made on its first click.
    const qsizetype made = menus().size();
    open();
    ASSERT_TRUE(waitUntil([&] { return row(2) != nullptr; }));
    ASSERT_TRUE(QMetaObject::invokeMethod(row(2), "menuRequested", Q_ARG(int, 2), Q_ARG(qreal, 10),
                                          Q_ARG(qreal, 10)));
    ASSERT_TRUE(waitUntil([&] { return openMenu() == rowMenu; }));
    EXPECT_EQ(menus().size(), made);
    QMetaObject::invokeMethod(rowMenu, "close");
    ASSERT_TRUE(waitUntil([&] { return openMenu() == nullptr; }));

    auto *more = m_controller->window()->contentItem()->findChild<QQuickItem *>(u"moreActions"_qs);
    ASSERT_NE(more, nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(more, "clicked"));
    ASSERT_TRUE(waitUntil([&] { return openMenu() != nullptr && openMenu() != rowMenu; }));
    const qint64 selected = m_viewModel->selected()->id.value();
    EXPECT_TRUE(choose(u"Pin to top"_qs));
    EXPECT_TRUE(waitUntil([&] { return m_store->item(selected)->isPinned; }))
        << "the selected clip is pinned";
}

} // namespace
