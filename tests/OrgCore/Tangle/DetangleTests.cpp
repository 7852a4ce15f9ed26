#include "OrgCore/Commands/Engine/ApplyEdits.h"
#include "OrgCore/Commands/Tangle/Detangle.h"

#include "tests/OrgCore/Tangle/TangleTesting.h"

#include <gtest/gtest.h>

namespace quivane {
namespace {

using namespace tangle_testing;

// The Org text after putting `edited` (the tangled file at `file`) back, or
// "failed: " and the message.
std::u16string detangled(std::u16string_view text, std::u16string_view file, std::u16string_view edited) {
    auto result = Tangle::detangle(text, u"/w/notes.org", file, edited);
    if (auto failure = std::get_if<Babel::Failure>(&result)) return u"failed: " + failure->message();
    return applyEdits(text, std::get<Tangle::Detangled>(result).edits);
}

std::u16string replaced(std::u16string text, std::u16string_view from, std::u16string_view to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::u16string::npos) << utf16ToUtf8(from);
    if (at != std::u16string::npos) text.replace(at, from.size(), to);
    return text;
}

const std::u16string notes = u"* Setup\n"
                             u"#+begin_src python :tangle yes :comments link\n"
                             u"  def f():\n"
                             u"      return 1\n"
                             u"#+end_src\n"
                             u"#+name: greet\n"
                             u"#+begin_src python :tangle yes :comments both :var who=\"you\"\n"
                             u"print(who)\n"
                             u"#+end_src\n"
                             u"* Other\n"
                             u"#+begin_src sh :tangle run.sh :comments link\necho 1\n#+end_src\n";

TEST(Detangle, EditedBodiesGoBackIntoTheirBlocks) {
    const auto file = tangled(notes, u"/w/notes.org").files.at(0);
    ASSERT_EQ(file.path, u"/w/notes.py");
    // Unchanged, nothing changes.
    EXPECT_EQ(detangled(notes, file.path, file.contents), notes);
    std::u16string edited = replaced(file.contents, u"    return 1\n", u"    return 2\n* not a heading\n");
    edited = replaced(edited, u"print(who)\n", u"print(who, who)\n");
    const std::u16string expected =
        replaced(replaced(notes, u"      return 1\n", u"      return 2\n  ,* not a heading\n"),
                 u"print(who)\n", u"print(who, who)\n");
    EXPECT_EQ(detangled(notes, file.path, edited), expected);
    // Tangling the result gives the edited file back.
    EXPECT_EQ(tangled(expected, u"/w/notes.org").files.at(0).contents, edited);
    // CR LF line ends from another editor are read as line ends.
    std::u16string crlf;
    for (char16_t c : edited)
        crlf += c == u'\n' ? std::u16string(u"\r\n") : std::u16string(1, c);
    EXPECT_EQ(detangled(notes, file.path, crlf), expected);
}

TEST(Detangle, RefusesWhatCantBeMappedBack) {
    const auto file = tangled(notes, u"/w/notes.org").files.at(0);
    EXPECT_EQ(
        detangled(notes, file.path, replaced(file.contents, u"who=\"you\"", u"who=\"me\"")),
        u"failed: Detangling can't put back greet: the lines its variables, prologue or epilogue add were "
        u"changed; nothing was detangled.");
    EXPECT_EQ(detangled(notes, file.path, replaced(file.contents, u"# greet ends here\n", u"")),
              u"failed: The comments around greet in the tangled file don't pair up; nothing was detangled.");
    EXPECT_EQ(
        detangled(notes, file.path, replaced(file.contents, u"# Setup:1 ends here\n", u"")),
        u"failed: The comments around Setup:1 in the tangled file don't pair up; nothing was detangled.");
    const std::u16string labels =
        u"#+begin_src python -r :tangle yes :comments link\nx = 1  (ref:one)\n#+end_src\n";
    const auto labelled = tangled(labels, u"/w/notes.org").files.at(0);
    EXPECT_EQ(
        detangled(labels, labelled.path, replaced(labelled.contents, u"x = 1", u"x = 2")),
        u"failed: Detangling can't put back No heading:1: its block's coderef labels aren't in the tangled "
        u"file; nothing was detangled.");
    // Text outside every block's comments is not the Org file's to take back.
    EXPECT_EQ(detangled(notes, file.path, u"# added\n" + file.contents), notes);
}

} // namespace
} // namespace quivane
