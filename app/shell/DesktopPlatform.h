#pragma once

#include "app/shell/AppPlatform.h"

// The program on an X11 desktop: the platform services of the session named by $DISPLAY, for
// the container the program runs on (AppContainer::live(), defined beside them).
//
// Thread: main thread only. Needs a display the GUI connection could open.
namespace DesktopPlatform {
AppPlatform services();
}
