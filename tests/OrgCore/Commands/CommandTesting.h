#pragma once

// Shared helpers for testing commands: fixtures with the caret written as "|"
// (two bars mark a selection), contexts built from them, and steps applied back
// to text with the caret marked again.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "OrgCore/Commands/Engine/CommitBuffer.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Syntax/LineEnds.h"
#include "tests/LineEndTesting.h"

namespace quivane {

// Readable failures for the values commands return.
inline void PrintTo(const TextRange& r, std::ostream* os) { *os << "[" << r.start << ", " << r.end << ")"; }
inline void PrintTo(const TextEdit& e, std::ostream* os) {
    PrintTo(e.range, os);
    *os << " -> \"" << utf16ToUtf8(e.replacement) << '"';
}
inline void PrintTo(const EditResult& r, std::ostream* os) {
    *os << "commit on revision " << r.baseRevision << ", edits {";
    for (const auto& e : r.edits) {
        *os << " ";
        PrintTo(e, os);
    }
    *os << " }";
    if (r.selection)
        for (const auto& s : *r.selection) {
            *os << ", selection ";
            PrintTo(s, os);
        }
    for (const auto& e : r.effects)
        if (auto m = e.as<Effect::Message>()) *os << ", message \"" << utf16ToUtf8(m->text) << '"';
    if (r.effects.size()) *os << ", " << r.effects.size() << " effect(s)";
}
inline void PrintTo(const CommandStep& step, std::ostream* os) {
    if (auto r = step.editResult()) return PrintTo(*r, os);
    if (auto p = step.promptValue()) *os << "prompt \"" << utf16ToUtf8(p->key) << "\": " << utf16ToUtf8(p->message);
    if (auto m = step.failureMessage()) *os << "failed: " << utf16ToUtf8(*m);
    if (step.isExternal()) *os << "external request";
}

} // namespace quivane

namespace quivane::testing {

inline std::string utf8(std::u16string_view text) { return utf16ToUtf8(text); }

struct Marked {
    std::u16string text;
    std::vector<TextRange> selection; // empty when the fixture has no bar
};

// "* TODO He|llo" -> text "* TODO Hello", caret 9; "a|bc|d" -> selection 1..<3.
inline Marked unmark(std::u16string_view written) {
    const std::u16string fixture = fixtureText(written);
    Marked m;
    std::vector<std::int64_t> bars;
    for (char16_t c : fixture) {
        if (c == u'|') {
            bars.push_back(static_cast<std::int64_t>(m.text.size()));
        } else {
            m.text.push_back(c);
        }
    }
    if (bars.size() == 1) m.selection.push_back({bars[0], bars[0]});
    if (bars.size() >= 2) m.selection.push_back({bars[0], bars[1]});
    return m;
}

// The text with "|" at the caret (the start of the first selection range).
inline std::u16string mark(std::u16string_view text, std::int64_t caret) {
    std::u16string out(text);
    out.insert(static_cast<size_t>(caret), u"|");
    return out;
}

inline OrgTree parseDocument(const std::u16string& text, const OrgSettings& settings = OrgSettings::defaults()) {
    return OrgParser::parse(text, settings);
}

inline Instant fixedNow() {
    using namespace std::chrono;
    return Instant(sys_days(year(2024) / 3 / 5).time_since_epoch() + hours(10));
}

struct ContextOptions {
    std::int64_t revision = 1;
    std::map<std::u16string, std::u16string> answers;
    EditingOptions options = EditingOptions::org();
    OrgSettings settings = OrgSettings::defaults();
};

inline EditContext makeContext(std::u16string_view fixture, const ContextOptions& o = {}) {
    auto m = unmark(fixture);
    auto text = std::make_shared<const std::u16string>(m.text);
    return EditContext(o.revision, text, parseDocument(m.text, o.settings), m.selection, fixedNow(),
                       CalendarContext::utc(), o.answers, {}, o.options);
}

// The same context with its text made as one string only when a command
// reads it so, as a document held in chunks gives it (in chunks of 97
// units, so that a run read in place breaks anywhere); `made` counts how
// often that happens.
inline EditContext madeOnRead(const EditContext& eager, int& made) {
    const auto text = eager.sharedText();
    return EditContext(
        eager.revision(), eager.length(), [text, &made] { return ++made, text; },
        [text](std::int64_t from, std::int64_t to) {
            return text->substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
        },
        [text](std::int64_t pos) -> std::int64_t {
            const std::size_t feed = text->rfind(u'\n', static_cast<std::size_t>(pos));
            return feed == std::u16string::npos ? -1 : static_cast<std::int64_t>(feed);
        },
        [text](std::int64_t at, std::int64_t& start) {
            start = at - at % 97;
            return std::u16string_view(*text).substr(static_cast<std::size_t>(start), 97);
        },
        eager.tree(), eager.selection(), eager.now(), eager.calendar(), eager.answers(), eager.hidden(),
        eager.options());
}

inline CommandStep runCommand(const OrgCommand& command, std::u16string_view fixture, const ContextOptions& o = {}) {
    return command.run(makeContext(fixture, o));
}

// The text after a commit, with the caret marked where the commit puts it
// (unmarked when the commit leaves the selection alone).
inline std::u16string applyStep(const EditContext& context, const CommandStep& step) {
    const auto* result = step.editResult();
    if (!result) {
        ADD_FAILURE() << "expected a commit";
        return {};
    }
    auto text = applyEdits(context.text(), result->edits);
    if (result->selection && !result->selection->empty())
        return resultText(mark(text, result->selection->front().start));
    return resultText(text);
}

// Runs a command on a fixture: the text after its commit (caret marked), or
// "failed: " and its message.
inline std::string runCommandText(const OrgCommand& command, std::u16string_view fixture,
                                  const ContextOptions& o = {}) {
    const auto context = makeContext(fixture, o);
    const auto step = command.run(context);
    if (auto m = step.failureMessage()) return "failed: " + utf8(*m);
    return utf8(applyStep(context, step));
}

// Runs a buffer body on a fixture through commitBuffer; the resulting text
// with its caret, or "failed: <message>" / "prompt: <key>".
inline std::u16string runBody(std::u16string_view fixture, const std::function<void(EmacsBuffer&)>& body,
                              const ContextOptions& o = {}) {
    const auto context = makeContext(fixture, o);
    const auto step = commitBuffer(context, body);
    if (auto message = step.failureMessage()) return u"failed: " + *message;
    if (auto prompt = step.promptValue()) return u"prompt: " + prompt->key;
    return applyStep(context, step);
}

// A buffer over a fixture, point at its caret, default settings and options.
inline std::unique_ptr<EmacsBuffer> bufferFor(std::u16string_view fixture,
                                              const OrgSettings& settings = OrgSettings::defaults(),
                                              const EditingOptions& options = EditingOptions::org()) {
    auto m = unmark(fixture);
    const std::int64_t point = m.selection.empty() ? 0 : m.selection.front().start;
    return std::make_unique<EmacsBuffer>(m.text, point, settings, options);
}

// A buffer's text as commitBuffer leaves it, the lines a body added ended
// like `before`'s, in the LF form of the run.
inline std::u16string committedText(std::u16string_view before, const EmacsBuffer& b) {
    return resultText(endLinesInCRLF(before, b.text(), usesCRLF(before)));
}

// The buffer's text with "|" at point.
inline std::u16string marked(const EmacsBuffer& b) { return resultText(mark(b.text(), b.point())); }

// A line of `units` units of plain words, without a line feed.
inline std::u16string wordsLine(std::size_t units) {
    static constexpr std::u16string_view words[] = {u"alpha ", u"beta ", u"gamma ", u"delta ", u"notes "};
    std::u16string line;
    for (std::size_t i = 0; line.size() < units; ++i) line += words[i % 5];
    return line + u"end";
}

// The step of a command on a fixture, as the CR LF run writes it, and the
// same with every match allowed only a moment (the step has to be the same),
// so that a line of some hundred thousand units runs a pattern over more
// text than a command needs out of time as one of megabytes would.
inline CommandStep stepInBriefMatches(const OrgCommand& command, std::u16string_view fixture,
                                      const ContextOptions& o = {}) {
    const auto context = makeContext(fixture, o);
    const CommandStep step = command.run(context);
    Regex::setDefaultLimits(1, 8 * 1024 * 1024);
    const CommandStep brief = command.run(context);
    Regex::setDefaultLimits(3000, 8 * 1024 * 1024);
    EXPECT_EQ(brief, step) << utf8(command.id());
    return brief;
}

// Skips a test that counts positions or reads texts outside the harness: its
// numbers belong to the LF form of its fixtures.
#define QUIVANE_LF_ONLY()                                                                                              \
    if (::quivane::testing::crlfRun()) GTEST_SKIP() << "counts positions in the LF form of its fixtures"

} // namespace quivane::testing
