/*
 * Checks archiving from the choice of a destination to the resulting texts, and then the commands
 * that tag an entry as archived or move it under a sibling. Most tests of a move go through
 * archiveAt, which resolves the location, runs the archive step and applies the returned edits to
 * plain strings. The archive's old text is passed in and nothing is written to disk. Fixtures mark
 * the caret with "|", and the expected drawers depend on the test context's fixed time of 5 March
 * 2024, 10:00.
 */
#include <gtest/gtest.h>

#include "OrgCore/Commands/Outline/ArchiveCommands.h"
#include "OrgCore/Support/Paths.h"
#include "tests/OrgCore/Commands/CommandTesting.h"

using namespace quivane;
using namespace quivane::testing;

namespace {

// Expected results depend on this path: the default archive is its name with "_archive" added, and
// the category in the drawers is its name without the extension.
const std::u16string source = u"/n/work.org";

// Tags one blank after the title, to keep the fixtures readable.
ContextOptions plain() {
    ContextOptions o;
    o.options.tagsColumn = 0;
    return o;
}

// The two texts after a move. The archive stays empty when the run returns no separate archive
// edit, as when an entry moves within its own file.
struct Moved {
    std::u16string source; // with the caret marked
    std::u16string archive;
};

// Archives the entry at the fixture's caret to the location's destination.
Moved archiveAt(std::u16string_view fixture, const std::optional<std::u16string>& archiveText,
                std::optional<std::u16string> location = std::nullopt) {
    ContextOptions o = plain();
    o.options.archiveLocation = location;
    const auto context = makeContext(fixture, o);
    const auto destination = Archive::destination(context, source);
    // No text and empty text are different cases: no text means a new archive file, which gets the
    // "Archived entries" header, while empty text is an existing file and gets none.
    const auto archiveIn = archiveText ? std::optional(fixtureText(*archiveText)) : std::nullopt;
    const auto edits = Archive::run(context, source, destination, archiveIn);
    Moved out;
    // The edits go in first and the caret mark second, because the returned selection counts in
    // the text after the edits.
    auto text = applyEdits(context.text(), edits.source.edits);
    out.source = resultText(mark(text, edits.source.selection->front().start));
    // A new archive has no old text, so its edit is applied to an empty string.
    if (edits.archive) out.archive = resultText(applyEdits(archiveIn.value_or(u""), {*edits.archive}));
    return out;
}

// Compares only the start of a result, the part a test is about.
#define EXPECT_STARTS(text, expected)                                                                                  \
    EXPECT_EQ(utf8(text).substr(0, std::string(expected).size()), std::string(expected))

// Returns the message of an ArchiveError. A body that doesn't throw gives a fixed text, so the
// comparison fails visibly; an exception of another type passes through and fails the test.
std::u16string failure(const std::function<void()>& body) {
    try {
        body();
    } catch (const Archive::ArchiveError& e) {
        return e.message();
    }
    return u"no failure";
}

// A location reads "file::heading", with %s replaced by the source's file name: "archive/%s::*
// From %s" gives /n/archive/work.org and "* From work.org". Relative paths start at the source's
// folder and an empty file part means the source itself. The entry's own ARCHIVE property comes
// first, then an ancestor's, then the #+ARCHIVE line, then the option, and last the default.
TEST(ArchiveDestination, Locations) {
    struct Case {
        std::u16string_view fixture;
        std::optional<std::u16string> option;
        // The file, the heading if there is one, and whether the file is the source itself.
        Archive::Destination expected;
    };
    const std::u16string home = OrgPaths::home();
    const Case cases[] = {
        {u"* A|\n", std::nullopt, {u"/n/work.org_archive", std::nullopt, false}},
        {u"* A|\n", u"::* Archived Tasks", {u"/n/work.org", u"* Archived Tasks", true}},
        {u"* A|\n", u"archive/%s::* From %s", {u"/n/archive/work.org", u"* From work.org", false}},
        {u"* A|\n", u"../old.org::", {u"/old.org", std::nullopt, false}},
        {u"* A|\n", u"~/attic.org::", {home + u"/attic.org", std::nullopt, false}},
        {u"* A|\n", u"::", {u"/n/work.org", std::nullopt, true}},
        {u"#+ARCHIVE: kw.org::\n* G\n:PROPERTIES:\n:ARCHIVE: gp.org::\n:END:\n** P\n*** E|\n", std::nullopt,
         {u"/n/gp.org", std::nullopt, false}},
        {u"#+ARCHIVE: kw.org::\n* G\n:PROPERTIES:\n:ARCHIVE: gp.org::\n:END:\n** E|\n:PROPERTIES:\n:ARCHIVE: "
         u"own.org::\n:END:\n",
         std::nullopt, {u"/n/own.org", std::nullopt, false}},
        {u"#+ARCHIVE: kw.org::*   Old\n* E|\n", u"opt.org::", {u"/n/kw.org", u"*   Old", false}},
    };
    for (const auto& c : cases) {
        ContextOptions o;
        o.options.archiveLocation = c.option;
        EXPECT_EQ(Archive::destination(makeContext(c.fixture, o), source), c.expected) << utf8(c.fixture);
    }
    // Without "::" the location can't be split into file and heading, and it is refused rather
    // than taken as a file name.
    ContextOptions notes;
    notes.options.archiveLocation = u"notes.org";
    EXPECT_EQ(failure([&] { Archive::destination(makeContext(u"* A|\n", notes), source); }),
              u"Invalid archive location: \"notes.org\"");
    // An empty ARCHIVE property still counts as set: it is an error and doesn't fall back to the
    // default.
    EXPECT_EQ(failure([&] { Archive::destination(makeContext(u"* A|\n:PROPERTIES:\n:ARCHIVE:\n:END:\n"), source); }),
              u"Invalid archive location: \"\"");
    // There must be an entry at the caret even to find out the destination, although the #+ARCHIVE
    // line alone would name a file.
    EXPECT_EQ(failure([&] { Archive::destination(makeContext(u"#+ARCHIVE: x.org::\n|\n* A\n"), source); }),
              u"Before first headline");
}

TEST(ArchiveRun, IntoANewFile) {
    // The level-2 entry becomes a top-level one. Its own tag stays on the heading, while the
    // parent's tag goes into ARCHIVE_ITAGS and the parent's title into ARCHIVE_OLPATH. The drawer
    // comes before the body.
    const auto moved = archiveAt(u"* Projects :proj:\n** DONE Write |report :work:\nBody\n** Next\n", std::nullopt);
    EXPECT_EQ(utf8(moved.archive), "\nArchived entries from file /n/work.org\n\n\n"
                                   "* DONE Write report :work:\n"
                                   ":PROPERTIES:\n"
                                   ":ARCHIVE_TIME: 2024-03-05 Tue 10:00\n"
                                   ":ARCHIVE_FILE: /n/work.org\n"
                                   ":ARCHIVE_OLPATH: Projects\n"
                                   ":ARCHIVE_CATEGORY: work\n"
                                   ":ARCHIVE_TODO: DONE\n"
                                   ":ARCHIVE_ITAGS: proj\n"
                                   ":END:\n"
                                   "Body\n");
    // The caret is left where the entry stood, at the start of the next heading.
    EXPECT_EQ(utf8(moved.source), "* Projects :proj:\n|** Next\n");
}

TEST(ArchiveRun, TopLevelEntryWithoutKeywordGetsOnlyItsFields) {
    // Fields without a value are left out: no parent, no keyword and no inherited tags means no
    // ARCHIVE_OLPATH, ARCHIVE_TODO or ARCHIVE_ITAGS. An archive that already has text gets no
    // header, just a blank line before the entry.
    const auto moved = archiveAt(u"* Pla|in\n* Other\n", u"* Old\n");
    EXPECT_EQ(utf8(moved.archive), "* Old\n\n* Plain\n"
                                   ":PROPERTIES:\n"
                                   ":ARCHIVE_TIME: 2024-03-05 Tue 10:00\n"
                                   ":ARCHIVE_FILE: /n/work.org\n"
                                   ":ARCHIVE_CATEGORY: work\n"
                                   ":END:\n");
    EXPECT_EQ(utf8(moved.source), "|* Other\n");
}

TEST(ArchiveRun, UnderAnExistingHeadingInAnyCase) {
    const auto moved =
        archiveAt(u"* Done |thing\n", u"* archived TASKS   :old:\n** Earlier\n\n\n* Later\n", u"%s_archive::* Archived Tasks");
    // The heading is found although its case differs and it has tags, and its line is kept as
    // written. The entry becomes its last child at level 2, and the two blank lines before "*
    // Later" become one blank line before the entry.
    EXPECT_EQ(utf8(moved.archive), "* archived TASKS   :old:\n** Earlier\n\n** Done thing\n"
                                   ":PROPERTIES:\n"
                                   ":ARCHIVE_TIME: 2024-03-05 Tue 10:00\n"
                                   ":ARCHIVE_FILE: /n/work.org\n"
                                   ":ARCHIVE_CATEGORY: work\n"
                                   ":END:\n"
                                   "* Later\n");
    // The caret of the source is at the end once the last entry has gone.
    EXPECT_EQ(utf8(moved.source), "|");
}

TEST(ArchiveRun, TheArchiveKeepsItsOwnLineEnds) {
    // The blank line, the drawer and the moved entry take the archive file's
    // line ends, whichever the source has.
    const auto moveInto = [](std::u16string_view fixture, const std::u16string& archive) {
        const auto context = makeContext(fixture, plain());
        const auto edits = Archive::run(context, source, Archive::destination(context, source), archive);
        // The archive edit is dereferenced unchecked, so fixtures used here must lead to a
        // separate file.
        return utf8(applyEdits(archive, {*edits.archive}));
    };
    // Written with plain line feeds; crlf() converts it for the cases that expect CR LF.
    const std::string drawer =
        ":PROPERTIES:\n:ARCHIVE_TIME: 2024-03-05 Tue 10:00\n:ARCHIVE_FILE: /n/work.org\n"
        ":ARCHIVE_CATEGORY: work\n:END:\n";
    const auto crlf = [](std::string text) {
        // Inserting the "\r" moves the line feed to i + 1, so the search goes on at i + 2.
        // Starting at i + 1 would find the same line feed again and never end.
        for (size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 2))
            text.insert(i, "\r");
        return text;
    };
    EXPECT_EQ(moveInto(u"* Pla|in\r\nbody\r\n* Other\r\n", u"* Old\r\n"),
              crlf("* Old\n\n* Plain\n" + drawer + "body\n"));
    // Source and archive differ here, and in the next case the other way round: the archive's line
    // ends win both times, for the moved body too.
    EXPECT_EQ(moveInto(u"* Pla|in\nbody\n* Other\n", u"* Old\r\n"),
              crlf("* Old\n\n* Plain\n" + drawer + "body\n"));
    EXPECT_EQ(moveInto(u"* Pla|in\r\nbody\r\n* Other\r\n", u"* Old\n"),
              "* Old\n\n* Plain\n" + drawer + "body\n");
    // A new archive file follows the source.
    const auto context = makeContext(u"* Pla|in\r\n* Other\r\n", plain());
    // With no archive text there are no line ends to keep, so the CR LF of the source is used, in
    // the header as well.
    const auto edits = Archive::run(context, source, Archive::destination(context, source), std::nullopt);
    EXPECT_EQ(utf8(applyEdits(u"", {*edits.archive})),
              crlf("\nArchived entries from file /n/work.org\n\n\n* Plain\n" + drawer));
}

TEST(ArchiveRun, AbsentHeadingIsAppended) {
    const auto moved = archiveAt(u"* Done |thing\n", u"* Other\n", u"%s_archive::* Archived Tasks");
    // The missing heading is created after the existing text with a blank line on each side. The
    // ":P" at the end shows that the drawer directly follows the headline.
    EXPECT_STARTS((moved.archive), "* Other\n\n* Archived Tasks\n\n** Done thing\n:P");
}

TEST(ArchiveRun, HeadingWithoutStarsGoesToTheEnd) {
    // "Archived" has no stars, so it doesn't name a heading: none is created, and the entry is
    // appended at the top level, rising from level 2 to level 1.
    const auto moved = archiveAt(u"** Dee|p\n", u"* Other\n", u"%s_archive::Archived");
    EXPECT_STARTS((moved.archive), "* Other\n\n* Deep\n:");
}

TEST(ArchiveRun, DateTreeChosenByClosed) {
    // The CLOSED date chooses the day, not the archive time of March 2024. The entry goes to level
    // 4, below year, month and day, and its drawer follows the CLOSED line, which has to stay
    // right under the headline.
    const auto moved = archiveAt(u"* P\n** DONE Ta|sk\nCLOSED: [2023-11-02 Thu 09:00]\n", std::nullopt,
                                 u"%s_archive::datetree/");
    EXPECT_STARTS((moved.archive),
              "\nArchived entries from file /n/work.org\n* 2023\n** 2023-11 November\n*** 2023-11-02 Thursday\n"
              "**** DONE Task\nCLOSED: [2023-11-02 Thu 09:00]\n:PROPERTIES:\n:ARCHIVE_TIME: 2024");
    // Without CLOSED the archive date decides; an existing day is reused.
    const auto today = archiveAt(u"* Plain|\n", u"* 2024\n** 2024-03 March\n*** 2024-03-05 Tuesday\n**** Earlier\n",
                                 u"%s_archive::datetree/");
    EXPECT_STARTS((today.archive),
              "* 2024\n** 2024-03 March\n*** 2024-03-05 Tuesday\n**** Earlier\n**** Plain\n:PROP");
}

TEST(ArchiveRun, DateTreeSubheading) {
    // The text after "datetree/" names a heading below the day. It is written at level 4 whatever
    // its own stars say, and the entry follows at level 5.
    const auto moved = archiveAt(u"* Ta|sk\n", u"", u"%s_archive::datetree/* Finished");
    EXPECT_STARTS((moved.archive),
              "\n* 2024\n** 2024-03 March\n*** 2024-03-05 Tuesday\n**** Finished\n***** Task\n:PROPERTIES:\n");
}

TEST(ArchiveRun, SameFileMergesInheritedTags) {
    // Within one file the inherited tag is added to the entry's own, since the entry leaves the
    // parent that gave it. The entry's tag comes first, and the result is found in the source
    // text.
    const auto moved = archiveAt(u"* Projects :proj:\n** Ta|sk :mine:\n* Archived\n", std::nullopt, u"::* Archived");
    EXPECT_STARTS((moved.source), "* Projects :proj:\n|* Archived\n\n** Task :mine:proj:\n:PROPERTIES");
}

TEST(ArchiveRun, Failures) {
    // The destination is written out by hand so that the failure comes from run() itself.
    // Positions in the message count from 1: the caret after "pre" is at offset 3, reported as 4.
    EXPECT_EQ(failure([] {
                  const auto context = makeContext(u"pre|amble\n* A\n");
                  Archive::run(context, source, {u"/n/x", std::nullopt, false}, std::nullopt);
              }),
              u"Before first headline at position 4 in buffer");
}

TEST(ArchiveRoots, AsksOutsideTheWorkspace) {
    // The second root matches, so nothing is asked; one match among the roots is enough.
    EXPECT_EQ(Archive::outsideRootsQuestion(u"/n/work.org_archive", {u"/m", u"/n"}), std::nullopt);
    // The path begins with the root as text but resolves to another folder, and the question shows
    // the resolved path.
    EXPECT_EQ(Archive::outsideRootsQuestion(u"/n/../home/u/.bashrc", {u"/n/"}),
              u"Archive to /home/u/.bashrc, outside the workspace folders?");
}

TEST(ToggleArchiveTagTest, AddsAndRemoves) {
    ToggleArchiveTag toggle;
    // Removing the tag leaves the caret in place. Adding it, in the next case, moves the caret to
    // the start of its line.
    EXPECT_EQ(runCommandText(toggle, u"* Head :work:ARCHIVE:\nbo|dy\n", plain()), "* Head :work:\nbo|dy\n");
    EXPECT_EQ(runCommandText(toggle, u"* Head :work:\nbo|dy\n", plain()), "* Head :work:ARCHIVE:\n|body\n");
    // The tag is matched by case: a lower-case "archive" is another tag and stays beside the new
    // one.
    EXPECT_EQ(runCommandText(toggle, u"* Head :archive:\n|", plain()), "* Head :archive:ARCHIVE:\n|");
    // The step itself is needed from here on, because runCommandText gives only the text and not
    // the effects.
    const auto context = makeContext(u"* He|ad\n", plain());
    const auto step = toggle.run(context);
    ASSERT_TRUE(step.isCommit());
    const auto& effects = step.editResult()->effects;
    ASSERT_EQ(effects.size(), 2u);
    // The effects are compared in order: first the fold at the heading's offset, then the message.
    EXPECT_EQ(effects[0], Effect::fold(0));
    EXPECT_EQ(effects[1], Effect::message(u"Subtree archived"));
    EXPECT_EQ(applyStep(context, step), u"|* Head :ARCHIVE:\n");
    EXPECT_EQ(runCommandText(toggle, u"pre|\n* A\n"), "failed: Before first headline");
}

TEST(ArchiveToSiblingTest, CreatesThenReusesTheSibling) {
    ArchiveToSibling sibling;
    // Without an archive sibling, one is created at the entry's level after the parent's last
    // child, and the entry goes one level below it. The drawer holds just the time, as file and
    // parent are unchanged.
    const auto first = runCommandText(sibling, u"* Parent\n** One\n** T|wo\n** Three\n* Next\n", plain());
    EXPECT_EQ(first, "* Parent\n** One\n|** Three\n** Archive :ARCHIVE:\n*** Two\n:PROPERTIES:\n"
                     ":ARCHIVE_TIME: 2024-03-05 Tue 10:00\n:END:\n* Next\n");
    // The tagged sibling is reused, and the entry is added after the ones already in it.
    const auto second = runCommandText(sibling, u"* Parent\n** O|ne\n** Three\n** Archive :ARCHIVE:\n*** Two\n* Next\n", plain());
    EXPECT_EQ(second, "* Parent\n|** Three\n** Archive :ARCHIVE:\n*** Two\n*** One\n:PROPERTIES:\n"
                      ":ARCHIVE_TIME: 2024-03-05 Tue 10:00\n:END:\n* Next\n");
    // A heading called Archive without the tag doesn't count as the archive sibling, so a second
    // one is created.
    EXPECT_EQ(runCommandText(sibling, u"* T|op\n* Archive\n", plain()),
              "|* Archive\n* Archive :ARCHIVE:\n** Top\n:PROPERTIES:\n:ARCHIVE_TIME: 2024-03-05 Tue 10:00\n:END:\n");
    EXPECT_EQ(runCommandText(sibling, u"pre|\n* A\n"), "failed: Before first headline at position 4 in buffer");
    const auto context = makeContext(u"* A|\n");
    const auto step = sibling.run(context);
    ASSERT_TRUE(step.isCommit());
    // The only entry has moved into the new sibling, which therefore starts at offset 0; that is
    // the heading to fold.
    EXPECT_EQ(step.editResult()->effects.back(), Effect::fold(0));
}

} // namespace
