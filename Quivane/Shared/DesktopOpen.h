#pragma once

#include <functional>
#include <string>

class QUrl;

namespace quivane {

// Opens a file or an address with the program the desktop keeps for it
// (xdg-open, found on the search path), and hears back whether it did:
// when xdg-open is missing, cannot start, or ends with an error (no program
// for the kind of file, or that program failing), `failed` gets the reason
// as a clause ("no program for this kind of file was found") on the main
// thread. A program that keeps running counts as opened. True when the
// opener started.
bool openOnDesktop(const QUrl& url, std::function<void(const std::u16string& reason)> failed);

} // namespace quivane
