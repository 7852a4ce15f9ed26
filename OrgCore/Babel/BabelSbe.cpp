/*
 * Answers org-sbe calls: finds the named element in the document, runs its block in process and
 * gives the value back as field text. The form set up by defineSbe calls sbe, which turns the
 * arguments into :var texts for sbeReference. That function converts a plain element through
 * sbeSexp, or plans a block in rounds. In a round, sbeRun computes one needed block and stores it
 * in the References for the next plan; when nothing is needed any more, sbeValue gives the final
 * value. The trust check must stay ahead of parameter evaluation. The JavaScript runner is global
 * state behind a mutex.
 */
#include "OrgCore/Babel/BabelSbe.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

#include "OrgCore/Babel/BabelLisp.h"
#include "OrgCore/Babel/BabelParams.h"
#include "OrgCore/Babel/BabelPlan.h"
#include "OrgCore/Babel/BabelResults.h"
#include "OrgCore/Babel/BabelText.h"
#include "OrgCore/Babel/BabelVariables.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Config/ElispSyntax.h"
#include "OrgCore/Config/LispReader.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

std::mutex hookMutex;
// Guarded by hookMutex. Shared ownership lets a running call keep its function alive while install
// or reset replaces the pointer.
std::shared_ptr<const TableBlocks::JavaScript> hook;

// Being noreturn, it can stand as the last statement of a function that returns a value, as in
// sbeReference and sbeRun.
[[noreturn]] void refuse(const std::u16string& what) {
    throw Elisp::Unsupported(what);
}

bool contains(const std::vector<std::u16string>& words, std::u16string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

std::u16string trimmedBlanks(std::u16string_view text) {
    const auto first = text.find_first_not_of(u" \t\n\r");
    if (first == std::u16string_view::npos) return {};
    return std::u16string(text.substr(first, text.find_last_not_of(u" \t\n\r") - first + 1));
}

// The first form of a text; an incomplete text is the Lisp error Emacs gives.
Sexp readForm(std::u16string_view text) {
    try {
        return LispReader::readFirst(text).first;
    } catch (const LispReader::ReadError&) {
        throw Elisp::Signal(u"End of file during parsing");
    }
}

// A name that matches an id or custom_id property line is refused instead of signalled, since the
// reference may then mean that entry. The name is escaped, so characters such as a dot match
// literally.
[[noreturn]] void notFound(const std::u16string& name, std::u16string_view text) {
    const Regex id(u"^[ \\t]*:(custom_)?id:[ \\t]*" + EmacsBuffer::regexEscape(name) + u"[ \\t]*$",
                   Regex::multiline | Regex::caseInsensitive);
    if (id.contains(text)) refuse(u"org-sbe with an ID reference");
    throw Elisp::Signal(u"Reference \u2018" + name + u"\u2019 not found in this buffer");
}

// Sorts failures by their wording: "Can't find x for :var." becomes the not-found path for x, and
// other messages are refused. The pattern depends on the exact sentence, so a change to that
// message must be made here too.
[[noreturn]] void sbeError(const Babel::Failure& failure, std::u16string_view text) {
    static const Regex missing(u"^Can't find (.+) for :var\\.$");
    if (auto m = missing.matchAt(failure.message(), 0);
        m && m->end() == std::int64_t(failure.message().size()))
        notFound(std::u16string(m->group(failure.message(), 1)), text);
    refuse(u"org-sbe with a block quivane can't run");
}

bool isHline(const Sexp& value) {
    return value.isSymbolNamed(u"hline");
}

// Strings and symbols come out bare, other values in printed form. A list whose only hline is its
// second item loses that heading part: (("a" "b") hline (1 2)) prints as ((1 2)), and with nothing
// after the hline nil is printed. A further hline leaves the list whole.
std::u16string fieldText(const Sexp& value) {
    if (value.isString() || value.isSymbol()) return value.text();
    if (value.isList() && value.size() >= 2) {
        const auto items = value.items();
        if (isHline(items[1]) && !isHline(items[0]) &&
            std::none_of(items.begin() + 2, items.end(), [](const Sexp& s) { return isHline(s); }))
            return Elisp::printed(value.size() == 2 ? Sexp::nil() : value.dropFirst(2), true);
    }
    return Elisp::printed(value, true);
}

// The text of one (NAME VALUE ...) argument as a :var assignment.
std::u16string argumentText(const Sexp& argument) {
    // With one value, (x 5) gives x=5; with none, x=nil. Several values must be strings, and they
    // are read as Lisp and joined into one quoted list: (x "1" "2") gives x='(1 2). Nil and empty
    // values are dropped before counting, so (x nil 5) counts as one value.
    if (!argument.isList() || argument.size() == 0 || !argument.items()[0].isSymbol())
        refuse(u"org-sbe with an argument that isn't (NAME VALUE)");
    const auto items = argument.items();
    const std::u16string& name = items[0].text();
    std::vector<Sexp> values;
    bool literal = false;
    for (size_t i = 1; i < items.size(); ++i) {
        const Sexp& item = items[i];
        // A $ marks only the item after it as literal. A second $ straight after the first is
        // itself taken as the literal item.
        if (!literal && item.isSymbolNamed(u"$")) {
            literal = true;
            continue;
        }
        if (literal) {
            // Printed with its quotes, so the variable reader takes it as text.
            values.push_back(Sexp::string(Elisp::printed(item, true)));
            literal = false;
            continue;
        }
        if (item.isNilSymbol() || item.isEmptyList()) continue;
        values.push_back(item);
    }
    // The %s format writes a string without adding quotes, so a literal item keeps just the quotes
    // it was printed with above.
    if (values.size() < 2)
        return name + u"=" +
               Elisp::format({Sexp::string(u"%s"), values.empty() ? Sexp::nil() : values.front()});
    std::vector<Sexp> forms;
    for (const auto& value : values) {
        if (!value.isString()) refuse(u"org-sbe with values that aren't text");
        forms.push_back(readForm(value.text()));
    }
    return name + u"='" + Elisp::printed(Sexp::list(std::move(forms)), true);
}

// Tells whether a position lies under a COMMENT heading, either its own or an ancestor's. The last
// heading starting at or before the position wins, which relies on the headings being in document
// order.
bool commented(std::int64_t at, const DocumentModel& model) {
    std::optional<std::int64_t> heading;
    for (std::int64_t i = 0; i < std::int64_t(model.headings.size()); ++i)
        if (model.headings[size_t(i)].headingRange.start <= at) heading = i;
    if (!heading) return false;
    auto isComment = [&](std::int64_t h) {
        const std::u16string& title = model.headings[size_t(h)].title;
        // The trailing space matters: "COMMENT draft" counts, "COMMENTS" doesn't.
        return title == u"COMMENT" || title.rfind(u"COMMENT ", 0) == 0;
    };
    if (isComment(*heading)) return true;
    for (auto ancestor : model.ancestors(*heading))
        if (isComment(ancestor)) return true;
    return false;
}

// The name line leads to nothing: only other keyword lines follow it before
// a blank line or the end of the text.
bool orphaned(std::int64_t nameLineEnd, std::u16string_view text) {
    static const Regex keyword(u"^[ \\t]*#\\+(name|caption|header|plot|results|attr_[-\\w]+)(\\[.*\\])?:",
                               Regex::caseInsensitive);
    std::int64_t at = nameLineEnd;
    const auto n = std::int64_t(text.size());
    while (at < n) {
        const auto feed = text.find(u'\n', size_t(at));
        if (feed == std::u16string_view::npos) return true;
        at = std::int64_t(feed) + 1;
        if (at >= n) return true;
        auto end = text.find(u'\n', size_t(at));
        const std::int64_t lineEnd = end == std::u16string_view::npos ? n : std::int64_t(end);
        const std::u16string_view line = text.substr(size_t(at), size_t(lineEnd - at));
        if (keyword.matchAt(line, 0)) {
            // Stops on the line feed and not after it, because the next round looks for a feed
            // from here to find the following line.
            at = lineEnd;
            continue;
        }
        return Babel::trimWhite(line).empty();
    }
    return true;
}

} // namespace

void TableBlocks::install(JavaScript function) {
    std::lock_guard lock(hookMutex);
    hook = std::make_shared<const JavaScript>(std::move(function));
}

void TableBlocks::reset() {
    std::lock_guard lock(hookMutex);
    hook.reset();
}

std::optional<BabelOutput> TableBlocks::javaScript(const BabelJob& job) {
    std::shared_ptr<const JavaScript> current;
    {
        std::lock_guard lock(hookMutex);
        // Only the pointer is copied under the lock. The runner is called after the lock is
        // released, so a long script doesn't block install or reset, and a runner that calls them
        // doesn't deadlock.
        current = hook;
    }
    if (!current || !*current) return std::nullopt;
    return (*current)(job);
}

namespace Babel {

// The trust flag is captured once, unlike the text, so a change of trust takes effect only when
// the form is defined again.
void defineSbe(Elisp& lisp, std::function<std::u16string()> text, bool trusted) {
    lisp.defineForm(u"org-sbe",
                    [text = std::move(text), trusted](Elisp&, const std::vector<Sexp>& arguments) {
                        return Sexp::string(sbe(arguments, text(), trusted));
                    });
}

std::u16string sbe(const std::vector<Sexp>& arguments, std::u16string_view text, bool trusted) {
    if (arguments.empty()) throw Elisp::Signal(u"Wrong number of arguments: org-sbe, 0");
    const Sexp& first = arguments.front();
    if (!first.isSymbol() && !first.isString()) refuse(u"org-sbe with a block name that isn't a symbol");
    const std::u16string name = first.text();
    size_t next = 1;
    std::u16string header;
    // A string right after the name is the header arguments, as in (org-sbe f ":results scalar" (x
    // 1)). Without it, the variables start at index 1.
    if (arguments.size() > 1 && arguments[1].isString()) header = arguments[next++].text();
    std::vector<std::u16string> texts;
    for (; next < arguments.size(); ++next)
        texts.push_back(argumentText(arguments[next]));
    // Checked after the arguments are converted, so a malformed argument is refused even when the
    // name is empty.
    if (name.empty()) return u"";
    if (name.find_first_of(u"[]():\"") != std::u16string::npos) refuse(u"org-sbe with the reference " + name);
    const Sexp value = sbeReference(name, header, splitArguments(join(texts, u", ")), text, trusted);
    return trimmedBlanks(fieldText(value));
}

Sexp sbeReference(const std::u16string& name, std::u16string_view header,
                  const std::vector<std::u16string>& arguments, std::u16string_view text, bool trusted) {
    const OrgTree tree = OrgParser::parse(text, OrgSettings::defaults());
    const DocumentModel model(tree);
    const Options options = Options::defaults();

    const Regex nameLine(u"^[ \\t]*#\\+name:[ \\t]*(" + EmacsBuffer::regexEscape(name) + u")[ \\t]*$",
                         Regex::multiline | Regex::caseInsensitive);
    std::vector<Regex::Match> exact;
    // The pattern ignores case so that #+NAME: and #+name: both match, but the name itself must
    // agree in case; hence this second comparison.
    for (const auto& m : nameLine.findAll(text))
        if (m.group(text, 1) == name) exact.push_back(m);
    std::optional<size_t> chosen;
    for (size_t i = 0; i < exact.size() && !chosen; ++i)
        if (!commented(exact[i].start(), model) && !orphaned(exact[i].end(), text)) chosen = i;
    if (!chosen) notFound(name, text);
    const Regex::Match& match = exact[*chosen];

    // The block the name line belongs to: only keyword lines stand between them.
    const std::int64_t lineStart = [&] {
        std::int64_t s = match.start();
        while (s > 0 && text[size_t(s - 1)] != u'\n')
            --s;
        return s;
    }();
    const SrcBlockInfo* block = nullptr;
    for (const auto& candidate : model.srcBlocks) {
        // Name lines can repeat, so a block with the right name must also start after the chosen
        // line.
        if (candidate.name != name || candidate.range.start <= match.start()) continue;
        bool onlyKeywords = true;
        for (std::int64_t at = lineStart; at < candidate.range.start && onlyKeywords;) {
            auto end = text.find(u'\n', size_t(at));
            const std::int64_t lineEnd =
                end == std::u16string_view::npos ? std::int64_t(text.size()) : std::int64_t(end);
            const std::u16string_view line =
                text.substr(size_t(at), size_t(std::min<std::int64_t>(lineEnd, candidate.range.start) - at));
            const std::u16string body = trimWhite(line);
            // Blank lines pass as well as keyword lines; any other text cuts the block off from
            // the name line.
            if (!body.empty() && body.rfind(u"#+", 0) != 0) onlyKeywords = false;
            at = lineEnd + 1;
        }
        if (onlyKeywords) {
            block = &candidate;
            break;
        }
    }

    // The name belongs to something other than a block, such as a table. resolve receives the name
    // but not the chosen position, so the call is refused when an earlier name line or a block
    // with the same name could make it pick another element. This branch comes before the trust
    // check because a reference that needs a block run ends in refuse.
    if (!block) {
        if (*chosen != 0 || std::any_of(model.srcBlocks.begin(), model.srcBlocks.end(),
                                        [&](const SrcBlockInfo& b) { return b.name == name; }))
            refuse(u"org-sbe with a name used more than once");
        References refs;
        refs.options = options;
        try {
            return sbeSexp(resolve(name, model, text, refs));
        } catch (const Failure& failure) {
            sbeError(failure, text);
        } catch (const Needed&) {
            refuse(u"org-sbe with a block quivane can't run");
        }
    }

    // Must stay ahead of the parameters: evaluateLisp below runs Lisp from header arguments, so
    // checking just before the block runs would be too late.
    if (!trusted)
        throw UntrustedCode(u"This table's formulas run code blocks (org-sbe), which run only in a file you trust.");

    // The call's own header and variables form one extra layer over the block's parameters, with
    // the :var entries after the header's and in argument order.
    Layer extra = Params::parse(header);
    for (const auto& argument : arguments)
        extra.emplace_back(u":var", argument);
    Params params;
    try {
        params = Params(*block, model, text, {}, {extra}, false);
    } catch (const Failure& failure) {
        sbeError(failure, text);
    }
    if (const auto* cache = params.get(u":cache"); cache && *cache == u"yes") refuse(u"org-sbe with :cache");

    References refs;
    refs.options = options;
    refs.visiting = {name};
    // Each round runs one needed block first; a chain longer than this is no
    // table formula's business.
    for (int round = 0; round < 1000; ++round) {
        // Evaluation changes this copy only, so a round starts from the parameters as parsed, and
        // refs alone carries results forward. If one plan asks for b and the next for c, round 0
        // runs b, round 1 runs c and round 2 gives the value.
        Params current = params;
        current.evaluateLisp(std::nullopt);
        // Evaluation gets no file name here, so a Lisp parameter still without a value afterwards
        // is taken to need one.
        const bool needsFile =
            std::any_of(current.lisp.begin(), current.lisp.end(),
                        [&](const std::u16string& key) { return !current.evaluated.count(key); });
        PlanResult planned =
            planBlock(*block, current, model, text, options, block->range, name, false, &refs, false);
        if (const auto* failure = std::get_if<Failure>(&planned)) sbeError(*failure, text);
        // Refers into planned and is valid only within this round. The failure case must be
        // handled first, or std::get would throw.
        const BabelJob& job = std::get<BabelJob>(planned);
        if (needsFile || job.needsFile) refuse(u"org-sbe with Lisp that needs the file's name");
        if (!job.needs.empty()) {
            const BabelNeed& need = job.needs.front();
            if (!need.job) refuse(u"org-sbe with a block quivane can't run");
            // Stored under the reference the plan asked for, and converted with the needed block's
            // own result settings, not those of the block being called.
            refs.resolved[need.reference] = varValue(need.job->finish, sbeRun(*need.job));
            continue;
        }
        const std::u16string* lexical = current.get(u":lexical");
        // Without :lexical the block is evaluated with dynamic binding; only yes or t turns
        // lexical binding on, and other values are refused.
        if (!lexical || *lexical == u"no" || *lexical == u"nil") return sbeValue(job, false);
        if (*lexical == u"yes" || *lexical == u"t") return sbeValue(job, true);
        refuse(u"org-sbe with this :lexical");
    }
    refuse(u"org-sbe with a block quivane can't run");
}

BabelOutput sbeRun(const BabelJob& job) {
    if (job.lispForm) {
        std::optional<BabelOutput> output;
        try {
            // A Failure means the Lisp itself went wrong and becomes a Lisp error, while no output
            // means the interpreter can't run it and leads to a refusal.
            output = evaluateNatively(job);
        } catch (const Failure& failure) {
            throw Elisp::Signal(failure.message());
        }
        if (!output) refuse(u"org-sbe with Lisp only Emacs runs");
        return *output;
    }
    if (job.language == u"js" || job.language == u"javascript") {
        try {
            // No runner, no output, a nonzero status and an exception all end in the refusal after
            // the try. Only running out of memory is passed on; its handler must come first
            // because bad_alloc is a std::exception too.
            if (auto output = TableBlocks::javaScript(job); output && output->status == 0) return *output;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception&) {
        }
        refuse(u"org-sbe with js blocks");
    }
    refuse(u"org-sbe with " + job.language + u" blocks");
}

Sexp sbeValue(const BabelJob& job, bool lexical) {
    const auto& words = job.finish.params;
    if (contains(words, u"file") || job.finish.colnames || job.finish.rownames)
        refuse(u"org-sbe with this block's results");
    // The first five words ask for text even beside table, while output, raw and org give way to
    // it: "code table" is text, "raw table" isn't.
    const bool asText = contains(words, u"scalar") || contains(words, u"verbatim") ||
                        contains(words, u"html") || contains(words, u"code") || contains(words, u"pp") ||
                        ((contains(words, u"output") || contains(words, u"raw") || contains(words, u"org")) &&
                         !contains(words, u"table"));
    Sexp value = Sexp::nil();
    if (job.lispForm) {
        // The final Lisp block is evaluated here and not through sbeRun, so its result stays a
        // Lisp value: a list keeps its structure without passing through output text.
        Elisp lisp(Elisp::SharedBuiltins{});
        lisp.lexical = lexical;
        lisp.syntax = ElispSyntax::emacsLisp();
        lisp.regexes.clear();
        lisp.standardTime(
            [] {
                return std::chrono::time_point_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now());
            },
            CalendarContext::systemZone());
        const Sexp result = lisp.eval(readForm(*job.lispForm));
        if (Elisp::containsClosure(result)) refuse(u"org-sbe with a function value");
        // scalar and verbatim keep Lisp quoting, the other text words don't: the string a becomes
        // "a" with its quotes for scalar and plain a for html.
        if (!asText)
            value = result;
        else if (contains(words, u"scalar") || contains(words, u"verbatim"))
            value = Sexp::string(Elisp::printed(result, true));
        else
            value = Sexp::string(Elisp::format({Sexp::string(u"%s"), result}));
    } else {
        const std::u16string raw = rawResult(job.finish, sbeRun(job));
        if (asText) {
            value = Sexp::string(raw);
        } else if (!raw.empty() && (raw[0] == u'(' || raw[0] == u'[' || raw[0] == u'`' ||
                                    raw.find(u'\\') != std::u16string::npos)) {
            refuse(u"org-sbe with this js value");
        } else if (!raw.empty() && raw[0] == u'\'') {
            // A quoted word ends at a closing quote or whitespace: 'abc' gives the symbol abc,
            // '12' the number 12, and a word with neither ending is refused.
            static const Regex word(u"^'([A-Za-z0-9_-]+)(?:'|\\s)");
            auto m = word.matchAt(raw, 0);
            if (!m) refuse(u"org-sbe with this js value");
            const std::u16string name(m->group(raw, 1));
            value = number(name) ? readForm(*number(name)) : Sexp::symbol(name);
        } else if (raw.size() >= 2 && raw.front() == u'"' && raw.back() == u'"') {
            // Dropping the outer quotes is enough, since text with a backslash was refused above
            // and no escapes remain. The length check keeps a lone quote mark from counting as
            // both ends.
            value = Sexp::string(raw.substr(1, raw.size() - 2));
        } else if (auto n = number(raw)) {
            value = readForm(*n);
        } else {
            value = Sexp::string(raw);
        }
    }
    // Comes after evaluation, so a discarded block still runs and its errors still show.
    if (contains(words, u"discard")) return Sexp::nil();
    // A single value asked for as a vector or table becomes one row with one cell: 5 turns into
    // ((5)). Lists and nil stay as they are.
    if (!job.finish.output && !value.isList() && !value.isNilSymbol() &&
        (contains(words, u"vector") || contains(words, u"table")))
        return Sexp::list({Sexp::list({value})});
    return value;
}

Sexp sbeSexp(const VarValue& value) {
    auto cell = [](const Cell& c) {
        return c.kind == Cell::Kind::number ? readForm(c.value) : Sexp::string(c.value);
    };
    switch (value.kind) {
    case VarValue::Kind::scalar:
        return Sexp::string(value.text);
    case VarValue::Kind::number:
        return readForm(value.text);
    case VarValue::Kind::table: {
        std::vector<Sexp> rows;
        for (const auto& row : value.rows) {
            if (!row) {
                // The same symbol fieldText looks for when it drops a heading row.
                rows.push_back(Sexp::symbol(u"hline"));
                continue;
            }
            std::vector<Sexp> cells;
            for (const auto& c : *row)
                cells.push_back(cell(c));
            rows.push_back(Sexp::list(std::move(cells)));
        }
        return Sexp::list(std::move(rows));
    }
    case VarValue::Kind::list: {
        std::vector<Sexp> items;
        for (const auto& c : value.items)
            items.push_back(cell(c));
        return Sexp::list(std::move(items));
    }
    }
    return Sexp::nil();
}

} // namespace Babel
} // namespace quivane
