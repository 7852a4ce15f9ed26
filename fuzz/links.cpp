// libFuzzer target: the URLs other programs hand over, org-protocol and the
// program's own quivane:// links. Any text is a request, nothing, or (for
// org-protocol) a bad percent escape with its sentence; a quivane:// link read
// is written back to a URL that reads as the same link.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "OrgApp/Shell/AppLink.h"
#include "OrgCore/Links/OrgProtocol.h"
#include "OrgCore/Syntax/SourceText.h"

using namespace quivane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const SourceText source(std::vector<std::uint8_t>(data, data + size));
    for (const std::u16string& url :
         {source.text, u"org-protocol://" + source.text, u"quivane://" + source.text}) {
        try {
            (void)OrgProtocol::parse(url);
        } catch (const OrgProtocolError&) {
        }
        if (const std::optional<AppLink> link = AppLink::parse(url)) {
            if (AppLink::parse(link->url()) != link) {
                std::fprintf(stderr, "links: a quivane link does not read back\n");
                std::abort();
            }
        }
    }
    return 0;
}
