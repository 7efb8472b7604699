#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

// Where the panel opens: on the screen under the pointer, centred horizontally and lifted by 6 %
// of that screen's usable height above its centre. Everything is in Qt's logical (scaled)
// global coordinates, top-left origin, so a scaled or second monitor needs no special case.
//
// Pure; any thread.
namespace PanelPlacement {

inline constexpr QSize panelSize { 960, 560 };
// How far below its place the panel starts when it slides in.
inline constexpr int slideDistance = 8;

struct Screen
{
    QRect geometry; // the whole screen
    QRect available; // without panels and docks
    friend bool operator==(const Screen &, const Screen &) = default;
};

// The first screen whose geometry holds `pointer`; else `primary`; else the first; -1 when
// there is no screen at all.
int screenIndexAt(const QList<Screen> &screens, QPoint pointer, int primary);

// The panel's frame on a screen with usable area `available`. A screen smaller than the panel
// gets the panel's top-left corner inside its usable area.
QRect frameIn(const QRect &available, QSize size = panelSize);

} // namespace PanelPlacement
