#include <gtest/gtest.h>

#include <string>

#include "OrgCore/Support/Utf.h"
#include "OrgEditorQt/OrgTextView.h"
#include "Quivane/Shared/EditorAdapter.h"
#include "tests/OrgApp/Shell/ShellTesting.h"

namespace quivane {
namespace {

DocumentState documentOf(std::u16string_view text) {
    const std::string utf8 = utf16ToUtf8(text);
    return DocumentState(std::vector<std::uint8_t>(utf8.begin(), utf8.end()), OrgSettings{});
}

ColorRef foregroundAt(const OrgEditor& editor, std::u16string_view text, std::u16string_view word) {
    const auto& et = editor.editorText();
    const auto at = static_cast<std::int64_t>(text.find(word));
    return et.attributes().attributes(et.attributes().at(et.lines(), at + 1)).foreground;
}

// The program's editors colour code: a keyword of a source block, and of a
// code file, is drawn unlike a name beside it.
TEST(EditorAdapter, SourceCodeIsColoured) {
    testing::app();
    const std::u16string org = u"* Code\n#+begin_src python\ndef water(plants):\n    return plants\n#+end_src\n";
    EditorAdapter inOrg(documentOf(org), true, OrgEditor::Mode::orgFile(), EditingOptions::org());
    EXPECT_NE(foregroundAt(inOrg.editor(), org, u"def"), foregroundAt(inOrg.editor(), org, u"plants"));

    // A code file is coloured as a whole, and again after an edit moves its words.
    std::u16string py = u"def water(plants):\n    return plants\n";
    EditorAdapter plain(documentOf(py), true, OrgEditor::Mode::plain(u"python"), EditingOptions::org());
    const ColorRef keyword = foregroundAt(plain.editor(), py, u"return");
    EXPECT_NE(keyword, foregroundAt(plain.editor(), py, u"plants"));
    plain.editor().textView()->setCaret(0);
    plain.editor().textView()->insertText(u"# note\n");
    py = plain.editor().text();
    EXPECT_EQ(py.substr(0, 7), u"# note\n");
    EXPECT_EQ(foregroundAt(plain.editor(), py, u"return"), keyword);
    EXPECT_NE(foregroundAt(plain.editor(), py, u"plants"), keyword);
}

// Offsets from outside (a link, a stored caret) may be stale: the caret
// lands inside the text and never between the halves of a surrogate pair.
TEST(EditorAdapter, RevealKeepsAStaleOffsetInsideTheTextAndItsCharacters) {
    testing::app();
    const std::u16string text = u"* A\nsmile \U0001F600 here\n";
    EditorAdapter adapter(documentOf(text), true, OrgEditor::Mode::orgFile(), EditingOptions::org());
    const auto pair = static_cast<std::int64_t>(text.find(u'\xD83D'));
    const auto size = static_cast<std::int64_t>(text.size());
    const struct {
        std::int64_t offset, caret;
    } cases[] = {{pair + 1, pair}, {pair, pair}, {pair + 2, pair + 2}, {size + 40, size}, {-3, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        adapter.reveal(c.offset);
        EXPECT_EQ(adapter.editor().selection().start, c.caret);
    }
}

} // namespace
} // namespace quivane
