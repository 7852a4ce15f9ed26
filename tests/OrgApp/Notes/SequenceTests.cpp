/*
 * Runs the sequence commands through the test session and checks what they leave behind. A test
 * focuses a note, runs a command by name, answers the prompts in the order they come, then
 * compares the last message, the opened paths and the files on disk. A note's sequence stands
 * after == in its file name with its levels joined by =, so 1=2=1 is a child of 1=2. Commands that
 * work on the current note take it from the session's focus, so focus has to be set before run and
 * again once a rename has changed the name.
 */
#include "NotesTesting.h"

namespace quivane::testing {
namespace {

// Lays out one branch, 1=2 with child 1=2=1 and grandchild 1=2=1=1, beside a lone top-level 3. No
// note has the sequence 1 itself, and the expected numbers and ancestor counts below depend on
// that.
class SequenceTest : public NotesTest {
  protected:
    // The notes differ in what they carry: A has a signature line, B and D only a title, C
    // neither. Renames, link texts and the hierarchy are checked against these differences, so a
    // change here shifts expectations in several tests.
    SequenceTest() {
        settings.set("notesPackage", std::u16string(u"denote"));
        roots = {path(u"N")};
        write(u"N/20250101T000002==1=2--a.org", "#+title:      A\n#+signature:  1=2\n\nA body\n");
        write(u"N/20250101T000003==1=2=1--b.org", "#+title:      B\n\nB body\n");
        write(u"N/20250101T000004==1=2=1=1--c.org", "C body\n");
        write(u"N/20250101T000005==3--d__k.org", "#+title:      D\n");
    }
    // Takes the bare file name as it is at that moment. It only sets a path in the session, so a
    // name left over from before a rename would point at nothing.
    void focus(std::u16string_view name) { session->focused = path(u"N/" + std::u16string(name)); }
};

TEST_F(SequenceTest, RecursiveReparentRenamesTheNoteAndItsDescendants) {
    focus(u"20250101T000002==1=2--a.org");
    run(u"app.node.sequence-reparent-recursive");
    EXPECT_EQ(asked().message, u"Reparent `20250101T000002==1=2--a.org' (recursively) to be a child of: ");
    EXPECT_TRUE(asked().requireMatch);
    answer(u"20250101T000005==3--d__k.org");
    // Note 3 has no children yet, so the moved note becomes its first child, 3=1.
    EXPECT_EQ(lastMessage(), u"Renamed to 3=1");
    // Descendants keep their tail and swap the old prefix 1=2 for 3=1, so 1=2=1=1 becomes 3=1=1=1.
    // The new parent keeps its own name.
    EXPECT_EQ(listing(u"N"),
              (std::vector<std::string>{"20250101T000002==3=1--a.org", "20250101T000003==3=1=1--b.org",
                                        "20250101T000004==3=1=1=1--c.org", "20250101T000005==3--d__k.org"}));
    // The signature line inside the note has to follow the file name, or the two would disagree.
    EXPECT_NE(read(u"N/20250101T000002==3=1--a.org").find("#+signature:  3=1\n"), std::string::npos);
    // Three files were renamed, yet just the focused one is opened and the view is refreshed once
    // for the whole batch.
    EXPECT_EQ(opened, (std::vector<std::pair<std::u16string, std::int64_t>>{
                          {path(u"N/20250101T000002==3=1--a.org"), 0}}));
    EXPECT_EQ(refreshes, 1);
}

TEST_F(SequenceTest, PlainReparentLeavesTheChildrenAndATakenNameChangesNothing) {
    focus(u"20250101T000002==1=2--a.org");
    // A folder in the way: it takes the name without being a sequence note.
    std::filesystem::create_directory(utf16ToUtf8(path(u"N/20250101T000002==3=1--a.org")));
    run(u"app.node.sequence-reparent");
    EXPECT_EQ(asked().message, u"Reparent `20250101T000002==1=2--a.org' to be a child of: ");
    answer(u"20250101T000005==3--d__k.org");
    EXPECT_EQ(lastMessage(), u"20250101T000002==3=1--a.org is already there");
    // The front matter still says 1=2, so a taken name has to be noticed before the note's text is
    // rewritten.
    EXPECT_EQ(read(u"N/20250101T000002==1=2--a.org"), "#+title:      A\n#+signature:  1=2\n\nA body\n");

    // With the folder gone the same steps succeed and again give 3=1, so the refused attempt used
    // up no number.
    std::filesystem::remove(utf16ToUtf8(path(u"N/20250101T000002==3=1--a.org")));
    focus(u"20250101T000002==1=2--a.org");
    run(u"app.node.sequence-reparent");
    answer(u"20250101T000005==3--d__k.org");
    EXPECT_EQ(lastMessage(), u"Renamed to 3=1");
    // The child keeps 1=2=1 although the note it belonged to is now 3=1. Moving it along is what
    // the recursive command adds.
    EXPECT_TRUE(exists(u"N/20250101T000003==1=2=1--b.org"));
}

TEST_F(SequenceTest, ARecursiveReparentNamesTheDescendantsItCouldNotRename) {
    focus(u"20250101T000002==1=2--a.org");
    // This takes the name B would get. It has sequence 3=1=1, which is no direct child of 3, so
    // the focused note still gets 3=1.
    write(u"N/20250101T000003==3=1=1--b.org", "in the way");
    run(u"app.node.sequence-reparent-recursive");
    answer(u"20250101T000005==3--d__k.org");
    EXPECT_EQ(lastMessage(), u"Renamed to 3=1; 20250101T000003==3=1=1--b.org is already there");
    // One blocked descendant does not stop the rest: C is renamed to 3=1=1=1 even though B, one
    // level above it, stayed behind.
    EXPECT_TRUE(exists(u"N/20250101T000004==3=1=1=1--c.org"));
}

TEST_F(SequenceTest, NewNotesTakeTheNextFreeSequence) {
    // The clock supplies the identifier of new notes, here 20250305T120000. It stands still during
    // the test, so the second and third note have to move on to 120001 and 120002 to stay unique.
    now = at(2025, 3, 5, 12);
    // The signature prompt is asked for here, but these commands work out the signature
    // themselves, so just the title question is left.
    settings.set("denotePrompts", std::u16string(u"title signature"));
    run(u"app.node.sequence-new-parent");
    EXPECT_EQ(asked().message, u"New file TITLE: ");
    answer(u" Top ");
    // The top-level numbers in use are 1 and 3, and the new one goes above the highest instead of
    // filling in 2. The title " Top " is trimmed and put in lower case for the file name.
    EXPECT_EQ(lastMessage(), u"Created 20250305T120000==4--top.org"); // no signature question
    EXPECT_EQ(opened.back().first, path(u"N/20250305T120000==4--top.org"));

    focus(u"20250101T000002==1=2--a.org");
    run(u"app.node.sequence-new-child-of-current");
    answer(u"Kid");
    // 1=2 already has the child 1=2=1, so the next one is 1=2=2.
    EXPECT_EQ(lastMessage(), u"Created 20250305T120001==1=2=2--kid.org");

    // The focused note is 4, yet the command asks which sequence to work from, and the answer
    // decides the result.
    session->focused = path(u"N/20250305T120000==4--top.org");
    run(u"app.node.sequence-new-sibling");
    EXPECT_EQ(asked().message, u"Make a new sibling of SEQUENCE: ");
    answer(u"20250101T000003==1=2=1--b.org");
    answer(u"");
    // Under 1=2 the numbers 1 and 2 are taken by now, which gives 1=2=3. An empty title leaves the
    // whole -- part out of the name.
    EXPECT_EQ(lastMessage(), u"Created 20250305T120002==1=2=3.org");

    run(u"app.node.sequence-new-child");
    // Answering with no value cancels the command, so no title question may follow.
    answer(std::nullopt);
    EXPECT_TRUE(prompts.empty());
}

TEST_F(SequenceTest, WithoutSequenceNotesTheCommandsSaySo) {
    // The root now points at a folder without notes, which hides the ones the fixture wrote.
    roots = {path(u"empty")};
    for (const char16_t* command : {u"new-child", u"link", u"hierarchy"}) {
        run(u"app.node.sequence-" + std::u16string(command));
        EXPECT_EQ(lastMessage(), u"There are no sequence notes in the denote-directory");
    }
    // A new top-level note needs no existing one to start from, so this command works here and
    // begins at 1.
    run(u"app.node.sequence-new-parent");
    answer(u"First");
    // Without denotePrompts set in this test, a second question follows the title. The empty
    // answer adds nothing to the file name.
    answer(u"");
    EXPECT_EQ(lastMessage(), u"Created 20250305T093000==1--first.org");
    run(u"app.node.sequence-bogus");
    EXPECT_EQ(lastMessage(), u"Unknown command app.node.sequence-bogus");
}

TEST_F(SequenceTest, RelativesAndSiblings) {
    focus(u"20250101T000004==1=2=1=1--c.org");
    run(u"app.node.sequence-find");
    EXPECT_EQ(asked().message, u"Find relatives of TYPE: ");
    EXPECT_EQ(asked().choices, (std::vector<std::u16string>{u"all-parents", u"parent", u"siblings",
                                                            u"children", u"all-children"}));
    answer(u"parent");
    // A single match is opened at once, without asking which relative is meant.
    EXPECT_EQ(opened.back(), std::make_pair(path(u"N/20250101T000003==1=2=1--b.org"), std::int64_t(0)));
    run(u"app.node.sequence-find");
    answer(u"children");
    EXPECT_EQ(lastMessage(), u"The sequence `1=2=1=1' has no relatives of type `children'");
    run(u"app.node.sequence-find");
    answer(u"all-parents");
    EXPECT_EQ(asked().message, u"Select a relative: ");
    // The ancestors with a file are 1=2 and 1=2=1. Nothing has the sequence 1, so there are two
    // choices and not three, and more than one match brings up the second prompt.
    EXPECT_EQ(asked().choices.size(), 2u);

    // From 1=2 the next sibling with a file is 1=5; 1=1 is the previous one.
    write(u"N/20250101T000006==1=1--e.org");
    write(u"N/20250101T000007==1=5--f.org");
    focus(u"20250101T000002==1=2--a.org");
    run(u"app.node.sequence-next-sibling");
    EXPECT_EQ(opened.back().first, path(u"N/20250101T000007==1=5--f.org"));
    // The focus is still on 1=2, because opening a note does not move it here. From 1=5 the
    // previous sibling would have been 1=2.
    run(u"app.node.sequence-previous-sibling");
    EXPECT_EQ(opened.back().first, path(u"N/20250101T000006==1=1--e.org"));
    focus(u"20250101T000006==1=1--e.org");
    run(u"app.node.sequence-previous-sibling");
    // The search does not wrap round: at either end of the siblings a message comes instead of an
    // opened note.
    EXPECT_EQ(lastMessage(), u"No `previous' sibling for sequence `1=1'");
    focus(u"20250101T000007==1=5--f.org");
    run(u"app.node.sequence-next-sibling");
    EXPECT_EQ(lastMessage(), u"No `next' sibling for sequence `1=5'");
}

TEST_F(SequenceTest, LinksAndTheHierarchyShowTitles) {
    run(u"app.node.sequence-link");
    EXPECT_EQ(asked().message, u"Link to file with sequence: ");
    answer(u"20250101T000002==1=2--a.org");
    // The link target holds just the identifier, so it stays valid when a rename changes the
    // sequence or title. The text is the sequence, two spaces and the title.
    EXPECT_EQ(links.back(),
              std::make_pair(std::u16string(u"denote:20250101T000002"), std::u16string(u"1=2  A")));
    run(u"app.node.sequence-link");
    answer(u"20250101T000004==1=2=1=1--c.org");
    // C has no title line, so its title is taken from the file name.
    EXPECT_EQ(links.back().second, u"1=2=1=1  c");

    run(u"app.node.sequence-hierarchy");
    EXPECT_EQ(asked().message, u"Sequence hierarchy: ");
    // Each level below the first adds two spaces: 3 has none, 1=2 has two and 1=2=1=1 has six.
    // Keywords from the file name follow the title, as in _k.
    EXPECT_EQ(asked().choices,
              (std::vector<std::u16string>{u"  1=2 A", u"    1=2=1 B", u"      1=2=1=1 c", u"3 D _k"}));
    answer(u"3 D _k");
    EXPECT_EQ(opened.back().first, path(u"N/20250101T000005==3--d__k.org"));
}

TEST_F(SequenceTest, RenameAsParentAndConvert) {
    // The signature xyz is not a sequence, so the note counts as having none and the command may
    // replace it with 4.
    write(u"N/20250101T000009==xyz--free.org", "#+title:      Free\n");
    focus(u"20250101T000009==xyz--free.org");
    run(u"app.node.sequence-rename-as-parent");
    EXPECT_EQ(listing(u"N").back(), "20250101T000009==4--free.org");
    EXPECT_EQ(refreshes, 1);

    focus(u"20250101T000005==3--d__k.org");
    run(u"app.node.sequence-rename-as-parent");
    // 3 is a sequence already, and renaming would discard its place in the tree, so the command
    // stops.
    EXPECT_EQ(lastMessage(), u"The `20250101T000005==3--d__k.org' already has a sequence; aborting");

    run(u"app.node.sequence-convert");
    EXPECT_EQ(lastMessage(), u"The sequence already is numeric");
    // The scheme setting names the form to convert to, so the same command now has work to do.
    settings.set("denoteSequenceScheme", std::u16string(u"alphanumeric"));
    focus(u"20250101T000003==1=2=1--b.org");
    // The buffer's body differs from the file on disk, so the checks below can tell which of the
    // two was kept.
    session->buffers[*session->focused] = u"#+title:      B\n\nB body, unsaved\n";
    run(u"app.node.sequence-convert");
    // Levels alternate between digits and letters in this scheme: 1, then 2 as b, then 1, which
    // gives 1b1.
    EXPECT_EQ(opened.back(), std::make_pair(path(u"N/20250101T000003==1b1--b.org"), std::int64_t(0)));
    // The open buffer took the new front matter and was saved by the move.
    const std::string text = read(u"N/20250101T000003==1b1--b.org");
    EXPECT_TRUE(text.starts_with("#+title:      B\n")) << text;
    EXPECT_NE(text.find("#+signature:  1b1\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\n\nB body, unsaved\n")) << text;
    focus(u"20250101T000003==1b1--b.org");
    run(u"app.node.sequence-convert");
    EXPECT_EQ(lastMessage(), u"The sequence already is alphanumeric");
}

} // namespace
} // namespace quivane::testing
