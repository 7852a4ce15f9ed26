#include <gtest/gtest.h>

#include "OrgApp/Session/EditorPane.h"

namespace quivane {
namespace {

TEST(EditorPane, StartsEmptyAndAnnouncesOnlyRealChangesButEveryReveal) {
    EditorPane pane;
    EXPECT_FALSE(pane.path());
    EXPECT_TRUE(pane.outline().empty());
    EXPECT_FALSE(pane.revealRequest());
    EXPECT_NE(pane.id(), EditorPane().id());

    int paths = 0, outlines = 0, dirty = 0, conflicts = 0, reveals = 0;
    QObject::connect(&pane, &EditorPane::pathChanged, [&] { ++paths; });
    QObject::connect(&pane, &EditorPane::outlineChanged, [&] { ++outlines; });
    QObject::connect(&pane, &EditorPane::dirtyChanged, [&] { ++dirty; });
    QObject::connect(&pane, &EditorPane::conflictChanged, [&] { ++conflicts; });
    QObject::connect(&pane, &EditorPane::revealRequestChanged, [&] { ++reveals; });

    const std::vector<OutlineEntry> outline{{0, 1, u"A", 10, std::nullopt, true}};
    for (int round = 0; round < 2; ++round) { // the second round writes equal values
        pane.setPath(u"/w/a.org");
        pane.setOutline(outline);
        pane.setDirty(true);
        pane.setConflict(u"changed on disk");
    }
    EXPECT_EQ((std::vector<int>{paths, outlines, dirty, conflicts}), (std::vector<int>{1, 1, 1, 1}));
    // An outline entry differing in any field is a change.
    std::vector<OutlineEntry> moved = outline;
    moved[0].end = 11;
    pane.setOutline(moved);
    EXPECT_EQ(outlines, 2);
    // A list said to differ from the one the pane holds is taken without a
    // comparison; said to differ from another one, it is compared as ever.
    const auto other = std::make_shared<const std::vector<OutlineEntry>>(outline);
    const auto equalToHeld = std::make_shared<const std::vector<OutlineEntry>>(moved);
    pane.setOutline(equalToHeld, other);
    EXPECT_EQ(outlines, 2);
    EXPECT_EQ(pane.sharedOutline(), equalToHeld);
    pane.setOutline(other, equalToHeld);
    EXPECT_EQ(outlines, 3);
    EXPECT_EQ(pane.sharedOutline(), other);

    pane.setRevealRequest(EditorPane::RevealRequest{5, 1});
    pane.setRevealRequest(EditorPane::RevealRequest{5, 1});
    EXPECT_EQ(reveals, 2);
}

} // namespace
} // namespace quivane
