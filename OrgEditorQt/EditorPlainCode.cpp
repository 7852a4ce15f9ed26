// Colouring of a plain code file: the whole file is highlighted once per
// revision of the document, however many stretches are restyled after it.

#include <algorithm>

#include "OrgEditorQt/OrgEditor.h"

namespace quivane {

const std::vector<CodeHighlight>& OrgEditor::plainRuns() {
    static const std::vector<CodeHighlight> none;
    if (mode_.org || !mode_.language || !highlighter_) return none;
    if (!codeRuns_ || codeRuns_->first != document_.revision())
        codeRuns_.emplace(document_.revision(), highlighter_->highlights(*mode_.language, document_.text()));
    return codeRuns_->second;
}

void OrgEditor::stylePlain(TextRange range) {
    const auto& runs = plainRuns();
    if (runs.empty()) return;
    auto& store = text_->attributes();
    const auto& lines = text_->lines();
    const std::u16string& text = text_->text();
    for (const CodeHighlight& h : runs) {
        TextRange clipped{std::max(h.range.start, range.start), std::min(h.range.end, range.end)};
        if (clipped.empty()) continue;
        theme_->apply(StyleRole::syntax(h.category), store, lines, text, clipped);
    }
}

} // namespace quivane
