#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Semantic/CompactList.h"
#include "OrgCore/Support/CompactText.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Semantic/RareFields.h"
#include "OrgCore/Semantic/SharedWord.h"
#include "OrgCore/Parser/Incremental.h"
#include "OrgCore/Support/Utf.h"
#include "tests/LineEndTesting.h"

using namespace quivane;

// A word reads as the optional string it stands for, whichever way a reader
// compares or copies it.
TEST(SharedWord, ReadsAsAnOptionalString) {
    const SharedWord none, todo(u"TODO"), empty(u"");
    EXPECT_FALSE(none.has_value());
    EXPECT_TRUE(none == std::nullopt);
    EXPECT_TRUE(none == std::optional<std::u16string>());
    EXPECT_FALSE(none == u"");
    EXPECT_EQ(none.value_or(u"x"), u"x");
    EXPECT_THROW(static_cast<void>(none.value()), std::bad_optional_access);
    // An empty word is a word, not none.
    EXPECT_TRUE(empty.has_value());
    EXPECT_TRUE(empty == u"");
    EXPECT_FALSE(empty == none);

    EXPECT_TRUE(todo == u"TODO");
    EXPECT_TRUE(todo == std::u16string(u"TODO"));
    EXPECT_TRUE(todo == std::u16string_view(u"TODO"));
    EXPECT_TRUE(todo == std::optional<std::u16string>(u"TODO"));
    EXPECT_TRUE(todo != u"DONE");
    EXPECT_TRUE(todo == SharedWord(u"TODO")); // equal texts in blocks of their own
    EXPECT_EQ(todo->size(), 4u);
    const std::optional<std::u16string> copied = todo;
    EXPECT_EQ(copied, std::optional<std::u16string>(u"TODO"));
    std::optional<std::u16string> assigned = u"x";
    assigned = none;
    EXPECT_FALSE(assigned);
}

// Copies share one counted block; the last holder frees it (the sanitizers
// see a double free or a leak), and one taken from keeps none.
TEST(SharedWord, CopiesShareOneBlock) {
    SharedWord a(u"NEXT");
    SharedWord b = a;
    EXPECT_TRUE(a.sharesWith(b));
    SharedWord c = std::move(a);
    EXPECT_FALSE(a.has_value());
    EXPECT_TRUE(c.sharesWith(b));
    b = std::nullopt;
    EXPECT_TRUE(c == u"NEXT");
    c = c; // self-assignment keeps the word
    EXPECT_TRUE(c == u"NEXT");

    WordShare share;
    const SharedWord x = share(u"A"), y = share(u"B"), z = share(u"A");
    EXPECT_TRUE(x.sharesWith(z));
    EXPECT_FALSE(x.sharesWith(y));
}

// A compact text reads as the string it stands for, and copies share its
// block (the sanitizers see a double free or a leak).
TEST(CompactText, ReadsAsAStringAndCopiesShareOneBlock) {
    const CompactText none, empty(u""), title(u"A title longer than a small string");
    EXPECT_TRUE(none.empty() && empty.empty());
    EXPECT_TRUE(none == empty && none == u"" && none.view().empty());
    EXPECT_EQ(*none.data(), u'\0');
    EXPECT_EQ(title.size(), 34u);
    EXPECT_TRUE(title == std::u16string(u"A title longer than a small string"));
    EXPECT_TRUE(title != u"A title");
    EXPECT_TRUE(title.starts_with(u"A t") && title.ends_with(u"string"));
    EXPECT_EQ(title.substr(2, 5), u"title");
    EXPECT_EQ(u"<" + title + u">", u"<A title longer than a small string>");
    EXPECT_LT(CompactText(u"a"), CompactText(u"b"));
    const std::u16string copied = title;
    EXPECT_EQ(copied, title.view());

    CompactText a(u"CREATED");
    CompactText b = a;
    EXPECT_TRUE(a.sharesWith(b));
    CompactText c = std::move(a);
    EXPECT_TRUE(a.empty());
    EXPECT_TRUE(c.sharesWith(b));
    b = CompactText();
    c = c; // self-assignment keeps the text
    EXPECT_TRUE(c == u"CREATED");

    // More distinct texts than the share remembers: the oldest is made again.
    TextShare share;
    const CompactText x = share(u"ID"), y = share(u"CREATED"), z = share(u"ID");
    EXPECT_TRUE(x.sharesWith(z));
    EXPECT_FALSE(x.sharesWith(y));
    for (int k = 0; k < 40; ++k) EXPECT_TRUE(share(u"K" + std::u16string(static_cast<std::size_t>(k), u'x')) ==
                                              u"K" + std::u16string(static_cast<std::size_t>(k), u'x'));
    EXPECT_TRUE(share(u"ID") == x);
}

// The list holds non-trivial elements through growth, copies and moves, and
// reads as the vector it stands for.
TEST(CompactList, BehavesAsAVector) {
    CompactList<std::u16string> list;
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.begin(), list.end());
    EXPECT_TRUE(std::span<const std::u16string>(list).empty());
    std::vector<std::u16string> expected;
    for (int k = 0; k < 37; ++k) {
        // Long enough to live on the heap, so that a lost move shows.
        std::u16string s = u"element number " + std::u16string(static_cast<std::size_t>(k), u'x');
        list.push_back(s);
        expected.push_back(s);
    }
    EXPECT_GE(list.capacity(), 37u);
    list.shrink_to_fit();
    EXPECT_EQ(list.capacity(), 37u);
    EXPECT_TRUE(list == expected);
    EXPECT_EQ(std::vector<std::u16string>(list), expected);
    EXPECT_EQ(list.back(), expected.back());
    EXPECT_EQ(*list.rbegin(), expected.back());

    CompactList<std::u16string> copy = list;
    EXPECT_TRUE(copy == list);
    copy[0] = u"changed";
    EXPECT_EQ(list[0], expected[0]);
    CompactList<std::u16string> moved = std::move(copy);
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(moved[0], u"changed");
    moved = list;
    EXPECT_TRUE(moved == list);
    moved.clear();
    EXPECT_TRUE(moved.empty());
    moved.shrink_to_fit();
    EXPECT_EQ(moved.capacity(), 0u);
}

// Headings with the same tags share one list; adding to a shared list
// leaves its other holders as they were (the sanitizers see a double free
// or a leak).
TEST(SharedList, HeadingsWithTheSameTagsShareOneList) {
    const DocumentModel model(OrgParser::parse(
        u"* a :work:\n* b :home:\n* c :work:\n* d :work:urgent:\n* e\n* f :work:urgent:\n* g :urgent:work:\n",
        OrgSettings::defaults()));
    const auto& h = model.headings;
    ASSERT_EQ(h.size(), 7u);
    EXPECT_TRUE(h[0].localTags.sharesWith(h[2].localTags));
    EXPECT_TRUE(h[3].localTags.sharesWith(h[5].localTags));
    EXPECT_FALSE(h[3].localTags.sharesWith(h[6].localTags) || h[0].localTags.sharesWith(h[1].localTags));
    EXPECT_TRUE(h[4].localTags.empty());
    EXPECT_EQ(std::vector<std::u16string>(h[6].localTags), (std::vector<std::u16string>{u"urgent", u"work"}));
    EXPECT_EQ(*h[3].localTags.rbegin(), u"urgent");

    SharedList<CompactText> mine = h[0].localTags;
    mine.push_back(CompactText(u"more"));
    mine.emplace_back(mine.front());
    EXPECT_EQ(std::vector<std::u16string>(mine), (std::vector<std::u16string>{u"work", u"more", u"work"}));
    EXPECT_EQ(std::vector<std::u16string>(h[2].localTags), std::vector<std::u16string>{u"work"});
    EXPECT_TRUE(h[0].localTags.sharesWith(h[2].localTags));
    EXPECT_TRUE(SharedList<CompactText>({CompactText(u"work")}) == h[0].localTags);
    mine.clear();
    EXPECT_TRUE(mine.empty() && std::span<const CompactText>(mine).empty());
}

// Rare fields read as their default until given a value; setting an empty
// value, or emptying one and fitting, gives the field up; whichever fields a
// block holds, copies and moves keep every field and leave the source's
// alone, and equality is by what the fields read. A field taken out from
// between others leaves the ones after it in place (the sanitizers catch a
// field destroyed twice or not at all).
TEST(RareFields, HoldOnlyTheFieldsGiven) {
    using Fields = RareFields<SharedWord, CompactList<int>, SharedWord>;
    Fields f;
    EXPECT_FALSE(f.get<0>().has_value());
    EXPECT_TRUE(f.get<1>().empty());
    EXPECT_FALSE(f.holds<0>() || f.holds<1>() || f.holds<2>());

    f.set<2>(SharedWord(u"last"));
    f.edit<1>().push_back(7);
    f.set<0>(SharedWord(u"first"));
    EXPECT_TRUE(f.holds<0>() && f.holds<1>() && f.holds<2>());
    EXPECT_TRUE(f.get<0>() == u"first" && f.get<2>() == u"last");
    EXPECT_EQ(f.get<1>(), (CompactList<int>{7}));

    Fields copy = f;
    f.set<1>(CompactList<int>{});
    EXPECT_FALSE(f.holds<1>());
    EXPECT_TRUE(f.get<0>() == u"first" && f.get<2>() == u"last");
    EXPECT_EQ(copy.get<1>(), (CompactList<int>{7}));
    EXPECT_FALSE(copy == f);

    // A field held empty reads as one not held.
    f.edit<1>();
    EXPECT_TRUE(f.holds<1>());
    Fields without = f;
    without.fit();
    EXPECT_FALSE(without.holds<1>());
    EXPECT_TRUE(without == f);

    copy.edit<1>().clear();
    copy.set<0>(std::nullopt);
    copy.set<2>(std::nullopt);
    copy.fit();
    EXPECT_TRUE(copy == Fields());
    EXPECT_FALSE(copy.holds<0>() || copy.holds<1>() || copy.holds<2>());

    Fields moved = std::move(f);
    EXPECT_TRUE(moved.get<0>() == u"first" && moved.get<2>() == u"last");
    EXPECT_TRUE(f == Fields()); // NOLINT(bugprone-use-after-move): a moved-from record is empty
    moved = without;
    const Fields& same = moved;
    moved = same;
    EXPECT_TRUE(moved == without);
}

// The rare facts of a heading read back after the record is copied and
// after some are set or cleared, and a plain heading given a planning stamp
// and cleared of it again equals what it was.
TEST(HeadingStorage, RareFactsReadBackThroughCopiesAndChanges) {
    static_assert(sizeof(HeadingInfo) == 56);
    const DocumentModel model(OrgParser::parse(
        u"* TODO plain :t:\n* TODO planned\nSCHEDULED: <2024-01-02 Tue>\n* [#A] all\nDEADLINE: <2024-01-03 Wed>\n"
        u":PROPERTIES:\n:ID: x\n:END:\n:LOGBOOK:\nCLOCK: [2024-01-01 Mon 10:00]--[2024-01-01 Mon 11:00] =>  1:00\n"
        u":END:\n<2024-02-02 Fri> [[y]]\n",
        OrgSettings::defaults()));
    ASSERT_EQ(model.headings.size(), 3u);
    HeadingInfo all = model.headings[2];
    EXPECT_TRUE(all == model.headings[2]);
    EXPECT_TRUE(all.priority() == u"A");
    EXPECT_EQ(all.id(), std::optional<std::u16string>(u"x"));
    EXPECT_EQ(all.deadline()->start.day, 3);
    EXPECT_EQ(all.clocks().size(), 1u);
    EXPECT_EQ(all.timestamps().size(), 1u);
    EXPECT_EQ(all.links().size(), 1u);
    all.setDeadline(std::nullopt);
    all.setPriority(std::nullopt);
    EXPECT_FALSE(all == model.headings[2]);
    EXPECT_FALSE(all.deadline() || all.priority().has_value());
    EXPECT_EQ(all.id(), std::optional<std::u16string>(u"x"));
    EXPECT_EQ(model.headings[1].scheduled()->start.day, 2);
    HeadingInfo plain = model.headings[0];
    plain.setScheduled(model.headings[1].scheduled());
    EXPECT_TRUE(plain.scheduled() == model.headings[1].scheduled());
    plain.setScheduled(std::nullopt);
    EXPECT_TRUE(plain == model.headings[0]);
}

// The heading's facts held in their small forms read back as written: the
// level and parent, the keyword and priority, and the lists.
TEST(HeadingStorage, ModelReadsBackEveryFact) {
    const std::u16string text = u"* TODO [#A] One :a:b:\n"
                                u":PROPERTIES:\n:ID: x1\n:CREATED+: [2024-01-01]\n:END:\n"
                                u"** DONE Two [[https://x.org]] [[y]]\n"
                                u"SCHEDULED: <2024-01-02 Tue> DEADLINE: <2024-01-05 Fri>\n"
                                u"*** Three\n"
                                u"* TODO [#B] Four\n";
    const DocumentModel model(OrgParser::parse(text, OrgSettings::defaults()));
    ASSERT_EQ(model.headings.size(), 4u);
    const auto& one = model.headings[0];
    const auto& two = model.headings[1];
    const auto& three = model.headings[2];
    const auto& four = model.headings[3];
    EXPECT_EQ(one.level, 1);
    EXPECT_FALSE(one.parent.has_value());
    EXPECT_EQ(two.parent, std::optional<std::int64_t>(0));
    EXPECT_EQ(three.parent, std::optional<std::int64_t>(1));
    EXPECT_EQ(three.level, 3);
    EXPECT_TRUE(one.todo == u"TODO");
    EXPECT_TRUE(one.priority() == u"A");
    EXPECT_TRUE(two.todo == u"DONE");
    EXPECT_TRUE(two.isDone);
    EXPECT_FALSE(three.todo.has_value());
    EXPECT_FALSE(three.priority().has_value());
    EXPECT_TRUE(four.priority() == u"B");
    EXPECT_EQ(std::vector<std::u16string>(one.localTags), (std::vector<std::u16string>{u"a", u"b"}));
    ASSERT_EQ(one.properties().size(), 2u);
    EXPECT_EQ(one.properties()[1], Property(u"CREATED", u"[2024-01-01]", true));
    EXPECT_EQ(one.id(), std::optional<std::u16string>(u"x1"));
    EXPECT_EQ(std::vector<std::u16string>(two.links()), (std::vector<std::u16string>{u"https://x.org", u"y"}));
    ASSERT_TRUE(two.scheduled() && two.deadline());
    EXPECT_FALSE(two.closed());
    EXPECT_EQ(two.deadline()->start.day, 5);
    EXPECT_TRUE(three.properties().empty() && three.links().empty() && three.localTags.empty());
    // The model hands one block to every heading with the same word.
    const DocumentModel many(OrgParser::parse(u"* TODO a\n* DONE b\n* TODO c\n* TODO [#A] d\n* [#A] e\n",
                                              OrgSettings::defaults()));
    EXPECT_TRUE(many.headings[0].todo.sharesWith(many.headings[2].todo));
    EXPECT_TRUE(many.headings[0].todo.sharesWith(many.headings[3].todo));
    EXPECT_TRUE(many.headings[3].priority().sharesWith(many.headings[4].priority()));
    // And the keys of their properties, whatever the letter case of others.
    const DocumentModel keyed(OrgParser::parse(u"* a\n:PROPERTIES:\n:ID: 1\n:id: 2\n:END:\n* b\n:PROPERTIES:\n:ID: 3\n:END:\n",
                                               OrgSettings::defaults()));
    ASSERT_EQ(keyed.headings.size(), 2u);
    EXPECT_TRUE(keyed.headings[0].properties()[0].key.sharesWith(keyed.headings[1].properties()[0].key));
    EXPECT_EQ(keyed.headings[0].properties()[1].key, u"id");
    EXPECT_EQ(keyed.headings[1].id(), std::optional<std::u16string>(u"3"));
}

// Each stamp of a planning line reads back as the stamp written, whichever
// form holds the line's stamps (dates with or without a time in one word,
// anything else in a list), for LF and CR LF files, after an edit moves a
// line from one form to the other, and when a stamp is set or cleared.
TEST(HeadingStorage, PlanningLinesReadBackAsTheirStamps) {
    struct Planned {
        std::u16string_view scheduled, deadline, closed;
    };
    const Planned planned[] = {
        {u"<2026-12-04 Sun>", u"<2027-01-04 Mon>", u""},
        {u"<2026-12-04 Sun 9:30>", u"", u"[2026-12-05 Sat 10:00]"},
        {u"<2026-12-04 Sun 9:30>", u"<2027-01-04 Mon 18:00>", u""},
        {u"<2026-12-04 Sun>", u"<2027-01-04 Mon>", u"[2027-01-05 Tue]"},
        {u"<2026-12-04 Sun +1w>", u"<2027-01-04 Mon -2d>", u""},
        {u"<2026-12-04 Sun 10:00-11:00>", u"", u""},
        {u"", u"", u"[2026-12-05 Sat 10:00]"},
        {u"", u"", u""},
    };
    std::u16string lf;
    for (const Planned& p : planned) {
        lf += u"* TODO Task\n";
        std::u16string line;
        const auto add = [&line](std::u16string_view key, std::u16string_view stamp) {
            if (stamp.empty()) return;
            if (!line.empty()) line += u" ";
            line += std::u16string(key) + u" " + std::u16string(stamp);
        };
        add(u"SCHEDULED:", p.scheduled);
        add(u"DEADLINE:", p.deadline);
        add(u"CLOSED:", p.closed);
        if (!line.empty()) lf += line + u"\n";
    }
    const auto stampOf = [](std::u16string_view text) {
        return text.empty() ? std::nullopt : Timestamp::parse(text);
    };
    const auto readsAsWritten = [&](const DocumentModel& model, const Planned* expected) {
        for (std::size_t k = 0; k < model.headings.size(); ++k) {
            const HeadingInfo& h = model.headings[k];
            EXPECT_EQ(h.scheduled(), stampOf(expected[k].scheduled)) << "heading " << k;
            EXPECT_EQ(h.deadline(), stampOf(expected[k].deadline)) << "heading " << k;
            EXPECT_EQ(h.closed(), stampOf(expected[k].closed)) << "heading " << k;
        }
    };
    const OrgSettings& defaults = OrgSettings::defaults();
    for (const bool crlf : {false, true}) {
        std::u16string text = crlf ? quivane::testing::toCRLF(lf) : lf;
        OrgTree tree = OrgParser::parse(std::make_shared<const std::u16string>(text), defaults);
        DocumentModel model(tree);
        ASSERT_EQ(model.headings.size(), std::size(planned));
        readsAsWritten(model, planned);
        EXPECT_TRUE(model.headings == DocumentModel(OrgParser::parse(text, defaults)).headings);
        // The first line gains a repeater (from the word to a list), the
        // fifth loses its own (from a list to the word).
        Planned changed[std::size(planned)];
        std::copy(std::begin(planned), std::end(planned), changed);
        changed[0].scheduled = u"<2026-12-04 Sun +1d>";
        changed[4] = {u"<2026-12-04 Sun>", u"<2027-01-04 Mon>", u""};
        const struct {
            std::u16string_view what, by;
        } edits[] = {{u"<2026-12-04 Sun> DEADLINE", u"<2026-12-04 Sun +1d> DEADLINE"},
                     {u"<2026-12-04 Sun +1w> DEADLINE: <2027-01-04 Mon -2d>", u"<2026-12-04 Sun> DEADLINE: <2027-01-04 Mon>"}};
        for (const auto& e : edits) {
            const auto at = static_cast<std::int64_t>(text.find(e.what));
            ASSERT_GE(at, 0);
            const TextEdit edit{{at, at + static_cast<std::int64_t>(e.what.size())}, std::u16string(e.by)};
            OrgTree next = OrgParser::reparse(tree, text, edit, defaults);
            text = edit.apply(text);
            model = DocumentModel::updated(std::move(model), tree, next);
            tree = std::move(next);
        }
        readsAsWritten(model, changed);
        EXPECT_TRUE(model.headings == DocumentModel(OrgParser::parse(text, defaults)).headings);
    }
    // Set and cleared one at a time, the others stay as they were.
    HeadingInfo h;
    const auto repeating = Timestamp::parse(u"<2026-12-04 Sun +1w>");
    const auto day = Timestamp::parse(u"<2027-01-04 Mon>");
    h.setDeadline(day);
    h.setScheduled(repeating);
    h.setClosed(Timestamp::parse(u"[2027-01-05 Tue 10:00]"));
    h.setScheduled(std::nullopt);
    EXPECT_EQ(h.deadline(), day);
    EXPECT_EQ(h.closed(), Timestamp::parse(u"[2027-01-05 Tue 10:00]"));
    EXPECT_FALSE(h.scheduled());
    h.setDeadline(repeating);
    EXPECT_EQ(h.deadline(), repeating);
    EXPECT_EQ(h.closed(), Timestamp::parse(u"[2027-01-05 Tue 10:00]"));
}

// A piece of shared units is held as where it lies; anything else as a copy.
// Texts of either kind read and compare alike, and the units live until the
// last text pointing into them goes (the sanitizers see a use after free).
TEST(CompactText, PiecesOfSharedUnitsPointIntoThem) {
    auto units = std::make_shared<const std::u16string>(u"* First title\n* Second\n");
    const std::weak_ptr<const std::u16string> watched = units;
    const std::u16string_view all(*units);
    const std::u16string elsewhere = u"First title";
    const std::u16string huge(std::size_t{1} << 16, u'x');
    auto bigUnits = std::make_shared<const std::u16string>(huge);
    CompactText first, kept;
    {
        TextWithin within;
        first = within(&units, all.substr(2, 11));
        const CompactText second = within(&units, all.substr(16, 6));
        EXPECT_TRUE(first.pointsIntoUnits() && second.pointsIntoUnits());
        EXPECT_EQ(first.view().data(), units->data() + 2);
        EXPECT_TRUE(first == elsewhere && first == CompactText(elsewhere) && second == u"Second");
        EXPECT_EQ(first.size(), 11u);
        EXPECT_EQ(first.back(), u'e');
        EXPECT_TRUE(within(&units, all.substr(2, 11)).sharesWith(first));
        EXPECT_LT(first, second);
        kept = second;
        // Not in the units, too long to be named, none given, or empty.
        for (const CompactText& copied : {within(&units, elsewhere), within(&bigUnits, huge), within(nullptr, all)}) {
            EXPECT_FALSE(copied.pointsIntoUnits());
            EXPECT_FALSE(copied.empty());
        }
        EXPECT_TRUE(within(&units, all.substr(0, 0)).empty());
        // Other units are held too, and the share turns back to the first.
        auto other = std::make_shared<const std::u16string>(u"* Other\n");
        EXPECT_TRUE(within(&other, std::u16string_view(*other).substr(2, 5)).pointsIntoUnits());
        EXPECT_TRUE(within(&units, all.substr(16, 6)).sharesWith(second));
    }
    units.reset();
    EXPECT_FALSE(watched.expired());
    EXPECT_TRUE(first == u"First title" && kept == u"Second");
    first = CompactText();
    EXPECT_FALSE(watched.expired());
    kept = CompactText();
    EXPECT_TRUE(watched.expired());
}

// The model of a file just opened (parsed from shared units) points its
// titles and property values into the text, and gives the same answers as the model of the same
// text parsed on its own: titles, tags and planning, before and after edits,
// for LF and CR LF files; a title kept outlives the model and its text.
TEST(HeadingStorage, TitlesAndValuesOfAFileJustOpenedPointIntoItsText) {
    const OrgSettings& defaults = OrgSettings::defaults();
    std::u16string lf;
    for (int k = 0; k < 40; ++k) {
        const std::u16string n = utf8ToUtf16(std::to_string(k));
        lf += u"* TODO [#B] Task number " + n + u" of the list :work:urgent:\n"
              u"DEADLINE: <2027-01-04 Mon> SCHEDULED: <2026-12-04 Sun>\n"
              u"** Child *bold* title " + n + u"\n:PROPERTIES:\n:ID: i" + n + u"\n:END:\n"
              u"*** DONE Leaf " + n + u" :home:\nCLOSED: [2026-12-05 Sat 10:00]\n";
    }
    struct Edit {
        std::u16string_view what, by;
    };
    const Edit edits[] = {
        {u"Task number 3 of", u"Task number three of"},
        {u"** Child *bold* title 20", u"** Child title 20 :new:"},
        {u"Leaf 39 :home:", u"Leaf 39"},
    };
    const auto sameAnswers = [](const DocumentModel& a, const DocumentModel& b) {
        if (a.headings.size() != b.headings.size()) return false;
        for (std::size_t k = 0; k < a.headings.size(); ++k) {
            const HeadingInfo &x = a.headings[k], &y = b.headings[k];
            if (!(x == y) || x.title.view() != y.title.view() || a.tags(static_cast<std::int64_t>(k)) !=
                b.tags(static_cast<std::int64_t>(k)) || x.deadline() != y.deadline() || x.closed() != y.closed())
                return false;
        }
        return true;
    };
    for (const bool crlf : {false, true}) {
        std::u16string text = crlf ? quivane::testing::toCRLF(lf) : lf;
        auto units = std::make_shared<const std::u16string>(text);
        const std::weak_ptr<const std::u16string> watched = units;
        OrgTree tree = OrgParser::parse(units, defaults);
        units.reset();
        auto model = std::make_unique<DocumentModel>(tree);
        ASSERT_TRUE(sameAnswers(*model, DocumentModel(OrgParser::parse(text, defaults))));
        ASSERT_EQ(model->headings.size(), 120u);
        EXPECT_TRUE(model->headings[0].title.pointsIntoUnits());
        EXPECT_EQ(model->headings[0].title, u"Task number 0 of the list");
        // A title holding more than plain text is copied; a property's value
        // points into the text too.
        EXPECT_EQ(model->headings[1].title, u"Child *bold* title 0");
        EXPECT_TRUE(model->headings[1].properties()[0].value.pointsIntoUnits());
        EXPECT_EQ(model->headings[1].id(), std::optional<std::u16string>(u"i0"));
        for (const Edit& e : edits) {
            const std::u16string what = crlf ? quivane::testing::toCRLF(e.what) : std::u16string(e.what);
            const std::u16string by = crlf ? quivane::testing::toCRLF(e.by) : std::u16string(e.by);
            const auto at = static_cast<std::int64_t>(text.find(what));
            ASSERT_GE(at, 0);
            const TextEdit edit{{at, at + static_cast<std::int64_t>(what.size())}, by};
            OrgTree next = OrgParser::reparse(tree, text, edit, defaults);
            text = edit.apply(text);
            *model = DocumentModel::updated(std::move(*model), tree, next);
            tree = std::move(next);
            ASSERT_TRUE(sameAnswers(*model, DocumentModel(tree))) << (crlf ? "CR LF" : "LF");
            ASSERT_TRUE(sameAnswers(*model, DocumentModel(OrgParser::parse(text, defaults))));
        }
        // The sections no edit touched still point into the units.
        EXPECT_TRUE(model->headings[2].title.pointsIntoUnits());
        const CompactText kept = model->headings[2].title;
        model.reset();
        tree = OrgTree(GreenNodePtr(), defaults);
        EXPECT_FALSE(watched.expired());
        EXPECT_EQ(kept, u"Leaf 0");
    }
}
