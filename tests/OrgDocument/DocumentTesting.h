/*
 * Supplies helpers for document tests: readable printing of edits, byte vectors from text,
 * commands built from lambdas, and scratch folders with whole-file reads and writes. A
 * LambdaCommand hands each run to its stored function, so a test can drive the prompt and commit
 * steps without a real command. TempFolder ties a directory on disk to an object's lifetime, and
 * the file helpers work on paths built from it.
 */
#pragma once

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of TextEdit. Replacing 2 to 5 with ab prints as [2,5) "ab".
inline void PrintTo(const TextEdit& e, std::ostream* os) {
    *os << "[" << e.range.start << "," << e.range.end << ") \"" << utf16ToUtf8(e.replacement) << "\"";
}

} // namespace quivane

namespace quivane::testing {

inline std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }
inline std::vector<std::uint8_t> bytes(std::u16string_view s) { return bytes(utf16ToUtf8(s)); }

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

// Inserts text at the caret, or prompts under "what" until it is answered.
inline LambdaCommand insertAtCaret() {
    return LambdaCommand([](const EditContext& c) {
        auto answer = c.answer(u"what");
        // The prompt key must match the key looked up above, or the answer would never be found
        // and the command would keep prompting.
        if (!answer) return CommandStep::prompt(Prompt{.key = u"what", .message = u"What? "});
        const auto at = c.caret();
        // The equal range ends make this a pure insertion. With the caret at 3 and the answer
        // "abc", the resulting selection is 6 to 6, just after the new text.
        return CommandStep::commit(EditResult{c.revision(), {TextEdit{{at, at}, *answer}},
                                              std::vector<TextRange>{{at + static_cast<std::int64_t>(answer->size()),
                                                                      at + static_cast<std::int64_t>(answer->size())}},
                                              {}});
    });
}

} // namespace quivane::testing

#include <filesystem>
#include <fstream>
#include <random>

namespace quivane::testing {

// A fresh folder under the system's temporary folder, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() / ("quivane-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        // The error_code overload reports failure without throwing, since an exception leaving a
        // destructor would end the test run.
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // Every item name in the folder, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(path_)) out.push_back(e.path().filename().string());
        // Directory iteration has no specified order, so sorting lets tests compare against a
        // fixed list.
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::filesystem::path path_;
};

inline void writeFile(const std::filesystem::path& p, std::string_view content) {
    // The temporary stream closes at the end of this statement, so a following readFile sees the
    // full content. Existing content is replaced, and binary mode keeps line endings unchanged.
    std::ofstream(p, std::ios::binary) << content;
}

inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace quivane::testing
