#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "OrgCore/Agenda/Agenda.h"
#include "OrgCore/Agenda/AgendaQuickRead.h"
#include "OrgCore/Agenda/AgendaSource.h"
#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Support/Utf.h"
#include "tests/LineEndTesting.h"

// A source scanned from its text is read from the line table alone where it
// can be; these fixtures hold every kind of agenda entry and everything that
// hides timestamp-like text, and each must give what the full parse gives:
// the same records and the same agenda.
namespace quivane {
namespace {

struct Case {
    const char* name;
    const char16_t* text;
    bool quick; // read without the tree; otherwise parsed in full
};

const Case cases[] = {
    {"entries",
     u"#+TITLE: Entries\n"
     u"#+FILETAGS: :office:desk:\n"
     u"#+CATEGORY: Job\n"
     u"#+PROPERTY: OWNER ann\n"
     u"#+PROPERTY: OWNER+ bob\n"
     u"<2024-06-01 Sat> before any heading\n"
     u"* TODO [#A] Project <2024-06-11 Tue> :proj:\n"
     u"SCHEDULED: <2024-06-10 Mon +1w> DEADLINE: <2024-06-14 Fri -3d>\n"
     u":PROPERTIES:\n"
     u":CATEGORY: Alpha\n"
     u":CATEGORY+: Beta\n"
     u":Effort:   1:30\n"
     u":END:\n"
     u"Meeting <2024-06-12 Wed 10:00-11:30> and [2024-06-09 Sun].\n"
     u"** NEXT Child :home:\n"
     u"   DEADLINE: <2024-06-20 Thu .+2d> CLOSED: [2024-06-11 Tue 09:10]\n"
     u"*** Grandchild\n"
     u"Range <2024-06-10 Mon>--<2024-06-13 Thu> and [2024-06-01 Sat]--[2024-06-02 Sun]\n"
     u"%%(diary-anniversary 6 12 2000) Birthday %d\n"
     u"<%%(diary-float t 3 2)> monthly meeting\n"
     u"* DONE Habit\n"
     u"SCHEDULED: <2024-06-10 Mon .+2d/4d>\n"
     u":PROPERTIES:\n"
     u":STYLE: habit\n"
     u":END:\n"
     u":LOGBOOK:\n"
     u"- State \"DONE\"       from \"TODO\"       [2024-06-09 Sun 08:00] \\\\\n"
     u"  a note on the change\n"
     u"CLOCK: [2024-06-09 Sun 09:00]--[2024-06-09 Sun 10:30] =>  1:30\n"
     u"- a note on the clock\n"
     u":END:\n"
     u"* Archived :ARCHIVE:\n"
     u"<2024-06-12 Wed>\n"
     u"** Below the archived one\n"
     u"SCHEDULED: <2024-06-12 Wed>\n"
     u"* COMMENT Hidden\n"
     u"<2024-06-12 Wed>\n"
     u"* WAIT Last, with no line end\n"
     u"SCHEDULED: <2024-06-13 Thu 08:00>",
     true},
    {"hidden stamps",
     u"* TODO Hiding places\n"
     u"#+begin_src sh\n"
     u"echo <2024-06-12 Wed>--<2024-06-14 Fri>\n"
     u"#+end_src\n"
     u"#+BEGIN_EXAMPLE\n"
     u"<2024-06-12 Wed> in an example\n"
     u"#+END_EXAMPLE\n"
     u"#+begin_quote\n"
     u"<2024-06-12 Wed> in a quote\n"
     u"#+end_quote\n"
     u"# <2024-06-12 Wed> in a comment\n"
     u": <2024-06-12 Wed> fixed width\n"
     u"#+CAPTION: <2024-06-12 Wed> a caption\n"
     u"#+NOTE: <2024-06-12 Wed> a keyword\n"
     u"Verbatim =<2024-06-12 Wed>= and code ~<2024-06-13 Thu>~ and\n"
     u"a link [[https://example.org/<2024-06-12>][<2024-06-14 Fri>]] and\n"
     u"src_sh{echo <2024-06-12 Wed>} and $<2024-06-12>$ and\n"
     u"=verbatim over\n"
     u"<2024-06-15 Sat> two lines= and *bold <2024-06-16 Sun>*\n"
     u"\\begin{equation}\n"
     u"<2024-06-12 Wed>\n"
     u"\\end{equation}\n"
     u"#+BEGIN: clocktable\n"
     u"<2024-06-12 Wed>\n"
     u"#+END:\n"
     u":NOTES:\n"
     u"<2024-06-17 Mon> in a drawer\n"
     u":PROPERTIES:\n"
     u":OWNER: <2024-06-18 Tue>\n"
     u":END:\n"
     u"#+begin_src\n"
     u"unclosed <2024-06-19 Wed>\n"
     u"* Next\n"
     u":LOGBOOK:\n"
     u"<2024-06-20 Thu> in a drawer without an end\n",
     true},
    {"lists tables and footnotes",
     u"* Lists\n"
     u"- [ ] first <2024-06-10 Mon>\n"
     u"  goes on <2024-06-11 Tue>\n"
     u"  1. [@3] nested [2024-06-01 Sat]\n"
     u"\n"
     u"     indented <2024-06-12 Wed>\n"
     u"- <2024-06-13 Thu> :: a tag\n"
     u"+ [X] done item\n"
     u"\n"
     u"\n"
     u"After two blank lines <2024-06-14 Fri>\n"
     u"| Day              | What |\n"
     u"|------------------+------|\n"
     u"| <2024-06-15 Sat> | x    |\n"
     u"| y | <2024-06-16 Sun>\n"
     u"#+TBLFM: $2=<2024-06-16>\n"
     u"[fn:1] A footnote <2024-06-17 Mon>\n"
     u"with more <2024-06-18 Tue>\n"
     u"* Malformed\n"
     u"[2024-06-05 Wed> and <2024-06-31 Mon> and <2024-6-1> and [2024-06-05 Wed 9:00]\n"
     u"<2024-06-12 Wed 10:00>--<2024-06-12 Wed 12:00>\n",
     true},
    {"settings and text",
     u"#+TODO: START(s) | FINISHED(f)\n"
     u"#+TODO: ÉTÉ | FIN\n"
     u"#+PRIORITIES: A E C\n"
     u"#+ARCHIVE: old.org::\n"
     u"#+ARCHIVE: other.org::\n"
     u":PROPERTIES:\n"
     u":CATEGORY: FileWide\n"
     u":END:\n"
     u"* START [#E] Custom keyword\n"
     u"SCHEDULED: <2024-06-12 Wed>\n"
     u"* E\u0301TE\u0301 Decomposed keyword <2024-06-12 Wed>\n"
     u"* FINISHED Done by its own sequence\n"
     u"DEADLINE: <2024-06-12 Wed>\n"
     u"* TODO Not a keyword here\n"
     u"* \U0001F600 wide <2024-06-12 Wed> and a radio <<<target>>>\n"
     u"target <2024-06-13 Thu>\n"
     u"** Deep\n"
     u"**** Deeper, a level skipped <2024-06-14 Fri>\n"
     u"*** Back up :tag:\n"
     u"*\n"
     u"*  :only:tags:\n",
     true},
    // Drawer names and property keys compare upper-cased in full, where a
    // dotless i upper-cases to I: a comparison by ASCII alone reads these
    // drawers and categories otherwise.
    {"keys in any case",
     u"* TODO Lower case drawer\n"
     u":properTies:\n"
     u":Category: Lower\n"
     u":END:\n"
     u"<2024-06-12 Wed>\n"
     u"** TODO Dotless drawer\n"
     u":propert\u0131es:\n"
     u":cAtegory: Dotless\n"
     u":END:\n"
     u"<2024-06-13 Thu>\n"
     u"*** TODO Not a category key\n"
     u":PROPERTIES:\n"
     u":CATEGORIES: Wrong\n"
     u":END:\n"
     u"<2024-06-14 Fri>\n",
     true},
    {"inline task",
     u"* TODO Outer\n"
     u"*************** TODO Inline task\n"
     u"SCHEDULED: <2024-06-12 Wed>\n"
     u"*************** END\n"
     u"<2024-06-13 Thu>\n",
     false},
    {"table.el",
     u"* Table\n"
     u"+-----+-----+\n"
     u"| <2024-06-12 Wed> | b |\n"
     u"+-----+-----+\n",
     false},
    {"empty", u"", true},
    {"zeroth only", u"\n# a comment\n<2024-06-12 Wed>\n", true},
};

// A blocking answer that depends on the heading, so that both readings must
// ask it for the same headings.
std::pair<bool, bool> blocking(std::u16string_view, const OrgSettings&, std::int64_t start) {
    return {start % 3 == 0, start % 2 == 0};
}

void expectSameRecords(const AgendaSource& quick, const AgendaSource& full) {
    EXPECT_EQ(quick.headings, full.headings);
    EXPECT_EQ(quick.stamps, full.stamps);
    EXPECT_EQ(quick.sexps, full.sexps);
    EXPECT_EQ(quick.blocks, full.blocks);
    EXPECT_EQ(quick.progress, full.progress);
    EXPECT_EQ(quick.keywords, full.keywords);
    EXPECT_EQ(quick.notDoneKeywords, full.notDoneKeywords);
    EXPECT_EQ(quick.firstDone, full.firstDone);
    EXPECT_EQ(quick.archiveKeyword, full.archiveKeyword);
    EXPECT_EQ(quick.archiveProperties, full.archiveProperties);
    EXPECT_EQ(quick.readsSetupFiles, full.readsSetupFiles);
    EXPECT_TRUE(quick.priorities == full.priorities);
    EXPECT_EQ(quick.habits().size(), full.habits().size());
}

TEST(AgendaQuickRead, GivesWhatTheFullParseGives) {
    const OrgSettings defaults = OrgSettings::defaults();
    const std::int64_t start = Days::absolute(2024, 6, 8);
    const std::int64_t today = Days::absolute(2024, 6, 12);
    for (const Case& c : cases) {
        for (const bool crlf : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (crlf ? " (CR LF)" : " (LF)"));
            const std::u16string text = crlf ? testing::toCRLF(c.text) : std::u16string(c.text);
            EXPECT_EQ(AgendaQuick::read(text, defaults).has_value(), c.quick);
            const AgendaSource quick(u"/notes/work.org", text, defaults, blocking);
            const OrgTree tree = OrgParser::parse(text, defaults);
            const DocumentModel model(tree);
            const AgendaSource full(u"/notes/work.org", text, tree, model, blocking);
            expectSameRecords(quick, full);

            const std::vector<AgendaSource> quickList{quick}, fullList{full};
            AgendaOptions options;
            EXPECT_EQ(Agenda::list(quickList, start, 10, today, {10, 0}, options),
                      Agenda::list(fullList, start, 10, today, {10, 0}, options));
            EXPECT_EQ(Agenda::todoList(quickList, std::nullopt, options, today),
                      Agenda::todoList(fullList, std::nullopt, options, today));
        }
    }
}

// A file's bytes are scanned through a buffer the thread keeps for the
// next file, and the source keeps the bytes: every fixture, read one after
// another on this thread, must give the records and the text its decoded
// text gives, once the buffer holds the later ones (a record left pointing
// into it would read another file). Malformed bytes decode as U+FFFD.
TEST(AgendaQuickRead, BytesGiveWhatTheirTextGives) {
    const OrgSettings defaults = OrgSettings::defaults();
    std::vector<std::string> files;
    for (const Case& c : cases)
        for (const bool crlf : {false, true})
            files.push_back(utf16ToUtf8(crlf ? testing::toCRLF(c.text) : std::u16string(c.text)));
    files.push_back("* TODO caf\xC3\xA9 \xFF\xC3 <2024-06-12 Wed> \xF0\x9F\x98\x80 :t\xC3\xA9:\n"
                    "SCHEDULED: <2024-06-13 Thu>\n\xE2\x82\n");
    std::vector<AgendaSource> fromBytes;
    for (const std::string& bytes : files)
        fromBytes.emplace_back(u"/notes/work.org", std::make_shared<const std::string>(bytes), defaults, blocking);
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE("file " + std::to_string(i));
        const std::u16string text = utf8ToUtf16(files[i]);
        const AgendaSource fromText(u"/notes/work.org", text, defaults, blocking);
        expectSameRecords(fromBytes[i], fromText);
        EXPECT_EQ(*fromBytes[i].text(), text);
        EXPECT_EQ(fromBytes[i].textSize(), text.size());
    }
}

// The fixtures above are read as the full parse reads them only if their
// timestamps are found at all: the reading must not come out empty.
TEST(AgendaQuickRead, FindsTheEntries) {
    const OrgSettings defaults = OrgSettings::defaults();
    const AgendaSource s(u"/notes/work.org", testing::fixtureText(cases[0].text), defaults);
    EXPECT_EQ(s.headings.size(), 8u);
    EXPECT_EQ(s.stamps.size(), 3u);
    EXPECT_EQ(s.blocks.size(), 1u);
    EXPECT_EQ(s.sexps.size(), 1u);
    ASSERT_FALSE(s.headings.empty());
    EXPECT_EQ(s.headings[0].category, u"Alpha");
    EXPECT_EQ(s.headings[0].firstActive, u"<2024-06-11 Tue>");
}

} // namespace
} // namespace quivane
