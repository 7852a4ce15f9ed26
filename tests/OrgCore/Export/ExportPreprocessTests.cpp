/*
 * Checks the text stages that run around an export: macro expansion, file inclusion, line ends,
 * attachment links, export metadata, and the choice of a subtree and an output path. Most of these
 * functions take a whole document as a string and return a new one, so a test is an input beside
 * its exact result. The include tests write real files to a temporary folder, because reading,
 * refusing and link rebasing depend on the file system. Where a budget is passed, it carries the
 * read count and allowed folders through nested includes.
 */
#include <functional>

#include <sys/stat.h>

#include "ExportTesting.h"
#include "OrgCore/Export/ASCIIExport.h"
#include "OrgCore/Export/ExportPreprocess.h"
#include "OrgCore/Export/ExportScope.h"
#include "OrgCore/Export/ExportSource.h"
#include "OrgCore/Export/HTMLExport.h"
#include "OrgCore/Export/LaTeXExport.h"
#include "OrgCore/Export/MarkdownExport.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Support/Paths.h"

using namespace quivane;
using namespace ExportPreprocess;

namespace {
// The clock's zero, 1 January 1970 UTC, so that time macros have a fixed answer.
const auto epoch = std::chrono::system_clock::time_point{};
// Expands as if the document were /notes/a.org; the setup text holds keyword lines that count in
// addition to the document's own.
std::u16string expand(std::u16string text, std::u16string setup = u"") {
    return macros(std::move(text), u"/notes/a.org", epoch, setup);
}
} // namespace

TEST(Macros, DefinitionsAndBuiltIns) {
    EXPECT_EQ(expand(u"no calls\n"), u"no calls\n");
    // For a keyword the first line wins and setup lines come before the document's, so the title
    // is "Setup". For a macro the last definition wins, so in the next case the document's m beats
    // the setup's. The call M(x) also finds m, whatever its case.
    EXPECT_EQ(expand(u"#+TITLE: Doc\n{{{title}}}", u"#+TITLE: Setup\n"), u"#+TITLE: Doc\nSetup");
    EXPECT_EQ(expand(u"#+MACRO: m doc $1\n{{{M(x)}}}", u"#+MACRO: m setup\n"), u"#+MACRO: m doc $1\ndoc x");
    // An argument the call leaves out becomes nothing, not a literal $2.
    EXPECT_EQ(expand(u"#+MACRO: two $1-$2\n{{{two(a)}}}"), u"#+MACRO: two $1-$2\na-");
    // Only one digit belongs to a placeholder: $12 is argument 1 followed by the character 2.
    EXPECT_EQ(expand(u"#+MACRO: m <$12>\n{{{m(a)}}}"), u"#+MACRO: m <$12>\n<a2>");
    // A backslash before a comma keeps the comma inside the argument; before another character it
    // stays as written. The second argument, d, is dropped because the template has no $2.
    EXPECT_EQ(expand(u"#+MACRO: m [$1]\n{{{m(a\\,b\\c, d)}}}"), u"#+MACRO: m [$1]\n[a,b\\c]");
    // Text put in by a macro is not scanned again, so a macro that calls itself cannot loop.
    EXPECT_EQ(expand(u"#+MACRO: m {{{title}}}\n{{{m}}}"), u"#+MACRO: m {{{title}}}\n{{{title}}}");
    // An eval template is not run and expands to nothing.
    EXPECT_EQ(expand(u"#+MACRO: e (eval (+ 1 2))\n{{{e}}}"), u"#+MACRO: e (eval (+ 1 2))\n");
    // Read from left to right: the unnamed counter gives 1 and 2, the counter x starts its own 1,
    // the unnamed one goes on to 3, "-" repeats 3 without stepping, 10 sets the value, and the
    // next call gives 11.
    EXPECT_EQ(expand(u"{{{n}}} {{{n}}} {{{n(x)}}} {{{n}}} {{{n(,-)}}} {{{n(,10)}}} {{{n}}}"), u"1 2 1 3 3 10 11");
    EXPECT_EQ(expand(u"{{{input-file}}}"), u"a.org");
    EXPECT_EQ(macros(u"{{{input-file}}}", std::nullopt, epoch, u""), u"");
    // A results call is kept for a later stage, which tells it apart from an unknown name. Once
    // the document defines a macro called results, as in the next case, it expands like the
    // others.
    EXPECT_EQ(expand(u"{{{results(=1=)}}} {{{unknown}}}"), u"{{{results(=1=)}}} ");
    EXPECT_EQ(expand(u"#+MACRO: results R$1\n{{{results(x)}}}"), u"#+MACRO: results R$1\nRx");
    EXPECT_EQ(expand(u"{{{keyword(email)}}}|{{{email}}}", u"#+EMAIL: a@b\n"), u"a@b|a@b");
    // A call broken over two lines is plain text.
    EXPECT_EQ(expand(u"{{{n(\n)}}}"), u"{{{n(\n)}}}");
    // At the largest 64-bit value the counter stays put instead of overflowing.
    EXPECT_EQ(expand(u"{{{n(,9223372036854775807)}}} {{{n}}}"), u"9223372036854775807 9223372036854775807");
    // The first line of a keyword gives its value whatever the case of its
    // name; every macro line is read, the last definition winning.
    EXPECT_EQ(expand(u"#+title: One\n#+TITLE: Two\n#+Title: Three\n{{{title}}}"),
              u"#+title: One\n#+TITLE: Two\n#+Title: Three\nOne");
    EXPECT_EQ(expand(u"#+macro: m a\n#+MACRO: m b\n#+Macro: n c\n{{{m}}}{{{n}}}"),
              u"#+macro: m a\n#+MACRO: m b\n#+Macro: n c\nbc");
    // Definitions anywhere apply to calls before them, a line's first "#+"
    // alone makes it a keyword line, and runs of braces call from the
    // first place a call reads.
    EXPECT_EQ(expand(u"{{{m(a)}}} #+MACRO: m no\n#+MACRO: m <$1> #+MACRO: m x\n{{{{m(b)}}}}{{{m(c)}}}"),
              u"<a> #+MACRO: m x #+MACRO: m no\n#+MACRO: m <$1> #+MACRO: m x\n{<b> #+MACRO: m x}<c> #+MACRO: m x");
    // Keyword values are collected before expansion. The title line itself expands to "late",
    // while {{{title}}} puts in the raw value, whose inner call then stays as text.
    EXPECT_EQ(expand(u"#+TITLE: {{{m(x)}}}\n{{{title}}}\n#+MACRO: m late"), u"#+TITLE: late\n{{{m(x)}}}\n#+MACRO: m late");
    EXPECT_EQ(expand(u"#+AUTHOR: me\n#+author: you\n{{{{{{author}}}}}}"), u"#+AUTHOR: me\n#+author: you\n{{{me}}}");
}

TEST(Macros, PropertiesAndTime) {
    // Covers the four ways to name a property: before the first heading there is none and the
    // result is empty; under One the heading's own value is used; #first finds a heading by
    // CUSTOM_ID and *One by title. ITEM stands for the heading's text.
    const std::u16string doc = u"{{{property(A)}}}\n* One\n:PROPERTIES:\n:A: one\n:CUSTOM_ID: first\n:END:\n"
                               u"{{{property(A)}}} {{{property(ITEM)}}}\n* Two\n{{{property(A,#first)}}} "
                               u"{{{property(ITEM,*One)}}}\n";
    EXPECT_EQ(expand(doc), u"\n* One\n:PROPERTIES:\n:A: one\n:CUSTOM_ID: first\n:END:\none One\n* Two\none One\n");
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_EQ(expand(u"{{{time(%Y-%m-%d)}}}"), u"1970-01-01");
    // A formatted time this long expands to nothing; it is not cut short.
    EXPECT_EQ(expand(u"{{{time(" + std::u16string(300, u'x') + u")}}}"), u"");
}

TEST(Includes, RangesKindsAndLevels) {
    TempFolder dir;
    dir.write("ten.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n");
    dir.write("code.org", "* Head\n,#+x\n#+begin\n**bold**\n");
    dir.write("levels.org", "* A\n** B\ntext\n");
    dir.write("deep.org", "** A\n*** B\n");
    dir.write("tree.org", "* Intro\nI\n* Target\n:PROPERTIES:\n:CUSTOM_ID: t\n:END:\nT\n** Sub\nS\n* After\n");
    dir.write("two.org", "x\n\n");
    const auto folder = std::optional(dir.u16());
    auto inc = [&](std::u16string text) { return includes(std::move(text), folder, 0, std::nullopt); };

    EXPECT_EQ(inc(u"plain\n"), u"plain\n");
    // A file that is not there leaves an empty line, so the lines around it do not run together.
    EXPECT_EQ(inc(u"a\n#+INCLUDE: \"missing.org\"\nb"), u"a\n\nb");
    EXPECT_EQ(inc(u"  #+include: \"ten.txt\" :lines \"5-10\""), u"5\n6\n7\n8\n9");
    EXPECT_EQ(inc(u"#+INCLUDE: \"ten.txt\" :lines \"-3\""), u"1\n2");
    EXPECT_EQ(inc(u"#+INCLUDE: \"ten.txt\" :lines \"11-\""), u"11\n12");
    EXPECT_EQ(inc(u"#+INCLUDE: \"ten.txt\" :lines \"5-5\""), u"");
    EXPECT_EQ(inc(u"#+INCLUDE: \"ten.txt\" :lines \"12-99\""), u"12");
    // Without quotes the line is no include and stays as written.
    EXPECT_EQ(inc(u"#+INCLUDE: ten.txt"), u"#+INCLUDE: ten.txt");
    // Inside a block, lines that could be read as a heading or keyword get a comma in front. A
    // line that already has such a comma gets a second one, so that taking one off each line
    // restores the file exactly.
    EXPECT_EQ(inc(u"#+INCLUDE: \"code.org\" example"),
              u"#+BEGIN_example\n,* Head\n,,#+x\n,#+begin\n,**bold**\n#+END_example");
    EXPECT_EQ(inc(u"#+INCLUDE: \"ten.txt\" SRC python :lines \"1-2\""), u"#+BEGIN_src python \n1\n#+END_src");
    EXPECT_EQ(inc(u"#+INCLUDE: \"ten.txt\" quote :lines \"1-2\""), u"#+BEGIN_quote\n1\n#+END_quote");
    // The levels move together: the shallowest heading lands on the level asked for and the deeper
    // ones keep their distance. It works upwards too, as the next case shows.
    EXPECT_EQ(inc(u"#+INCLUDE: \"levels.org\" :minlevel 3"), u"*** A\n**** B\ntext");
    EXPECT_EQ(inc(u"#+INCLUDE: \"deep.org\" :minlevel 1"), u"* A\n** B");
    EXPECT_EQ(inc(u"#+INCLUDE: \"deep.org\" :minlevel 1000"), u"** A\n*** B"); // absurd levels are ignored
    // A search after "::" takes one heading with its subheadings and stops before the next heading
    // of the same level.
    EXPECT_EQ(inc(u"#+INCLUDE: \"tree.org::#t\""), u"* Target\n:PROPERTIES:\n:CUSTOM_ID: t\n:END:\nT\n** Sub\nS");
    EXPECT_EQ(inc(u"#+INCLUDE: \"tree.org::*Intro\""), u"* Intro\nI");
    EXPECT_EQ(inc(u"#+INCLUDE: \"tree.org::Intro\""), u"* Intro\nI");
    EXPECT_EQ(inc(u"#+INCLUDE: \"tree.org::Nothing\""), u"");
    // One final line end of the file is dropped because the include line brings its own. The
    // file's second one survives as the blank line before z.
    EXPECT_EQ(inc(u"#+INCLUDE: \"two.org\"\nz"), u"x\n\nz");
    // Without a folder a relative name includes nothing.
    EXPECT_EQ(includes(u"#+INCLUDE: \"ten.txt\"", std::nullopt, 0, std::nullopt), u"");
}

// Nesting stops at a fixed depth: eight copies are read, and the innermost include line is left in
// the text unexpanded.
TEST(Includes, SelfIncludeAndSpecialFiles) {
    TempFolder dir;
    dir.write("self.org", "x\n#+INCLUDE: \"self.org\"\n");
    const auto out = includes(u"#+INCLUDE: \"self.org\"", dir.u16(), 0, std::nullopt);
    std::size_t copies = 0;
    // The include line has no letter x of its own, so the leftover one does not add to the count.
    for (std::size_t at = 0; (at = out.find(u'x', at)) != std::u16string::npos; ++at) ++copies;
    EXPECT_EQ(copies, 8u);
    EXPECT_NE(out.find(u"#+INCLUDE: \"self.org\""), std::u16string::npos);
    // A device or a FIFO with no writer gives an empty line at once.
    const auto fifo = dir.path / "pipe";
    // A plain blocking open of a pipe waits until someone writes to it, so a slip here would show
    // as a test that hangs, not as one that fails.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(includes(u"a\n#+INCLUDE: \"pipe\"\nb", dir.u16(), 0, std::nullopt), u"a\n\nb");
    EXPECT_EQ(includes(u"#+INCLUDE: \"/dev/zero\"", std::nullopt, 0, std::nullopt), u"");
    EXPECT_EQ(includes(u"#+INCLUDE: \".\"", dir.u16(), 0, std::nullopt), u"");
    // Invalid UTF-8 reads as nothing.
    dir.write("bad.txt", "\xff\xfe");
    EXPECT_EQ(includes(u"#+INCLUDE: \"bad.txt\"", dir.u16(), 0, std::nullopt), u"");
}

TEST(Includes, BudgetAndConfinement) {
    TempFolder dir;
    dir.write("doc/part.org", "inside\n");
    dir.write("secret.txt", "secret\n");
    IncludeBudget budget;
    budget.confined = true;
    char real[PATH_MAX];
    // The allowed folder is stored with symbolic links resolved, since a temporary folder may
    // itself be reached through one.
    ASSERT_TRUE(::realpath((dir.path / "doc").c_str(), real));
    budget.allowed.push_back(real);
    // The second file exists and can be read, but lies next to the allowed folder and not in it,
    // so it adds an empty line like a missing one.
    EXPECT_EQ(includes(u"#+INCLUDE: \"part.org\"\n#+INCLUDE: \"../secret.txt\"", dir.file("doc"), 0, std::nullopt,
                       &budget),
              u"inside\n");
    IncludeBudget spent;
    // With the count already at its limit even the first, readable file is turned away.
    spent.reads = IncludeBudget::maxReads;
    EXPECT_EQ(includes(u"#+INCLUDE: \"part.org\"", dir.file("doc"), 0, std::nullopt, &spent), u"");
}

// A file that includes itself three times asks for about 10,000 reads
// before the depth bound stops it; every back-end stops at the budget's
// 1,000 instead, so ten such lines cannot keep an export running for hours.
TEST(Includes, EveryBackEndSpendsOneBudget) {
    TempFolder dir;
    const std::string line = "#+INCLUDE: \"self.org\"\n";
    dir.write("self.org", "Marker.\n\n" + line + line + line);
    const auto path = std::optional<std::u16string>(dir.file("self.org"));
    const std::u16string text = u"#+INCLUDE: \"self.org\"\n";
    const struct {
        const char* name;
        std::function<std::u16string()> run;
    } backEnds[] = {
        {"html", [&] { return HTMLExport::page(text, u"T", OrgSettings::defaults(), path, epoch, true, std::nullopt, u"en"); }},
        {"latex",
         [&] { return LaTeXExport::document(text, OrgSettings::defaults(), path, epoch, true, u"", u"en", u"UTC", false); }},
        {"ascii",
         [&] {
             return ASCIIExport::document(text, OrgSettings::defaults(), path, epoch, ASCIIExport::Charset::utf8, true,
                                          u"", u"en", false);
         }},
        {"markdown", [&] { return MarkdownExport::document(text, OrgSettings::defaults(), path, epoch, true); }},
    };
    for (const auto& backEnd : backEnds) {
        const auto out = backEnd.run();
        std::size_t copies = 0;
        for (std::size_t at = 0; (at = out.find(u"Marker.", at)) != std::u16string::npos; ++at) ++copies;
        // The lower bound shows that nested includes really were expanded. The upper one holds
        // because each read of self.org adds one marker and the starting text has none, so there
        // cannot be more markers than reads.
        EXPECT_GT(copies, 100u) << backEnd.name;
        EXPECT_LE(copies, std::size_t(IncludeBudget::maxReads)) << backEnd.name;
    }
}

TEST(Includes, LinksAreRebasedToTheTopFolder) {
    TempFolder dir;
    // Links in an included file are relative to that file's folder, so they would break once its
    // text stands in the parent. Absolute paths and web addresses do not depend on the folder and
    // stay the same.
    dir.write("sub/part.org", "[[file:img/cat.png]] [[./x.org]] [[../top.org]] [[/abs.org]] https://x.org/a\n"
                              "#+INCLUDE: \"inner/more.org\"\n");
    dir.write("sub/inner/more.org", "[[file:pic.png]]\n");
    EXPECT_EQ(includes(u"#+INCLUDE: \"sub/part.org\"", dir.u16(), 0, std::nullopt),
              u"[[file:sub/img/cat.png]] [[./sub/x.org]] [[./top.org]] [[/abs.org]] https://x.org/a\n"
              u"[[file:sub/inner/pic.png]]");
    // The link was written in the second argument's folder and must work from the third's: x.png
    // in /w/a is ../a/x.png when seen from /w/b.
    EXPECT_EQ(rebasedPath(u"file:x.png", u"/w/a", u"/w/b", false), u"file:../a/x.png");
    // Here the target is the new folder itself, which is written as a dot and not as an empty
    // path.
    EXPECT_EQ(rebasedPath(u"file:../b", u"/w/a", u"/w/b", false), u"file:.");
    EXPECT_EQ(rebasedPath(u"../b", u"/w/a", u"/w/b", true), u"./.");
    // With the last argument true the text has no file: prefix. A bare name like x.org then does
    // not read as a path, and the empty optional tells the caller to leave it alone.
    EXPECT_EQ(rebasedPath(u"x.org", u"/w/a", u"/w/b", true), std::nullopt);
    // The outer web link stays while the image link in its description is rebased.
    EXPECT_EQ(rebasingLinks(u"[[https://x.org][[[file:i.png]]]]", u"/w/a", u"/w/b", false),
              u"[[https://x.org][[[file:../a/i.png]]]]");
    // Folders are compared after ".." is worked out, so two spellings of one folder change
    // nothing.
    EXPECT_EQ(rebasingLinks(u"[[file:a.png]]", dir.u16(), dir.u16() + u"/sub/..", false), u"[[file:a.png]]");
}

TEST(Includes, UnreadableList) {
    TempFolder dir;
    dir.write("ok.org", "#+INCLUDE: \"gone2.org\"\n");
    const auto list = unreadableIncludes(u"#+INCLUDE: \"gone1.org\"\n#+INCLUDE: \"gone1.org\"\n#+INCLUDE: \"ok.org\"\n",
                                         dir.u16(), 0);
    // A file named twice is listed once, and a name found inside a readable include counts as
    // well.
    EXPECT_EQ(list, (std::vector<std::u16string>{dir.file("gone1.org"), dir.file("gone2.org")}));
}

// A named pipe, a link to a device or a sparse file past the bound was left
// out of the export without a word.
TEST(Includes, RefusalsSayWhy) {
    TempFolder dir;
    dir.write("ok.org", "#+INCLUDE: \"deeper.org\"\n#+INCLUDE: \"gone.org\"\n");
    dir.write("deeper.org", "#+INCLUDE: \"pipe.org\"\n");
    ASSERT_EQ(::mkfifo(utf16ToUtf8(dir.file("pipe.org")).c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", utf16ToUtf8(dir.file("zero.org")));
    dir.write("big.org", "* Big\n");
    // Makes the file 8 GiB long without writing that much data, where the file system supports
    // sparse files.
    std::filesystem::resize_file(utf16ToUtf8(dir.file("big.org")), std::uintmax_t{8} << 30);
    // A lone E9 byte is an accented letter in Latin-1, but in UTF-8 it must be followed by
    // continuation bytes, and a line end is none.
    dir.write("latin.org", "caf\xE9\n");
    // A block's text is not expanded: what it names is no include.
    dir.write("code.org", "#+INCLUDE: \"in-a-block.org\"\n");
    const std::u16string text =
        u"#+INCLUDE: \"ok.org\"\n#+INCLUDE: \"zero.org\" src c\n#+INCLUDE: \"big.org\"\n"
        u"#+include: \"latin.org\"\n#+INCLUDE: \"code.org\" example\n";
    const auto refused = refusedIncludes(text, dir.u16(), IncludeBudget{});
    // Refusals come in reading order, with nested files ahead of what follows their parent:
    // deeper.org is followed to pipe.org before gone.org is tried. zero.org shows that an include
    // put in a block is still read and checked.
    EXPECT_EQ(refused,
              (std::vector<RefusedInclude>{
                  {dir.file("pipe.org"), "it is not a regular file"},
                  {dir.file("gone.org"), "No such file or directory"},
                  {dir.file("zero.org"), "it is not a regular file"},
                  {dir.file("big.org"), "it is larger than 64 MiB, the most an included file may hold"},
                  {dir.file("latin.org"), "it is not UTF-8 text"},
              }));
    IncludeBudget confined;
    confined.confined = true;
    confined.allowed = {"/nowhere"};
    // Only ok.org is named: it is never opened, so its own includes are not found.
    EXPECT_EQ(refusedIncludes(u"#+INCLUDE: \"ok.org\"\n", dir.u16(), confined),
              (std::vector<RefusedInclude>{
                  {dir.file("ok.org"), "it is outside the folders this export may read"}}));
}

TEST(Preprocess, LineEnds) {
    // The convention is judged from the text as a whole. Pure CRLF or pure CR text becomes LF, but
    // one LF with no CR before it leaves everything as it is.
    EXPECT_EQ(decodedLineEnds(u"a\r\nb\r\n"), u"a\nb\n");
    EXPECT_EQ(decodedLineEnds(u"a\rb\r"), u"a\nb\n");
    EXPECT_EQ(decodedLineEnds(u"a\r\nb\nc"), u"a\r\nb\nc");
    EXPECT_EQ(decodedLineEnds(u"\na\r\nb"), u"\na\r\nb");
    // Among CRLF line ends a lone CR is taken for a character, not a line end.
    EXPECT_EQ(decodedLineEnds(u"a\r\nb\rc"), u"a\nb\rc");
}

TEST(Preprocess, Attachments) {
    const std::u16string doc = u"[[attachment:a.png][A pic]] <attachment:b.txt::12>\n"
                               u"* H\n:PROPERTIES:\n:DIR: gone\n:ID: abcdef\n:END:\n[[attachment:c.png]]\n"
                               u"* I\n:PROPERTIES:\n:ID: abcdef\n:END:\n[[attachment:d.png]]\n";
    // Stands in for the file system: only the folder derived from the ID abcdef exists, split as
    // ab/cdef under data.
    auto folders = [](const std::u16string& p) { return p == u"/n/data/ab/cdef"; };
    // H has the same ID as I, but its DIR goes first; that folder does not exist, and the link
    // falls back to the document's folder instead of trying the ID. The "::12" part is carried
    // over to the new link.
    EXPECT_EQ(attachments(doc, u"/n/doc.org", OrgSettings::defaults(), folders),
              u"[[file:/n/a.png][A pic]] [[file:/n/b.txt::12]]\n"
              u"* H\n:PROPERTIES:\n:DIR: gone\n:ID: abcdef\n:END:\n[[file:/n/c.png]]\n"
              u"* I\n:PROPERTIES:\n:ID: abcdef\n:END:\n[[file:/n/data/ab/cdef/d.png]]\n");
    // Without a document path there is no folder to resolve against, and the text is returned
    // unchanged.
    EXPECT_EQ(attachments(doc, std::nullopt, OrgSettings::defaults(), folders), doc);
    // A plain link becomes a bracket link like a bracket one.
    EXPECT_EQ(attachments(u"See attachment:e.png now.\n* I\n:PROPERTIES:\n:ID: abcdef\n:END:\nattachment:f.txt::3\n",
                          u"/n/doc.org", OrgSettings::defaults(), folders),
              u"See [[file:/n/e.png]] now.\n* I\n:PROPERTIES:\n:ID: abcdef\n:END:\n[[file:/n/data/ab/cdef/f.txt::3]]\n");
    // Code, verbatim text and blocks keep the text as written.
    const std::u16string quoted = u"=attachment:a.png= ~attachment:b~ xattachment:c\n#+begin_src sh\nattachment:d\n#+end_src\n";
    EXPECT_EQ(attachments(quoted, u"/n/doc.org", OrgSettings::defaults(), folders), quoted);
}

TEST(ExportSource, ResultsMacroAndMetadata) {
    const auto tree = OrgParser::parse(u"{{{RESULTS(a,b)}}} {{{results()}}} {{{other(x)}}}", OrgSettings::defaults());
    ExportSource source(tree, tree.text(), true);
    std::vector<SyntaxNode> macros;
    for (const auto& n : tree.root().descendants())
        if (n.kind() == SyntaxKind::macro) macros.push_back(n);
    ASSERT_EQ(macros.size(), 3u);
    using K = ExportSource::ResultsMacro::Kind;
    // The name is matched in either case, and only the first argument is taken as the text.
    EXPECT_EQ(source.resultsMacro(macros[0]).text, u"a");
    EXPECT_EQ(source.resultsMacro(macros[1]).kind, K::text);
    EXPECT_EQ(source.resultsMacro(macros[2]).kind, K::notMacro);
    source.inlineResults = false;
    // With inlineResults off, the answer depends on earlier calls: the same node is empty on the
    // first request and text on the second. These two lines must keep their order. The request
    // made while the flag was on does not count.
    EXPECT_EQ(source.resultsMacro(macros[0]).kind, K::empty);
    EXPECT_EQ(source.resultsMacro(macros[0]).kind, K::text);
    // Both calls must return the same object, so the model is not built again for each caller.
    EXPECT_EQ(&source.model(), &source.model());

    OrgSettings settings;
    settings.setupKeywords = u"#+TITLE: Setup\n#+LANGUAGE: de\n#+AUTHOR: S\n";
    // Unlike in macros, the document's title beats the setup's here. An empty AUTHOR line also
    // counts and hides the setup's S, and the DATE line is ignored because it stands below a
    // heading.
    const auto m = ExportMetadata::read(u"#+title: Doc\n#+AUTHOR:\n* H\n#+DATE: late\n", settings);
    EXPECT_EQ(m.title, u"Doc");
    EXPECT_EQ(m.author, u"");
    EXPECT_EQ(m.language, u"de");
    EXPECT_EQ(m.date, std::nullopt);
    // An empty language line gives no language at all, not the setup's de.
    EXPECT_EQ(ExportMetadata::read(u"#+LANGUAGE:\n", settings).language, std::nullopt);
}

TEST(ExportScope, SubtreeText) {
    const std::u16string doc = u"#+TITLE: Doc\n#+AUTHOR: Me\n#+OPTIONS: toc:nil\n#+DATE: d\n"
                               u"* Part one\nSCHEDULED: <2024-05-01 Wed>\n:PROPERTIES:\n:EXPORT_AUTHOR: You\n"
                               u":EXPORT_OPTIONS: num:nil\n:EXPORT_KEYWORDS: a\n:EXPORT_KEYWORDS+: b\n"
                               u":EXPORT_DATE: nil\n:END:\nBody\n** Child\n:PROPERTIES:\n:X: y\n:END:\n"
                               u"* [[file:paper.pdf][the paper]] notes\nlast\n";
    // Offset 100 falls in the drawer of "Part one". Its heading becomes the title and replaces the
    // document's, its EXPORT_ properties become keyword lines, and its planning line and drawer
    // are left out. The value nil adds no line, so DATE stays d, while EXPORT_OPTIONS goes after
    // the document's own options so that both apply. Child moves up one level and keeps its
    // drawer.
    EXPECT_EQ(ExportScope::subtree(doc, 100, OrgSettings::defaults()),
              u"#+OPTIONS: toc:nil\n#+DATE: d\n#+TITLE: Part one\n#+AUTHOR: You\n#+OPTIONS: num:nil\n"
              u"#+KEYWORDS: a b\nBody\n* Child\n:PROPERTIES:\n:X: y\n:END:\n");
    // An offset at the very end belongs to the last heading. The link in its title is reduced to
    // its description.
    EXPECT_EQ(ExportScope::subtree(doc, static_cast<std::int64_t>(doc.size()), OrgSettings::defaults()),
              u"#+AUTHOR: Me\n#+OPTIONS: toc:nil\n#+DATE: d\n#+TITLE: the paper notes\nlast\n");
    // Above the first heading there is no subtree to take.
    EXPECT_EQ(ExportScope::subtree(doc, 3, OrgSettings::defaults()), std::nullopt);
    // A drawer that never ends costs one scan and stays in the body.
    std::u16string huge = u"* H\n:PROPERTIES:\n";
    for (int i = 0; i < 200000; ++i) huge += u"x\n";
    EXPECT_EQ(ExportScope::subtree(huge, 0, OrgSettings::defaults())->substr(0, 26), u"#+TITLE: H\n:PROPERTIES:\nx\n");
}

TEST(ExportScope, FileNamesAndOutput) {
    const std::u16string doc = u"#+EXPORT_FILE_NAME: whole\n* S\n:PROPERTIES:\n:EXPORT_FILE_NAME: out/report\n:END:\n";
    // Offset 40 lies in the heading's drawer, so its property beats the keyword line; without an
    // offset only the whole document's name is asked for.
    EXPECT_EQ(ExportScope::fileName(doc, 40, OrgSettings::defaults()), u"out/report");
    EXPECT_EQ(ExportScope::fileName(doc, std::nullopt, OrgSettings::defaults()), u"whole");
    EXPECT_EQ(ExportScope::fileName(u"* x\n", std::nullopt, OrgSettings::defaults()), std::nullopt);
    // Keys compared upper-cased and keywords compared without case.
    EXPECT_EQ(ExportScope::fileName(u"* S\n:PROPERTIES:\n:export_\uFB01le_name: lig\n:END:\n", 0, OrgSettings::defaults()),
              u"lig");
    EXPECT_EQ(ExportScope::fileName(u"#+export_file_Name: low\n", std::nullopt, OrgSettings::defaults()), u"low");
    OrgSettings setup = OrgSettings::defaults();
    setup.setupKeywords = u"#+EXPORT_FILE_NAME: set\n";
    EXPECT_EQ(ExportScope::fileName(u"* x\n", std::nullopt, setup), u"set");
    const std::u16string a = u"/home/u/notes/a.org";
    // A relative name starts from the document's folder, and the back-end's extension replaces the
    // last one in the name: x.tar.gz becomes x.tar.tex. The dot that opens .bashrc starts no
    // extension, so there the new one is added.
    EXPECT_EQ(ExportScope::output(a, u"out/report", u"html"), u"/home/u/notes/out/report.html");
    EXPECT_EQ(ExportScope::output(a, u"../x.txt", u"html"), u"/home/u/x.html");
    EXPECT_EQ(ExportScope::output(a, u"~/y", u"html"), OrgPaths::home() + u"/y.html");
    EXPECT_EQ(ExportScope::output(a, std::nullopt, u"html"), u"/home/u/notes/a.html");
    EXPECT_EQ(ExportScope::output(a, u".bashrc", u"tex"), u"/home/u/notes/.bashrc.tex");
    EXPECT_EQ(ExportScope::output(a, u"x.tar.gz", u"tex"), u"/home/u/notes/x.tar.tex");
    // Placement is judged after ".." is worked out and by whole folder names, so notes2 and not
    // are outside notes though their letters overlap. The folder of /a.org is the root, which
    // holds every absolute path. For a relative document a relative path can be inside, but an
    // absolute one counts as outside.
    const struct {
        std::u16string document, output;
        bool outside;
    } placements[] = {
        {a, u"/home/u/notes/a.html", false},
        {a, ExportScope::output(a, u"out/report", u"html"), false},
        {a, u"/home/u/notes/out/deeper/r.tex", false},
        {a, u"/home/u/notes/out/../../x.html", true},
        {a, u"/home/u/x.html", true},
        {a, u"/home/u/notes2/x.html", true},
        {a, u"/home/u/not/x.html", true},
        {u"/a.org", u"/sub/x.html", false},
        {u"a.org", u"out/x.html", false},
        {u"a.org", u"../x.html", true},
        {u"a.org", u"/x.html", true},
    };
    for (const auto& p : placements)
        EXPECT_EQ(ExportScope::outsideDocumentFolder(p.document, p.output), p.outside) << utf16ToUtf8(p.output);
}
