#pragma once

#include <QUrl>

namespace quivane {

// Which URLs the desktop may open without asking first. A link in a
// document can name any file or scheme; handing a program, a launcher or a
// script, or a scheme the desktop maps to some application, to the opener
// would run it, so those wait for a yes.
namespace DesktopOpener {

// True for an executable local file, a desktop launcher, an executable or
// shell script by its type, and every scheme but http, https, mailto and file.
bool needsConsent(const QUrl& url);

} // namespace DesktopOpener
} // namespace quivane
