#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane {

// The parsed text a renderer is working on: the tree, its text, the document
// model built on first need, and the switches that steer inline results.
// Renderers swap in a temporary source while they render a piece of text of
// their own and put the previous one back afterwards.
class ExportSource {
public:
    ExportSource(OrgTree tree, std::u16string text, bool languages)
        : tree_(std::move(tree)), owned_(std::move(text)), text_(owned_), languages_(languages) {}
    // A text the caller keeps alive while the source is in use (the scope of
    // one rendering), read in place: a whole document is not copied again.
    struct Borrowed {
        std::u16string_view text;
    };
    ExportSource(OrgTree tree, Borrowed text, bool languages)
        : tree_(std::move(tree)), text_(text.text), languages_(languages) {}
    ExportSource(const ExportSource&) = delete;
    ExportSource& operator=(const ExportSource&) = delete;

    const OrgTree& tree() const { return tree_; }
    std::u16string_view text() const { return text_; }
    bool languages() const { return languages_; }
    // Built on the first read and kept.
    const DocumentModel& model();
    // A model the owner already made of the same tree, read instead.
    void adoptModel(std::shared_ptr<const DocumentModel> model) { model_ = std::move(model); }
    // Whether the text names header arguments outside begin lines; asked once.
    bool setsHeaderArguments();
    // The same for any text, asked by a caller that has no source yet.
    static bool setsHeaderArguments(std::u16string_view text);
    // The answer, found by another source of the same text, taken as it is.
    void adoptHeaderArguments(bool sets) { setsHeaderArguments_ = sets; }
    // What a code element or object shows (code, results, both or none) by
    // the one rule every back-end shares; none for any other node. `offset`
    // is where an element starts; an object passes `element`.
    std::optional<std::u16string> exports(const GreenNode& node, std::int64_t offset);
    // Where the element being rendered starts: the heading an inline object
    // stands under is found from it.
    std::int64_t element = 0;

    // A one-shot decision for the next results macro: absent or true show it.
    std::optional<bool> inlineResults;

    // What a macro node shows when it is a results macro.
    struct ResultsMacro {
        enum class Kind { notMacro, empty, text };
        Kind kind = Kind::notMacro;
        std::u16string text;
    };
    ResultsMacro resultsMacro(const SyntaxNode& node);

private:
    OrgTree tree_;
    std::u16string owned_;
    std::u16string_view text_;
    bool languages_;
    std::shared_ptr<const DocumentModel> model_;
    std::optional<bool> setsHeaderArguments_;
};

// Swaps the source a renderer reads (its `source`) for the one of a nested
// rendering, a block's body or a footnote's text, and puts it back when it
// goes, also when the rendering throws.
template <typename Renderer> class ScopedSource {
  public:
    ScopedSource(Renderer& r, std::shared_ptr<ExportSource> next) : r_(r), previous_(std::move(r.source)) {
        r_.source = std::move(next);
    }
    ~ScopedSource() { r_.source = std::move(previous_); }
    ScopedSource(const ScopedSource&) = delete;
    ScopedSource& operator=(const ScopedSource&) = delete;

  private:
    Renderer& r_;
    std::shared_ptr<ExportSource> previous_;
};

// A document's title, author, date and language.
struct ExportMetadata {
    std::optional<std::u16string> title;
    std::optional<std::u16string> author;
    std::optional<std::u16string> date;
    std::optional<std::u16string> language;

    bool operator==(const ExportMetadata&) const = default;

    // From the setup files' keyword lines, then the keywords before the first
    // heading; a later line wins.
    static ExportMetadata read(std::u16string_view text, const OrgSettings& settings);
    // Those lines in that order: the setup files' non-empty lines, then the
    // keyword lines of the text before its first heading.
    static std::vector<std::u16string> setupLines(std::u16string_view text, const OrgSettings& settings);
};

} // namespace quivane
