/*
 * Pins the built-in release notes and the rule for when they are shown. One test fixes the current
 * version and its notes, the other runs a table of launches through WhatsNew::pending. Within a
 * case one settings store carries the seen version from launch to launch, so the steps depend on
 * their order.
 */
#include <gtest/gtest.h>

#include "OrgApp/Settings/WhatsNew.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {
namespace {

TEST(WhatsNew, TheBuiltInNotesAreThisVersions) {
    EXPECT_EQ(WhatsNew::appVersion(), u"1.2.0");
    // A fatal check, because front() on an empty list is undefined; the item count below guards
    // the indexes in the same way.
    ASSERT_EQ(WhatsNew::releases().size(), 1u);
    const ReleaseNotes& notes = WhatsNew::releases().front();
    EXPECT_EQ(notes.version, u"1.2.0");
    ASSERT_EQ(notes.items.size(), 9u);
    EXPECT_EQ(notes.items.front().systemImage, u"square.and.arrow.up");
    EXPECT_EQ(notes.items[7].title, u"Agenda in the sidebar");
    EXPECT_EQ(notes.items[8].title, u"quivane in the system tray");
    EXPECT_EQ(notes.items[8].text,
              u"Settings \u25B8 General \u25B8 Keep quivane in the system tray adds capture, the "
              u"agenda and today's entries to the system tray.");
}

TEST(WhatsNew, NotesComeOnceForEachChangeOfVersion) {
    struct Step {
        const char16_t* version;
        bool firstLaunch;
        bool shows;
    };
    struct Case {
        const char* name;
        std::optional<std::u16string> stored;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases{
        {"a fresh installation", std::nullopt, {{u"1.2.0", true, false}, {u"1.2.0", false, false}}},
        {"an update", u"1.1.0", {{u"1.2.0", false, true}, {u"1.2.0", false, false}}},
        {"an update from before the key", std::nullopt, {{u"1.2.0", false, true}}},
        {"a first launch of the same version", u"1.2.0", {{u"1.2.0", true, false}}},
        {"a version without notes, then back",
         u"1.2.0",
         {{u"1.2.1", false, false}, {u"1.2.0", false, true}, {u"1.2.0", false, false}}},
        {"no version at all", u"1.1.0", {{u"", false, false}, {u"", false, false}}},
    };
    for (const Case& c : cases) {
        SettingsStore store;
        // With nothing stored, the first-launch flag alone separates a new installation from an
        // update.
        if (c.stored) store.set(WhatsNew::seenVersionKey, *c.stored);
        for (const Step& step : c.steps) {
            const std::optional<ReleaseNotes> notes =
                WhatsNew::pending(step.version, step.firstLaunch, store, WhatsNew::releases());
            EXPECT_EQ(notes.has_value(), step.shows) << c.name << ", " << utf16ToUtf8(step.version);
            if (notes) {
                EXPECT_EQ(notes->version, step.version);
            }
            // Checked whether or not notes came: 1.2.1 has none but is still recorded, so going
            // back to 1.2.0 counts as a change and shows them again.
            EXPECT_EQ(store.string(WhatsNew::seenVersionKey), step.version) << c.name;
        }
    }
}

} // namespace
} // namespace quivane
