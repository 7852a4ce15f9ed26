#pragma once

#include "OrgPresentation/Display/RemoteImages.h"

namespace quivane::RemoteFetch {

// Fetches one address with Qt's network access on the main thread's event
// loop: a status outside 200–299, a body over RemoteImages::maxBytes, no
// answer within 30 s or a transfer over 120 s fail.
void fetch(const std::string& url, RemoteImages::Done done);
// Makes `fetch` the shared remote-image cache's (once).
void install();

} // namespace quivane::RemoteFetch
