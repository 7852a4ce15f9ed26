#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <QApplication>
#include <QKeyEvent>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Utf.h"
#include "OrgDocument/DocumentState.h"
#include "OrgEditorQt/OrgEditor.h"
#include "OrgEditorQt/OrgTextView.h"

namespace quivane {

inline void PrintTo(const TextRange& r, std::ostream* os) { *os << "[" << r.start << "," << r.end << ")"; }

} // namespace quivane

namespace quivane::testing {

// The one application object of the test program (offscreen).
inline QApplication& application() {
    static int argc = 1;
    static char name[] = "test_OrgEditorQt";
    static char* argv[] = {name, nullptr};
    // Never destroyed: tearing Qt down after main returns is not safe offscreen.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

inline DocumentState documentOf(std::u16string_view text) {
    std::string utf8 = utf16ToUtf8(text);
    return DocumentState(std::vector<std::uint8_t>(utf8.begin(), utf8.end()), OrgSettings{});
}

inline std::unique_ptr<OrgEditor> editorOf(std::u16string_view text, bool editable = true) {
    application();
    auto editor = std::make_unique<OrgEditor>(documentOf(text), editable);
    editor->textView()->resize(600, 400);
    return editor;
}

// Org options with the emphasis markers hidden off the caret's line and
// entities prettified.
inline EditingOptions hidingOptions() {
    EditingOptions options = EditingOptions::org();
    options.hideEmphasisMarkers = true;
    options.prettyEntities = true;
    return options;
}

// Every line's runs and paragraph style, resolved, to compare editors.
inline std::vector<std::pair<std::vector<std::pair<TextAttributes, std::int64_t>>, ParagraphStyle>> looks(const OrgEditor& editor) {
    const auto& text = editor.editorText();
    const auto& store = text.attributes();
    std::vector<std::pair<std::vector<std::pair<TextAttributes, std::int64_t>>, ParagraphStyle>> out;
    for (std::int64_t l = 1; l <= text.lines().count(); ++l) {
        std::vector<std::pair<TextAttributes, std::int64_t>> runs;
        for (const auto& r : store.lineRuns(text.lines(), text.length(), l))
            runs.emplace_back(store.attributes(r.attributes), r.end - r.start);
        out.emplace_back(std::move(runs), store.paragraph(store.look(l).paragraph));
    }
    return out;
}

// While it lives, every match may run only a moment, so that a line of
// thousands of units runs a pattern out as one of megabytes would.
struct BriefMatches {
    BriefMatches() { Regex::setDefaultLimits(1, 8 * 1024 * 1024); }
    ~BriefMatches() { Regex::setDefaultLimits(3000, 8 * 1024 * 1024); }
    BriefMatches(const BriefMatches&) = delete;
    BriefMatches& operator=(const BriefMatches&) = delete;
};

// A command whose step is computed by a function of the context.
class LambdaCommand : public OrgCommand {
public:
    explicit LambdaCommand(std::function<CommandStep(const EditContext&)> body) : body_(std::move(body)) {}
    std::u16string id() const override { return u"internal.test"; }
    std::u16string title() const override { return u"Test"; }
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& c) const override { return body_(c); }

private:
    std::function<CommandStep(const EditContext&)> body_;
};

// Sends one key press (and release) to a widget.
inline void press(QWidget* w, int key, Qt::KeyboardModifiers mods = {}, const QString& text = {}) {
    QKeyEvent down(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(w, &up);
}

inline void type(QWidget* w, const QString& text) {
    for (QChar c : text) press(w, c.isLetter() ? c.toUpper().unicode() : c.unicode(), {}, QString(c));
}

} // namespace quivane::testing
