#pragma once

// Dynamic blocks: "#+BEGIN: NAME PARAMETERS", generated content, "#+END:".
// Finding the block around point, creating one, updating it by its writer
// (the clocktable here; other writers join as they are built) and replacing
// its content with indentation and table alignment; the commands that
// update blocks and insert the clock report, and the effort command.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"

namespace quivane {

// The start of the BEGIN line of the block holding point (its BEGIN line,
// content or END line). Point is kept.
std::optional<std::int64_t> dynamicBlockStart(EmacsBuffer& buffer);
// Inserts an empty block with "#+BEGIN: " + header at point (on a new line
// when point's line has text); answers the start of its BEGIN line.
std::int64_t createDynamicBlock(EmacsBuffer& buffer, std::u16string_view header);
// Recomputes the block whose BEGIN line starts at `at`. Throws.
void updateDynamicBlock(EmacsBuffer& buffer, std::int64_t at);
// Puts `content` between the BEGIN and END lines of the block at `at`,
// indented like the BEGIN line, then recalculates (optionally) and aligns
// its first table, or all of them. Throws.
void replaceDynamicBlockContent(EmacsBuffer& buffer, std::int64_t at, std::u16string_view content,
                                bool recalculate, bool alignAll);

class UpdateDynamicBlock final : public OrgCommand {
  public:
    std::u16string id() const override { return u"org.dblock.update"; }
    std::u16string title() const override { return u"Update Dynamic Block"; }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;
};

// Updates the clocktable around the caret, or inserts one there.
class ClockReportTable final : public OrgCommand {
  public:
    std::u16string id() const override { return u"org.clock.report"; }
    std::u16string title() const override { return u"Insert or Update Clock Table"; }
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override;
};

// Asks for the entry's Effort (offering its allowed values) and writes it.
class SetEffort final : public OrgCommand {
  public:
    std::u16string id() const override { return u"org.effort.set"; }
    std::u16string title() const override { return u"Set Effort"; }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;

    // The value of the first "#+PROPERTY: key value" line of a text.
    static std::optional<std::u16string> fileProperty(std::u16string_view text, std::u16string_view key);
};

} // namespace quivane
