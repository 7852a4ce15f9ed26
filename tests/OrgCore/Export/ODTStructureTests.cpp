#include "ODTTesting.h"
#include "OrgCore/Export/GridTable.h"
#include "OrgCore/Export/ODTRenderer.h"
#include "OrgCore/Export/ODTSourceModes.h"
#include "OrgCore/Parser/Parser.h"

using namespace quivane;

namespace {
// A real two-pixel PNG, and the header of a 960 by 480 one.
const std::string tinyPNG("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02"
                          "\x00\x00\x00\x01\x08\x02\x00\x00"
                          "\x00\x7b\x40\xe8\xdd\x00\x00\x00\x0d\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00"
                          "\x44\x00\x08\xfe\x01\xff\xc6\x9e"
                          "\x79\xf7\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
                          69);
[[maybe_unused]] std::string pngHeader(std::uint32_t w, std::uint32_t h) {
    std::string b("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR", 16);
    for (auto v : {w, h})
        for (int s = 24; s >= 0; s -= 8)
            b += static_cast<char>((v >> s) & 0xFF);
    return b + std::string("\x08\x02\x00\x00\x00", 5);
}

const char* const richDocument = "#+TITLE: Rich\n#+OPTIONS: toc:2\n"
                                 "* TODO [#A] First :work:home:\n"
                                 "Text with a note[fn:a] and again[fn:a] and [[*Second][a link]].\n\n"
                                 "1. one\n2. [@7] [X] two\n   - nested\n- term :: described\n\n"
                                 "#+CAPTION: Numbers\n#+NAME: tab\n| a | b |\n|---+---|\n| 1 | 2 |\n\n"
                                 "#+begin_src python -n -r\nprint(1)  (ref:one)\n#+end_src\n\n"
                                 "See [[(one)]] and [[tab]].\n\n"
                                 "#+begin_quote\nQuoted.\n#+end_quote\n\n"
                                 "#+begin_verse\n  Verse one\nVerse two\n#+end_verse\n\n"
                                 "[[./pic.png]]\n\n"
                                 "* Second\n** Deeper\n*** Deepest\n**** List heading\n"
                                 "[fn:a] The note.\n";
} // namespace

TEST(ODTStructure, ARichDocumentGivesAValidPackage) {
    TempFolder dir;
    dir.write("pic.png", tinyPNG);
    const auto zip = odt(richDocument, dir.file("doc.org"));
    expectValidPackage(zip);
    const auto p = unpack(zip);
    EXPECT_EQ(p.size(), 6u);
    EXPECT_EQ(p[4].first, "Images/0001.png");
    EXPECT_EQ(p[4].second, tinyPNG);
    EXPECT_TRUE(has(entry(p, "META-INF/manifest.xml"),
                    "manifest:media-type=\"image/png\" manifest:full-path=\"Images/0001.png\""));
}

TEST(ODTStructure, LibreOfficeReadsTablesListingsAndPictures) {
    if (std::system("command -v libreoffice >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "libreoffice is not installed";
    TempFolder dir;
    dir.write("pic.png", tinyPNG);
    const auto zip = odt(richDocument, dir.file("doc.org"));
    dir.write("doc.odt", std::string(zip.begin(), zip.end()));
    const auto command = "cd '" + dir.path.string() + "' && HOME='" + dir.path.string() +
                         "' libreoffice --headless --convert-to txt:Text doc.odt >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(dir.path / "doc.txt");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* piece : {"First", "print(1)", "Quoted.", "Verse two", "Numbers", "two", "described"})
        EXPECT_TRUE(has(text, piece)) << piece << "\n" << text;
}
