// libFuzzer target: the requests another program sends over the instance
// socket, an open request (a JSON array) or a capture line. Any bytes are a
// request of one of the two shapes or nothing; an open request never passes
// on more than it held, and never a path holding a NUL character.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "Quivane/InstanceRequests.h"

using namespace quivane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) return 0;
    const QByteArray request(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    constexpr qsizetype most = 256;
    if (const std::optional<InstanceRequests::Open> open = InstanceRequests::readOpen(request, most)) {
        if (static_cast<qsizetype>(open->arguments.size() + open->refused.size()) > most) {
            std::fprintf(stderr, "socket: more arguments than the request held\n");
            std::abort();
        }
        for (const std::string& argument : open->arguments) {
            if (argument.find('\0') != std::string::npos || InstanceRequests::refusal(argument)) {
                std::fprintf(stderr, "socket: an argument passed on that is refused\n");
                std::abort();
            }
        }
    }
    (void)InstanceRequests::readCapture(request.left(request.indexOf('\n')));
    return 0;
}
