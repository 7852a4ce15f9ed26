#pragma once

#include <set>
#include <string>

namespace quivane {

// When-contexts: names a binding may carry so that one key does different
// things on a heading, in a table, in a list item... The keymap reader accepts
// only these names. Testing a name against the caret needs the syntax tree and
// the command buffer; until that exists, callers hand the key layer a test of
// their own (see KeyBindingGate in KeyDispatcher.h).
namespace KeyContext {

// The twelve names: "heading", "table", "table-el", "item", "region",
// "timestamp", "tblfm", "src", "fold-line", "dblock", "speed", "property".
const std::set<std::u16string>& names();

} // namespace KeyContext
} // namespace quivane
