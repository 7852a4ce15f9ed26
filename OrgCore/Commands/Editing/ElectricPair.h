#pragma once

// Electric pairs: typing an opener inserts its closer too, typing a closer or
// quote in front of the same character steps over it, a delimiter typed over
// a selection wraps it, backspace between an empty pair deletes both, and
// return between a pair opens an empty line. Whether a pair is inserted or
// stepped over depends on whether that helps the balance of the surrounding
// lists. Characters are single UTF-16 units here.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrgCore/Commands/Engine/Command.h"
#include "OrgCore/Commands/Engine/EditContext.h"

namespace quivane {

class PairText;

namespace ElectricPair {

// What the keys work out about the start of a text held in chunks, kept from
// one key to the next: a key reads the text about its caret, not from the
// start. One editor holds one for the keys typed into it.
struct Memo;
std::shared_ptr<Memo> newMemo();

// The text after typing `typed` over `selection`, and the new caret.
std::pair<std::u16string, std::int64_t> type(char16_t typed, std::u16string_view text, TextRange selection);
// The same, with every question about the text's state read afresh from its
// start: the plain form that type() is checked against.
std::pair<std::u16string, std::int64_t> typeReadingFromStart(char16_t typed, std::u16string_view text,
                                                             TextRange selection);
// The two units to delete for a backspace between an opener and its pair.
std::optional<TextRange> deletePair(std::u16string_view text, std::int64_t caret);
// Whether `before` and `after` may be the two ends of a pair: what deletePair
// asks first, from the two units around the caret alone.
bool mayBePair(char16_t before, char16_t after);
// Whether a return at the caret opens an empty line between two delimiters.
bool opensLine(std::u16string_view text, std::int64_t caret);

} // namespace ElectricPair

// The editor offers "DEL", "RET" and the pair characters to this command
// when electric pairs are on, and types the key itself when it does not apply.
class ElectricPairKey final : public OrgCommand {
public:
    // With a memo the key keeps what it learns of the text for the next keys.
    explicit ElectricPairKey(std::u16string key, std::shared_ptr<ElectricPair::Memo> memo = {})
        : key_(std::move(key)), memo_(std::move(memo)) {}
    const std::u16string& key() const { return key_; }
    // The thirteen characters the command takes: ( ) [ ] { } < > " ‘ ’ “ ”.
    static const std::vector<std::u16string>& characters();

    std::u16string id() const override { return u"internal.electric-pair"; }
    std::u16string title() const override { return u"Electric Pair"; }
    bool applies(const EditContext& context) const override;
    CommandStep run(const EditContext& context) const override;

private:
    std::optional<EditResult> edit(const EditContext& context) const;
    // The key's edit on the text as read, DEL or a pair character.
    std::optional<EditResult> answerIn(const EditContext& context, PairText& text, TextRange selection,
                                       ElectricPair::Memo* memo) const;
    std::u16string key_;
    std::shared_ptr<ElectricPair::Memo> memo_;
};

} // namespace quivane
