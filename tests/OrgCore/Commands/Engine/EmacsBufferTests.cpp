/*
 * Pins the editing primitives of EmacsBuffer: how an edit moves point and the registered markers,
 * which positions are accepted and how movement by lines reports what it could not do. The buffer
 * also counts the units at each end that no edit has touched, and hands out a shared snapshot of
 * its text that lasts until the next edit. Fixtures mark point with a bar, and marked writes the
 * buffer back in the same form.
 */
#include "tests/OrgCore/Commands/CommandTesting.h"

using namespace quivane;
using namespace quivane::testing;

// A marker exactly at the insertion point moves only if it was made as advancing; one further on
// moves by the inserted length, here from 3 to 5. Two units on each side remain untouched, which
// is what the unchanged counts report.
TEST(EmacsBuffer, InsertMovesMarkersAfterAndAdvancingOnesAt) {
    auto b = bufferFor(u"ab|cd");
    auto stay = b->marker(2, false);
    auto go = b->marker(2, true);
    auto before = b->marker(1);
    auto after = b->marker(3);
    b->insert(u"XY");
    EXPECT_EQ(marked(*b), u"abXY|cd");
    EXPECT_EQ(stay->position, 2);
    EXPECT_EQ(go->position, 4);
    EXPECT_EQ(before->position, 1);
    EXPECT_EQ(after->position, 5);
    EXPECT_EQ(b->unchangedPrefix(), 2);
    EXPECT_EQ(b->unchangedSuffix(), 2);
}

// The same kind of marker that stays put under insert is carried along here, without regard to its
// flag.
TEST(EmacsBuffer, InsertBeforeMarkersMovesEveryMarkerAtPoint) {
    auto b = bufferFor(u"ab|cd");
    auto stay = b->marker(2, false);
    b->insertBeforeMarkers(u"XY");
    EXPECT_EQ(stay->position, 4);
    EXPECT_EQ(b->point(), 4);
}

// An empty insert does not count as an edit: the unchanged prefix still covers all four units and
// the snapshot is not made anew.
TEST(EmacsBuffer, EmptyInsertChangesNothing) {
    auto b = bufferFor(u"ab|cd");
    auto snapshot = b->string();
    b->insert(u"");
    b->insertBeforeMarkers(u"");
    EXPECT_EQ(b->unchangedPrefix(), 4);
    EXPECT_EQ(b->string(), snapshot); // the same shared copy
}

// Deleting 3 to 7 pulls positions inside the region to its start and moves later ones back by 4,
// so 9 becomes 5. Both argument orders must give the same result.
TEST(EmacsBuffer, DeleteRegionMapsPositions) {
    struct Case {
        std::int64_t from, to;
    };
    const Case cases[] = {{5, 3}, {7, 3}, {9, 5}, {2, 2}, {3, 3}};
    for (const auto& order : {std::pair{7, 3}, std::pair{3, 7}}) {
        auto b = bufferFor(u"0123456789");
        std::vector<EmacsBuffer::MarkerRef> markers;
        // Even positions get advancing markers and odd ones staying markers, as deletion must
        // treat both alike.
        for (const auto& c : cases) markers.push_back(b->marker(c.from, c.from % 2 == 0));
        b->deleteRegion(order.first, order.second);
        EXPECT_EQ(b->text(), u"012789");
        for (size_t i = 0; i < markers.size(); ++i) EXPECT_EQ(markers[i]->position, cases[i].to) << i;
    }
    auto b = bufferFor(u"0123456789");
    // Deleting nothing leaves the unchanged prefix at its full length, unlike an empty replace.
    b->deleteRegion(4, 4);
    EXPECT_EQ(b->unchangedPrefix(), 10);
}

// Positions inside the range fall back to its start even for advancing markers, so 4 becomes 2.
// Those at or after its end shift by the change in length: one unit replaces four, so 6 becomes 3
// and 8 becomes 5.
TEST(EmacsBuffer, ReplaceMapsPositions) {
    auto b = bufferFor(u"0123456789");
    const std::int64_t before[] = {1, 2, 4, 6, 8};
    const std::int64_t after[] = {1, 2, 2, 3, 5};
    std::vector<EmacsBuffer::MarkerRef> markers;
    for (auto p : before) markers.push_back(b->marker(p, true));
    b->replace({2, 6}, u"X");
    EXPECT_EQ(b->text(), u"01X6789");
    for (size_t i = 0; i < markers.size(); ++i) EXPECT_EQ(markers[i]->position, after[i]) << before[i];

    // An empty range: point and markers at its start stay before the new text.
    auto e = bufferFor(u"0123|456789");
    auto m = e->marker(5);
    e->replace({4, 4}, u"ab");
    EXPECT_EQ(marked(*e), u"0123|ab456789");
    EXPECT_EQ(m->position, 7);
    // Even an empty replacement lowers the bounds.
    auto f = bufferFor(u"abc");
    f->replace({1, 1}, u"");
    EXPECT_EQ(f->unchangedPrefix(), 1);
    EXPECT_EQ(f->unchangedSuffix(), 2);
}

// A bad position throws and leaves the text as it was. The length itself is a valid place for
// point but not for unitAt, since no unit starts there.
TEST(EmacsBuffer, PositionsAreChecked) {
    auto b = bufferFor(u"abc");
    EXPECT_THROW(b->setPoint(4), InvalidPosition);
    EXPECT_THROW(b->setPoint(-1), InvalidPosition);
    EXPECT_THROW(b->deleteRegion(0, 4), InvalidPosition);
    EXPECT_THROW(b->replace({2, 1}, u"x"), InvalidPosition);
    EXPECT_THROW(b->lineEnd(5), InvalidPosition);
    EXPECT_THROW(b->marker(9), InvalidPosition);
    EXPECT_THROW(b->unitAt(3), InvalidPosition);
    EXPECT_THROW(b->slice(2, 1), InvalidPosition);
    EXPECT_EQ(b->text(), u"abc");
}

// The saved point follows edits like a marker: two units inserted at 0 move it from 3 to 5. The
// marker must be gone afterwards, also when the body throws, or each call would leave one more to
// update.
TEST(EmacsBuffer, SaveExcursionRestoresPointEvenWhenTheBodyThrows) {
    auto b = bufferFor(u"abc|def");
    EXPECT_THROW(b->saveExcursion([&] {
        b->setPoint(0);
        b->insert(u"12");
        throw EmacsBuffer::UserError(u"stop");
    }),
                 EmacsBuffer::UserError);
    EXPECT_EQ(marked(*b), u"12abc|def");
    EXPECT_EQ(b->markerCount(), 0u);

    // Text inserted exactly at the saved point ends up after it; a deleted
    // region around it brings it back to the region's start.
    const int answer = b->saveExcursion([&] {
        b->insert(u"XY");
        return 42;
    });
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(marked(*b), u"12abc|XYdef");
    b->saveExcursion([&] { b->deleteRegion(3, 7); });
    EXPECT_EQ(marked(*b), u"12a|def");
}

// m1 and m2 have equal content, and so does the marker made by hand. Releasing by value would drop
// m2 as well; here a second release and a release of an unknown marker do nothing.
TEST(EmacsBuffer, ReleaseIsByIdentity) {
    auto b = bufferFor(u"abc");
    auto m1 = b->marker(1);
    auto m2 = b->marker(1);
    b->release(m1);
    b->release(m1);
    b->release(std::make_shared<EmacsBuffer::Marker>(1, false));
    EXPECT_EQ(b->markerCount(), 1u);
    b->setPoint(0);
    b->insert(u"x");
    EXPECT_EQ(m1->position, 1); // released: no longer follows
    EXPECT_EQ(m2->position, 2);
}

// Repeated calls share one copy until the text changes. A snapshot taken earlier keeps its own
// content, so holders of s1 are not affected by the insert.
TEST(EmacsBuffer, StringIsOneSnapshotPerEdit) {
    auto b = bufferFor(u"abc");
    auto s1 = b->string();
    EXPECT_EQ(b->string(), s1);
    b->insert(u"x");
    auto s2 = b->string();
    EXPECT_EQ(*s2, u"xabc");
    EXPECT_EQ(b->string(), s2);
    EXPECT_EQ(*s1, u"abc");
}

// forwardLine returns how many lines it fell short, negative when going back, and leaves point at
// the text's edge in that case. From abc without a line feed the result is 1 although point moved
// to the end; with the line feed there is a line to land on, so it is 0.
TEST(EmacsBuffer, LinePrimitives) {
    {
        auto b = bufferFor(u"abc");
        EXPECT_EQ(b->forwardLine(1), 1);
        EXPECT_EQ(b->point(), 3);
    }
    {
        auto b = bufferFor(u"abc\n");
        EXPECT_EQ(b->forwardLine(1), 0);
        EXPECT_EQ(b->point(), 4);
        EXPECT_EQ(b->forwardLine(1), 1);
        EXPECT_EQ(b->point(), 4);
        b->setPoint(1);
        EXPECT_EQ(b->forwardLine(-1), -1);
        EXPECT_EQ(b->point(), 0);
    }
    {
        auto b = bufferFor(u"one\ntwo\r\nthree");
        EXPECT_EQ(b->lineStart(6), 4);
        EXPECT_EQ(b->lineEnd(6), 8); // the carriage return belongs to the line
        EXPECT_EQ(b->lineEnd(3), 3);
        b->setPoint(9);
        // From the third line two steps back reach the first line exactly, so nothing is left
        // over.
        EXPECT_EQ(b->forwardLine(-2), 0);
        EXPECT_EQ(b->point(), 0);
        b->setPoint(5);
        EXPECT_EQ(b->forwardLine(5), 4); // the last line, without a line feed, counts as not moved
        EXPECT_EQ(b->point(), 14);
    }
    {
        auto b = bufferFor(u"");
        EXPECT_TRUE(b->bolp());
        EXPECT_TRUE(b->eolp());
        auto c = bufferFor(u"a\n|b");
        EXPECT_TRUE(c->bolp());
        c->setPoint(1);
        EXPECT_TRUE(c->eolp());
        EXPECT_FALSE(c->bolp());
    }
    {
        // The unit before point is x, so skipping back moves nowhere. Forward from 0, spaces and
        // the tab are passed alike, up to x at 4.
        auto b = bufferFor(u"  \t x|");
        b->skipBackward(EmacsBuffer::blanks());
        EXPECT_EQ(b->point(), 5);
        b->setPoint(0);
        b->skipForward(EmacsBuffer::blanks());
        EXPECT_EQ(b->point(), 4);
    }
}

// A line holding only spaces and tabs counts as empty. At position 0 the answer is false even
// though the line there is blank. The lookup must also leave point where it was.
TEST(EmacsBuffer, PreviousLineEmpty) {
    EXPECT_FALSE(bufferFor(u"|  \nx")->previousLineEmpty());
    EXPECT_TRUE(bufferFor(u" \t\nx|y")->previousLineEmpty());
    EXPECT_FALSE(bufferFor(u"a\nx|y")->previousLineEmpty());
    EXPECT_TRUE(bufferFor(u"  |")->previousLineEmpty()); // the first line examines itself
    auto b = bufferFor(u" \t\nx|y");
    b->previousLineEmpty();
    EXPECT_EQ(b->point(), 4);
}

// slice gives a view into the buffer's own storage, so an edit must not move or overwrite that
// text before it has been copied. The line count goes from 1 to 2 to 4, then to 7 with three more,
// and to 9 when one line is replaced by three.
TEST(EmacsBuffer, InsertsTextViewedFromItself) {
    // Copying a stretch of the buffer into itself is how subtrees are duplicated.
    auto b = bufferFor(u"* A\n|");
    b->insert(b->slice(0, 4));
    b->insert(b->slice(0, 8));
    EXPECT_EQ(marked(*b), u"* A\n* A\n* A\n* A\n|");
    b->setPoint(0);
    b->insertBeforeMarkers(b->slice(4, 16));
    b->replace({0, 4}, b->slice(12, 24));
    std::u16string nine;
    for (int i = 0; i < 9; ++i) nine += u"* A\n";
    EXPECT_EQ(b->text(), nine);
}
