#pragma once

// Whether the program can open its windows: true when a Qt platform is forced to one that needs
// no X server, or when the X display named by DISPLAY accepts a connection. Any thread; no
// exceptions. Called before the QApplication exists, because Qt aborts when its platform
// plugin cannot start.
namespace DisplayCheck {
bool displayAvailable();
}
