#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "OrgCore/Config/ElispSyntax.h"
#include "OrgCore/Config/LispReader.h"
#include "OrgCore/Config/Sexp.h"
#include "OrgCore/Support/UserError.h"
#include "OrgCore/Time/CalendarContext.h"

namespace quivane {


// The Emacs-Lisp interpreter: one instance per evaluation task, used by one
// thread. Lisp read from files is untrusted: every evaluation counts against a
// step budget, nesting is bounded by depth and by the stack left, integer
// arithmetic is checked and the values created are bounded. There are no
// file, process or network built-ins.
//
// The evaluator is in Elisp.cpp, the special forms in ElispSpecial.cpp and
// ElispForms.cpp, value comparison and the checks that keep closures out of
// host functions in ElispSafeguards.cpp; the built-ins come in families
// (ElispNumbers, ElispLists, ElispStrings, ElispPrint, ElispRegexFunctions,
// ElispDiaryCalendar) over the argument helpers of ElispCore.cpp, with the
// library in ElispLibrary.cpp.
class ElispRegex;

class Elisp {
public:
    // A Lisp error that condition-case can catch.
    class Signal : public UserError {
    public:
        explicit Signal(std::u16string message, std::optional<std::u16string> symbol = std::nullopt,
                        std::optional<std::vector<Sexp>> data = std::nullopt);
        std::u16string message;
        std::optional<std::u16string> symbol;
        std::optional<std::vector<Sexp>> data;
        friend bool operator==(const Signal& a, const Signal& b) {
            return a.message == b.message && a.symbol == b.symbol && a.data == b.data;
        }
    };

    // A construct outside the supported subset; Lisp code cannot catch it.
    class Unsupported : public UserError {
    public:
        explicit Unsupported(std::u16string what);
        std::u16string whatText; // names the construct (std::exception owns what())
        friend bool operator==(const Unsupported& a, const Unsupported& b) { return a.whatText == b.whatText; }
    };

    // One variable scope, shared by reference with closures that captured it.
    struct Frame {
        std::unordered_map<std::u16string, Sexp> vars;
    };
    using FramePtr = std::shared_ptr<Frame>;

    // A numeric argument of a built-in.
    using Number = std::variant<std::int64_t, double>;

    using HostFunction = std::function<Sexp(Elisp&, const std::vector<Sexp>&)>;

    static constexpr std::int64_t stepLimit = 1'000'000;
    static constexpr std::int64_t depthLimit = 1600;
    static constexpr std::size_t stackMargin = 128 * 1024;
    static constexpr std::int64_t allocationLimit = std::int64_t(64) * 1024 * 1024;

    Elisp();
    // An interpreter whose built-in functions and forms are one immutable
    // table made once per process and shared by every interpreter made this
    // way: hosts that run many short evaluations (a Lisp formula per table
    // row) skip registering hundreds of built-ins each time. Functions the
    // host defines go into the interpreter's own tables and hide shared ones.
    struct SharedBuiltins {};
    explicit Elisp(SharedBuiltins);
    Elisp(const Elisp&) = delete;
    Elisp& operator=(const Elisp&) = delete;
    ~Elisp();

    // Fields, in the order of the design.
    std::vector<FramePtr> scopes;
    bool lexical = false;
    bool unboundUnsupported = false;
    std::unordered_set<std::u16string> specials;
    bool dynamicOnly = false;
    std::unordered_set<std::u16string> defined;
    std::vector<std::vector<FramePtr>> closures;
    std::vector<std::vector<FramePtr>> hiddenScopes;
    std::vector<Sexp> hiddenValues;
    std::deque<std::vector<Sexp>> pending;
    std::optional<std::u16string> inPlaceVariable;
    ElispSyntax syntax = ElispSyntax::org();
    std::unordered_map<std::u16string, HostFunction> functions;
    std::unordered_map<std::u16string, HostFunction> forms;
    std::int64_t steps = 0;
    std::int64_t depth = 0;
    std::vector<std::u16string> outputs{std::u16string()};
    std::u16string messages;
    std::vector<std::optional<std::pair<std::int64_t, std::int64_t>>> matchData;
    // Translated regular expressions by pattern; a host that replaces `syntax`
    // empties it.
    std::unordered_map<std::u16string, std::shared_ptr<const ElispRegex>> regexes;
    std::unordered_set<std::int64_t> dynamicClosures;

    const std::u16string& standardOutput() const { return outputs.front(); }

    // Host registration.
    void define(const std::u16string& name, HostFunction function);
    void defineForm(const std::u16string& name, HostFunction form);
    void set(const std::u16string& name, Sexp value);

    // Variables.
    Sexp value(const std::u16string& name);
    void assign(const std::u16string& name, Sexp value);
    Sexp binding(FramePtr frame, const std::function<Sexp()>& body);
    Sexp binding(const std::vector<std::pair<std::u16string, Sexp>>& vars, const std::function<Sexp()>& body);

    // Evaluation.
    Sexp eval(const Sexp& form);
    // True when less than `stackMargin` of this thread's stack is left; walks
    // that recurse over input check it as eval does.
    static bool stackLow();
    Sexp call(const Sexp& function, const std::vector<Sexp>& args);
    Sexp callNamed(const std::u16string& name, const std::vector<Sexp>& args);
    std::vector<Sexp> evaluated(std::span<const Sexp> forms);
    Sexp progn(std::span<const Sexp> forms);
    Sexp closure(const Sexp& form);
    Sexp apply(const Sexp& parameters, std::span<const Sexp> body, const std::vector<Sexp>& args,
               const std::vector<FramePtr>* scope);

    // Special forms: the core's own, then the further forms of the library.
    std::optional<Sexp> special(const std::u16string& name, std::span<const Sexp> args);
    std::optional<Sexp> moreSpecial(const std::u16string& name, std::span<const Sexp> args);
    // The value the variable named by a destructive call's first argument
    // must hold after the call, if any.
    static std::optional<Sexp> afterInPlace(const std::u16string& name, const std::vector<Sexp>& args,
                                            const Sexp& result);

    // Safeguards.
    void refuseClosures(const std::u16string& name, const std::vector<Sexp>& args) const;
    void refuseShared(const Sexp& value, const std::optional<std::u16string>& variable,
                      const std::u16string& operation) const;
    static bool containsClosure(const Sexp& value);
    static Sexp normalized(const Sexp& value);
    static const std::unordered_map<std::u16string, std::size_t>& closureArguments();
    static const std::unordered_set<std::u16string>& closureInspectors();

    // Printing and format.
    static std::u16string printed(const Sexp& value, bool escape);
    static std::u16string format(const std::vector<Sexp>& args);

    // Argument conventions shared by every built-in.
    static void arity(const std::vector<Sexp>& args, std::pair<std::size_t, std::size_t> range,
                      const std::u16string& name);
    static std::int64_t toInt(const Sexp& value);
    static Number number(const Sexp& value);
    static const std::u16string& string(const Sexp& value);
    static std::u16string stringOrSymbol(const Sexp& value);
    static char32_t scalar(std::int64_t code);
    static std::span<const Sexp> elements(const Sexp& value);
    static bool isClosure(const Sexp& value);
    static bool isNil(const Sexp& value) { return value.isNilSymbol() || value.isEmptyList(); }
    static const Sexp& boolean(bool value) { return value ? Sexp::t() : Sexp::nil(); }
    static const Sexp& t() { return Sexp::t(); }
    static const Sexp& unknownError();

    // Shared list, number and string functions.
    static Sexp car(const Sexp& value);
    static Sexp cdr(const Sexp& value);
    static Sexp cons(const Sexp& head, const Sexp& tail);
    static bool eq(const Sexp& a, const Sexp& b);
    // `canonical` compares strings under canonical equivalence.
    static bool equal(const Sexp& a, const Sexp& b, bool canonical = false);
    static std::vector<Sexp> sequence(const Sexp& value);
    static Number divide(Number a, Number b, bool floating);
    static std::u16string floatText(double value);
    static Sexp stringToNumber(std::u16string_view text);
    static std::u16string printedString(const Sexp& value);
    static Sexp makeList(std::vector<Sexp> elements);

    // Shared by the library's sequence functions.
    static std::map<std::u16string, Sexp> keywords(const std::vector<Sexp>& args, std::size_t after,
                                                   const std::vector<std::u16string>& allowed,
                                                   const std::u16string& name);
    static Sexp sameKind(std::vector<Sexp> elements, const Sexp& input);
    static std::vector<Sexp> uniqueEqual(const std::vector<Sexp>& elements);
    static std::vector<Sexp> stableSort(std::vector<Sexp> values,
                                        const std::function<bool(const Sexp&, const Sexp&)>& less);
    static bool valueLess(const Sexp& a, const Sexp& b);

    // Registration of the built-in families.
    static void core(Elisp& lisp);
    static void library(Elisp& lisp);
    static void regexFunctions(Elisp& lisp);

    // Regular expressions and match data.
    using MatchData = std::vector<std::optional<std::pair<std::int64_t, std::int64_t>>>;
    const ElispRegex& regex(const std::u16string& pattern);
    bool caseFold();
    std::optional<MatchData> stringMatch(const std::u16string& regexp, const std::u16string& string,
                                         const Sexp& start);
    std::u16string replaceMatch(const std::u16string& newtext, bool fixedCase, bool literal,
                                const std::u16string& string, std::int64_t subexp);
    static std::u16string substring(const std::u16string& string, std::pair<std::int64_t, std::int64_t> range);
    // Installs the time functions, which read the clock through `now` and
    // count dates in the calendar's zone.
    void standardTime(std::function<Instant()> now, const CalendarContext& calendar);

    // The two halves of binding, for forms that open many frames in a loop.
    struct BindingRecord {
        std::vector<std::pair<std::u16string, std::optional<Sexp>>> moved;
    };
    BindingRecord enterBinding(FramePtr frame);
    void leaveBinding(BindingRecord& record) noexcept;

private:
    struct Builtins {
        std::unordered_map<std::u16string, HostFunction> functions;
        std::unordered_map<std::u16string, HostFunction> forms;
        std::unordered_map<std::u16string, Sexp> variables;
    };
    static std::shared_ptr<const Builtins> builtins();
    // The function or form of a name: the interpreter's own first, then the shared table.
    const HostFunction* findFunction(const std::u16string& name) const;
    const HostFunction* findForm(const std::u16string& name) const;

    std::shared_ptr<const Builtins> shared_;
    Sexp callFunctionForm(const std::u16string& name, std::span<const Sexp> argForms);
    Sexp evalList(const Sexp& form);
    AllocationBudget budget_;
};

// The integer form of a Lisp signal's symbol derivation and the standard
// messages, shared by the built-in families.
namespace ElispText {
std::u16string number(std::int64_t value);
} // namespace ElispText

} // namespace quivane
