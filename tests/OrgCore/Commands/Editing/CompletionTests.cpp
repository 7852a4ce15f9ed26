/*
 * Puts a caret mark into short Org texts, asks OrgCompletion::at what can be completed there, and
 * checks the kind, the range to be replaced and the candidates. Most checks go through two
 * helpers: complete flattens an answer into one string, while candidates keeps the bare list for
 * size and membership checks. Ranges are half-open offsets into the fixture with its caret mark
 * taken out, so [2,4) in "#+ti|" is the typed "ti". The remaining tests call the static lists, the
 * sorting and the property lookups directly.
 */
#include <gtest/gtest.h>

#include "OrgCore/Commands/Editing/Completion.h"
#include "tests/OrgCore/Commands/CommandTesting.h"

using namespace quivane;
using namespace quivane::testing;

namespace {

using Strings = std::vector<std::u16string>;

// "kind [start,end) a b c" for the completion at the caret, or "none".
std::string complete(std::u16string_view fixture, const ContextOptions& o = {}) {
    const auto c = OrgCompletion::at(makeContext(fixture, o));
    // "none" means no completion applies at the caret. A completion that applies but matches
    // nothing still prints its kind and range, with no names after them.
    if (!c) return "none";
    std::string out = utf8(Completion::rawValue(c->kind)) + " [" + std::to_string(c->range.start) + "," +
                      std::to_string(c->range.end) + ")";
    for (const auto& s : c->candidates)
        out += " " + utf8(s);
    return out;
}

Strings candidates(std::u16string_view fixture) {
    const auto c = OrgCompletion::at(makeContext(fixture));
    // An empty list comes back both for no completion and for one without matches; use complete
    // where the difference matters.
    return c ? c->candidates : Strings{};
}

bool has(const Strings& list, std::u16string_view s) { return std::find(list.begin(), list.end(), s) != list.end(); }

} // namespace

TEST(OrgCompletion, ListCounts) {
    EXPECT_EQ(OrgCompletion::fileOptions().size(), 102u);
    EXPECT_EQ(OrgCompletion::startupOptions().size(), 71u);
    EXPECT_EQ(OrgCompletion::exportOptions().size(), 37u);
    EXPECT_EQ(OrgCompletion::srcHeaders().size(), 36u);
    EXPECT_EQ(OrgCompletion::languages().size(), 39u);
    EXPECT_EQ(OrgCompletion::clocktableOptions().size(), 22u);
    EXPECT_EQ(OrgCompletion::linkTypes().size(), 8u);
    EXPECT_EQ(OrgCompletion::defaultProperties().size(), 27u);
    // The mixed-case spelling itself is dropped: one entry becomes its upper-case form followed by
    // its lower-case form.
    EXPECT_EQ(OrgCompletion::caseDouble({u"Effort: "}), (Strings{u"EFFORT: ", u"effort: "}));
    const auto keys = OrgCompletion::templateKeys(StructureTemplate::defaults());
    ASSERT_EQ(keys.size(), 12u);
    EXPECT_EQ(keys[10], (std::pair<std::u16string, std::u16string>{u"L", u"latex"}));
    // Two keys remain when no templates are given, so they don't depend on the configured ones.
    EXPECT_EQ(OrgCompletion::templateKeys({}).size(), 2u);
    for (const auto& kind : {u"keyword", u"keywordValue", u"template", u"clocktable"})
        EXPECT_EQ(Completion::rawValue(*Completion::kindFromRawValue(kind)), kind);
    // Unknown names must give no kind, even one that begins with the valid name "template".
    EXPECT_FALSE(Completion::kindFromRawValue(u"templateKey"));
}

TEST(OrgCompletion, CandidateOrderIgnoresCaseAndComparesNumbers) {
    Strings list{u"file10", u"b", u"file2", u"archive: ", u"ARCHIVE: ", u"Apple", u"TODO", u"DONE"};
    OrgCompletion::sortCandidates(list);
    // Digits compare as numbers, so file2 comes before file10. Spellings that differ just in case
    // keep their input order, here "archive: " before "ARCHIVE: ".
    EXPECT_EQ(list, (Strings{u"Apple", u"archive: ", u"ARCHIVE: ", u"b", u"DONE", u"file2", u"file10", u"TODO"}));
}

TEST(OrgCompletion, StructureTemplates) {
    EXPECT_EQ(complete(u"<s|"), "template [0,2) <s");
    // Template keys are case-sensitive: "<S" is still a template place but matches no key, so the
    // list is empty. Text before the "<", as in the next check, rules the place out altogether.
    EXPECT_EQ(complete(u"<S|"), "template [0,2)");
    EXPECT_EQ(complete(u"x <s|"), "none");
    const auto c = OrgCompletion::at(makeContext(u"  <|"));
    ASSERT_TRUE(c);
    // The range takes in the two leading blanks as well as the "<", so accepting a candidate
    // replaces the indentation too.
    EXPECT_EQ(c->range, (TextRange{0, 3}));
    EXPECT_EQ(c->candidates.size(), 12u);
    EXPECT_EQ(c->label(u"<e"), u"<e  example");
    // The number is the caret offset inside the inserted text. "#+begin_quote" is 13 units long,
    // so the caret lands at the end of the opening line; for "<E" it is 15, after the blank where
    // a backend name is typed.
    EXPECT_EQ(c->insertion(u"<q"), (std::pair<std::u16string, std::int64_t>{u"#+begin_quote\n#+end_quote", 13}));
    EXPECT_EQ(c->insertion(u"<E"), (std::pair<std::u16string, std::int64_t>{u"#+begin_export \n#+end_export", 15}));
    EXPECT_EQ(c->insertion(u"<h"),
              (std::pair<std::u16string, std::int64_t>{u"#+begin_export html\n#+end_export", 19}));
    EXPECT_EQ(c->insertion(u"<H"), (std::pair<std::u16string, std::int64_t>{u"#+html: ", 8}));
    // Outside the template kind a candidate is its own label and its own insertion, with the caret
    // after it.
    Completion other;
    other.kind = Completion::Kind::keyword;
    EXPECT_EQ(other.label(u"<e"), u"<e");
    EXPECT_EQ(other.insertion(u"x"), (std::pair<std::u16string, std::int64_t>{u"x", 1}));
}

TEST(OrgCompletion, KeywordsAndTheirValues) {
    const auto all = OrgCompletion::at(makeContext(u"#+|"));
    ASSERT_TRUE(all);
    EXPECT_EQ(all->kind, Completion::Kind::keyword);
    // The range is empty and starts after "#+", so the marker stays in the text and isn't part of
    // a candidate.
    EXPECT_EQ(all->range, (TextRange{2, 2}));
    // 98 names, four fewer than the 102 file options, appear in both cases: 196 candidates.
    EXPECT_EQ(all->candidates.size(), 2u * (102 - 4));
    EXPECT_EQ(all->candidates[0], u"ARCHIVE: ");
    EXPECT_EQ(all->candidates[1], u"archive: ");
    EXPECT_TRUE(has(all->candidates, u"BEGIN_SRC "));
    EXPECT_TRUE(has(all->candidates, u"begin_src "));
    // The case of the typed prefix picks the spelling, so "ti" finds just "title: " and "TI" just
    // "TITLE: ". A letter right after the caret turns completion off.
    EXPECT_EQ(complete(u"#+ti|"), "keyword [2,4) title: ");
    EXPECT_EQ(complete(u"#+TI|"), "keyword [2,4) TITLE: ");
    EXPECT_EQ(complete(u"#+ti|x"), "none");

    EXPECT_EQ(complete(u"#+TITLE:|"), "none");
    EXPECT_EQ(complete(u"#+TITLE: |"), "none");
    EXPECT_EQ(complete(u"#+LANGUAGE: |"), "keywordValue [12,12) en");
    EXPECT_EQ(complete(u"#+LANGUAGE: en f|"), "none");
    EXPECT_EQ(complete(u"#+exclude_tags: |"), "keywordValue [16,16) noexport");
    EXPECT_EQ(complete(u"#+SELECT_TAGS: e|"), "keywordValue [15,16) export");
    // This literal date holds because the test context has a fixed current time.
    EXPECT_EQ(complete(u"#+DATE: |"), "keywordValue [8,8) <2024-03-05 Tue>");
    EXPECT_EQ(complete(u"#+PRIORITIES: |"), "keywordValue [14,14) A C B");
    // After "hidestars" the contradicting "showstars" is withheld, which takes the list from 71 to
    // 70. "overview" alone withholds nothing.
    EXPECT_EQ(candidates(u"#+STARTUP: overview hidestars |").size(), 70u);
    EXPECT_FALSE(has(candidates(u"#+STARTUP: overview hidestars |"), u"showstars"));
    EXPECT_EQ(candidates(u"#+STARTUP: overview |").size(), 71u);
    EXPECT_EQ(complete(u"#+STARTUP: show2|"), "keywordValue [11,16) show2levels");
    EXPECT_EQ(complete(u"#+OPTIONS: to|"), "keywordValue [11,13) toc: todo:");
    // The colon belongs to the replaced word: ":max" starts at 20, after the 9 units of "#+BEGIN:
    // " and the 11 of "clocktable ".
    EXPECT_EQ(complete(u"#+BEGIN: clocktable :max|"), "clocktable [20,24) :maxlevel");
}

TEST(OrgCompletion, SourceBlocks) {
    EXPECT_EQ(complete(u"#+begin_src py|"), "srcLanguage [12,14) python");
    EXPECT_EQ(complete(u"#+begin_src python :res|"), "srcHeader [19,23) :results");
    // A lone "-" offers the switches instead of the colon headers, though the kind is still
    // srcHeader.
    EXPECT_EQ(complete(u"#+BEGIN_SRC sh -|"), "srcHeader [15,16) -l -n -r");
    EXPECT_EQ(candidates(u"#+begin_src |").size(), 39u);
    EXPECT_EQ(complete(u"#+begin_src c|"), "srcLanguage [12,13) calc clojure css");
}

TEST(OrgCompletion, LinksEntitiesAndHeadings) {
    QUIVANE_LF_ONLY();
    EXPECT_EQ(complete(u"[[fi|"), "link [2,4) file:");
    // Offsets past the first line count a line end as one unit: 29 for the LINK line, 1 for its
    // end and 2 for "[[" give 32. The abbreviation defined in the text is offered beside the
    // built-in types.
    EXPECT_EQ(complete(u"#+LINK: mastodon https://x/%s\n[[ma|"), "link [32,34) mailto: mastodon:");
    // The "*" stays outside the range, and the statistics cookie is cut from the heading, so
    // "Intro [50%]" is offered as "Intro".
    EXPECT_EQ(complete(u"* Intro one\n* Other\n** Intro [50%]\nsee [[*Intro|"),
              "heading [42,47) Intro Intro one");
    const auto alp = candidates(u"\\alp|");
    EXPECT_TRUE(has(alp, u"alpha"));
    EXPECT_TRUE(std::all_of(alp.begin(), alp.end(), [](auto& s) { return s.starts_with(u"alp"); }));
    // Digits count as part of the entity name. The 13 units compared end with the blank that comes
    // before a first candidate, so an empty list would fail here.
    EXPECT_EQ(complete(u"x \\frac12|").substr(0, 13), "entity [3,9) ");
    EXPECT_GT(candidates(u"a \\|").size(), 100u);
    EXPECT_EQ(complete(u"alp|"), "none");
}

TEST(OrgCompletion, TagsAndTodoKeywords) {
    QUIVANE_LF_ONLY();
    const std::u16string doc = u"#+TAGS: work home @phone\n* A :work:\n";
    EXPECT_EQ(complete(doc + u"* Heading :wo|"), "tag [47,49) work:");
    // A tag already on the heading isn't offered again, so "work:" is missing here but present in
    // the next check.
    EXPECT_EQ(complete(doc + u"* Heading :work:|"), "tag [52,52) @phone: home:");
    EXPECT_EQ(complete(doc + u"* Heading :|"), "tag [47,47) @phone: home: work:");
    // Without a TAGS line the tags come from the other headings.
    EXPECT_EQ(complete(u"* A :alpha:\n* B :beta:\n* C :|"), "tag [28,28) alpha: beta:");
    EXPECT_EQ(complete(u"* T|"), "todo [2,3) TODO");
    EXPECT_EQ(complete(u"* |"), "todo [2,2) DONE TODO");
    EXPECT_EQ(complete(u"* T|x"), "none");
}

TEST(OrgCompletion, PropertiesAndDrawers) {
    QUIVANE_LF_ONLY();
    // The caret sits after a lone ":" inside A's property drawer. Names come from several places:
    // Effort and ITEM from the COLUMNS line, and OWNER from "Owner_ALL" with its suffix removed.
    // CATEGORY and SIZE are already set in this drawer, so they are withheld.
    const std::u16string doc =
        u"#+COLUMNS: %25ITEM %Effort{:}\n* A\n:PROPERTIES:\n:CATEGORY: x\n:Owner_ALL: a b\n:SIZE: 1\n:|\n:END:\n"
        u"* B\n:LOGBOOK:\nx\n:END:\n";
    const auto props = candidates(doc);
    EXPECT_TRUE(has(props, u"EFFORT: "));
    EXPECT_TRUE(has(props, u"effort: "));
    EXPECT_TRUE(has(props, u"OWNER: "));
    EXPECT_TRUE(has(props, u"ITEM: "));
    EXPECT_FALSE(has(props, u"CATEGORY: "));
    EXPECT_FALSE(has(props, u"SIZE: "));
    EXPECT_EQ(OrgCompletion::at(makeContext(doc))->kind, Completion::Kind::property);

    EXPECT_EQ(complete(u"* A\n:LOGBOOK:\nx\n:END:\n* B\n  :|"), "drawer [29,29) LOGBOOK: logbook: PROPERTIES: properties:");
    EXPECT_EQ(complete(u":P|x"), "none");

    const auto keys = OrgCompletion::propertyKeys(makeContext(doc));
    // propertyKeys keeps spellings apart: "EFFORT" and the "Effort" of the COLUMNS line are both
    // in the list, and caseDouble's upper and lower forms are not applied yet.
    EXPECT_EQ(keys.back(), u"EFFORT");
    EXPECT_TRUE(has(keys, u"Owner"));
    EXPECT_TRUE(has(keys, u"Effort"));
    const auto tree = parseDocument(u"* A\n:LOGBOOK:\n:END:\n* B\n  :LOGBOOK:\n:END:\n");
    // Names are listed once per drawer, repeats included, and an indented drawer counts.
    EXPECT_EQ(OrgCompletion::drawerNames(tree), (Strings{u"LOGBOOK", u"LOGBOOK"}));
}

TEST(OrgCompletion, PropertyEntryPlaces) {
    QUIVANE_LF_ONLY();
    const std::u16string doc = u"* A\n:PROPERTIES:\n:X: 1\n:Y: 2\n\n:END:\n* B\n:PROPERTIES:\n\n:END:\n";
    const auto context = makeContext(doc);
    // find gives the first match. ":Y: 2\n" is 6 units long, so adding 6 reaches the start of the
    // blank line after it.
    auto lineAt = [&](std::u16string_view needle) { return static_cast<std::int64_t>(doc.find(needle)); };
    const auto blank = OrgCompletion::propertyEntry(context, lineAt(u":Y: 2\n") + 6);
    ASSERT_TRUE(blank);
    // CATEGORY counts as taken although the drawer doesn't hold it.
    EXPECT_EQ(*blank, (std::set<std::u16string>{u"CATEGORY", u"X", u"Y"}));
    // The drawer's opening line, a line that already holds a property and the heading are no
    // places for a new entry.
    EXPECT_FALSE(OrgCompletion::propertyEntry(context, lineAt(u":PROPERTIES:")));
    EXPECT_FALSE(OrgCompletion::propertyEntry(context, lineAt(u":Y:")));
    EXPECT_FALSE(OrgCompletion::propertyEntry(context, 0));
    // Right after ":PROPERTIES:" of an empty drawer.
    EXPECT_TRUE(OrgCompletion::propertyEntry(context, static_cast<std::int64_t>(doc.rfind(u":PROPERTIES:\n")) + 13));
}
