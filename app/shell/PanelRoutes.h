#pragma once

#include <QString>

#include <functional>

// Where the container sends what concerns the panel: the "show", "hide", "toggle" and "search"
// links, the panel shortcut, and the hiding of the panel before a paste. The panel sets these
// once it exists; until then each is empty, and a link or shortcut that needs the panel is
// logged as "panel not available" and does nothing else.
//
// Thread: main thread only, like the container that holds it. Every callback is optional.
struct PanelRoutes
{
    // Opens the panel over the active application, which stays the paste target.
    std::function<void()> show;
    // Closes the panel; nothing when it is not open.
    std::function<void()> hide;
    // Whether the panel window is open now.
    std::function<bool()> isVisible;
    // Sets the panel's search text, restarting its list with that search (after show()).
    std::function<void(const QString &query)> setQuery;

    bool isAvailable() const { return show && hide && isVisible && setQuery; }
};
