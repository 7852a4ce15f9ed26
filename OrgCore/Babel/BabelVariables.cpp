/*
 * Turns the text of a :var argument into a value, and shapes table values before a block runs. A
 * Resolver tries the literal and Lisp forms first, then answers already known, then named blocks,
 * and last named tables and lists. Blocks that refer to other blocks are worked through on an
 * explicit stack; the first one without a usable cached result ends the work by throwing Needed,
 * and a later call that finds its answer in refs.resolved gets past that point. Apart from this,
 * disassemble takes header rows, row names and rules off tables, and Tables::picked chooses the
 * names for the result. Bad input is reported by throwing Failure.
 */
#include "OrgCore/Babel/BabelVariables.h"

#include "OrgCore/Babel/BabelCache.h"
#include "OrgCore/Babel/BabelNoweb.h"
#include "OrgCore/Babel/BabelResults.h"
#include "OrgCore/Babel/BabelText.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Config/Elisp.h"
#include "OrgCore/Config/LispReader.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"

#include <algorithm>
#include <map>
#include <memory>
#include <variant>

namespace quivane::Babel {

namespace {

// Narrower than trimWhite: line ends and other Unicode spaces stay.
std::u16string trimSpacesAndTabs(std::u16string_view text) {
    std::size_t start = 0;
    std::size_t end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t')) ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
    return std::u16string(text.substr(start, end - start));
}

bool startsWith(std::u16string_view text, std::u16string_view start) {
    // substr stops at the end of the text, so a text shorter than the prefix compares unequal
    // instead of failing.
    return text.substr(0, start.size()) == start;
}

std::optional<Cell> lispCell(const Sexp& value) {
    if (value.isString()) return Cell::text(value.text());
    const std::u16string printed = Elisp::printed(value, false);
    // Only a form that prints exactly as its own normal number text is taken, so 12 becomes a
    // number while a symbol or nested list gives nullopt and the caller refuses the whole value.
    if (number(printed) == printed) return Cell::number(printed);
    return std::nullopt;
}

// A table row of a named table: the cells between the bars.
std::vector<Cell> tableRow(std::u16string_view line) {
    // The line must be non-empty and start with a bar, since substr(1) drops that bar unseen.
    std::vector<std::u16string> pieces{std::u16string()};
    for (char16_t c : line.substr(1)) {
        if (c == u'|')
            pieces.emplace_back();
        else
            pieces.back() += c;
    }
    // A closing bar opens one piece too many: "| a | b |" splits into a, b and an empty piece,
    // which goes. Without the closing bar, b is the last piece and stays. A lone bar gives no
    // cells.
    if (line.size() > 1 && line.back() == u'|') pieces.pop_back();
    if (line.size() == 1) pieces.clear();
    std::vector<Cell> cells;
    for (const auto& piece : pieces) cells.push_back(cell(trimSpacesAndTabs(piece)));
    return cells;
}

// The table or plain list under a #+name: line (the name in any letter case).
VarValue namedData(std::u16string_view value, std::u16string_view text) {
    // The name is escaped so that characters with a meaning in patterns match as themselves, and
    // the first matching line in the text is used.
    const Regex pattern(u"^[ \\t]*#\\+name:[ \\t]*" + EmacsBuffer::regexEscape(value) + u"[ \\t]*$",
                        Regex::caseInsensitive | Regex::multiline);
    auto match = pattern.search(text);
    if (!match) throw Failure(u"Can't find " + std::u16string(value) + u" for :var.");
    static const Regex item(u"^[-+*] (.*)$");
    std::vector<std::optional<std::vector<Cell>>> rows;
    std::vector<Cell> items;
    auto next = text.find(u'\n', static_cast<std::size_t>(match->end()));
    std::size_t at = next == std::u16string_view::npos ? text.size() : next + 1;
    while (at < text.size()) {
        auto end = text.find(u'\n', at);
        if (end == std::u16string_view::npos) end = text.size();
        std::u16string_view raw = text.substr(at, end - at);
        at = end + 1;
        while (!raw.empty() && (raw.front() == u'\r' || raw.front() == u'\n')) raw.remove_prefix(1);
        while (!raw.empty() && (raw.back() == u'\r' || raw.back() == u'\n')) raw.remove_suffix(1);
        const std::u16string line = trimSpacesAndTabs(raw);
        // Rules are tested before rows because both start with a bar.
        if (startsWith(line, u"|-")) {
            rows.emplace_back(std::nullopt);
            continue;
        }
        if (startsWith(line, u"|")) {
            rows.emplace_back(tableRow(line));
            continue;
        }
        // Items count only while no table row has been seen. The line is already trimmed, so
        // indented items join the same flat list as the outer ones.
        if (rows.empty()) {
            if (auto m = item.matchAt(line, 0); m && m->end() == static_cast<std::int64_t>(line.size())) {
                items.push_back(cell(m->group(line, 1)));
                continue;
            }
        }
        // step looks for a block by its exact name first, but the pattern above ignores case, so a
        // block whose name differs only in case can end up here.
        if (startsWith(line, u"#+") && rows.empty() && items.empty() &&
            startsWith(toLowerFull(line), u"#+begin_src"))
            throw Failure(u"Using a src block's result in :var isn't supported yet.");
        // Any other line ends the data, a blank one too, so the table or list has to start right
        // below the name line.
        break;
    }
    if (!rows.empty()) return VarValue::table(std::move(rows));
    if (!items.empty()) return VarValue::list(std::move(items));
    throw Failure(std::u16string(value) + u" isn't a table or list.");
}

Layer argumentLayer(const std::optional<std::u16string>& arguments) {
    Layer layer;
    // Each argument of a call acts as one more :var entry; without parentheses the layer stays
    // empty.
    if (arguments)
        for (auto& argument : splitArguments(*arguments)) layer.emplace_back(u":var", std::move(argument));
    return layer;
}

Params referencedParams(const BlockReference& reference, const DocumentModel& model, std::u16string_view text) {
    Layer extra = argumentLayer(reference.arguments);
    std::vector<Layer> layers;
    if (!extra.empty()) layers.push_back(std::move(extra));
    return Params(*reference.block, model, text, {}, layers, false);
}

std::optional<std::int64_t> headingBefore(std::int64_t position, const DocumentModel& model) {
    // Walks back from the last heading, so with headings in document order the first hit is the
    // nearest one at or before the position. A position ahead of the first heading gives nullopt.
    for (auto i = static_cast<std::int64_t>(model.headings.size()) - 1; i >= 0; --i)
        if (model.headings[static_cast<std::size_t>(i)].headingRange.start <= position) return i;
    return std::nullopt;
}

bool lispPending(const Params& params) {
    // True while some header value written as Lisp has no evaluated result yet.
    for (const auto& key : params.lisp)
        if (!params.evaluated.count(key)) return true;
    return false;
}

// Resolution of one :var value. A reference to a block pushes a frame for
// that block; its own references push further frames, so a chain of any
// length is followed without recursion. A frame ends with the block's current
// cached result, or by asking for the block to be run (Needed).
class Resolver {
public:
    // The model, text and refs are held by reference and must outlive the resolver. The visiting
    // set is a copy, so the names added here don't reach the caller's set.
    Resolver(const DocumentModel& model, std::u16string_view text, const References& refs)
        : model_(model), text_(text), refs_(refs), visiting_(refs.visiting) {}

    VarValue run(std::u16string_view value) {
        // Most forms are settled by this one step, and only a block reference starts the stack.
        auto first = step(value);
        if (auto v = std::get_if<VarValue>(&first)) return std::move(*v);
        push(std::u16string(value), std::get<BlockReference>(first));
        for (;;) {
            if (auto done = advance()) {
                // Copied first, because pop destroys the frame that holds it.
                const std::u16string reference = stack_.back().reference;
                pop();
                if (stack_.empty()) return std::move(*done);
                // The frame below still points at the variable that asked for this value. Its next
                // step finds the answer in known_ under the same reference text and moves on.
                known_[reference] = std::move(*done);
            }
        }
    }

private:
    struct Frame {
        std::u16string reference;
        const SrcBlockInfo* block = nullptr;
        Params params;
        // Index of the :var entry to resolve next; the entries before it are already in values, in
        // the same order.
        std::size_t next = 0;
        Variables values;
        // This flag and stdinDone keep advance from repeating a stage when it comes back to the
        // frame after a nested block is done.
        bool cacheChecked = false;
        bool stdinDone = false;
        // Turned off when the stored result has the right hash but can't be read; needRun passes
        // it to the plan.
        bool useCache = true;
    };

    // The forms other than a block reference are resolved at once.
    std::variant<VarValue, BlockReference> step(std::u16string_view value) {
        // Quotes are tested before numbers, so "12" in quotes stays text. The size test keeps a
        // single quote mark from counting as both the opening and the closing one.
        if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"')
            return VarValue::scalar(Params::unescape(value.substr(1, value.size() - 2)));
        if (auto n = number(value)) return VarValue::number(*n);
        if (!value.empty() && (value.front() == u'(' || value.front() == u'\'' || value.front() == u'`' ||
                               value.front() == u'['))
            return lispValue(value);
        // Answers are kept by the whole reference text, so f(x=1) and f(x=2) are separate entries.
        // Those handed in by the caller come before those found in this run.
        const std::u16string key(value);
        if (auto found = refs_.resolved.find(key); found != refs_.resolved.end()) return found->second;
        if (auto found = known_.find(key); found != known_.end()) return found->second;
        if (auto reference = referencedBlock(value, model_)) return *reference;
        // A bracket or parenthesis left at this point, as in data[0], is a form referencedBlock
        // didn't accept, so it is refused rather than looked up as a plain name.
        if (value.find_first_of(u"([") != std::u16string_view::npos)
            throw Failure(u"References like " + key + u" aren't supported yet.");
        return namedData(value, text_);
    }

    void push(std::u16string reference, const BlockReference& block) {
        // The name is present because referencedBlock only returns blocks that have one.
        const std::u16string& name = *block.block->name;
        // Catches cycles: if a needs b and b needs a, the second push of a fails. Only the name
        // counts, so a block that calls itself with other arguments is refused as well.
        if (visiting_.count(name)) throw Failure(name + u" refers to itself through :var");
        Frame frame;
        frame.reference = std::move(reference);
        frame.block = block.block;
        frame.params = referencedParams(block, model_, text_);
        frame.params.evaluateLisp(refs_.options.file);
        visiting_.insert(name);
        stack_.push_back(std::move(frame));
    }

    void pop() {
        // Once a block is finished its name is free again, so two variables may lead to the same
        // block without being taken for a cycle.
        visiting_.erase(*stack_.back().block->name);
        stack_.pop_back();
    }

    // One step of the top frame: nothing when it pushed another frame,
    // otherwise the block's value. Throws Needed when the block must run.
    std::optional<VarValue> advance() {
        // This reference points into stack_, and push may move the frames, so each push below is
        // followed at once by a return.
        Frame& frame = stack_.back();
        while (frame.next < frame.params.vars.size()) {
            // The pair is copied rather than bound to the frame, so its strings stay valid through
            // push.
            const auto [name, value] = frame.params.vars[frame.next];
            auto resolved = step(value);
            if (auto block = std::get_if<BlockReference>(&resolved)) {
                // next is not moved on, so the same variable is tried again once the pushed block
                // has its value.
                push(value, *block);
                return std::nullopt;
            }
            frame.values.emplace_back(name, std::get<VarValue>(std::move(resolved)));
            ++frame.next;
        }
        // The hash covers the variables, so they must all be resolved by now. Checking before
        // :stdin means that a current cached result spares the work on the input block.
        if (!frame.cacheChecked) {
            frame.cacheChecked = true;
            if (auto cached = cachedResult(frame)) return cached;
        }
        // The value itself isn't kept here. This stage only makes sure that a block named by
        // :stdin has its answer in known_ before needRun plans the run.
        if (!frame.stdinDone) {
            if (const auto* input = frame.params.get(u":stdin")) {
                auto resolved = step(*input);
                if (auto block = std::get_if<BlockReference>(&resolved)) {
                    push(*input, *block);
                    return std::nullopt;
                }
            }
            frame.stdinDone = true;
        }
        needRun(frame);
    }

    // The block's stored result when it is cached and its hash is current.
    std::optional<VarValue> cachedResult(Frame& frame) {
        const SrcBlockInfo& block = *frame.block;
        const auto* cache = frame.params.get(u":cache");
        // Only the exact word yes turns the cache on, and a block without a language has no hash
        // to compare.
        if (!cache || *cache != u"yes" || !block.language || block.language->empty()) return std::nullopt;
        const std::u16string& language = *block.language;
        // The hash is computed from the shaped tables and the expanded body, so a change in a
        // variable or in the code makes the stored result stale.
        const Tables tables = disassemble(frame.values, frame.params);
        const std::u16string body = nowebEvaluates(frame.params.get(u":noweb"))
                                        ? expandNoweb(block, frame.params, model_, text_, false)
                                        : normalizedBody(block);
        if (language == u"sqlite")
            for (const auto& [name, value] : tables.vars)
                if (value.kind == VarValue::Kind::table)
                    throw Failure(u":cache with a table :var isn't supported for sqlite blocks; nothing was run.");
        const std::u16string expanded = cacheExpansion(language, body, tables, frame.params, refs_.options.shell,
                                                       headingBefore(block.range.start, model_), model_);
        const std::u16string hash = sha1Hex(cacheInput(language, frame.params, tables, expanded, false));
        const Regex results(u"^[ \\t]*#\\+results(\\[[^\\]]*\\])?:[ \\t]*" + EmacsBuffer::regexEscape(*block.name) +
                                u"[ \\t]*$",
                            Regex::caseInsensitive | Regex::multiline);
        auto match = results.search(text_);
        // A missing results line and a different hash both mean that the block has to run.
        if (!match || resultsHash(match->start(), text_) != hash) return std::nullopt;
        if (auto value = readResult(match->start(), text_)) return value;
        // The hash is current but the stored result can't be read as a value, so the plan must be
        // told not to rely on the cache.
        frame.useCache = false;
        return std::nullopt;
    }

    // Plans the block with every reference it makes already known, so the
    // nested plan doesn't resolve further, and asks for that run.
    [[noreturn]] void needRun(const Frame& frame) {
        // The nested plan gets the caller's answers first and then those found here; emplace
        // leaves an entry alone when its key is already there.
        References nested;
        nested.resolved = refs_.resolved;
        for (const auto& [key, value] : known_) nested.resolved.emplace(key, value);
        nested.options = refs_.options;
        // Holds this block and those waiting for it, so a cycle is still noticed while the nested
        // plan is made.
        nested.visiting = visiting_;
        PlanResult planned = planBlock(*frame.block, frame.params, model_, text_, refs_.options, frame.block->range,
                                       frame.block->name, false, &nested, frame.useCache);
        if (auto failure = std::get_if<Failure>(&planned)) throw *failure;
        BabelJob job = std::get<BabelJob>(std::move(planned));
        // If the plan itself needs another block first, that need is passed on in place of this
        // one, so a single throw asks for one run.
        if (!job.needs.empty()) throw Needed{job.needs.front()};
        // Lisp header values that are still open when no file is given mark the job as needing the
        // file.
        if (!refs_.options.file && lispPending(frame.params)) job.needsFile = true;
        // The need carries the reference text, the same key step uses to look in refs_.resolved.
        throw Needed{BabelNeed{frame.reference, std::make_shared<const BabelJob>(std::move(job))}};
    }

    const DocumentModel& model_;
    std::u16string_view text_;
    const References& refs_;
    std::set<std::u16string> visiting_;
    std::vector<Frame> stack_;
    std::map<std::u16string, VarValue> known_;
};

} // namespace

VarValue resolve(std::u16string_view value, const DocumentModel& model, std::u16string_view text,
                 const References& refs) {
    // Each call starts with an empty known_, so only refs.resolved carries answers from one call
    // to the next.
    return Resolver(model, text, refs).run(value);
}

std::optional<BlockReference> referencedBlock(std::u16string_view reference, const DocumentModel& model) {
    // The argument part runs to the last closing parenthesis and may span lines: f(g(1), 2) gives
    // the name f and the arguments "g(1), 2". A plain f leaves the arguments unset, while f() sets
    // them to an empty text.
    static const Regex pattern(u"^([^\\s()\\[\\]\"]+)(?:\\((.*)\\))?$", Regex::dotAll);
    auto match = pattern.matchAt(reference, 0);
    if (!match || match->end() != static_cast<std::int64_t>(reference.size())) return std::nullopt;
    const std::u16string_view name = match->group(reference, 1);
    for (const auto& block : model.srcBlocks)
        if (block.name && *block.name == name) {
            // The pointer leads into model.srcBlocks, so the reference is good only while that
            // vector stays unchanged.
            BlockReference found{&block, std::nullopt};
            if (match->matched(2)) found.arguments = std::u16string(match->group(reference, 2));
            return found;
        }
    return std::nullopt;
}

std::vector<ReferencedBlock> referencedBlocks(const Params& params, const DocumentModel& model,
                                              std::u16string_view text, std::set<std::u16string>& seen) {
    // Collects the texts that may name a block: the :var values in order, then :stdin.
    auto valuesOf = [](const Params& p) {
        std::vector<std::u16string> values;
        for (const auto& [name, value] : p.vars) values.push_back(value);
        if (const auto* input = p.get(u":stdin")) values.push_back(*input);
        return values;
    };
    struct Pending {
        std::vector<std::u16string> values;
        std::size_t next = 0;
    };
    std::vector<ReferencedBlock> out;
    std::vector<Pending> stack{{valuesOf(params), 0}};
    while (!stack.empty()) {
        if (stack.back().next == stack.back().values.size()) {
            stack.pop_back();
            continue;
        }
        // The value is copied and the index moved on before anything is pushed, since a push may
        // move the stack's entries. Deeper references come first: if the block uses b and c, and b
        // uses d, the order is b, d, c.
        const std::u16string value = stack.back().values[stack.back().next++];
        auto reference = referencedBlock(value, model);
        if (!reference) continue;
        // The same block called with other arguments runs with other header arguments.
        const std::u16string key = *reference->block->name + u"(" + reference->arguments.value_or(u"") + u")";
        // This also ends cycles, and because the caller owns the set, blocks found by an earlier
        // call with it are left out too.
        if (seen.count(key)) continue;
        seen.insert(key);
        // Added before its header is read, so a block with an unreadable header is still listed,
        // with no params.
        out.push_back({*reference->block, std::nullopt});
        try {
            out.back().params = referencedParams(*reference, model, text);
            stack.push_back({valuesOf(*out.back().params), 0});
        } catch (const Failure&) {
            // A block whose header can't be read pulls in nothing further.
        }
    }
    return out;
}

VarValue lispValue(std::u16string_view text) {
    const std::u16string refusal = u":var value " + std::u16string(text) + u" is Lisp that only Emacs can evaluate.";
    Sexp result;
    // An error from the reader or the evaluator ends in the same refusal, so callers only have to
    // deal with Failure. Only the first form in the text is read.
    try {
        const auto form = LispReader::readFirst(text).first;
        Elisp elisp;
        result = elisp.eval(form);
    } catch (const std::exception&) {
        throw Failure(refusal);
    }
    if (Elisp::containsClosure(result)) throw Failure(refusal);
    if (result.isString()) return VarValue::scalar(result.text());
    if (result.isList() && result.size() > 0) {
        const auto elements = result.items();
        // Each element must be a list, nil or hline for a table: ((1 2) hline (3 4)) gives two
        // rows with a rule between them. A mixed list such as (1 (2 3)) is tried as a plain list
        // and refused at its inner list.
        const bool table = std::all_of(elements.begin(), elements.end(), [](const Sexp& e) {
            return e.isList() || e.isNilSymbol() || e.isSymbolNamed(u"hline");
        });
        if (table) {
            std::vector<std::optional<std::vector<Cell>>> rows;
            for (const auto& element : elements) {
                if (element.isSymbolNamed(u"hline")) {
                    rows.emplace_back(std::nullopt);
                    continue;
                }
                std::vector<Cell> cells;
                for (const auto& item : element.items()) {
                    auto c = lispCell(item);
                    if (!c) throw Failure(refusal);
                    cells.push_back(std::move(*c));
                }
                rows.emplace_back(std::move(cells));
            }
            return VarValue::table(std::move(rows));
        }
        std::vector<Cell> items;
        for (const auto& element : elements) {
            auto c = lispCell(element);
            if (!c) throw Failure(refusal);
            items.push_back(std::move(*c));
        }
        return VarValue::list(std::move(items));
    }
    // Strings and non-empty lists are dealt with above, so only a number passes here; a bare
    // symbol such as t is refused.
    auto c = lispCell(result);
    if (!c || c->kind != Cell::Kind::number) throw Failure(refusal);
    return VarValue::number(c->value);
}

std::optional<std::vector<std::u16string>> lispNames(const Sexp& value) {
    // nil is a valid empty list of names, unlike nullopt, which says that the value can't serve as
    // names at all.
    if (value.isNilSymbol()) return std::vector<std::u16string>{};
    if (!value.isList()) return std::nullopt;
    std::vector<std::u16string> names;
    for (const auto& element : value.items()) {
        if (element.isString()) {
            names.push_back(element.text());
            continue;
        }
        const std::u16string printed = Elisp::printed(element, false);
        // Symbols are turned down here: ("a" 2) gives the names a and 2, while (a b) gives
        // nullopt.
        if (number(printed) != printed) return std::nullopt;
        names.push_back(printed);
    }
    return names;
}

Tables disassemble(const Variables& vars, const Params& params) {
    // Checked before any table is touched: a Lisp value for either key must already be evaluated
    // and be usable as names, or the whole call fails.
    for (const std::u16string key : {u":colnames", u":rownames"}) {
        if (!params.lisp.count(key)) continue;
        auto evaluated = params.evaluated.find(key);
        if (evaluated == params.evaluated.end() || !lispNames(evaluated->second)) {
            const auto* raw = params.get(key);
            throw Failure(key + u" " + (raw ? *raw : std::u16string()) +
                          u" is Lisp that only Emacs can evaluate; nothing was run.");
        }
    }
    const auto* colnames = params.get(u":colnames");
    const auto* rownames = params.get(u":rownames");
    const auto* hlinesValue = params.get(u":hlines");
    const bool keepRules = hlinesValue && *hlinesValue == u"yes";
    Tables tables;
    for (const auto& [name, value] : vars) {
        if (value.kind != VarValue::Kind::table) {
            tables.vars.emplace_back(name, value);
            continue;
        }
        // Works on a copy, so the caller's variables keep their full tables.
        auto rows = value.rows;
        // A header is assumed only for one row, then a rule, then rows with no further rule. The
        // size test also keeps begin() + 2 within the vector.
        const bool header = rows.size() >= 2 && rows[0] && !rows[1] &&
                            std::all_of(rows.begin() + 2, rows.end(), [](const auto& row) { return row.has_value(); });
        // Any setting but no takes the first row off, even with no rule below it; with no setting,
        // only a detected header goes. For name and qty, a rule, then a and 1, the names are name
        // and qty and one row is left.
        if ((colnames && *colnames != u"no") || (!colnames && header)) {
            while (!rows.empty() && !rows.front()) rows.erase(rows.begin());
            if (!rows.empty()) {
                tables.colnames.push_back({name, *rows.front()});
                rows.erase(rows.begin());
                if (!rows.empty() && !rows.front()) rows.erase(rows.begin());
            }
        }
        const auto isRule = [](const auto& row) { return !row.has_value(); };
        if (rownames && *rownames != u"no") {
            // The loop below reads every row, so the rules have to go first. With row names on,
            // they are dropped even when :hlines is yes.
            rows.erase(std::remove_if(rows.begin(), rows.end(), isRule), rows.end());
            NamedCells entry{name, {}};
            for (auto& row : rows) {
                if (row->empty()) {
                    // An empty row still adds a name, which keeps names and rows in step.
                    entry.names.push_back(Cell::text(u""));
                    continue;
                }
                entry.names.push_back(row->front());
                row->erase(row->begin());
            }
            tables.rownames.push_back(std::move(entry));
        }
        if (!keepRules) rows.erase(std::remove_if(rows.begin(), rows.end(), isRule), rows.end());
        tables.vars.emplace_back(name, VarValue::table(std::move(rows)));
    }
    return tables;
}

std::optional<std::vector<std::u16string>> Tables::picked(const std::vector<NamedCells>& entries,
                                                          const std::u16string& key, const Params& params) {
    // Names written out as a Lisp list take precedence over those taken off the tables.
    if (auto evaluated = params.evaluated.find(key); evaluated != params.evaluated.end()) {
        if (evaluated->second.isList())
            if (auto names = lispNames(evaluated->second)) return names;
    }
    if (params.has(key)) {
        // With several tables, the names of the last one are used. When the key isn't set at all
        // the answer is nullopt, even if disassemble detected a header and took it off.
        if (entries.empty()) return std::nullopt;
        std::vector<std::u16string> names;
        for (const auto& c : entries.back().names) names.push_back(c.value);
        return names;
    }
    return std::nullopt;
}

} // namespace quivane::Babel
