/*
 * Checks the generated content of Denote dynamic blocks and the commands that insert such blocks.
 * The tests write small notes into a temporary folder, point the options at it and compare the
 * whole generated text, so order and blank lines matter. denoteBlock reads the other notes from
 * disk, but takes the current note's text from the buffer. The insert commands ask for their
 * parameters through keyed prompts, then write the block with its content already filled in.
 */
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "OrgCore/Commands/Notes/DenoteBlock.h"
#include "tests/OrgCore/Commands/CommandTesting.h"

namespace quivane {
namespace {

namespace fs = std::filesystem;
using testing::ContextOptions;

// Gives each test an empty note folder of its own. Files must be written before block() is called,
// as it searches the folder at that moment.
class DenoteBlocksInFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep parallel runs apart, and the removal below clears what
        // an aborted run with the same id may have left.
        root = fs::temp_directory_path() / ("quivane-dblock-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }
    void write(const std::string& relative, const std::string& text) const {
        // An ofstream doesn't create missing folders, so the parent comes first. The stream is a
        // temporary, closed at the end of its statement, so the text is on disk when write()
        // returns.
        fs::create_directories((root / relative).parent_path());
        std::ofstream(root / relative) << text;
    }
    std::u16string path(const std::string& relative) const { return utf8ToUtf16((root / relative).string()); }
    // Sets the search folder and the path of the current note. The path is just a string here:
    // several tests never create that file.
    EditingOptions options(const std::string& current = "current/20240101T000000--current.org") const {
        EditingOptions o = EditingOptions::org();
        o.denoteDirectories = std::vector<std::u16string>{utf8ToUtf16(root.string())};
        o.filePath = path(current);
        return o;
    }
    // The content of a block over a buffer holding `text`.
    std::u16string block(std::u16string_view name, std::u16string_view params, const EditingOptions& o,
                         std::u16string_view text = u"") const {
        // The caret is at the start of the buffer, and the number source passed last is fixed at 0
        // so that it can't make results vary.
        EmacsBuffer b(std::u16string(text), 0, OrgSettings::defaults(), o);
        return denoteBlock(b, name, params, [] { return std::uint64_t{0}; });
    }
    // Returns the exception's message. The fallback text turns a missing exception into a readable
    // mismatch.
    std::string failure(std::u16string_view name, std::u16string_view params, const EditingOptions& o) const {
        try {
            block(name, params, o);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(no failure)";
    }
    fs::path root;
};

TEST_F(DenoteBlocksInFolder, LinksAndMissingLinks) {
    write("20240301T000000--alpha__x.org", "#+title: Alpha\n");
    write("archive/20240302T000000--beta.org", "#+title: Beta\n");
    write("20240303T000000==1--gamma.md", "");
    write("current/20240101T000000--current.org", "");
    const auto o = options();
    // The archived note comes first, so the default order isn't by identifier. The gamma file has
    // no title line, so its description comes from the file name, with the signature "1" in front.
    EXPECT_EQ(block(u"denote-links", u":regexp \"a\" :block-name \"x\"", o),
              u"#+name: x\n- [[denote:20240302T000000][Beta]]\n- [[denote:20240301T000000][Alpha]]\n"
              u"- [[denote:20240303T000000][1  gamma]]");
    // The pattern is tried on the folder part too, since "archive" isn't in the file name.
    EXPECT_EQ(block(u"denote-links", u":regexp \"archive\"", o), u"- [[denote:20240302T000000][Beta]]");
    // A nil :regexp filters nothing out here, yet the current note is missing from the result:
    // this block leaves it out.
    EXPECT_EQ(block(u"denote-links", u":not-regexp \"archive\" :regexp nil :id-only t", o),
              u"- [[denote:20240301T000000]]\n- [[denote:20240303T000000]]");
    // Escapes are undone twice, by C++ and by the parameter reader, which leaves the Emacs group
    // \(alpha\|beta\). Reversing the title order puts Beta before Alpha.
    EXPECT_EQ(block(u"denote-links", u":regexp \"\\\\(alpha\\\\|beta\\\\)\" :sort-by-component title :reverse-sort t", o),
              u"- [[denote:20240302T000000][Beta]]\n- [[denote:20240301T000000][Alpha]]");
    // Written by the insert commands: nil excludes nothing, even a folder named nil.
    write("nil/20240304T000000--delta.org", "");
    EXPECT_EQ(block(u"denote-links", u":regexp \"delta\" :not-regexp nil :include-date t", o),
              u"- [[denote:20240304T000000][delta (2024-03-04)]]");

    // Alpha is already linked in the buffer. Beta has single brackets, which is not an Org link,
    // so it still counts as missing.
    EXPECT_EQ(block(u"denote-missing-links", u":regexp \"alpha\\\\|beta\"", o,
                    u"[[denote:20240301T000000]] and [denote:20240302T000000]"),
              u"- [[denote:20240302T000000][Beta]]");
    EXPECT_EQ(block(u"denote-missing-links", u":regexp \"alpha\"", o, u"x [[denote:20240301T000000][A]]"), u"");

    EditingOptions none = EditingOptions::org();
    // Without note folders the result is empty rather than an error, though a :block-name line is
    // still written.
    EXPECT_EQ(block(u"denote-links", u"", none), u"");
    EXPECT_EQ(block(u"denote-links", u":block-name \"x\"", none), u"#+name: x");
    EXPECT_EQ(failure(u"denote-links", u":this-heading-only t", o), ":this-heading-only isn't supported");
    EXPECT_EQ(failure(u"denote-links", u":regexp \"[\"", o), "Invalid regexp [");
}

TEST_F(DenoteBlocksInFolder, Backlinks) {
    write("20240301T000000--a.org", "see [[denote:20240101T000000]]\n");
    // A search part after "::" doesn't stop this from being a link to the note, whereas the
    // shortened identifier in the next file must not match.
    write("20240302T000000--b.org", "see [[denote:20240101T000000::#intro][there]]\n");
    write("20240303T000000--c.org", "see [[denote:20240101T0000]]\n");
    write("current/20240101T000000--current.org", "on disk: nothing\n");
    const auto o = options();
    // The current note links to itself in the buffer but not on disk, so its appearance shows that
    // the buffer text is used. This block type ignores :block-name.
    EXPECT_EQ(block(u"denote-backlinks", u":block-name \"ignored\"", o, u"self [[denote:20240101T000000]]"),
              u"- [[denote:20240301T000000][a]]\n- [[denote:20240302T000000][b]]\n"
              u"- [[denote:20240101T000000][current]]");
    EXPECT_EQ(block(u"denote-backlinks", u":not-regexp \"current\" :id-only t", o),
              u"- [[denote:20240301T000000]]\n- [[denote:20240302T000000]]");
    // Backlinks are looked up by the current file's identifier, and plain.org has none in its
    // name.
    EXPECT_EQ(failure(u"denote-backlinks", u"", options("plain.org")), "The file does not have a Denote identifier");
}

TEST_F(DenoteBlocksInFolder, Files) {
    write("20240301T000000--one.org", "#+title: One\n#+filetags: :x:\n\nBody one\n#+END:\n  #+begin_src x\n");
    write("20240302T000000==2--two.org", "#+title: Two\n\n* Heading\nText\n");
    const auto o = options();
    // Unlike in denote-links, a nil :regexp includes no files, leaving just the name line.
    EXPECT_EQ(block(u"denote-files", u":regexp nil :block-name \"n\"", o), u"#+name: n");
    // A zero-width space goes before "#+", after any indentation, so that an included "#+END:"
    // can't close the surrounding block early.
    EXPECT_EQ(block(u"denote-files", u":regexp \"one\"", o),
              u"\u200B#+title: One\n\u200B#+filetags: :x:\n\nBody one\n\u200B#+END:\n  \u200B#+begin_src x");
    // With t, the front matter is dropped together with the blank line that ends it, and a string
    // separator is inserted as written.
    EXPECT_EQ(block(u"denote-files", u":regexp \"o\" :no-front-matter t :file-separator \"---\"", o),
              u"Body one\n\u200B#+END:\n  \u200B#+begin_src x\n---* Heading\nText");
    // A number drops that many lines: here the title and the blank line. With links on, the note's
    // text is indented by two to sit inside its list item.
    EXPECT_EQ(block(u"denote-files", u":regexp \"two\" :no-front-matter 2 :file-separator t :add-links t", o),
              u"- [[denote:20240302T000000][2  Two]]\n\n  * Heading\n  Text");
    // Three lines cover all of the first note's front matter, but in the second they also take "*
    // Heading", leaving "Text". A separator of t stands for 50 hyphens with blank lines around
    // them.
    EXPECT_EQ(block(u"denote-files", u":regexp \"o\" :no-front-matter 3 :file-separator t :add-links id-only", o),
              u"- [[denote:20240301T000000]]\n\n  Body one\n  \u200B#+END:\n    \u200B#+begin_src x\n\n\n" +
                  std::u16string(50, u'-') + u"\n\n\n- [[denote:20240302T000000]]\n\n  Text");
}

TEST_F(DenoteBlocksInFolder, FilesAsHeadings) {
    write("20240301T000000--one.org", "#+title: One\n#+filetags: :x:y:\n\nBody\n* Sub\n#+name: t\n");
    write("20240302T000000--two.org", "#+title: Two\n\nNo tags\n");
    write("20240303T000000--three.md", "#+title: Three\n#+filetags: :x:\n\nMarkdown\n");
    auto o = options();
    // A negative column is where the tags end: "* One" takes 5 columns and ":x:y:" another 5, so
    // 10 spaces fill the line to 20.
    o.tagsColumn = -20;
    // The title becomes a top-level heading and the note's own "* Sub" moves down one level to
    // stay beneath it. The second note has no filetags line, and its text is expected without a
    // heading.
    EXPECT_EQ(block(u"denote-files-as-headings", u":regexp \"o\"", o),
              u"* One          :x:y:\n\nBody\n** Sub\n\u200B#+name: t\nNo tags");
    // The space after the link remains even though the tags are excluded.
    EXPECT_EQ(block(u"denote-files-as-headings", u":regexp \"one\" :add-links t :exclude-tags t", o),
              u"* [[denote:20240301T000000][One]] \n\nBody\n** Sub\n\u200B#+name: t");
}

TEST_F(DenoteBlocksInFolder, Sequences) {
    write("20240301T000000==1--top.org", "#+title: Top\n");
    write("20240302T000000==1=1--child.org", "");
    write("20240303T000000==1=1=1--grandchild.org", "");
    write("20240304T000000==2--other.org", "");
    // "intro" is a signature but not a sequence, so this note must not show up in the results
    // below.
    write("20240305T000000==intro--no.org", "");
    const auto o = options();
    // Depth 2 keeps 1 and 1=1 and cuts off 1=1=1. Each level is indented by two more spaces.
    EXPECT_EQ(block(u"denote-sequence", u":sequence \"1\" :depth 2", o),
              u"- [[denote:20240301T000000][1: 1  Top]]\n  - [[denote:20240302T000000][1=1: 1=1  child]]");
    EXPECT_EQ(block(u"denote-sequence", u":block-name \"s\"", o),
              u"#+name: s\n- [[denote:20240301T000000][1: 1  Top]]\n  - [[denote:20240302T000000][1=1: 1=1  child]]\n"
              u"    - [[denote:20240303T000000][1=1=1: 1=1=1  grandchild]]\n- [[denote:20240304T000000][2: 2  other]]");
    // An unknown sequence gives an empty block, not a failure.
    EXPECT_EQ(block(u"denote-sequence", u":sequence \"9\"", o), u"");
}

TEST_F(DenoteBlocksInFolder, InsertCommands) {
    write("20240301T000000==1--top.org", "#+title: Top\n");
    write("20240302T000000==1=1--child.org", "");
    write("20240303T000000--plain.org", "");
    ContextOptions c;
    c.options = options();
    const InsertDenoteBlock links(InsertDenoteBlock::Kind::links);
    EXPECT_EQ(links.id(), u"org.denote.dblock-insert-links");
    // Answers are looked up by prompt key. With none given, the run stops at the first prompt,
    // which is how the tests inspect it.
    EXPECT_EQ(testing::runCommand(links, u"|", c).promptValue()->message, u"Match files with the given REGEXP: ");
    // The reply holds one backslash and one quote. Both must be escaped in the block's header, or
    // reading the parameters back would give another pattern.
    c.answers = {{u"regexp", u"pla\\in\"x"}};
    // The caret is at the end of a line with text, so the block starts on the next one. No note
    // matches, which leaves the body blank.
    EXPECT_EQ(testing::runCommandText(links, u"Text|\n", c),
              "Text\n|#+BEGIN: denote-links :regexp \"pla\\\\in\\\"x\" :not-regexp nil :excluded-dirs-regexp nil "
              ":sort-by-component nil :reverse-sort nil :id-only nil :include-date nil\n\n#+END:\n\n");
    c.answers = {{u"regexp", u"plain"}};
    EXPECT_EQ(testing::runCommandText(links, u"|", c),
              "|#+BEGIN: denote-links :regexp \"plain\" :not-regexp nil :excluded-dirs-regexp nil :sort-by-component "
              "nil :reverse-sort nil :id-only nil :include-date nil\n- [[denote:20240303T000000][plain]]\n#+END:\n");

    const InsertDenoteBlock files(InsertDenoteBlock::Kind::files);
    c.answers = {{u"regexp", u"x"}};
    const auto sortStep = testing::runCommand(files, u"|", c);
    ASSERT_TRUE(sortStep.promptValue());
    EXPECT_EQ(sortStep.promptValue()->choices, InsertDenoteBlock::sortComponents());
    // An empty reply accepts the default, written as nil.
    c.answers = {{u"regexp", u"x"}, {u"sort", u""}};
    EXPECT_NE(testing::runCommandText(files, u"|", c).find(":sort-by-component nil :reverse-sort nil :no-front-matter"),
              std::string::npos);

    const InsertDenoteBlock sequence(InsertDenoteBlock::Kind::sequence);
    c.answers = {};
    const auto asked = testing::runCommand(sequence, u"|", c);
    ASSERT_TRUE(asked.promptValue());
    // Only notes with a sequence are offered, so the plain one is absent.
    EXPECT_EQ(asked.promptValue()->choices,
              (std::vector<std::u16string>{u"20240301T000000==1--top.org", u"20240302T000000==1=1--child.org"}));
    c.answers = {{u"sequence", u"nope.org"}};
    // An unknown file name isn't rejected at once: the depth is asked for first, and the check
    // follows when both replies are in.
    EXPECT_EQ(testing::runCommand(sequence, u"|", c).promptValue()->key, u"depth");
    c.answers = {{u"sequence", u"nope.org"}, {u"depth", u""}};
    EXPECT_EQ(testing::runCommandText(sequence, u"|", c), "failed: No sequence note nope.org");
    // Blanks are not the same as an empty reply: two spaces fail as a number, while "" below falls
    // back to depth 2.
    c.answers = {{u"sequence", u"20240301T000000==1--top.org"}, {u"depth", u"  "}};
    EXPECT_EQ(testing::runCommandText(sequence, u"|", c), "failed: Please enter a number.");
    c.answers = {{u"sequence", u"20240301T000000==1--top.org"}, {u"depth", u""}};
    // The header receives the sequence "1" taken from the chosen file, not the file name.
    EXPECT_NE(testing::runCommandText(sequence, u"|", c).find("#+BEGIN: denote-sequence :sequence \"1\" :depth 2\n"),
              std::string::npos);

    // These options name no note folders and no current file, so the sequence command has nothing
    // to offer and the backlinks command has no identifier to search for.
    ContextOptions empty;
    empty.options = EditingOptions::org();
    EXPECT_EQ(testing::runCommandText(sequence, u"|", empty),
              "failed: There are no sequence notes in the denote-directory");
    const InsertDenoteBlock backlinks(InsertDenoteBlock::Kind::backlinks);
    EXPECT_EQ(testing::runCommandText(backlinks, u"x|", empty), "failed: The file does not have a Denote identifier");
}

} // namespace
} // namespace quivane
