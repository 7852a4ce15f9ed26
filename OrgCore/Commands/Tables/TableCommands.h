#pragma once

// The table commands: the thirteen table actions, table creation and
// alignment of every table, recalculation, iteration and formula setting,
// sorting table lines, transposing, and importing and exporting text.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Support/SharedUnits.h"

namespace quivane {

class TableCommand final : public OrgCommand {
public:
    enum class Action {
        align,
        nextField,
        previousField,
        nextRow,
        moveRowUp,
        moveRowDown,
        moveColumnLeft,
        moveColumnRight,
        insertColumn,
        deleteColumn,
        killRow,
        insertRowAbove,
        insertHline,
    };
    static constexpr Action allActions[] = {
        Action::align,        Action::nextField,      Action::previousField,   Action::nextRow,
        Action::moveRowUp,    Action::moveRowDown,    Action::moveColumnLeft,  Action::moveColumnRight,
        Action::insertColumn, Action::deleteColumn,   Action::killRow,         Action::insertRowAbove,
        Action::insertHline,
    };
    static std::u16string rawValue(Action action);
    static std::optional<Action> actionFromRaw(std::u16string_view raw);
    static std::u16string actionId(Action action);
    static std::u16string actionTitle(Action action);
    // The Lisp form of the three motions, which recalculate "#" rows first.
    static std::optional<std::u16string> form(Action action);

    explicit TableCommand(Action action) : action_(action) {}
    Action action() const { return action_; }
    std::u16string id() const override { return actionId(action_); }
    std::u16string title() const override { return actionTitle(action_); }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;

private:
    Action action_;
};

class AlignAllTables final : public OrgCommand {
public:
    std::u16string id() const override { return u"org.table.align-all"; }
    std::u16string title() const override { return u"Align All Tables"; }
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override;
};

class CreateTable final : public OrgCommand {
public:
    std::u16string id() const override { return u"org.table.create"; }
    std::u16string title() const override { return u"Create Table"; }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;
};

class TableRecalculate final : public OrgCommand {
public:
    explicit TableRecalculate(bool all) : all_(all) {}
    std::u16string id() const override { return all_ ? u"org.table.recalc-all" : u"org.table.recalc"; }
    std::u16string title() const override { return all_ ? u"Recalculate Table" : u"Recalculate Table Row"; }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;

    // Runs a body that recalculates: a user error after edits becomes a
    // message on their commit (a failed step when nothing changed); a
    // refusal becomes a request to recalculate the table in Emacs with
    // `form`, carrying the edits made so far. A formula that would run code
    // the document's options do not trust becomes a request to trust the
    // table and run `command` again (with no command, its sentence).
    static CommandStep recalculating(const EditContext& context, const std::u16string& form,
                                     const std::function<void(EmacsBuffer&)>& body,
                                     const std::u16string& command = {});
    static std::optional<std::u16string> tblfmLine(const EditContext& context);
    // Runs C-c C-c's body in a table too large to align on the rows around
    // the caret (see the row actions), where the caret is off the table's
    // first row, in a row not marked for recalculation: there the body only
    // evaluates the field's formula, which the row keys refuse to read
    // around, and refuses to align. Nothing where the whole text must run.
    static std::optional<CommandStep> inRowsOfLargeTable(const EditContext& context,
                                                         const std::function<void(EmacsBuffer&)>& body);
    // The body of the recalculation: on a #+TBLFM line, the table above it
    // with that line's formulas.
    static void recalculate(EmacsBuffer& buffer, bool all);

private:
    bool all_;
};

class TableIterate final : public OrgCommand {
public:
    std::u16string id() const override { return u"org.table.iterate"; }
    std::u16string title() const override { return u"Iterate Table Formulas"; }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;
};

class TableEvalFormula final : public OrgCommand {
public:
    explicit TableEvalFormula(bool named) : named_(named) {}
    std::u16string id() const override { return named_ ? u"org.table.field-formula" : u"org.table.column-formula"; }
    std::u16string title() const override { return named_ ? u"Set Field Formula" : u"Set Column Formula"; }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;

private:
    bool named_;
};

class SortTableLines final : public OrgCommand {
public:
    std::u16string id() const override { return u"org.table.sort"; }
    std::u16string title() const override { return u"Sort Table Lines"; }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;
    static FastSelection selection();
};

class TransposeTable final : public OrgCommand {
public:
    std::u16string id() const override { return u"org.table.transpose"; }
    std::u16string title() const override { return u"Transpose Table"; }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;
};

class ImportTable final : public OrgCommand {
public:
    explicit ImportTable(std::u16string contents) : contents_(std::move(contents)) {}
    std::u16string id() const override { return u"internal.table.import"; }
    std::u16string title() const override { return u"Import Table"; }
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override;
    // The table at `position` as comma-separated text (a path ending in
    // ".csv") or tab-separated text, ending in a line feed; nothing when
    // `position` is not in a table.
    static std::optional<std::u16string> exportText(const std::u16string& text, std::int64_t position,
                                                    std::u16string_view path);

private:
    std::u16string contents_;
};

namespace Tables {

// The tree of the lines [from, to) of the context's text, which `lines` holds:
// what a parse of them with the context tree's settings gives. The table
// commands run on the lines of the table at the caret with this tree.
OrgTree linesTree(const EditContext& context, const SharedUnits& lines, std::int64_t from, std::int64_t to);
// The tree of the table's own lines (`lines`, its node's range in the
// context's text): what a parse of them with the context tree's settings
// gives, made from the table's node of the context's tree without parsing
// its rows again. Nothing where that is not certain: a table that is not
// directly in a section, or whose lines may hold settings.
std::optional<OrgTree> tableTree(const EditContext& context, const SyntaxNode& table, std::u16string_view lines);

} // namespace Tables

} // namespace quivane
