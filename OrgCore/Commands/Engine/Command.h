#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "OrgCore/Time/CalendarContext.h"
#include "OrgCore/Commands/Engine/EditingOptions.h"
#include "OrgCore/Commands/Engine/RequestPayloads.h"
#include "OrgCore/Commands/Engine/ApplyEdits.h"

namespace quivane {

class EditContext;

// A side effect of a commit, carried out by the front end in list order after
// the edits.
struct Effect {
    struct Message { // show in the echo area
        std::u16string text;
        bool operator==(const Message&) const = default;
    };
    struct StoredLinkUsed { // drop the stored links whose link equals this
        std::u16string link;
        bool operator==(const StoredLinkUsed&) const = default;
    };
    struct Copy { // put on the clipboard as plain text
        std::u16string text;
        bool operator==(const Copy&) const = default;
    };
    struct SparseTree { // hide all but these points, mark these ranges
        std::vector<std::int64_t> show;
        std::vector<TextRange> highlights;
        bool operator==(const SparseTree&) const = default;
    };
    struct Fold { // fold the heading at this offset
        std::int64_t offset = 0;
        bool operator==(const Fold&) const = default;
    };
    struct Timer { // replace the timer; absent stops it
        std::optional<OrgTimer> timer;
        bool operator==(const Timer&) const = default;
    };
    struct RefreshSetup { // read the in-buffer settings again
        bool operator==(const RefreshSetup&) const = default;
    };
    using Value = std::variant<Message, StoredLinkUsed, Copy, SparseTree, Fold, Timer, RefreshSetup>;

    Value value;

    static Effect message(std::u16string text) { return {Message{std::move(text)}}; }
    static Effect storedLinkUsed(std::u16string link) { return {StoredLinkUsed{std::move(link)}}; }
    static Effect copy(std::u16string text) { return {Copy{std::move(text)}}; }
    static Effect sparseTree(std::vector<std::int64_t> show, std::vector<TextRange> highlights) {
        return {SparseTree{std::move(show), std::move(highlights)}};
    }
    static Effect fold(std::int64_t offset) { return {Fold{offset}}; }
    static Effect timer(std::optional<OrgTimer> timer) { return {Timer{std::move(timer)}}; }
    static Effect refreshSetup() { return {RefreshSetup{}}; }

    template <typename T>
    const T* as() const {
        return std::get_if<T>(&value);
    }

    bool operator==(const Effect&) const = default;
};

// A question for the user; the answer comes back in EditContext::answers()
// under `key` when the command runs again.
struct Prompt {
    struct DateRead {
        std::optional<Instant> defaultDate;
        bool inactive = false;
        bool operator==(const DateRead&) const = default;
    };

    std::u16string key;
    std::u16string message;
    std::u16string initial;
    std::vector<std::u16string> choices;
    bool requireMatch = false;
    std::optional<char32_t> completionSeparator;
    std::optional<FastSelection> fast;
    std::optional<DateRead> date;

    bool operator==(const Prompt&) const = default;
};

// One commit. Every edit range refers to the text of `baseRevision`; ranges do
// not overlap and their order carries no meaning. `selection` is in the text
// after the edits; absent leaves the front end's selection alone.
struct EditResult {
    std::int64_t baseRevision = 0;
    std::vector<TextEdit> edits;
    std::optional<std::vector<TextRange>> selection;
    std::vector<Effect> effects;

    bool operator==(const EditResult&) const = default;
};

// Work the core hands to the application.
struct ExternalRequest {
    struct EmacsTable { // recalculate a table by having Emacs evaluate `form`
        TextRange table;
        std::int64_t point = 0;
        std::u16string form;
        std::u16string reason;
        bool lisp = false;
        std::optional<std::u16string> formula;
        std::optional<EditResult> partial;
        bool operator==(const EmacsTable&) const = default;
    };
    // A recalculation stopped before running the code blocks its formulas
    // call: `command` runs again once the user trusts `table`, the table
    // through the #+TBLFM lines after it.
    struct TrustTable {
        std::u16string command;
        TextRange table;
        bool operator==(const TrustTable&) const = default;
    };
    struct Babel {
        std::shared_ptr<const BabelJob> job;
        bool operator==(const Babel&) const = default;
    };
    struct OpenLink {
        OrgLink link;
        bool operator==(const OpenLink&) const = default;
    };
    struct EditBlock {
        std::shared_ptr<const BlockEdit> block;
        bool operator==(const EditBlock&) const = default;
    };
    struct ShowColumnView {
        std::shared_ptr<const ColumnView::View> view;
        bool operator==(const ShowColumnView&) const = default;
    };
    struct Agenda { // from absolute day `start`, for `days` days
        std::int64_t start = 0;
        std::int64_t days = 0;
        bool operator==(const Agenda&) const = default;
    };
    struct TangleBlocks {
        Tangle::Scope scope;
        bool operator==(const TangleBlocks&) const = default;
    };
    using Value = std::variant<EmacsTable, Babel, OpenLink, EditBlock, ShowColumnView, Agenda, TangleBlocks, TrustTable>;

    Value value;

    template <typename T>
    const T* as() const {
        return std::get_if<T>(&value);
    }

    bool operator==(const ExternalRequest&) const = default;
};

// What running a command returns: commit, prompt, fail with a message, or hand
// work to the application.
class CommandStep {
public:
    enum class Kind { commit, prompt, failed, external };

    static CommandStep commit(EditResult result) { return CommandStep(std::move(result)); }
    static CommandStep prompt(Prompt prompt) { return CommandStep(std::move(prompt)); }
    static CommandStep failed(std::u16string message) { return CommandStep(Failed{std::move(message)}); }
    static CommandStep external(ExternalRequest request) { return CommandStep(std::move(request)); }

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    bool isCommit() const { return kind() == Kind::commit; }
    bool isPrompt() const { return kind() == Kind::prompt; }
    bool isFailed() const { return kind() == Kind::failed; }
    bool isExternal() const { return kind() == Kind::external; }

    // The payload of the step's own case, or null.
    const EditResult* editResult() const { return std::get_if<EditResult>(&value_); }
    const Prompt* promptValue() const { return std::get_if<Prompt>(&value_); }
    const std::u16string* failureMessage() const {
        auto f = std::get_if<Failed>(&value_);
        return f ? &f->message : nullptr;
    }
    const ExternalRequest* request() const { return std::get_if<ExternalRequest>(&value_); }

    bool operator==(const CommandStep&) const = default;

private:
    struct Failed {
        std::u16string message;
        bool operator==(const Failed&) const = default;
    };
    using Value = std::variant<EditResult, Prompt, Failed, ExternalRequest>;
    explicit CommandStep(Value value) : value_(std::move(value)) {}

    Value value_;
};

// A command: a small value with a dotted id ("org." for document commands,
// "internal." for those the user never sees) and a title. Running it changes
// nothing; the step it returns says what should happen.
class OrgCommand {
public:
    virtual ~OrgCommand() = default;

    virtual std::u16string id() const = 0;
    virtual std::u16string title() const = 0;
    // Whether the command makes sense here. run() must still behave (usually
    // by failing with a message) when it is called without asking.
    virtual bool applies(const EditContext& context) const = 0;
    virtual CommandStep run(const EditContext& context) const = 0;
};

} // namespace quivane
