// quivane-summary FILE
//
// Prints the search attributes of an Org file as one JSON object.

#include <clocale>
#include <cstdio>
#include <string>

#include "OrgCore/Support/UserError.h"
#include "QuivaneSpotlight/ImportExtension.h"

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C");
    if (argc != 2 || (argv[1][0] == '-' && argv[1][1] != '\0')) {
        std::fputs("usage: quivane-summary FILE\n", stderr);
        return 2;
    }
    std::string out;
    try {
        out = quivane::ImportExtension::json(quivane::ImportExtension::update(argv[1]));
    } catch (const quivane::UserError& failure) {
        std::fprintf(stderr, "Can't read %s: %s\n", argv[1], failure.what());
        return 1;
    }
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
