#pragma once

#include <QIcon>
#include <QString>

namespace quivane {

class SettingsStore;

// The windows' icon: the alternative icon chosen under "appIcon", in its
// light or dark picture by the lightness of the palette's window colour, or
// the program's own icon for "default", an unknown id or a missing picture.
// Launchers keep the desktop entry's icon; this shows in task bars and
// window frames.
namespace DockIcon {

// The installed pictures: share/quivane/IconPreviews beside the program's folder.
QString folder();
// The program's own icon: the desktop theme's "quivane", else our own drawing.
QIcon ownIcon();
// Whether the application's palette reads as dark.
bool isDark();
// Sets the application's window icon from the stored choice and the palette.
void apply(const SettingsStore& settings, const QString& folder = DockIcon::folder());
// Applies once, then again on every palette, theme or "appIcon" change.
void start(SettingsStore& settings, const QString& folder = DockIcon::folder());
// Stops following; the store given to start() is going.
void stop();

} // namespace DockIcon

} // namespace quivane
