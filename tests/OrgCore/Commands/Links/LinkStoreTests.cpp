/*
 * Checks how links to the current place are built and how they are kept in a list. The list tests
 * cover adding, reordering and the JSON form. The others run one of three builders over a small
 * text: a link by file path, by entry ID, or by the identifier in a Denote file name. What lies at
 * the caret or in the selection decides the search part after "::" and the description, and a
 * builder that needs an identifier gives no link when there is none.
 */
#include "OrgCore/Commands/Links/LinkStore.h"
#include "tests/OrgCore/Commands/CommandTesting.h"

namespace quivane {
namespace {

// A context over `text` with the caret at the first "^" (removed), or with a
// selection between two of them; no "^" means no selection at all. Tables
// need "|", so these fixtures mark the caret differently.
EditContext at(std::u16string_view fixture) {
    std::u16string text;
    std::vector<std::int64_t> marks;
    for (char16_t c : fixture) {
        if (c == u'^') {
            marks.push_back(static_cast<std::int64_t>(text.size()));
        } else {
            text += c;
        }
    }
    std::vector<TextRange> selection;
    // One mark makes an empty range, which is a caret; without marks the selection list stays
    // empty.
    if (marks.size() == 1) selection.push_back({marks[0], marks[0]});
    if (marks.size() >= 2) selection.push_back({marks[0], marks[1]});
    return EditContext(1, std::make_shared<const std::u16string>(text), testing::parseDocument(text), selection,
                       testing::fixedNow(), CalendarContext::utc(), {}, {}, EditingOptions::org());
}

// An absent description prints as "(none)" and an empty one as nothing, so the two cases stay
// distinct in the expected strings.
std::u16string shown(const std::optional<StoredLink>& link) {
    if (!link) return u"(none)";
    return link->link + u" | " + link->description.value_or(u"(none)");
}

TEST(StoredLinks, AddingToTheList) {
    std::vector<StoredLink> list{{u"a", u"A"}, {u"b", std::nullopt}, {u"c", u"C"}};
    // Two links are the same when both target and description match. A match at the front changes
    // nothing and one further back moves to the front, while "a" with the description "new"
    // becomes a fourth entry beside the old one.
    EXPECT_EQ(StoredLink::add({u"a", u"A"}, list), u"This link has already been stored");
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(StoredLink::add({u"c", u"C"}, list), u"Link moved to front: C");
    EXPECT_EQ(list, (std::vector<StoredLink>{{u"c", u"C"}, {u"a", u"A"}, {u"b", std::nullopt}}));
    EXPECT_EQ(StoredLink::add({u"a", u"new"}, list), u"Stored: new");
    EXPECT_EQ(list.size(), 4u);
    // The message shows the description and falls back to the target when there is none. An empty
    // description counts as present, so nothing follows "Stored: ".
    EXPECT_EQ(StoredLink::add({u"file:~/a.org::*Tasks", std::nullopt}, list), u"Stored: file:~/a.org::*Tasks");
    EXPECT_EQ(StoredLink::add({u"x", u""}, list), u"Stored: ");

    const StoredLink link{u"id:x", u"X"};
    EXPECT_EQ(link.toJSON().dump(), R"({"description":"X","link":"id:x"})");
    // An absent description is left out of the JSON instead of being written as null. Reading
    // ignores unknown keys but yields no link without a "link" key.
    EXPECT_EQ(StoredLink{u"id:x"}.toJSON().dump(), R"({"link":"id:x"})");
    EXPECT_EQ(StoredLink::fromJSON(nlohmann::json::parse(R"({"link":"id:x","description":"X","more":1})")), link);
    EXPECT_EQ(StoredLink::fromJSON(nlohmann::json::parse(R"({"description":"X"})")), std::nullopt);
}

TEST(StoredLinks, FileLinks) {
    struct Case {
        const char* name;
        const char16_t* fixture;
        const char16_t* expected;
    };
    // A custom ID is preferred to the heading's title in the target, while the title stays the
    // description. Selected text loses its outer parentheses and has its blanks collapsed, so
    // "(report  text)" is searched as "report text". A progress cookie is dropped from the title.
    const Case cases[] = {
        {"a target under the caret", u"* H\nsee <<he^re>> now\n", u"file:P::here | (none)"},
        {"a target at the line start is not found", u"* Buy milk [1/2]\n<<he^re>> now\n",
         u"file:P::*Buy milk | Buy milk"},
        {"a radio target is never one", u"* H\nx <<<ra^dio>>> y\n", u"file:P::*H | H"},
        {"the heading with its custom ID", u"* Tasks\n:PROPERTIES:\n:CUSTOM_ID: tasks\n:END:\nx^\n",
         u"file:P::#tasks | Tasks"},
        {"a named table, the later name wins", u"#+name: first\n#+name: totals\n| a^ | b |\n",
         u"file:P::totals | totals"},
        {"a selection", u"* H\nthe ^(report  text)^\n", u"file:P::report text | (none)"},
        {"the caret's line before any heading", u"Some  ^line\n* H\n", u"file:P::Some line | (none)"},
        {"a blank line before any heading", u"^\n* H\n", u"file:P | (none)"},
        {"a link in the title shows its description", u"* See [[x][Plan]]\n^\n",
         u"file:P::*See [[x][Plan]] | See Plan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(Links::store(at(c.fixture), u"P")), c.expected);
    }
    // Without any selection only a heading at the very start qualifies.
    EXPECT_EQ(shown(Links::store(at(u"* Top\n"), u"P")), u"file:P::*Top | Top");
}

TEST(StoredLinks, IDLinks) {
    const std::u16string entry = u"* TODO [#A] Project :work:\n:PROPERTIES:\n:ID: abc\n:END:\n";
    // A caret inside an entry links to the entry as a whole, with its cleaned title; selected
    // words add a search part and remove the description.
    EXPECT_EQ(shown(Links::storeID(at(entry + u"Bo^dy\n"), u"n.org")), u"id:abc | Project");
    EXPECT_EQ(shown(Links::storeID(at(entry + u"the ^chosen^ words\n"), u"n.org")), u"id:abc::chosen | (none)");
    EXPECT_EQ(shown(Links::storeID(at(u"* Plain\n^x\n"), u"n.org")), u"(none)");
    EXPECT_EQ(shown(Links::storeID(at(u"#+TITLE: My File\n* H\n^"), u"n.org")), u"(none)");
    // Before the first heading the caret's line is used as the search text. On a blank line the
    // link falls back to the file's ID, described by the TITLE keyword or, failing that, by the
    // name passed in.
    EXPECT_EQ(shown(Links::storeID(at(u":PROPERTIES:\n:ID: f1\n:END:\n#+TITLE: My File\n^x\n* H\n"), u"n.org")),
              u"id:f1::x | (none)");
    EXPECT_EQ(shown(Links::storeID(at(u":PROPERTIES:\n:ID: f1\n:END:\n#+TITLE: My File\n\n^\n* H\n"), u"n.org")),
              u"id:f1 | My File");
    EXPECT_EQ(shown(Links::storeID(at(u":PROPERTIES:\n:ID: f1\n:END:\n^"), u"n.org")), u"id:f1 | n.org");
    // A heading made up of tags alone has no title left, so the whole heading line serves as the
    // description.
    EXPECT_EQ(shown(Links::storeID(at(u"* :work:\n:PROPERTIES:\n:ID: e\n:END:\n^"), u"n.org")), u"id:e | * :work:");
}

TEST(StoredLinks, DenoteLinks) {
    const std::u16string path = u"/n/20240301T101500--my-first-note__a.org";
    // The identifier is the leading "20240301T101500" of the file name. The title is the part
    // between "--" and "__" with hyphens turned into blanks, unless the buffer has a title
    // keyword.
    EXPECT_EQ(shown(Links::storeDenote(at(u"^Body\n"), path)), u"denote:20240301T101500 | my first note");
    EXPECT_EQ(shown(Links::storeDenote(at(u"#+title: Real Title\n^"), path)), u"denote:20240301T101500 | Real Title");
    // A name without a title part still gives a link, with an empty description. A name without an
    // identifier, as in the last check, gives no link.
    EXPECT_EQ(shown(Links::storeDenote(at(u"^x"), u"/n/20240301T101500.org")), u"denote:20240301T101500 | ");
    EXPECT_EQ(shown(Links::storeDenote(at(u"* H\n:PROPERTIES:\n:CUSTOM_ID: intro\n:END:\n^x\n"), path)),
              u"denote:20240301T101500::#intro | my first note");
    EXPECT_EQ(shown(Links::storeDenote(at(u"^x"), u"/n/plain.org")), u"(none)");
}

} // namespace
} // namespace quivane
