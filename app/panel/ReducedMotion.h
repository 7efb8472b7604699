#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Whether the desktop asks for less motion, so that the panel appears at once instead of
// fading and sliding in. Asked, first answer wins:
//  1. the environment variable QUILLET_REDUCE_MOTION ("1"/"true" or "0"/"false"), for users of
//     desktops none of the below covers, and for tests;
//  2. GNOME (and every desktop that uses its settings: Cinnamon, Budgie, Pantheon):
//     org.gnome.desktop.interface enable-animations;
//  3. KDE Plasma: AnimationDurationFactor 0 in the [KDE] group of kdeglobals;
//  4. GTK's own setting, gtk-enable-animations in gtk-3.0/settings.ini (Xfce, LXDE, i3 users).
// Otherwise motion is allowed.
//
// Thread: main thread (GSettings). Errors: never throws; an unreadable setting is skipped.
namespace ReducedMotion {

bool isRequested();

// The answer of step 1 alone; none when the variable is unset or unreadable.
std::optional<bool> fromEnvironment(const QByteArray &value);
// The answer of a kdeglobals or settings.ini file; none when it does not say.
std::optional<bool> fromKdeGlobals(const QString &path);
std::optional<bool> fromGtkSettings(const QString &path);

} // namespace ReducedMotion
