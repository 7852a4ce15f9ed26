// The `quivane` a person, a desktop shortcut or the tray runs. A running
// program takes the files and links at once: this small program hands them
// over before anything of Qt is loaded, and ends. Otherwise, and for any
// argument that needs Qt's reading of a URL, it becomes the program itself
// (quivane-app beside it), with the same arguments and the same process,
// which then decides as it always did.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "Quivane/Shared/InstanceForward.h"

namespace {

// The program beside this launcher, found through the kernel rather than
// the name it was run by.
std::string programPath() {
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return "quivane-app";
    std::string path(self, static_cast<std::size_t>(length));
    return path.substr(0, path.rfind('/') + 1) + "quivane-app";
}

} // namespace

int main(int argc, char** argv) {
    namespace forward = quivane::InstanceForward;
    if (const auto arguments = forward::plainArguments(argc, argv)) {
        if (forward::send(forward::request(*arguments), forward::patience)) return 0;
    }
    const std::string program = programPath();
    ::execv(program.c_str(), argv);
    std::fprintf(stderr, "quivane: can't start %s: %s\n", program.c_str(), std::strerror(errno));
    return 127;
}
