#pragma once

// Blocks of compiled languages and of languages handed a whole program: C,
// C++, D, Java, Fortran and Clojure. The body is expanded into a complete
// program with the block's variables declared in the language, and the run is
// a /bin/sh script that writes the program into a fresh folder, compiles it,
// runs it with an empty standard input and removes the folder. Also the small
// readers of header arguments and properties these expanders share.

#include "OrgCore/Babel/BabelLiterals.h"
#include "OrgCore/Babel/BabelParams.h"
#include "OrgCore/Babel/BabelResults.h"
#include "OrgCore/Compute/BabelJob.h"
#include "OrgCore/Semantic/DocumentModel.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quivane::Babel {

// "C", "C++", "cpp", "D", "java", "fortran", "clojure", compared exactly.
const std::set<std::u16string>& expandedLanguages();

// The header cells of table variables, by the variable's name (BabelVariables.h).
struct NamedCells;
using ColumnNames = std::vector<NamedCells>;

// A property's raw value by name (without colon), or nothing.
using PropertyReader = std::function<std::optional<std::u16string>(const std::u16string&)>;

// A header argument or property as the expanders read it: a text or a list of names.
struct HeaderValue {
    enum class Kind { text, list };
    Kind kind = Kind::text;
    std::u16string text;
    std::vector<std::u16string> list;

    // A text split at white space, or the list as it is.
    std::vector<std::u16string> words() const;
    bool operator==(const HeaderValue&) const = default;
};

// Throws Failure for Lisp that can't be evaluated here or isn't a list of names.
std::optional<HeaderValue> headerValue(const std::u16string& key, const Params& params);
std::optional<HeaderValue> propertyValue(const std::optional<std::u16string>& value);
// A number in its normal form, a quoted string's contents, else the text itself.
Value read(std::u16string_view text);
// The property as the heading sees it: the file's, then every heading's from
// the outermost in, a "+" property adding to what came before.
std::optional<std::u16string> inheritedProperty(const std::u16string& name, std::optional<std::int64_t> heading,
                                                const DocumentModel& model);

std::vector<Cell> cells(const VarValue& value);
enum class BaseType { integer, floating, string };
std::optional<BaseType> baseType(const std::vector<Cell>& cells);

// The expanded program of a block of one of the languages above, or nothing
// for another language. Throws Failure.
std::optional<std::u16string> languageExpansion(const std::u16string& body, const std::u16string& language,
                                                const Variables& vars, const ColumnNames& colnames,
                                                const Params& params, const PropertyReader& properties = {});
std::u16string expandC(const std::u16string& body, bool d, const Variables& vars, const ColumnNames& colnames,
                       const Params& params, const PropertyReader& properties = {});

struct CompiledRun {
    std::u16string input;
    std::u16string script;
    std::vector<std::vector<std::u16string>> programs;
    bool operator==(const CompiledRun&) const = default;
};
CompiledRun compiledRun(const std::u16string& language, const std::u16string& body, const Variables& vars,
                        const ColumnNames& colnames, const Params& params, const PropertyReader& properties);
// The job of a compiled block; `job` holds the values every recipe shares.
BabelJob compiledJob(const std::u16string& body, const Variables& vars, const ColumnNames& colnames,
                     const Params& params, const PropertyReader& properties, BabelJob job);

std::u16string compiledResult(const BabelJob::Finish& finish, const BabelOutput& output);
Value compiledValue(const BabelJob::Finish& finish, const BabelOutput& output, bool scalar);
// The common indentation of the lines taken off.
std::u16string removeIndentation(std::u16string_view text);

// Java, Fortran and Clojure (BabelExpand.cpp).
std::u16string expandJava(const std::u16string& body, const Variables& vars, const Params& params);
std::u16string javaClassName(const std::u16string& body);
std::u16string javaForEvaluation(std::u16string text, bool suppressPackage, bool value);
void indentRigidly(std::u16string& text, std::int64_t from, std::int64_t by);
std::u16string expandFortran(const std::u16string& body, const Variables& vars, const Params& params,
                             const PropertyReader& properties = {});
std::u16string expandClojure(const std::u16string& body, const Variables& vars, const Params& params);

} // namespace quivane::Babel
