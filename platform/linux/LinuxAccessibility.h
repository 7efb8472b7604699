#pragma once

#include "platform/Accessibility.h"

#include <QByteArray>

#include <atomic>
#include <memory>

// Windows and accessibility elements of other applications on an X11 desktop.
//  - an application element stands for a process id; its `focusedWindow` is the active
//    window (_NET_ACTIVE_WINDOW) when that window belongs to the process, its `mainWindow`
//    the process's topmost window (_NET_CLIENT_LIST_STACKING), its `focusedUIElement` the
//    focused AT-SPI element of that window;
//  - a window element reads `title` from _NET_WM_NAME (UTF-8), else WM_NAME; its
//    `children` are those of the AT-SPI frame of the same process that is active (else has
//    the window's title, else comes first); `document` is never known;
//  - AT-SPI elements answer `role` (ROLE_DOCUMENT_WEB as AXRole::webArea), `url` (document
//    attribute "DocURL", else "URI"), `title`, `parent` and `children`.
// One attribute read waits at most the messaging time-out (0.25 s unless set otherwise) in all,
// however many AT-SPI requests it takes; an application that lets a request of 0.2 s or more
// run out is not asked again for a while. Without an
// accessibility bus the AT-SPI attributes fail at once and the X11 ones still work.
//
// Threads and ownership: as declared by Accessibility. Elements keep what they need alive, so
// they may outlive this object.
// Errors: never throws.
class LinuxAccessibility : public Accessibility
{
public:
    explicit LinuxAccessibility(const QByteArray &display = {});
    ~LinuxAccessibility() override;

    // Whether the X server offers XTest (checked once). With `prompt`, the desktop is first
    // asked to switch accessibility on (org.a11y.Status.IsEnabled on the session bus), which
    // makes toolkits publish their AT-SPI trees.
    bool isProcessTrusted(bool prompt = false) override;
    AXElement applicationElement(qint32 pid) override;

    struct Context;

private:
    std::shared_ptr<Context> m_context;
    std::atomic<bool> m_hasXTest { false };
};
