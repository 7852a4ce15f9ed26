/*
 * Finds the Lisp forms embedded in a template's text and evaluates them to the strings that
 * replace them. The scanners work on grapheme clusters through Characters, so their positions are
 * character indices and not UTF-16 offsets. Embedded reads a form, puts capture keywords into it
 * as strings and runs it in one interpreter that lasts for the whole expansion. Questions asked on
 * the way collect in that object, and given answers are used up in call order, so forms must be
 * evaluated in template order.
 */
#include "OrgCore/Capture/CaptureLisp.h"

#include "OrgCore/Config/LispReader.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::Capture {

// Keeps a view of the text, so the caller's string must outlive this object. The boundaries
// include the end of the text, which is why there is one more of them than there are characters.
Characters::Characters(std::u16string_view text) : text_(text), bounds_(graphemeBoundaries(text)) {}

char16_t Characters::unit(std::int64_t i) const {
    // Returning 0 here lets scanners look one character ahead without checking for the end first.
    if (i < 0 || i >= size()) return 0;
    const auto from = bounds_[static_cast<std::size_t>(i)];
    const auto to = bounds_[static_cast<std::size_t>(i) + 1];
    return to - from == 1 ? text_[static_cast<std::size_t>(from)] : char16_t(0);
}

std::u16string_view Characters::at(std::int64_t i) const {
    // Unlike unit, this throws std::out_of_range for an index outside the text.
    const auto from = bounds_.at(static_cast<std::size_t>(i));
    const auto to = bounds_.at(static_cast<std::size_t>(i) + 1);
    return text_.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
}

namespace {

std::optional<std::u16string> stringArgument(const std::vector<Sexp>& args, std::size_t i) {
    if (i < args.size() && args[i].isString()) return args[i].text();
    return std::nullopt;
}

// A CR LF pair is a single grapheme cluster of two units, for which unit gives 0. Line ends must
// therefore be tested on the whole character.
bool isLineBreak(std::u16string_view character) {
    return !character.empty() && (character.back() == u'\n' || character.front() == u'\r');
}

} // namespace

Embedded::Embedded(const CaptureContext& context, std::vector<std::u16string> answers)
    : context_(context), answers_(std::move(answers)),
      lisp_(std::make_unique<Elisp>(Elisp::SharedBuiltins{})) {
    const Sexp name = Sexp::string(context_.userName);
    lisp_->set(u"user-full-name", name);
    // The name is set both as a variable and as a function, so user-full-name and (user-full-name)
    // both work in a template.
    lisp_->define(u"user-full-name", [name](Elisp&, const std::vector<Sexp>&) { return name; });
    const Instant now = context_.now;
    lisp_->standardTime([now] { return now; }, context_.calendar);
    // The function keeps a pointer to this object and uses its answers and questions.
    lisp_->define(u"read-string", [this](Elisp&, const std::vector<Sexp>& args) { return readString(args); });
}

Sexp Embedded::readString(const std::vector<Sexp>& args) {
    static const Regex trailingColon(u":? *$");
    const std::u16string prompt = trailingColon.replaceAll(stringArgument(args, 0).value_or(u""), u"");
    const auto initial = stringArgument(args, 1);
    // Emacs passes the history as the third argument, so the default value is the fourth. It takes
    // precedence over the initial input as the fallback.
    const auto defaultValue = stringArgument(args, 3);
    const std::u16string fallback = defaultValue ? *defaultValue : initial.value_or(u"");
    // Recorded whether or not an answer exists. An expansion without answers therefore still lists
    // its questions, while its forms go on with the fallbacks.
    questions_.push_back(Question{prompt, fallback, {}, Question::Kind::text()});
    if (static_cast<std::size_t>(used_) < answers_.size()) {
        const std::u16string& answer = answers_[static_cast<std::size_t>(used_)];
        // An empty answer uses up its place too and yields the fallback, so later answers stay
        // matched to their questions.
        ++used_;
        if (!answer.empty()) return Sexp::string(answer);
    }
    return Sexp::string(fallback);
}

std::u16string Embedded::evaluate(std::u16string_view text) {
    std::vector<LispReader::Form> forms;
    try {
        forms = LispReader::read(text);
    } catch (const LispReader::ReadError& e) {
        throw Failure(u"Can't read the template's " + std::u16string(text) + u": " + e.message);
    }
    if (forms.empty()) return u"";
    // Only the first form counts, and anything read after it is ignored.
    const Sexp& form = forms.front().sexp;
    Sexp value;
    try {
        // Keywords are replaced in the form already read, not in its text, so a quote or
        // parenthesis in a link's description stays string data and cannot change the form.
        value = lisp_->eval(expandKeywords(form, context_));
    } catch (const Failure&) {
        // Comes first so that a message already worded for the user, such as the one for deep
        // nesting, passes unchanged.
        throw;
    } catch (const Elisp::Unsupported& e) {
        throw Failure(u"Template %" + form.description() + u" needs " + e.whatText +
                      u", which quivane's Lisp doesn't have.");
    } catch (const Elisp::Signal& e) {
        throw Failure(u"Template %" + form.description() + u": " + e.message);
    } catch (const std::exception& e) {
        throw Failure(u"Template %" + form.description() + u": " + utf8ToUtf16(e.what()));
    }
    if (Elisp::isNil(value)) return u"";
    if (value.isString()) return value.text();
    throw Failure(u"Capture template sexp `" + form.description() + u"' must evaluate to string or nil");
}

namespace {

// The keyword a symbol names after its first "%:", as a string; nothing when
// the name holds none or the keyword has no value.
std::optional<Sexp> keywordValue(const Sexp& symbol, const CaptureContext& context) {
    const std::u16string& name = symbol.text();
    const auto at = name.find(u"%:");
    if (at == std::u16string::npos) return std::nullopt;
    const std::u16string key = name.substr(at + 2);
    // Link properties are looked up first, so one called "annotation" or "initial" hides the
    // context's own value.
    if (const auto it = context.linkProperties.find(key); it != context.linkProperties.end())
        return Sexp::string(withoutMarks(it->second));
    if (key == u"annotation") return Sexp::string(withoutMarks(context.annotation));
    if (key == u"initial") return Sexp::string(withoutMarks(context.initial));
    return std::nullopt;
}

Sexp expandKeywordsAt(const Sexp& value, const CaptureContext& context, std::size_t depth) {
    if (value.isSymbol()) return keywordValue(value, context).value_or(value);
    if (!value.isList() && !value.isDotted()) return value;
    // The reader bounds nesting, and values made by evaluation never reach here.
    if (depth > LispReader::maxNesting || Elisp::stackLow())
        throw Failure(u"The template's Lisp is nested too deeply.");
    std::vector<Sexp> items;
    items.reserve(value.size());
    for (const Sexp& item : value.items())
        items.push_back(expandKeywordsAt(item, context, depth + 1));
    // The tail of a dotted list is not among its items and has to be expanded separately.
    if (value.isDotted())
        return Sexp::dotted(std::move(items), expandKeywordsAt(value.tail(), context, depth + 1));
    return Sexp::list(std::move(items));
}

} // namespace

Sexp expandKeywords(const Sexp& value, const CaptureContext& context) {
    return expandKeywordsAt(value, context, 0);
}

std::optional<std::int64_t> sexpEnd(const Characters& text, std::int64_t from) {
    // Starts at 0 because the opening parenthesis at `from` is itself counted. For "(a (b))" the
    // depth goes 1, 2, 1, and the last parenthesis returns 7.
    std::int64_t depth = 0;
    const std::int64_t n = text.size();
    std::int64_t i = from;
    while (i < n) {
        const char16_t c = text.unit(i);
        switch (c) {
        case u'(':
            ++depth;
            break;
        case u')':
            if (depth == 1) return i + 1;
            --depth;
            break;
        case u'"': {
            ++i;
            // Parentheses inside a string do not count, and a backslash takes the next character
            // with it, so an escaped quote does not end the string. That step of two can pass the
            // end, hence the check with >=.
            while (i < n && text.unit(i) != u'"')
                i += text.unit(i) == u'\\' ? 2 : 1;
            if (i >= n) return std::nullopt;
            break;
        }
        case u'?':
            // A character literal such as ?( or ?\( must not change the depth. The step here and
            // the one after the switch pass over the whole literal.
            i += text.unit(i + 1) == u'\\' ? 2 : 1;
            break;
        case u'\\':
            ++i;
            break;
        case u';':
            while (i < n && !isLineBreak(text.at(i)))
                ++i;
            if (i >= n) return std::nullopt;
            break;
        default:
            break;
        }
        ++i;
    }
    return std::nullopt;
}

std::map<std::int64_t, std::int64_t> embeddedSexps(const Characters& text) {
    std::map<std::int64_t, std::int64_t> forms;
    std::int64_t i = 0;
    while (i < text.size()) {
        if (text.unit(i) == u'%' && text.unit(i + 1) == u'(') {
            // Scanning resumes behind a complete form, so a "%(" inside it gets no entry of its
            // own. An incomplete one is passed by a single character, and later forms can still be
            // found.
            if (const auto end = sexpEnd(text, i + 1)) {
                forms.emplace(i, *end);
                i = *end;
                continue;
            }
        }
        ++i;
    }
    return forms;
}

} // namespace quivane::Capture
