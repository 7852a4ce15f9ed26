#pragma once

// Binding :var values in a block's language: which names a language can take
// as variables, the one way each family of languages quotes a text, and the
// lines that bind a block's variables before its body.

#include "OrgCore/Babel/BabelParams.h"
#include "OrgCore/Babel/BabelVariables.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quivane::Babel {

// Languages that spell variables and texts the same way.
enum class Family { posixShell, fish, csh, awk, python, ruby, javascript, r, lisp, clojure, c, java, fortran };

// The family of a language; `shell` is the program that runs "shell" blocks.
// Nothing for languages that take no variables this way (calc and SQL check
// their own names).
std::optional<Family> familyOf(std::u16string_view language, std::u16string_view shell);

// The text as one literal of the family: a string that reads back as exactly
// this text, whatever it holds (quotes, backslashes, line breaks).
std::u16string quoteText(Family family, std::u16string_view text);

// Whether the language can take the name as a variable of its own.
bool takesName(std::u16string_view language, Family family, std::u16string_view name);

// Refuses the first :var name the block's language can't take:
// ":var NAME isn't a variable name LANGUAGE can take; nothing was run."
void checkVariableNames(std::u16string_view language, std::u16string_view shell,
                        const std::vector<std::pair<std::u16string, std::u16string>>& vars);

// The lines that bind the variables before the body: assignments for shells,
// Python, Ruby, JavaScript and R, the let bindings for Emacs Lisp. Checks the
// names first. Compiled languages declare their variables with `quoteText`.
std::vector<std::u16string> bindVariables(std::u16string_view language, const Tables& tables, const Params& params,
                                          std::u16string_view shell);

} // namespace quivane::Babel
