#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditingOptions.h"
#include "OrgDocument/DocumentState.h"

namespace quivane {

// The live holder of one open file's document state. The document session
// talks to an open file only through this, whether a plain buffer or the
// editor holds it. Shared by reference.
class DocumentBuffer {
  public:
    virtual ~DocumentBuffer() = default;

    // A copy of the state that backs the file.
    virtual DocumentState document() const = 0;
    // The current selection; the start of the first range is the caret.
    virtual std::vector<TextRange> selection() const = 0;
    // Runs a command against the state and selection and applies its commit.
    // Never throws for an edit error: a commit that cannot be applied comes
    // back as a failed step.
    virtual CommandStep perform(const OrgCommand& command, Instant now,
                                const std::map<std::u16string, std::u16string>& answers) = 0;

    // Runs `body` on the state without copying it (a copy holds the whole
    // undo history) and returns its result. `body` must not keep the
    // reference.
    template <typename F> auto read(F&& body) const -> std::invoke_result_t<F&, const DocumentState&> {
        using R = std::invoke_result_t<F&, const DocumentState&>;
        if constexpr (std::is_void_v<R>) {
            readState([&](const DocumentState& state) { body(state); });
        } else {
            std::optional<R> result;
            readState([&](const DocumentState& state) { result.emplace(body(state)); });
            return std::move(*result);
        }
    }

    // Runs `body` on the live state in place and returns its result; what
    // `body` throws reaches the caller.
    template <typename F> auto update(F&& body) -> std::invoke_result_t<F&, DocumentState&> {
        using R = std::invoke_result_t<F&, DocumentState&>;
        if constexpr (std::is_void_v<R>) {
            updateState([&](DocumentState& state) { body(state); });
        } else {
            std::optional<R> result;
            updateState([&](DocumentState& state) { result.emplace(body(state)); });
            return std::move(*result);
        }
    }

  protected:
    virtual void updateState(const std::function<void(DocumentState&)>& body) = 0;
    // By default through a copy; holders of the state pass it directly.
    virtual void readState(const std::function<void(const DocumentState&)>& body) const { body(document()); }
};

// The buffer of a file that is open but shown in no view.
class StateBuffer : public DocumentBuffer {
  public:
    explicit StateBuffer(DocumentState document);

    DocumentState document() const override { return document_; }
    std::vector<TextRange> selection() const override { return selection_; }
    void setSelection(std::vector<TextRange> selection) { selection_ = std::move(selection); }
    const EditingOptions& options() const { return options_; }
    void setOptions(EditingOptions options) { options_ = std::move(options); }

    CommandStep perform(const OrgCommand& command, Instant now,
                        const std::map<std::u16string, std::u16string>& answers) override;

  protected:
    void updateState(const std::function<void(DocumentState&)>& body) override { body(document_); }
    void readState(const std::function<void(const DocumentState&)>& body) const override { body(document_); }

  private:
    DocumentState document_;
    std::vector<TextRange> selection_{TextRange{0, 0}};
    EditingOptions options_;
};

} // namespace quivane
