/*
 * Holds the command registry to a fixed table of ids and titles, so that a command added, dropped,
 * renamed or moved makes a test fail until the table is changed too. The registry's id list is
 * compared with the table row by row, and the commands it builds plus those it reports as missing
 * must add up to that same list. Further tests look commands up by id, keep front-end ids apart
 * from document ids, and check that the key layer and the keymap presets name nothing outside the
 * two lists. The last test covers title translation, which goes through a process-wide hook and
 * has to be put back afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <unordered_set>

#include "OrgCore/Commands/Outline/PriorityCommands.h"
#include "OrgCore/Commands/Registry/CommandRegistry.h"
#include "OrgCore/Commands/Time/TimestampCommands.h"
#include "OrgCore/Keymap/CommandIds.h"
#include "OrgCore/Keymap/Keymap.h"
#include "OrgCore/Keymap/Presets.h"
#include "OrgCore/Support/Utf.h"

using namespace quivane;

namespace {

// One expected row. Both views point at string literals, so they stay valid for the whole run
// without owning anything.
struct Golden {
    std::u16string_view id;
    std::u16string_view title; // empty: the command's own title, not fixed here
};

// Every document command in its fixed place, with the titles that depend on a
// parameter.
const Golden golden[] = {
    {u"org.table.align", u"Align Table"},
    {u"org.table.next-field", u"Next Table Field"},
    {u"org.table.previous-field", u"Previous Table Field"},
    {u"org.table.next-row", u"Next Table Row"},
    {u"org.table.row-up", u"Move Table Row Up"},
    {u"org.table.row-down", u"Move Table Row Down"},
    {u"org.table.column-left", u"Move Table Column Left"},
    {u"org.table.column-right", u"Move Table Column Right"},
    {u"org.table.insert-column", u"Insert Table Column"},
    {u"org.table.delete-column", u"Delete Table Column"},
    {u"org.table.kill-row", u"Delete Table Row"},
    {u"org.table.insert-row", u"Insert Table Row"},
    {u"org.table.insert-hline", u"Insert Table Rule"},
    {u"org.todo.cycle", u""},
    {u"org.todo.next", u"Next TODO Keyword"},
    {u"org.todo.previous", u"Previous TODO Keyword"},
    {u"org.priority.up", u""},
    {u"org.priority.down", u""},
    {u"org.heading.promote", u""},
    {u"org.heading.demote", u""},
    {u"org.heading.insert", u""},
    {u"org.heading.insert-after-subtree", u""},
    {u"org.heading.insert-todo", u""},
    {u"org.subtree.up", u""},
    {u"org.subtree.down", u""},
    {u"org.subtree.promote", u""},
    {u"org.subtree.demote", u""},
    {u"org.heading.next", u""},
    {u"org.heading.previous", u""},
    {u"org.heading.forward-same-level", u""},
    {u"org.heading.backward-same-level", u""},
    {u"org.heading.up", u""},
    {u"org.tags.set", u""},
    {u"org.item.insert", u""},
    {u"org.item.insert-checkbox", u""},
    {u"org.item.indent", u""},
    {u"org.item.outdent", u""},
    {u"org.item.indent-tree", u""},
    {u"org.item.outdent-tree", u""},
    {u"org.item.up", u""},
    {u"org.item.down", u""},
    {u"org.checkbox.toggle", u""},
    {u"org.timer.start", u"Start Timer"},
    {u"org.timer.start-offset", u"Start Timer with Offset\u2026"},
    {u"org.timer.insert", u""},
    {u"org.timer.item", u""},
    {u"org.timer.pause", u""},
    {u"org.timer.stop", u""},
    {u"org.timer.set", u""},
    {u"org.timer.show-remaining", u""},
    {u"org.timer.change-times", u""},
    {u"org.timestamp.active", u"Insert Timestamp"},
    {u"org.timestamp.inactive", u"Insert Inactive Timestamp"},
    {u"org.schedule", u"Schedule"},
    {u"org.deadline", u"Set Deadline"},
    {u"org.schedule.remove", u"Remove Schedule"},
    {u"org.deadline.remove", u"Remove Deadline"},
    {u"org.fill-paragraph", u"Fill Paragraph"},
    {u"org.table.create", u""},
    {u"org.table.recalc", u"Recalculate Table Row"},
    {u"org.table.recalc-all", u"Recalculate Table"},
    {u"org.table.iterate", u""},
    {u"org.table-el.next-cell", u"Next table.el Cell"},
    {u"org.table-el.previous-cell", u"Previous table.el Cell"},
    {u"org.table-el.align", u""},
    {u"org.babel.execute", u""},
    {u"org.dwim", u""},
    {u"org.timestamp.up", u"Increase Timestamp Part"},
    {u"org.timestamp.down", u"Decrease Timestamp Part"},
    {u"org.timestamp.day-later", u"Timestamp One Day Later"},
    {u"org.timestamp.day-earlier", u"Timestamp One Day Earlier"},
    {u"org.link.open", u"Open Link"},
    {u"org.id.create", u"Create ID"},
    {u"org.heading.toggle-comment", u""},
    {u"org.heading.toggle", u""},
    {u"org.item.toggle", u""},
    {u"org.subtree.mark", u""},
    {u"org.subtree.copy", u"Copy Subtree"},
    {u"org.subtree.cut", u"Cut Subtree"},
    {u"org.subtree.clone", u"Clone Subtree with Time Shift"},
    {u"org.sort", u""},
    {u"org.structure-template", u""},
    {u"org.edit-special", u""},
    {u"org.table.edit-field", u""},
    {u"org.babel.tangle", u"Tangle File"},
    {u"org.babel.tangle-block", u"Tangle Block"},
    {u"org.babel.tangle-target", u"Tangle Block's Target"},
    {u"org.dblock.update", u""},
    {u"org.clock.report", u""},
    {u"org.denote.dblock-insert-links", u"Insert Denote Links Block"},
    {u"org.denote.dblock-insert-missing-links", u"Insert Denote Missing Links Block"},
    {u"org.denote.dblock-insert-backlinks", u"Insert Denote Backlinks Block"},
    {u"org.denote.dblock-insert-files", u"Insert Denote Files Block"},
    {u"org.denote.dblock-insert-files-as-headings", u"Insert Denote Files as Headings Block"},
    {u"org.denote.dblock-insert-sequence", u"Insert Denote Sequence Block"},
    {u"org.effort.set", u""},
    {u"org.ctrl-c-ctrl-c", u""},
    {u"org.timestamp.evaluate-range", u""},
    {u"org.footnote.action", u"Footnote Action"},
    {u"org.footnote.menu", u"Footnote Menu"},
    {u"org.table.column-formula", u"Set Column Formula"},
    {u"org.table.field-formula", u"Set Field Formula"},
    {u"org.table.sort", u""},
    {u"org.table.transpose", u""},
    {u"org.goto", u""},
    {u"org.sparse-tree", u""},
    {u"org.priority.set", u"Set Priority\u2026"},
    {u"org.priority.set-a", u"Set Priority A"},
    {u"org.priority.set-b", u"Set Priority B"},
    {u"org.priority.set-c", u"Set Priority C"},
    {u"org.priority.remove", u"Remove Priority"},
    {u"org.property.read-and-set", u""},
    {u"org.property.delete", u"Delete Property\u2026"},
    {u"org.property.delete-globally", u"Delete Property Everywhere\u2026"},
    {u"org.property.action", u""},
    {u"org.property.next-value", u"Next Allowed Value"},
    {u"org.property.previous-value", u"Previous Allowed Value"},
    {u"org.columns.insert-dblock", u""},
    {u"org.columns", u"Column View"},
    {u"org.columns.global", u"Column View of File"},
    {u"org.archive.toggle-tag", u""},
    {u"org.archive.to-sibling", u""},
    {u"org.property.toggle-ordered", u""},
    {u"org.drawer.insert", u""},
    {u"org.element.drag-forward", u"Drag Element Forward"},
    {u"org.element.drag-backward", u"Drag Element Backward"},
    {u"org.item.bullet-next", u"Next Bullet Type"},
    {u"org.item.bullet-previous", u"Previous Bullet Type"},
    {u"org.emphasize", u"Emphasize\u2026"},
    {u"org.emphasize.bold", u"Bold"},
    {u"org.emphasize.italic", u"Italic"},
    {u"org.emphasize.underline", u"Underline"},
    {u"org.emphasize.verbatim", u"Verbatim"},
    {u"org.emphasize.code", u"Code"},
    {u"org.emphasize.strike-through", u"Strike-Through"},
};

// Failure messages go to a narrow stream, which takes no UTF-16 strings, so ids and titles are
// converted before they are streamed or compared for display.
std::string utf8(std::u16string_view text) {
    return utf16ToUtf8(text);
}

} // namespace

// Position matters here, not just membership: two commands that swap places fail at both of their
// indexes even though the set of ids is unchanged.
TEST(CommandRegistry, IdsAreTheFixedOrderOnceEach) {
    const auto& ids = Commands::ids();
    // Has to stop the test on a mismatch, because the loop below indexes the table by the
    // registry's size and a longer id list would read past the array's end.
    ASSERT_EQ(ids.size(), std::size(golden));
    // The literal count catches a change made to the registry and the table together, which the
    // comparison above would let through.
    ASSERT_EQ(ids.size(), 135u);
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(utf8(ids[i]), utf8(golden[i].id)) << "position " << i;
    EXPECT_EQ(ids.front(), u"org.table.align");
    // The thirteen table commands take indexes 0 to 12, so index 13 is the first command that is
    // not one of them.
    EXPECT_EQ(ids[13], u"org.todo.cycle");
    EXPECT_EQ(ids.back(), u"org.emphasize.strike-through");
    // A set drops duplicates, so an id listed twice leaves it smaller than the list.
    const std::set<std::u16string> unique(ids.begin(), ids.end());
    EXPECT_EQ(unique.size(), ids.size());
    // Searching backwards from position 0 can only match at the very start, so a result of 0 means
    // the id has the prefix and anything else means it does not.
    for (const auto& id : ids)
        EXPECT_EQ(id.rfind(u"org.", 0), 0u) << utf8(id);
}

// Commands that exist must keep their relative order even while others are still missing, so the
// two lists are checked as an interleaving of the fixed one.
TEST(CommandRegistry, BuiltCommandsSitInTheirPlacesWithTheirTitles) {
    const auto everything = Commands::everything();
    const auto missing = Commands::missing();
    // Together, the built and the missing commands are the whole fixed list,
    // in its order.
    std::vector<std::u16string> built;
    for (const auto& c : everything)
        built.push_back(c->id());
    // Cursors into the built and the missing list. Each moves on only when its next entry is the
    // id at hand.
    size_t b = 0, m = 0;
    // With ids A B C, built {A, C} and missing {B}, A moves b to 1, B does not match C and so
    // moves m to 1, and C moves b to 2. Were built {C, A}, b would wait on C while A is reported
    // as a failure. The size checks keep a used-up list from being read past its end.
    for (const auto& id : Commands::ids()) {
        if (b < built.size() && built[b] == id)
            ++b;
        else if (m < missing.size() && missing[m] == id)
            ++m;
        else
            ADD_FAILURE() << utf8(id) << " is neither built in its place nor missing";
    }
    // Both cursors must reach the end; one that stops short has an entry that is out of order,
    // repeated or unknown to the fixed list.
    EXPECT_EQ(b, built.size());
    EXPECT_EQ(m, missing.size());
    EXPECT_EQ(built.size() + missing.size(), 135u);

    for (const auto& c : everything) {
        // Found by id rather than by index, since each missing command shifts the built ones after
        // it away from their table positions.
        const auto at =
            std::find_if(std::begin(golden), std::end(golden), [&](auto& g) { return g.id == c->id(); });
        // Must stop the test here, as the end iterator is dereferenced for its title below.
        ASSERT_NE(at, std::end(golden)) << utf8(c->id());
        EXPECT_FALSE(c->title().empty()) << utf8(c->id());
        // A row without a title asks only that the command has some title, which the check above
        // has done.
        if (!at->title.empty()) {
            EXPECT_EQ(utf8(c->title()), utf8(at->title)) << utf8(c->id());
        }
        EXPECT_TRUE(std::find(missing.begin(), missing.end(), c->id()) == missing.end()) << utf8(c->id());
    }
    // all() is everything() without the table commands, made once.
    const auto& all = Commands::all();
    // Guards the next line: a longer list would make the subtraction step back past the beginning
    // of everything().
    ASSERT_LE(all.size(), everything.size());
    // The elements are compared as pointers, so the tail of everything() must hold the very same
    // command objects as all(), not equal copies.
    EXPECT_TRUE(std::equal(all.begin(), all.end(), everything.end() - all.size()));
    EXPECT_EQ(&Commands::all(), &all);
    EXPECT_EQ(Commands::all().front().get(), all.front().get());
    EXPECT_EQ(all.front()->id(), u"org.todo.cycle");
}

// Several ids share one command class and differ only in a stored parameter, so the found object
// is cast to its class and the parameter read.
TEST(CommandRegistry, LookupByIdFindsTheParameterisedValue) {
    const auto remove = Commands::command(u"org.priority.remove");
    ASSERT_TRUE(remove);
    const auto* priority = dynamic_cast<const SetPriority*>(remove.get());
    ASSERT_TRUE(priority);
    // Removal is a space inside a filled optional, which is different from an optional with no
    // value.
    EXPECT_EQ(priority->value(), std::optional<char32_t>(U' '));

    const auto schedule = Commands::command(u"org.schedule");
    const auto deadline = Commands::command(u"org.deadline");
    ASSERT_TRUE(schedule && deadline);
    // The pointer casts come first because they give null on a wrong type, while the reference
    // casts below would throw.
    ASSERT_TRUE(dynamic_cast<const SetPlanning*>(schedule.get()));
    ASSERT_TRUE(dynamic_cast<const SetPlanning*>(deadline.get()));
    EXPECT_FALSE(dynamic_cast<const SetPlanning&>(*schedule).deadline());
    EXPECT_TRUE(dynamic_cast<const SetPlanning&>(*deadline).deadline());

    // Lookup takes whole ids in their exact case: a leading part, an empty id and an upper-case
    // spelling each give null.
    EXPECT_FALSE(Commands::command(u"org.todo"));
    EXPECT_FALSE(Commands::command(u""));
    EXPECT_FALSE(Commands::command(u"ORG.TODO.CYCLE"));
    EXPECT_FALSE(Commands::command(u"org.cycle")); // the editor's, not a document command
    // Every id found is the id asked for.
    for (const auto& id : Commands::ids())
        if (auto c = Commands::command(id)) {
            // Ids whose command is still missing give null and are passed over by the condition
            // above.
            EXPECT_EQ(c->id(), id);
        }
}

// An id in both lists would leave it unclear which side handles a key, so the overlap must be
// empty.
TEST(CommandRegistry, FrontEndIdsAreDisjointFromTheDocumentCommands) {
    const auto& front = Commands::frontEndIds();
    EXPECT_EQ(front.size(), 187u);
    EXPECT_EQ(front.front(), u"org.cycle");
    EXPECT_EQ(front.back(), u"edit.keyboard-quit");
    const std::set<std::u16string> unique(front.begin(), front.end());
    EXPECT_EQ(unique.size(), front.size());
    for (const auto& id : front)
        EXPECT_TRUE(std::find(Commands::ids().begin(), Commands::ids().end(), id) == Commands::ids().end())
            << utf8(id);
}

// The key layer knows exactly the registry's ids: a preset binding resolves to
// a document command (built, or listed as missing) or to a front-end command.
TEST(CommandRegistry, KeyLayerAndPresetsUseTheRegistry) {
    // Taking begin() and end() from two calls relies on ids() returning a reference to one list;
    // iterators from two copies would not form a range.
    std::unordered_set<std::u16string> expected(Commands::ids().begin(), Commands::ids().end());
    expected.insert(Commands::frontEndIds().begin(), Commands::frontEndIds().end());
    // Set equality fails in both directions, for an id the key layer lacks and for one only it
    // knows.
    EXPECT_EQ(knownCommandIds(), expected);

    const auto missing = Commands::missing();
    const std::unordered_set<std::u16string> front(Commands::frontEndIds().begin(),
                                                   Commands::frontEndIds().end());
    for (auto preset : KeymapPreset::allCases())
        for (const auto& binding : KeymapPreset(preset).keymap().bindings) {
            // The "none" binding names no command, and front-end ids are not found by the document
            // lookup, so neither can be judged by the check below.
            if (binding.command == u"none" || front.count(binding.command)) continue;
            const bool built = Commands::command(binding.command) != nullptr;
            const bool pending = std::find(missing.begin(), missing.end(), binding.command) != missing.end();
            // Unequal flags mean exactly one is true. A misspelt id is neither built nor missing
            // and fails, as does an id that is both.
            EXPECT_TRUE(built != pending) << utf8(binding.command);
        }
}

// The translator is shared state, so the order is: check without one, install one, check, take it
// out.
TEST(CommandTitle, LocalizedIsTheTitleUnlessATranslationIsInstalled) {
    EXPECT_EQ(CommandTitle::localized(u"Cycle TODO State"), u"Cycle TODO State");
    // The angle brackets make a translated title differ from its source, which shows that the hook
    // was really called.
    CommandTitle::setTranslator(
        [](std::u16string_view title) { return u"<" + std::u16string(title) + u">"; });
    EXPECT_EQ(CommandTitle::localized(u"Cycle TODO State"), u"<Cycle TODO State>");
    // Without this reset, later tests in the same process would get bracketed titles.
    CommandTitle::setTranslator(nullptr);
    EXPECT_EQ(CommandTitle::localized(u"Save"), u"Save");
}
