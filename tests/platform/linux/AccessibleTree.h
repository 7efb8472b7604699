#pragma once

#include <QByteArray>

// A small accessible application on an AT-SPI bus, for the window helper: a frame titled like
// its window, holding a web document whose address is under `addressKey` ("DocURL" as Gecko
// names it, or "URI"), with a focused link inside. The same connection answers as the
// registry, listing itself as the only application.
//
// Threads: serve() runs a GLib main loop on the calling thread until stop() (any thread).
namespace AccessibleTree {

// Connects to `busAddress` and serves until stop(). With `hang`, no call is ever answered.
// False when the bus cannot be reached.
bool serve(const QByteArray &busAddress, const QByteArray &title, const QByteArray &address,
           const QByteArray &addressKey, bool hang);
void stop();

} // namespace AccessibleTree
