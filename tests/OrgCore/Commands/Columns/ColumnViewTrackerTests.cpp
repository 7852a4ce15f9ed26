/*
 * Checks that column view rows and clock entries kept up to date across edits equal those computed
 * from scratch. A document is held with its tree, model and two trackers; each edit moves text,
 * model and tree forward together, and a check then updates the trackers and compares them with a
 * full parse and capture of the same text. The trackers live as long as the document, so an error
 * left by one edit can show up at a later step. One test walks through named edits, one makes
 * random ones, and one looks at which rows the tracker reports as changed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "OrgCore/Commands/Clock/ClockReport.h"
#include "OrgCore/Commands/Columns/ColumnViewTracker.h"
#include "OrgCore/Parser/Incremental.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Support/Utf.h"

using namespace quivane;

namespace {

// A fixed time, handed to the kept and the fresh capture alike, so that a difference between them
// can't come from the clock.
Instant noon() {
    return *CalendarContext::utc().instant(2024, 5, 6, 12, 0);
}

// Expects text with bare line feeds: "a\nb" becomes "a\r\nb", while a CR already there would be
// doubled.
std::u16string withEnds(std::u16string_view text, bool crlf) {
    std::u16string out;
    for (char16_t c : text) {
        if (c == u'\n' && crlf) out += u'\r';
        out += c;
    }
    return out;
}

// One document edited the way an open file is: the tree reparsed around each
// edit (sharing every untouched section) and the model brought up to date.
struct Edited {
    // The order of these three members matters: they are initialised as declared, the tree being
    // parsed from the text member and the model built from the tree.
    std::u16string text;
    OrgTree tree;
    DocumentModel model;
    ColumnViewTracker columns;
    ClockReport::EntriesTracker clocks;

    explicit Edited(std::u16string initial)
        : text(std::move(initial)), tree(OrgParser::parse(text, OrgSettings::defaults())), model(tree) {}

    void edit(std::int64_t start, std::int64_t end, std::u16string replacement) {
        const TextEdit change{{start, end}, std::move(replacement)};
        // The reparse needs the text as it was before the change, so it comes before the text is
        // replaced.
        OrgTree next = OrgParser::reparse(tree, text, change, OrgSettings::defaults());
        text = change.apply(text);
        // The model is updated from the old tree to the new one, so the old tree may only be
        // replaced afterwards.
        model = DocumentModel::updated(std::move(model), tree, next);
        tree = std::move(next);
    }

    // The kept results against a fresh capture of the whole file.
    void expectFresh(const std::string& step) {
        ColumnView::CaptureOptions options;
        options.global = true;
        const ColumnView::View fresh =
            ColumnView::capture(text, OrgParser::parse(text, OrgSettings::defaults()), 0, options, noon(),
                                CalendarContext::utc())
                .view;
        const ColumnView::View& kept = columns.update(text, tree, model, noon(), CalendarContext::utc());
        EXPECT_EQ(kept.specs, fresh.specs) << step;
        // Fatal, since the loop below indexes both row lists by the fresh one's size.
        ASSERT_EQ(kept.rows.size(), fresh.rows.size()) << step;
        for (std::size_t r = 0; r < fresh.rows.size(); ++r)
            ASSERT_EQ(kept.rows[r], fresh.rows[r]) << step << ", row " << r;
        EXPECT_EQ(clocks.update(text, tree, model), ClockReport::entries(text, OrgSettings::defaults()))
            << step;
    }

    // The first match, in UTF-16 units. A missing text is a non-fatal failure and gives -1,
    // because ASSERT macros can't be used in a function that returns a value.
    std::int64_t find(std::u16string_view what) const {
        const auto at = text.find(what);
        EXPECT_NE(at, std::u16string::npos) << utf16ToUtf8(what);
        return static_cast<std::int64_t>(at);
    }
};

// Eight headings, of which six give rows: the COMMENT heading and the one tagged ARCHIVE are left
// out. One effort key is in lower case, and the last line has a clock in the middle of its text.
const std::u16string_view plan =
    u"#+COLUMNS: %25ITEM %TODO %EFFORT{:} %CLOCKSUM %TAGS %DEADLINE %OWNER\n"
    u"#+PROPERTY: OWNER_ALL Ann Bob\n"
    u"Notes before the first heading.\n"
    u"* TODO Launch :work:\n"
    u"DEADLINE: <2024-05-10 Fri>\n"
    u":PROPERTIES:\n:OWNER: Ann\n:END:\n"
    u"** Draft\n"
    u":PROPERTIES:\n:EFFORT: 1:30\n:END:\n"
    u":LOGBOOK:\n"
    u"CLOCK: [2024-05-06 Mon 09:00]--[2024-05-06 Mon 09:45] =>  0:45\n"
    u":END:\n"
    u"*** Review\n"
    u":PROPERTIES:\n:effort: 0:30\n:END:\n"
    u"CLOCK: [2024-05-05 Sun 10:00]--[2024-05-05 Sun 11:00] =>  1:00\n"
    u"** COMMENT Old ideas\n"
    u":PROPERTIES:\n:EFFORT: 9:00\n:END:\n"
    u"* Errands :home:\n"
    u"** Shop :ARCHIVE:\n"
    u"** DONE Post\n"
    u":PROPERTIES:\n:EFFORT: 0:15\n:END:\n"
    u"CLOCK: [2024-05-06 Mon 08:00]--[2024-05-06 Mon 08:20] =>  0:20\n"
    u"* Someday\n"
    u"Text with a CLOCK: [2024-05-06 Mon 07:00]--[2024-05-06 Mon 07:05] =>  0:05 inside.\n";

// Each step edits the file as a person might and the kept view must be the
// fresh one, in LF and in CR LF files.
TEST(ColumnViewTracker, KeepsOnlyWhatEditsLeaveAlone) {
    for (const bool crlf : {false, true}) {
        Edited d(withEnds(plan, crlf));
        const std::u16string nl = crlf ? u"\r\n" : u"\n";
        d.expectFresh("first capture");
        // Positions are looked up anew for every edit, as earlier edits and the CR LF form shift
        // them.
        d.edit(d.find(u"Draft") + 5, d.find(u"Draft") + 5, u"s");
        d.expectFresh("typing in a heading");
        d.edit(d.find(u"1:30"), d.find(u"1:30") + 4, u"2:45");
        d.expectFresh("an effort changes the parent's sum");
        d.edit(d.find(u"* Errands"), d.find(u"* Errands"),
               u"* TODO New" + nl + u":PROPERTIES:" + nl + u":EFFORT: 0:10" + nl + u":END:" + nl);
        d.expectFresh("a heading inserted");
        // One more star makes "** Someday", a child of Errands, so a section disappears from the
        // top level without its text changing otherwise.
        d.edit(d.find(u"* Someday"), d.find(u"* Someday"), u"*");
        d.expectFresh("a top-level heading demoted into the section before");
        d.edit(d.find(u"** Someday"), d.find(u"** Someday") + 1, u"");
        d.expectFresh("and promoted again");
        d.edit(d.find(u"* TODO New"), d.find(u"* Errands"), u"");
        d.expectFresh("a heading deleted");
        // "** DONE Post" is 12 units long, so the clock goes in right after the heading. The piece
        // starts with a line end and has none of its own at its end: the heading's old one closes
        // the clock line.
        d.edit(d.find(u"** DONE Post") + 12, d.find(u"** DONE Post") + 12,
               nl + u"CLOCK: [2024-05-06 Mon 13:00]--[2024-05-06 Mon 14:00] =>  1:00");
        d.expectFresh("a clock line added");
        // Takes out "COMMENT ", 8 units, so a heading that gave no row now has to give one.
        d.edit(d.find(u"Old ideas") - 8, d.find(u"Old ideas"), u"");
        d.expectFresh("a heading no longer commented");
        d.edit(d.find(u"%OWNER"), d.find(u"%OWNER") + 6, u"%PRIORITY");
        d.expectFresh("the format changes");
        d.edit(0, 0, u"#+FILETAGS: :all:" + nl);
        d.expectFresh("file tags change");
        d.edit(d.find(u"#+COLUMNS"), d.find(u"#+PROPERTY"), u"");
        d.expectFresh("the format line goes");
        // The only format line now stands inside the last section, in lower case, and still has to
        // be compared for the whole file.
        d.edit(d.find(u"Text with"), d.find(u"Text with"), u"#+columns: %ITEM %EFFORT" + nl);
        d.expectFresh("a format line further down");
        d.edit(0, static_cast<std::int64_t>(d.text.size()), u"");
        d.expectFresh("everything deleted");
    }
}

// Random edits of random places, many of them across line and section
// boundaries, with pieces that make and unmake headings, properties, clocks,
// format lines and keyword settings.
TEST(ColumnViewTracker, RandomEditsGiveTheFreshView) {
    for (const bool crlf : {false, true}) {
        const std::u16string nl = crlf ? u"\r\n" : u"\n";
        const std::u16string pieces[] = {
            u"x",
            nl,
            nl + u"* Fresh :tag:" + nl,
            nl + u"** TODO Child" + nl,
            u"*** ",
            u":PROPERTIES:" + nl + u":EFFORT: 1:15" + nl + u":END:" + nl,
            u"CLOCK: [2024-05-06 Mon 09:00]--[2024-05-06 Mon 10:30] =>  1:30" + nl,
            u"COMMENT ",
            u" :ARCHIVE:",
            u"#+COLUMNS: %ITEM %EFFORT{:} %CLOCKSUM" + nl,
            u"DEADLINE: <2024-05-08 Wed>" + nl,
            u"#+TODO: WAIT | DONE" + nl,
            nl + u"* WAIT Call" + nl,
        };
        // Fixed seeds, and draws made in a fixed order, repeat the same edits on each run, so a
        // failing step number can be reproduced.
        std::mt19937 random(crlf ? 7 : 11);
        Edited d(withEnds(plan, crlf));
        d.expectFresh("first capture");
        // Stops at the first fatal failure, as later steps would only repeat it. A failure in the
        // LF pass also keeps the CR LF pass from taking its steps.
        for (int step = 0; step < 300 && !HasFatalFailure(); ++step) {
            const auto size = static_cast<std::uint32_t>(d.text.size());
            // Any unit will do, the end of the text included, so an edit can also fall between a
            // CR and its LF.
            const std::int64_t at = size ? random() % (size + 1) : 0;
            // About one step in three removes up to 39 units, cut off at the end of the text.
            const std::int64_t removed =
                random() % 3 == 0 ? std::min<std::int64_t>(random() % 40, size - at) : 0;
            const std::u16string& piece = pieces[random() % std::size(pieces)];
            // A quarter of the replacements are empty; together with nothing removed, about one
            // step in six is an edit that changes nothing.
            d.edit(at, at + removed, random() % 4 == 0 ? u"" : piece);
            d.expectFresh("step " + std::to_string(step));
        }
    }
}

TEST(ColumnViewTracker, AnUnchangedTreeChangesNoRow) {
    Edited d{std::u16string(plan)};
    d.expectFresh("first capture");
    // lastChange tells about the update that expectFresh has just made. Here no rows were there
    // before and six are now.
    EXPECT_EQ(d.columns.lastChange(), (ColumnViewTracker::Change{0, 0, 6}));
    d.edit(d.find(u"Review") + 6, d.find(u"Review") + 6, u"!");
    d.expectFresh("one heading edited");
    // Only the rows of the section holding it are captured again.
    EXPECT_EQ(d.columns.lastChange(), (ColumnViewTracker::Change{0, 3, 3}));
    // Called directly with the same text, tree and model, which has to report the empty change.
    d.columns.update(d.text, d.tree, d.model, noon(), CalendarContext::utc());
    EXPECT_EQ(d.columns.lastChange(), ColumnViewTracker::Change{});
}

} // namespace
