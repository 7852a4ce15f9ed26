/*
 * Works out the files that tangling an Org document produces and returns their contents and modes
 * in an Output. collect picks the blocks and resolves their parameters, body builds each block's
 * code, spec puts comments around it, and run joins the pieces by target file. A callback made in
 * collect travels through body into noweb expansion, so inserted blocks get link comments with the
 * same numbering as tangled ones. Failures are thrown by the inner functions and returned by run.
 * Collected entries point at blocks in the Source's model, so the Source must outlive them.
 */
#include "OrgCore/Commands/Tangle/Tangle.h"

#include "OrgCore/Babel/BabelBindings.h"
#include "OrgCore/Babel/BabelCompiled.h"
#include "OrgCore/Babel/BabelLiterals.h"
#include "OrgCore/Babel/BabelNoweb.h"
#include "OrgCore/Babel/BabelPlan.h"
#include "OrgCore/Babel/BabelText.h"
#include "OrgCore/Babel/BabelVariables.h"
#include "OrgCore/Commands/Engine/EditContext.h"
#include "OrgCore/Commands/Links/LinkStore.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Utf.h"

#include <algorithm>
#include <chrono>

namespace quivane::Tangle {

namespace {

using Babel::Failure;
using Babel::Params;

// The fallback stands in for an absent key only; a key with an empty value gives the empty string.
std::u16string valueOr(const Params& params, const std::u16string& key, std::u16string fallback) {
    const auto* value = params.get(key);
    return value ? *value : fallback;
}

// The end is clamped against the already clamped start, so a reversed or outlying range gives an
// empty slice. For a text of 10 characters, 12 to 5 becomes 10 to 10.
std::u16string_view clampedSlice(std::u16string_view text, std::int64_t start, std::int64_t end) {
    const auto size = static_cast<std::int64_t>(text.size());
    start = std::clamp<std::int64_t>(start, 0, size);
    end = std::clamp<std::int64_t>(end, start, size);
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

// The start of the block's "#+begin_src" line, or the block's start.
std::int64_t beginLine(const SrcBlockInfo& block, std::u16string_view text) {
    static const Regex begin(u"^[ \\t]*#\\+begin_src", Regex::caseInsensitive | Regex::multiline);
    const auto slice = clampedSlice(text, block.range.start, block.range.end);
    // The match is relative to the slice, so the block's start is added to get a document
    // position.
    if (auto match = begin.search(slice)) return block.range.start + match->start();
    return block.range.start;
}

// Noweb references of a block expanded for tangling, with link comments
// around each inserted block when the block asks for them.
std::u16string expandReferences(const SrcBlockInfo& block, const Params& params, const Source& source,
                                const LinkComments& links) {
    Babel::NowebLinks nowebLinks;
    // An empty callback means no link comments. The lambda holds `links` by reference, which is
    // fine because nowebLinks doesn't outlast this call.
    if (links)
        nowebLinks.link = [&](const SrcBlockInfo& referenced, const Params& referencedParams) {
            auto comment = links(referenced, referencedParams);
            return std::make_pair(std::move(comment.begin), std::move(comment.end));
        };
    nowebLinks.comment = [](std::u16string_view text, std::u16string_view language) {
        return commentRegion(text, language);
    };
    return Babel::expandNoweb(block, params, source.model, *source.text, true, 0, &nowebLinks);
}

// Escapes text for a place between single quotes; the caller adds the outer pair. Each quote
// closes the string, adds a double-quoted quote and opens the string again, so it's becomes
// it'"'"'s.
std::u16string shellQuoted(std::u16string_view text) {
    std::u16string out;
    for (char16_t c : text) {
        if (c == u'\'')
            out += u"'\"'\"'";
        else
            out += c;
    }
    return out;
}

// Variables of C, C++, D, Java, Fortran and Clojure blocks need those
// languages' own expansion.
bool compiledLanguage(std::u16string_view language) {
    return language == u"C" || language == u"C++" || language == u"cpp" || language == u"D" ||
           language == u"java" || language == u"fortran" || language == u"clojure";
}

// A body without variables, prologue or epilogue, in a language with no
// expansion of its own, is its own expansion (Lisp-valued column and row
// names are still refused by the expansion).
bool expandsNothing(std::u16string_view language, const Params& params) {
    // A :prologue or :epilogue that is present but empty still counts as expansion, as the test is
    // for the key and not its value. Emacs Lisp is ruled out because expandBody adds at least a
    // newline to it.
    return params.vars.empty() && !params.get(u":prologue") && !params.get(u":epilogue") &&
           !params.lisp.count(u":colnames") && !params.lisp.count(u":rownames") && !compiledLanguage(language) &&
           language != u"emacs-lisp" && language != u"elisp";
}

} // namespace

// A tree passed in must have been parsed from this same text, because block and heading ranges are
// used as offsets into it. The model is built from the member `tree`, which therefore has to be
// declared before it.
Source::Source(std::u16string_view text_, std::u16string_view path_, const OrgTree* tree_)
    : text(std::make_shared<const std::u16string>(text_)),
      tree(tree_ ? *tree_ : OrgParser::parse(text_, OrgSettings::defaults())), model(tree), path(path_) {}

// Numbers the blocks under each heading from 1, starting again whenever the heading differs from
// that of the block before: blocks under A, A and B get 1, 2 and 1. Blocks that aren't tangled
// count too, so a block's number doesn't depend on which ones are. Those before the first heading
// form a group of their own.
std::map<std::int64_t, std::int64_t> blockCounters(const DocumentModel& model) {
    std::map<std::int64_t, std::int64_t> counters;
    const SrcBlockInfo* previous = nullptr;
    std::int64_t count = 0;
    for (const auto& block : model.srcBlocks) {
        count = previous && previous->heading == block.heading ? count + 1 : 1;
        counters[block.range.start] = count;
        previous = &block;
    }
    return counters;
}

// Makes the begin and end comments that let detangle find a block again. It must give the same
// text for the same block each time, because Scanner compares whole lines with it.
LinkComment linkComment(const SrcBlockInfo& block, const Params& params, std::int64_t counter,
                        const Source& source) {
    std::u16string folder = folderOf(source.path);
    const std::u16string tangle = valueOr(params, u":tangle", u"no");
    // A :tangle value with a slash can put the file in another folder, and the link has to be
    // relative to that folder. Without a slash, the Org file's own folder is used.
    if (tangle.find(u'/') != std::u16string::npos) folder = folderOf(expand(tangle, folder));
    const std::int64_t position = beginLine(block, *source.text);
    const Instant now = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    // The link is stored as if point were on the "#+begin_src" line, so it describes the place of
    // this block.
    const EditContext context(0, source.text, source.tree, {{position, position}}, now,
                              CalendarContext::utc(), {}, {}, EditingOptions::org());
    const std::u16string link = Links::store(context, relativePath(source.path, folder)).link;
    std::u16string label;
    if (block.name) {
        label = *block.name;
    } else {
        const bool headed = block.heading && *block.heading >= 0 &&
                            *block.heading < static_cast<std::int64_t>(source.model.headings.size());
        // Blocks before the first heading count like those under one, so
        // that every label names one block.
        label = headed
                    ? Babel::trimWhite(source.model.headings[static_cast<std::size_t>(*block.heading)].title)
                    : std::u16string(u"No heading");
        // The second block under "Setup" gets "Setup:2", and its end comment reads "Setup:2 ends
        // here".
        label += u":" + utf8ToUtf16(std::to_string(counter));
    }
    // Detangle.cpp relies on this form: labelOf cuts off the length of " ends here", and
    // openNested cuts the link at the first "][". A change here needs one there.
    return {u"[[" + link + u"][" + label + u"]]", label + u" ends here"};
}

// Works in a fixed order: noweb references, expansion, coderef labels, indentation, blanks at both
// ends. The last three thus see inserted and added lines as well. Mapper calls it with changed
// parameters to tell the block's own text from what expansion added, so equal input must give
// equal output.
std::u16string body(const SrcBlockInfo& block, const Params& params, const Source& source,
                    const LinkComments& links) {
    std::u16string text = Babel::normalizedBody(block);
    const std::u16string* noweb = params.get(u":noweb");
    if (Babel::nowebTangles(noweb)) {
        // Reading *noweb relies on nowebTangles being false when the parameter is absent.
        if (*noweb == u"strip-tangle") {
            // The pattern is the same as in holdsReferences in Detangle.cpp, which has to
            // recognise the same references.
            static const Regex reference(u"<<([^ \\t\\n](?:.*?[^ \\t\\n])?)>>");
            text = reference.replaceAll(text, u"");
        } else {
            text = expandReferences(block, params, source, links);
        }
    }
    // The presence of :no-expand is what counts, not its value; Mapper sets it to an empty string.
    if (!params.has(u":no-expand") && !expandsNothing(block.language.value_or(u""), params))
        text = expandBody(text, block.language.value_or(u""), params, source);

    const std::u16string switches = Babel::join(std::vector<std::u16string>(block.switches), u" ");
    if (switches.find(u"-r") != std::u16string::npos) {
        static const Regex labelFormat(u"-l +\"([^\"\\n]+)\"");
        std::u16string format = u"(ref:%s)";
        if (auto match = labelFormat.search(switches)) format = std::u16string(match->group(switches, 1));
        // Turns the label format into a regular expression: "%s" becomes a pattern for a label
        // name and special characters are escaped. The default format gives
        // \(ref:[-a-zA-Z0-9_][-a-zA-Z0-9_ ]*\), without which the parentheses would form a group
        // and not match themselves.
        std::u16string pattern;
        for (std::size_t i = 0; i < format.size(); ++i) {
            if (format.compare(i, 2, u"%s") == 0) {
                pattern += u"[-a-zA-Z0-9_][-a-zA-Z0-9_ ]*";
                ++i;
                continue;
            }
            if (std::u16string_view(u"\\^$.|?*+()[]{}# ").find(format[i]) != std::u16string_view::npos)
                pattern += u'\\';
            pattern += format[i];
        }
        // A label counts only at the end of a line, and the blanks before it go too: "x = 1
        // (ref:one)" becomes "x = 1". The text is split first so that "$" is tested on each line.
        const Regex label(u"[ \\t]*" + pattern + u"[ \\t]*$");
        auto lines = Babel::splitLines(text);
        for (auto& line : lines)
            line = label.replaceAll(line, u"");
        text = Babel::join(lines, u"\n");
    }
    const bool keepIndentation =
        std::find(block.switches.begin(), block.switches.end(), u"-i") != block.switches.end();
    if (!keepIndentation && commonIndentation(text) > 0) text = removeIndentation(text);
    static const Regex trailing(u"[ \\t\\n\\r]+$");
    // A match lies in the blanks at the end, with at most the last character
    // after them: only that tail is searched, not the whole body.
    std::size_t tail = text.empty() ? 0 : text.size() - 1;
    while (tail > 0 && std::u16string_view(u" \t\n\r").find(text[tail - 1]) != std::u16string_view::npos) --tail;
    // The match is relative to the tail. For "ab \n" the tail starts at 2 and the match at 0, so
    // erasing from 2 leaves "ab".
    if (auto match = trailing.search(std::u16string_view(text).substr(tail)))
        text.erase(tail + static_cast<std::size_t>(match->start()));
    static const Regex leadingLines(u"^([ \\t]*\\n)+");
    static const Regex leadingSpace(u"^[ \\t\\n\\r]+");
    // With "-i" only whole blank lines go, so the first line of code keeps its indentation: "\n
    // x" becomes "  x". Without it, all leading white space goes.
    if (auto match = (keepIndentation ? leadingLines : leadingSpace).matchAt(text, 0))
        text.erase(0, static_cast<std::size_t>(match->end()));
    return text;
}

std::u16string expandBody(std::u16string_view bodyText, std::u16string_view language, const Params& params,
                          const Source& source) {
    // A name goes into the tangled file as code, so one the language can't
    // take as a variable (such as "$(touch x)v") is refused as a run refuses it.
    if (const auto family = Babel::familyOf(language, u"/bin/sh"))
        for (const auto& [name, value] : params.vars)
            if (!Babel::takesName(language, *family, name))
                throw Failure(u":var " + name + u" isn't a variable name " + std::u16string(language) +
                              u" can take; nothing was tangled.");
    Babel::References refs;
    Babel::Variables resolved;
    for (const auto& [name, value] : params.vars) {
        try {
            resolved.emplace_back(name, Babel::resolve(value, source.model, *source.text, refs));
        } catch (const Babel::Needed&) {
            // Needed is thrown for a value that has to be computed by running a block. Tangling
            // runs nothing, so it becomes a Failure that names the value.
            throw Failure(
                u":var " + value +
                u" would run a block while tangling, which isn't supported yet; nothing was tangled.");
        }
    }
    // From here on `tables.vars` takes the place of `resolved`, with column names kept apart for
    // the languages that want them.
    const Babel::Tables tables = Babel::disassemble(resolved, params);
    const Babel::Variables& vars = tables.vars;

    const std::u16string body(bodyText);
    const std::u16string* prologue = params.get(u":prologue");
    const std::u16string* epilogue = params.get(u":epilogue");
    if (compiledLanguage(language)) {
        // When languageExpansion gives nothing, the general code below takes over, which joins
        // prologue and epilogue but refuses variables.
        if (auto program =
                Babel::languageExpansion(body, std::u16string(language), vars, tables.colnames, params))
            return *program;
    }
    if (language == u"emacs-lisp" || language == u"elisp") {
        if (vars.empty()) return body + u"\n";
        std::vector<std::u16string> bindings;
        // The quote before the value keeps a list from being evaluated as a call.
        for (const auto& [name, value] : vars)
            bindings.push_back(u"(" + name + u" '" + Babel::lispLiteral(value) + u")");
        std::u16string out = u"(let (" + Babel::join(bindings, u"\n      ") + u")\n";
        if (prologue) out += *prologue + u"\n      ";
        out += body;
        if (epilogue) out += u"\n      " + *epilogue + u"\n";
        return out + u"\n)";
    }
    std::vector<std::u16string> lines;
    if (shells().count(std::u16string(language))) {
        for (const auto& [name, value] : vars) {
            if (value.kind == Babel::VarValue::Kind::table || value.kind == Babel::VarValue::Kind::list)
                throw Failure(u"Tables and lists in :var aren't supported for tangling " +
                              std::u16string(language) + u" yet; nothing was tangled.");
            // Single quotes keep the shell from expanding the value: $HOME in a variable stays
            // those five characters.
            lines.push_back(name + u"='" + shellQuoted(value.text) + u"'");
        }
    } else if (language == u"python") {
        for (const auto& [name, value] : vars)
            lines.push_back(name + u"=" + Babel::pythonLiteral(value));
    } else if (!vars.empty()) {
        // Leaving variables out silently would produce code that uses undefined names, so the
        // whole run fails instead. Without variables, any language gets through.
        throw Failure(u":var isn't supported for tangling " + std::u16string(language) +
                      u" yet; nothing was tangled.");
    }
    // The body alone is the body: a copy of megabytes is not joined again.
    if (!prologue && !epilogue && lines.empty()) return body;
    // Variables come after the prologue and before the body that uses them. The body has to stay
    // in one unbroken piece, since Mapper searches for it here and takes what stands before and
    // after it as added lines.
    std::vector<std::u16string> all;
    if (prologue) all.push_back(*prologue);
    all.insert(all.end(), lines.begin(), lines.end());
    all.push_back(body);
    if (epilogue) all.push_back(*epilogue);
    return Babel::join(all, u"\n");
}

// Returns the prose that leads up to a block: from the heading's title or the end of the previous
// source block, whichever is later, to the "#+begin_src" line. Before the first heading it reaches
// back to the start of the document.
std::u16string orgComment(const SrcBlockInfo& block, const DocumentModel& model, std::u16string_view text) {
    const std::int64_t begin = beginLine(block, text);
    std::int64_t start = 0;
    if (block.heading && *block.heading >= 0 &&
        *block.heading < static_cast<std::int64_t>(model.headings.size())) {
        const auto& heading = model.headings[static_cast<std::size_t>(*block.heading)];
        start = heading.headingRange.start;
        static const Regex stars(u"\\*+ ");
        // Steps over the stars, so the comment begins with the title itself.
        if (auto match = stars.matchAt(text, start)) start = match->end();
    }
    static const Regex end(u"^[ \\t]*#\\+end_src", Regex::caseInsensitive | Regex::multiline);
    for (const auto& other : model.srcBlocks) {
        // Stopping here relies on srcBlocks being in document order.
        if (other.range.start >= begin) break;
        const auto slice = clampedSlice(text, other.range.start, other.range.end);
        if (auto match = end.search(slice)) {
            const std::int64_t matchEnd = other.range.start + match->end();
            // If a block's range starts above its "#+begin_src" line, the loop reaches the block
            // itself. Its end lies after `begin` and is rejected here.
            if (matchEnd <= begin) start = std::max(start, matchEnd);
        }
    }
    return removeIndentation(clampedSlice(text, start, begin));
}

// Wraps the body in the comments asked for: prose first, then the begin link, the body and the end
// link. The result ends with a newline, which run needs for padding. A :comments value that
// matches none of those below gives the body alone.
std::u16string spec(const SrcBlockInfo& block, std::u16string_view bodyText, const Params& params,
                    std::int64_t counter, const Source& source) {
    const std::u16string comments = valueOr(params, u":comments", u"no");
    if (comments == u"no") return std::u16string(bodyText) + u"\n";
    const std::u16string language = block.language.value_or(u"");
    std::u16string out;
    if (comments == u"org" || comments == u"both") {
        const std::u16string text = orgComment(block, source.model, *source.text);
        // Blank prose is skipped, so no empty comment is written.
        if (!Babel::trimWhite(text).empty()) out += commentRegion(text, language) + u"\n";
    }
    // Scanner's constructor lists the same four values, and a new one must be added in both
    // places.
    const bool linked =
        comments == u"both" || comments == u"link" || comments == u"yes" || comments == u"noweb";
    std::optional<LinkComment> link;
    if (linked) {
        link = linkComment(block, params, counter, source);
        out += commentRegion(link->begin, language) + u"\n";
    }
    out += std::u16string(bodyText) + u"\n";
    if (link) out += commentRegion(link->end, language) + u"\n";
    return out;
}

// Returns the blocks to tangle in document order, each with its target file, bare code and
// commented text. One block that fails makes the whole call throw, so callers never see part of a
// result.
std::vector<Collected> collect(const Source& source, const Scope& scope) {
    const auto& model = source.model;
    const auto counters = blockCounters(model);
    // Serves both the tangled blocks and the callback for inserted ones, so a block is labelled
    // alike in either place.
    auto counterOf = [&](const SrcBlockInfo& block) {
        const auto found = counters.find(block.range.start);
        return found != counters.end() ? found->second : std::int64_t(1);
    };
    const LinkComments links = [&](const SrcBlockInfo& block, const Params& params) {
        return linkComment(block, params, counterOf(block), source);
    };
    std::vector<Collected> collected;
    auto add = [&](const SrcBlockInfo& block, Params params, std::u16string file, std::int64_t counter) {
        // body and spec must both be done before the push below, which moves the parameters and
        // the code away.
        std::u16string expanded = body(block, params, source, links);
        std::u16string text = spec(block, expanded, params, counter, source);
        collected.push_back(
            {&block, std::move(params), std::move(file), counter, std::move(expanded), std::move(text)});
    };

    // Stays empty when the whole document is tangled; otherwise it holds the :tangle value that
    // blocks must share with the one at point.
    std::optional<std::u16string> target;
    if (scope.kind != Scope::Kind::all) {
        const SrcBlockInfo* block = blockAt(scope.position, model);
        if (!block) throw Failure(u"Point is not in a source code block");
        Params blockParams = params(*block, model, *source.text, source.path);
        const std::u16string t = valueOr(blockParams, u":tangle", u"no");
        if (scope.kind == Scope::Kind::block) {
            // Returns an empty list, not a failure, when the block has no file to go to, as with
            // :tangle no.
            if (auto name = fileName(source.path, block->language, t))
                add(*block, std::move(blockParams), *name, 1);
            return collected;
        }
        target = t;
    }
    for (const auto& block : model.srcBlocks) {
        if (excluded(block, model)) continue;
        Params blockParams = params(block, model, *source.text, source.path);
        const std::u16string t = valueOr(blockParams, u":tangle", u"no");
        if (t == u"no") continue;
        // "yes" doesn't name a file, and without a language there is nothing to choose an
        // extension by. A block with an explicit file name goes on.
        if (!block.language && t == u"yes") continue;
        // Compares the :tangle values as written, not the files they lead to, so "a.sh" and
        // "./a.sh" are different targets.
        if (target && t != *target) continue;
        const std::int64_t counter = counterOf(block);
        if (auto name = fileName(source.path, block.language, t))
            add(block, std::move(blockParams), *name, counter);
    }
    return collected;
}

RunResult run(std::u16string_view text, std::u16string_view path, const Scope& scope, const OrgTree* tree) {
    try {
        const Source source(text, path, tree);
        const auto collected = collect(source, scope);
        // Keeps the files in the order they first appear, which the map below would lose by
        // sorting them by name.
        std::vector<std::u16string> names;
        // Holds pointers into `collected`, which is const and so can't move its elements.
        std::map<std::u16string, std::vector<const Collected*>> entries;
        for (const auto& entry : collected) {
            if (!entries.count(entry.file)) names.push_back(entry.file);
            entries[entry.file].push_back(&entry);
        }

        Output output;
        for (const auto& name : names) {
            File file{name, {}, std::nullopt, false};
            bool shebangWritten = false;
            for (const auto* entry : entries[name]) {
                std::optional<std::u16string> shebang;
                if (const auto* value = entry->params.get(u":shebang"); value && !value->empty())
                    shebang = *value;
                std::optional<int> mode;
                if (const auto* value = entry->params.get(u":tangle-mode")) mode = fileMode(*value);
                // The first entry that has a mode to give decides for the file, and later ones
                // can't change it. A shebang without :tangle-mode gives 0755, so the script can be
                // run; an explicit :tangle-mode takes precedence over that.
                if (!file.mode) {
                    if (shebang && !entry->params.has(u":tangle-mode"))
                        file.mode = 0755;
                    else if (mode)
                        file.mode = mode;
                }
                // One entry asking for directories is enough for the file.
                if (const auto* mkdirp = entry->params.get(u":mkdirp"); mkdirp && *mkdirp != u"no")
                    file.makeDirectories = true;
                const auto* padline = entry->params.get(u":padline");
                // Entry text already ends with a newline, so this one makes an empty line between
                // blocks. The block being added decides through its own :padline, and the file
                // never starts with padding.
                if (!(padline && *padline == u"no") && !file.contents.empty()) file.contents += u"\n";
                // One shebang is written per file, however many of its blocks have one.
                if (shebang && !shebangWritten) {
                    file.contents += *shebang + u"\n";
                    shebangWritten = true;
                }
                file.contents += entry->text;
                ++output.blocks;
            }
            output.files.push_back(std::move(file));
        }
        return output;
    } catch (const Failure& failure) {
        return failure;
    } catch (const std::exception& error) {
        return Failure(utf8ToUtf16(error.what()));
    }
}

} // namespace quivane::Tangle
