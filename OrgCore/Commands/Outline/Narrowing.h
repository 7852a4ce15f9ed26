#pragma once

// The ranges the editor narrows to, and going to a heading by its outline path.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Support/UserError.h"

namespace quivane {

namespace Narrowing {

// "Before first headline" or "Not in a block".
class Failure : public UserError {
public:
    explicit Failure(std::u16string message);
    const std::u16string& message() const { return message_; }
    bool operator==(const Failure& other) const { return message_ == other.message_; }

private:
    std::u16string message_;
};

// The subtree around a position, without the line feed before the next heading.
TextRange subtree(std::int64_t at, std::u16string_view text);
// The block around a position: a verbatim block whole with its trailing blank
// lines; other blocks their contents, from their opening or closing line.
TextRange block(std::int64_t at, std::u16string_view text);

} // namespace Narrowing

class GotoHeading final : public OrgCommand {
public:
    struct Target {
        std::u16string path;
        std::int64_t start = 0;
        bool operator==(const Target&) const = default;
    };
    // One target per distinct outline path, the first heading of each, in
    // document order.
    static std::vector<Target> targets(const EditContext& context);

    std::u16string id() const override { return u"org.goto"; }
    std::u16string title() const override { return u"Go to Heading\u2026"; }
    bool applies(const EditContext&) const override { return true; }
    CommandStep run(const EditContext& context) const override;
};

} // namespace quivane
