// Tangling the focused document into its source files.

#include "OrgApp/Session/DocumentSession.h"
#include "OrgApp/Session/TangleWriter.h"

namespace quivane {

// Gives back either a message or a question, not both. A question means this call wrote nothing,
// and the caller has to call again with `confirmed` set to go on.
DocumentSession::Tangled DocumentSession::tangle(const Tangle::Scope& scope, bool confirmed) {
    const std::shared_ptr<Entry> e = current();
    if (!e) return {u"No file is open", std::nullopt};
    // One state supplies both the text and the tree, so the two match, and edits not yet saved are
    // tangled too.
    const DocumentState state = e->buffer->document();
    const Tangle::RunResult result = Tangle::run(*state.sharedText(), e->path, scope, &state.tree());
    if (const auto* failure = std::get_if<Babel::Failure>(&result)) return {failure->message(), std::nullopt};
    const Tangle::Output& output = std::get<Tangle::Output>(result);
    if (!confirmed) {
        if (auto question = TangleWriter::question(output, e->path)) return {{}, std::move(question)};
    }
    try {
        TangleWriter::write(output, e->path, confirmed);
    } catch (const TangleWriter::Failure& failure) {
        return {failure.message(), std::nullopt};
    }
    return {TangleWriter::message(output, e->path), std::nullopt};
}

} // namespace quivane
