/*
 * Checks what the index answers about outlines, tags, IDs, nodes, links and text, first from
 * stored records and then, in many tests, with an Overlay on top. An overlay maps a path to a
 * record that replaces the stored one of that path for a single query; in the merged lists tested
 * here its rows follow the stored ones. Ordinal -1 stands for the file itself and 0 onwards for
 * its headings. `keys` and `nodeKeys` flatten results into strings, so one comparison covers both
 * content and order.
 */
#include <tuple>

#include <gtest/gtest.h>

#include "OrgCore/Links/Denote.h"
#include "OrgIndex/IndexStore.h"
#include "tests/OrgIndex/IndexTesting.h"

using namespace quivane;
using namespace quivane::testing;

namespace {

// Keeps order and duplicates as given; the second heading of b.org becomes `/w/b.org#1`.
std::vector<std::string> keys(const std::vector<HeadingLocation>& locations) {
    std::vector<std::string> out;
    for (const auto& l : locations)
        out.push_back(l.path + "#" + std::to_string(l.ordinal));
    return out;
}

// Writes a node as id=title@path#ordinal, such as `fa=Alpha@/w/a.org#-1`. The title is the node's
// own, which for a file can differ from the title of its location.
std::vector<std::string> nodeKeys(const std::vector<IndexStore::Node>& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes)
        out.push_back(utf16ToUtf8(n.id) + "=" + utf16ToUtf8(n.title) + "@" + n.location.path + "#" +
                      std::to_string(n.location.ordinal));
    return out;
}

// A small workspace: Org files with IDs, tags and links, plus an archive and
// a conflict copy that carry the same facts.
void fill(IndexStore& store) {
    // Written before a.org, so results in path order cannot come from the order of writing. Three
    // inherits red and blue and has no ID of its own.
    store.write(record("/w/b.org",
                       "#+PROPERTY: ID fb\n[[file:x.org]]\n"
                       "* One :red:blue:\n:PROPERTIES:\n:ID: h1\n:END:\n[[id:h2]] and [[https://e.org]]\n"
                       "** Two :red:\n:PROPERTIES:\n:ID: shared\n:END:\n"
                       "*** Three :green:\n"));
    store.write(record("/w/a.org",
                       "#+TITLE: Alpha\n#+PROPERTY: ID fa\n* First :red:\n:PROPERTIES:\n:ID: h2\n:END:\n"
                       "Text of first [[id:h1]].\n"));
    // Repeats the ID of Two and a link to h1. ID lookups and duplicates see this copy, while
    // outline, nodes, sections and links leave it out.
    store.write(record("/w/c.org_archive", "* Old :red:\n:PROPERTIES:\n:ID: shared\n:END:\n[[id:h1]]\n",
                       FileKind::archive));
    // The kind has to be passed, because `record` takes org by default and does not look at the
    // name.
    store.write(record("/w/d.sync-conflict-1.org", "* Conflict :blue:\n", FileKind::conflict));
}

} // namespace

TEST(Queries, EmptyIndex) {
    IndexStore store;
    EXPECT_TRUE(store.outline(1000).empty());
    EXPECT_TRUE(store.tags().empty());
    EXPECT_TRUE(store.headings(u"x", {}).empty());
    EXPECT_TRUE(store.nodes({}).empty());
    EXPECT_TRUE(store.denoteNodes({}).empty());
    EXPECT_TRUE(store.nodeSections({}).empty());
    EXPECT_TRUE(store.links({}).empty());
    EXPECT_FALSE(store.text(HeadingLocation::file("/w/a.org", "h"), {}));
    EXPECT_TRUE(store.duplicateIDs({}).empty());
}

TEST(Queries, Outline) {
    IndexStore store;
    fill(store);
    const auto outline = store.outline(2);
    std::vector<std::string> got;
    for (const auto& h : outline)
        got.push_back(h.location.path + "#" + std::to_string(h.location.ordinal));
    // Depth 2 keeps First and One at level 1 and Two at level 2; Three, at level 3, appears only
    // with the larger depth below, which makes four.
    EXPECT_EQ(got, (std::vector<std::string>{"/w/a.org#0", "/w/b.org#0", "/w/b.org#1"}));
    EXPECT_EQ(outline[2].level, 2);
    EXPECT_EQ(outline[2].outlinePath, (std::vector<std::u16string>{u"One", u"Two"}));
    EXPECT_FALSE(outline[2].location.snippet);
    EXPECT_TRUE(store.outline(0).empty());
    EXPECT_EQ(store.outline(1000).size(), 4u);
}

TEST(Queries, OutlinePathsKeepEmptyPieces) {
    IndexStore store;
    // Two headings without a title enclose b. If empty pieces were dropped, b's path would shrink
    // from three pieces to one and look like that of a top-level heading.
    store.write(record("/w/a.org", "* \n** \n*** b\n"));
    const auto outline = store.outline(10);
    ASSERT_EQ(outline.size(), 3u);
    EXPECT_EQ(outline[0].outlinePath, std::vector<std::u16string>{u""});
    EXPECT_EQ(outline[2].outlinePath, (std::vector<std::u16string>{u"", u"", u"b"}));
}

// The compact outline holds what the full one does, for every depth: files
// in path order (written out of order here), other kinds left out, titles
// outside ASCII and empty pieces kept.
TEST(Queries, CompactOutlineMatchesOutline) {
    IndexStore store;
    fill(store);
    store.write(record("/w/0.org", "* Caf\u00e9 \U0001F600\n** \n*** x/y\n* Last\n"));
    for (const std::int64_t depth : {0, 1, 2, 1000}) {
        SCOPED_TRACE(depth);
        std::vector<std::tuple<std::string, std::int64_t, std::int64_t, std::u16string, std::string>> full,
            compact;
        for (const auto& h : store.outline(depth)) {
            std::u16string joined;
            // The separator goes before each piece but the first, so an empty piece still leaves
            // its mark: the second heading of 0.org joins to its parent's title followed by a bare
            // U+001F.
            for (std::size_t i = 0; i < h.outlinePath.size(); ++i)
                joined += (i ? u"\u001F" : u"") + h.outlinePath[i];
            full.emplace_back(h.location.path, h.location.start, h.level, joined, h.location.contentHash);
        }
        const CompactOutline outline = store.compactOutline(depth);
        // Where the next file's headings must begin. At depth 1000 the files 0.org, a.org and
        // b.org hold 4, 1 and 3 headings, so `first` runs 0, 4, 5 and `next` ends at 8. This
        // proves that the ranges neither overlap nor leave gaps, and that at depth 0 no file is
        // listed with nothing in it.
        std::size_t next = 0;
        for (const auto& file : outline.files) {
            EXPECT_EQ(file.first, next);
            EXPECT_GT(file.count, 0u);
            next = file.first + file.count;
            for (std::size_t i = file.first; i < next; ++i) {
                const auto& h = outline.headings[i];
                compact.emplace_back(file.path, h.start, h.level, std::u16string(outline.outlinePath(h)),
                                     file.contentHash);
            }
        }
        EXPECT_EQ(next, outline.headings.size());
        EXPECT_EQ(compact, full);
    }
    EXPECT_EQ(store.compactOutline(1000).files.front().path, "/w/0.org");
}

TEST(Queries, TagsByOwnUse) {
    IndexStore store;
    fill(store);
    // red: four own uses (archive included); blue: two (conflict copies count
    // too); green once; the inherited reds of Two's child do not count.
    EXPECT_EQ(store.tags(), (std::vector<std::u16string>{u"red", u"blue", u"green"}));
}

TEST(Queries, HeadingsWithID) {
    IndexStore store;
    fill(store);
    EXPECT_EQ(keys(store.headings(u"shared", {})),
              (std::vector<std::string>{"/w/b.org#1", "/w/c.org_archive#0"}));
    store.write(record("/w/e.org", "#+PROPERTY: ID h1\n* Also\n"));
    const auto both = store.headings(u"h1", {});
    // Hits on a file's own ID come before hits on headings, so e.org precedes b.org despite path
    // order.
    EXPECT_EQ(keys(both), (std::vector<std::string>{"/w/e.org#-1", "/w/b.org#0"}));
    EXPECT_EQ(both[0].title, u"e.org");
    // IDs match by exact case.
    EXPECT_TRUE(store.headings(u"H1", {}).empty());

    Overlay overlay;
    // This record lacks the ID, so the stored hit in b.org must vanish; e.org has no overlay
    // record and stays.
    overlay["/w/b.org"] = record("/w/b.org", "* One without the id\n");
    overlay["/w/z.org"] = record("/w/z.org", "* Z\n:PROPERTIES:\n:ID: h1\n:END:\n");
    overlay["/w/y.org"] = record("/w/y.org", "#+PROPERTY: ID h1\n* Y\n:PROPERTIES:\n:ID: h1\n:END:\n");
    EXPECT_EQ(keys(store.headings(u"h1", overlay)),
              (std::vector<std::string>{"/w/e.org#-1", "/w/y.org#-1", "/w/y.org#0", "/w/z.org#0"}));
}

TEST(Queries, Nodes) {
    IndexStore store;
    fill(store);
    // Files come first, then headings, each group in path order. b.org has no #+TITLE, so its node
    // is named after the file without its extension, while its location keeps the full name
    // `b.org`.
    EXPECT_EQ(nodeKeys(store.nodes({})),
              (std::vector<std::string>{"fa=Alpha@/w/a.org#-1", "fb=b@/w/b.org#-1", "h2=First@/w/a.org#0",
                                        "h1=One@/w/b.org#0", "shared=Two@/w/b.org#1"}));
    const auto nodes = store.nodes({});
    EXPECT_EQ(nodes[1].location.title, u"b.org");

    Overlay overlay;
    overlay["/w/a.org"] = record("/w/a.org", "* First, no ids left\n");
    // Sorts before every stored path, yet its nodes are expected last, since overlay rows follow
    // the stored ones.
    overlay["/w/0.org"] = record("/w/0.org", "#+PROPERTY: ID f0\n* N\n:PROPERTIES:\n:ID: n0\n:END:\n");
    EXPECT_EQ(nodeKeys(store.nodes(overlay)),
              (std::vector<std::string>{"fb=b@/w/b.org#-1", "h1=One@/w/b.org#0", "shared=Two@/w/b.org#1",
                                        "f0=0@/w/0.org#-1", "n0=N@/w/0.org#0"}));
}

TEST(Queries, DenoteNodes) {
    IndexStore store;
    // The identifier comes from the file name and the title from the #+title line. Of the other
    // three files, plain.org has no identifier and the archive is left out despite having one.
    store.write(record("/w/20240305T101500--a-note__tag.org", "#+title: A note\n"));
    store.write(record("/w/plain.org", "x\n"));
    store.write(record("/w/x@@custom--title.org", "x\n"));
    store.write(record("/w/20240305T101500--old.org_archive", "x\n", FileKind::archive));
    EXPECT_EQ(nodeKeys(store.denoteNodes({})),
              (std::vector<std::string>{"20240305T101500=A note@/w/20240305T101500--a-note__tag.org#-1",
                                        "custom=x@@custom--title@/w/x@@custom--title.org#-1"}));
    Overlay overlay;
    // Empty content takes the #+title away, so the title falls back to the file name without its
    // extension, and the node moves behind the stored one.
    overlay["/w/20240305T101500--a-note__tag.org"] = record("/w/20240305T101500--a-note__tag.org", "");
    overlay["/w/20230101T000000.org"] = record("/w/20230101T000000.org", "");
    EXPECT_EQ(nodeKeys(store.denoteNodes(overlay)),
              (std::vector<std::string>{"custom=x@@custom--title@/w/x@@custom--title.org#-1",
                                        "20230101T000000=20230101T000000@/w/20230101T000000.org#-1",
                                        "20240305T101500=20240305T101500--a-note__tag@/w/"
                                        "20240305T101500--a-note__tag.org#-1"}));
}

TEST(Denote, Identifier) {
    struct Case {
        std::u16string_view path;
        std::optional<std::u16string> id;
    };
    // A date identifier is eight digits, T and six digits at the start of the file name, with no
    // further digit after it: T1015000 has seven and gives none. After @@ the identifier runs to
    // `--`, the extension or the end; an empty one counts as none, and @@ in a folder name is
    // ignored.
    const Case cases[] = {
        {u"/n/20240305T101500--title__tag.org", u"20240305T101500"},
        {u"20240305T101500.org", u"20240305T101500"},
        {u"20240305T101500", u"20240305T101500"},
        {u"20240305T101500==1--x.org", u"20240305T101500"},
        {u"20240305T1015000.org", {}},
        {u"2024030T101500--x.org", {}},
        {u"x@@abc--t.org", u"abc"},
        {u"x@@abc", u"abc"},
        {u"/a@@b/plain.org", {}},
        {u"x@@.org", {}},
        {u"plain.org", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Denote::identifier(c.path), c.id) << utf16ToUtf8(c.path);
}

TEST(Queries, NodeSections) {
    IndexStore store;
    fill(store);
    auto sections = store.nodeSections({});
    ASSERT_EQ(sections.size(), 2u);
    const auto& b = sections.at("/w/b.org");
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].id, u"h1");
    EXPECT_EQ(b[1].id, u"shared");
    // Two lies inside One and both run to the end of the file, so the sections differ only in
    // where they start.
    EXPECT_EQ(b[1].range.end, b[0].range.end);
    EXPECT_LT(b[0].range.start, b[1].range.start);

    Overlay overlay;
    overlay["/w/b.org"] = record("/w/b.org", "* No ids\n");
    overlay["/w/n.org"] = record("/w/n.org", "* N\n:PROPERTIES:\n:ID: n\n:END:\n");
    sections = store.nodeSections(overlay);
    // An overlay file without IDs still has an entry, with an empty list; `at` would throw if the
    // entry were missing.
    EXPECT_TRUE(sections.at("/w/b.org").empty());
    ASSERT_EQ(sections.at("/w/n.org").size(), 1u);
    // The lines measure 4, 13, 7 and 6 units with their line breaks, so the section ends at 30,
    // the length of the text.
    EXPECT_EQ(sections.at("/w/n.org")[0].range, (TextRange{0, 30}));
    EXPECT_EQ(sections.count("/w/a.org"), 1u);
}

TEST(Queries, Links) {
    IndexStore store;
    fill(store);
    const auto links = store.links({});
    std::vector<std::string> got;
    for (const auto& l : links)
        got.push_back(l.source.path + "#" + std::to_string(l.source.ordinal) + "->" + utf16ToUtf8(l.target));
    // Within a file, links above the first heading come first under ordinal -1, and links of one
    // heading keep their order in the text.
    EXPECT_EQ(got, (std::vector<std::string>{"/w/a.org#0->id:h1", "/w/b.org#-1->file:x.org",
                                             "/w/b.org#0->id:h2", "/w/b.org#0->https://e.org"}));
    EXPECT_EQ(links[1].source.title, u"b.org");
    EXPECT_EQ(links[1].source.start, 0);
    EXPECT_EQ(links[2].source.title, u"One");

    Overlay overlay;
    overlay["/w/a.org"] = record("/w/a.org", "[[file:top.org]]\n* A\n[[id:q]] [[id:r]]\n");
    // The vector is used again; without this the four stored results would stay in front of the
    // new ones.
    got.clear();
    for (const auto& l : store.links(overlay))
        got.push_back(l.source.path + "#" + std::to_string(l.source.ordinal) + "->" + utf16ToUtf8(l.target));
    EXPECT_EQ(got, (std::vector<std::string>{"/w/b.org#-1->file:x.org", "/w/b.org#0->id:h2",
                                             "/w/b.org#0->https://e.org", "/w/a.org#-1->file:top.org",
                                             "/w/a.org#0->id:q", "/w/a.org#0->id:r"}));
}

// The compact table lists the very links, places and order that `links`
// gives: places of one title next to each other, a place of many links, a
// file's own links, targets beyond the BMP.
TEST(Queries, LinkTableListsWhatLinksGives) {
    IndexStore store;
    EXPECT_EQ(store.linkTable().size(), 0u);
    fill(store);
    // The two headings named Same must stay separate places although their titles match, and None,
    // which has no link, must not shift the places after it.
    store.write(record("/w/e.org",
                       "[[id:top]] [[id:top2]]\n* Same\n[[id:a]]\n* Same\n[[id:b]] [[id:a]]\n"
                       "* \xF0\x9F\x98\x80\n[[x:\xF0\x9F\x98\x80]]\n* None\n** Last [[id:z]]\n[[id:y]]\n"));
    store.write(record("/w/f.org", "* Only\n[[id:f]]\n"));
    const auto links = store.links({});
    // `fill` gives 4 links, e.org 8 and f.org 1, which makes 13. Losing the link inside the title
    // of Last would leave 12 and fail here.
    ASSERT_GT(links.size(), 12u);
    std::vector<IndexStore::Link> listed;
    const IndexStore::LinkTable table = store.linkTable();
    table.forEach([&](const HeadingLocation& place, std::u16string_view target) {
        // The target arrives as a view that owns nothing, so it is copied to outlast the callback.
        listed.push_back({place, std::u16string(target)});
    });
    EXPECT_EQ(listed, links);
    EXPECT_EQ(table.size(), links.size());
}

TEST(Queries, Text) {
    IndexStore store;
    fill(store);
    store.write(record("/w/blank.org", "\n \n* H\nbody\n"));
    // Title, start and hash are left blank here, so the text is found by path and ordinal alone.
    // It includes the property drawer but not the heading line.
    EXPECT_EQ(store.text(HeadingLocation("/w/a.org", 0, u"", 0, ""), {}),
              u":PROPERTIES:\n:ID: h2\n:END:\nText of first [[id:h1]].\n");
    EXPECT_EQ(store.text(HeadingLocation::file("/w/a.org", ""), {}), u"#+TITLE: Alpha\n#+PROPERTY: ID fa\n");
    // Stored text above the first heading that is only blanks counts as no text; the overlay case
    // at the end returns such blanks unchanged.
    EXPECT_FALSE(store.text(HeadingLocation::file("/w/blank.org", ""), {}));
    EXPECT_FALSE(store.text(HeadingLocation("/w/a.org", 7, u"", 0, ""), {}));

    Overlay overlay;
    overlay["/w/a.org"] = record("/w/a.org", "\n* Only\nnew body\n");
    overlay["/w/blank.org"] = record("/w/blank.org", "\n \n* H\n");
    EXPECT_EQ(store.text(HeadingLocation("/w/a.org", 0, u"", 0, ""), overlay), u"new body\n");
    EXPECT_FALSE(store.text(HeadingLocation("/w/a.org", 1, u"", 0, ""), overlay));
    EXPECT_EQ(store.text(HeadingLocation::file("/w/blank.org", ""), overlay), u"\n \n");
}

TEST(Queries, DuplicateIDs) {
    IndexStore store;
    fill(store);
    // h1 now belongs to a file and to a heading in b.org, but the single entry expected is
    // `shared`: that pairing is not reported.
    store.write(record("/w/e.org", "#+PROPERTY: ID h1\n* E\n"));
    auto duplicates = store.duplicateIDs({});
    ASSERT_EQ(duplicates.size(), 1u);
    EXPECT_EQ(keys(duplicates.at(u"shared")), (std::vector<std::string>{"/w/b.org#1", "/w/c.org_archive#0"}));

    Overlay remove;
    // Drops `shared` from b.org, which leaves the archive as its one holder, so nothing is
    // duplicated any more.
    remove["/w/b.org"] = record("/w/b.org", "* One\n:PROPERTIES:\n:ID: h1\n:END:\n");
    EXPECT_TRUE(store.duplicateIDs(remove).empty());

    Overlay add;
    add["/w/0.org"] = record("/w/0.org", "* Third\n:PROPERTIES:\n:ID: shared\n:END:\n");
    duplicates = store.duplicateIDs(add);
    ASSERT_EQ(duplicates.size(), 1u);
    EXPECT_EQ(keys(duplicates.at(u"shared")),
              (std::vector<std::string>{"/w/b.org#1", "/w/c.org_archive#0", "/w/0.org#0"}));
}

// In raw bytes the decomposed name would come before f.org, as e is 0x65 and f is 0x66. Composed,
// it starts with 0xC3 and sorts after f; the two accented names are then told apart by `.` (0x2E)
// before `z` (0x7A). The records are empty because only the paths matter.
TEST(Queries, OverlayOrderIsByComposedPath) {
    Overlay overlay;
    overlay["/w/e\xcc\x81.org"] = FileRecord(); // e + combining acute: composes to U+00E9
    overlay["/w/\xc3\xa9z.org"] = FileRecord(); // U+00E9 then z
    overlay["/w/f.org"] = FileRecord();
    // Compares addresses, so the result must point at the overlay's own records and not at copies.
    std::vector<const FileRecord*> expected = {&overlay.at("/w/f.org"), &overlay.at("/w/e\xcc\x81.org"),
                                               &overlay.at("/w/\xc3\xa9z.org")};
    EXPECT_EQ(overlayOrder(overlay), expected);
}
