// Template expansion: file inclusion, the escapes that need no answer, the
// embedded Lisp, then the prompts answered in text order, back-references and
// the clean-up of the finished text.

#include <array>
#include <filesystem>

#include "OrgCore/Capture/Capture.h"
#include "OrgCore/Commands/Engine/EntryFields.h"
#include "OrgCore/Commands/Outline/HeadingLine.h"
#include "OrgCore/Commands/Time/Timestamps.h"
#include "OrgCore/Links/Links.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Paths.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/UserError.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Time/ReadDate.h"

namespace quivane::Capture {

namespace {

constexpr std::array<std::u16string_view, 7> weekdayNames{u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                                          u"Thursday", u"Friday", u"Saturday"};
constexpr std::array<std::u16string_view, 12> monthNames{u"January",   u"February", u"March",    u"April",
                                                         u"May",       u"June",     u"July",     u"August",
                                                         u"September", u"October",  u"November", u"December"};

constexpr std::int64_t maxInclusions = 100;
constexpr std::u16string_view promptPattern = u"%\\^(?:\\{([^}]*)\\})?([CgGLptTuU])?";

std::u16string_view weekdayName(std::int64_t weekday) {
    return weekdayNames.at(static_cast<std::size_t>(floorMod(weekday - 1, 7)));
}
std::u16string_view monthName(std::int64_t month) {
    return monthNames.at(static_cast<std::size_t>(floorMod(month - 1, 12)));
}

bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

std::u16string trimBlanks(std::u16string_view text) {
    std::size_t a = 0, b = text.size();
    while (a < b && isBlank(text[a]))
        ++a;
    while (b > a && isBlank(text[b - 1]))
        --b;
    return std::u16string(text.substr(a, b - a));
}

// The number of backslashes just before `at`.
std::int64_t backslashesBefore(std::u16string_view text, std::int64_t at) {
    std::int64_t n = 0;
    while (at - n > 0 && text[static_cast<std::size_t>(at - n - 1)] == u'\\')
        ++n;
    return n;
}

// The backslashes before an escape in a buffer: half of them, rounded up, are
// removed and `start`/`end` move back by as many. An odd count quotes the
// escape: it stays as text, point goes past it, and the answer is false.
bool takeBackslashes(EmacsBuffer& buffer, std::int64_t& start, std::int64_t& end) {
    const auto slashes = backslashesBefore(buffer.text(), start);
    if (slashes == 0) return true;
    const auto removed = (slashes + 1) / 2;
    buffer.deleteRegion(start - removed, start);
    start -= removed;
    end -= removed;
    if (slashes % 2 == 0) return true;
    buffer.setPoint(end);
    return false;
}


std::u16string lastPathComponent(std::u16string_view path) {
    while (path.size() > 1 && path.back() == u'/')
        path.remove_suffix(1);
    if (path == u"/") return u"/";
    const auto slash = path.rfind(u'/');
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

// The context with every text from outside freed of the expansion's marks.
CaptureContext cleaned(const CaptureContext& context) {
    CaptureContext c = context;
    for (std::u16string* s :
         {&c.initial, &c.annotation, &c.clipboard, &c.file, &c.userName, &c.clockHeading, &c.clockLink})
        *s = withoutMarks(*s);
    for (auto& [key, value] : c.linkProperties)
        value = withoutMarks(value);
    return c;
}

std::u16string timestamp(const CaptureContext& context, bool withTime, bool inactive) {
    const DateComponents d = context.calendar.components(context.now);
    std::u16string out = decimalText(d.year, 4) + u"-" + decimalText(d.month, 2) + u"-" +
                         decimalText(d.day, 2) + u" " + std::u16string(weekdayName(d.weekday).substr(0, 3));
    if (withTime) out += u" " + decimalText(d.hour, 2) + u":" + decimalText(d.minute, 2);
    return inactive ? u"[" + out + u"]" : u"<" + out + u">";
}

const Regex& bracketLink() {
    static const Regex pattern(u"\\[\\[(.*?)\\](\\[.*?\\])?\\]");
    return pattern;
}

// A value written inside a Lisp form, where it stands in a string literal.
std::u16string lispEscaped(std::u16string_view value) {
    std::u16string out;
    for (char16_t c : value) {
        if (c == u'\\' || c == u'"') out.push_back(u'\\');
        out.push_back(c);
    }
    return out;
}

// A value as it goes into the expanded text: its "%" and backslashes under
// their stand-ins, so that no later step reads it as template text.
std::u16string inert(std::u16string_view value) {
    std::u16string out(value);
    for (char16_t& c : out) {
        if (c == u'%')
            c = percentStandIn;
        else if (c == u'\\')
            c = backslashStandIn;
    }
    return out;
}

// The finished text, or a prompt's label, with the values' own characters back.
std::u16string restored(std::u16string text) {
    for (char16_t& c : text) {
        if (c == percentStandIn)
            c = u'%';
        else if (c == backslashStandIn)
            c = u'\\';
    }
    return text;
}

bool isKeyCharacter(std::u16string_view character) {
    if (character == u"-") return true;
    return !character.empty() && isLetterScalar(scalarAt(character, 0));
}

// Step 2, one pass over the template: the escapes that need no answer are
// replaced, and Lisp forms are bounded by marks. A value inside a form is
// escaped as a string literal's text, elsewhere made inert.
class EscapeExpander {
  public:
    EscapeExpander(std::u16string_view text, const CaptureContext& context)
        : text_(text), context_(context), chars_(text), forms_(embeddedSexps(chars_)), n_(chars_.size()) {}

    std::u16string run() {
        std::int64_t i = 0;
        while (i < n_) {
            if (openEnd_ && i == *openEnd_) {
                out_.push_back(lispEnd);
                openEnd_.reset();
            }
            if (chars_.unit(i) != u'%' || i == n_ - 1) {
                out_ += chars_.at(i);
                ++i;
                continue;
            }
            if (quoted(i)) {
                out_.push_back(u'%');
                ++i;
                continue;
            }
            std::int64_t next = i + 2;
            if (!escape(i, next)) {
                out_.push_back(u'%');
                next = i + 1;
            }
            i = next;
        }
        if (openEnd_) out_.push_back(lispEnd);
        return std::move(out_);
    }

  private:
    void append(std::u16string_view value) { out_ += openEnd_ ? lispEscaped(value) : inert(value); }

    std::optional<std::u16string> linkTarget() const {
        const auto m = bracketLink().search(context_.annotation);
        if (!m) return std::nullopt;
        return std::u16string(m->group(context_.annotation, 1));
    }

    // Whether an odd number of backslashes before the escape at `i` quotes
    // it; half of them, rounded up, go.
    bool quoted(std::int64_t i) {
        static constexpr std::u16string_view quotable = u"aAcfFikKlLntTuUx:<?(";
        const char16_t x = chars_.unit(i + 1);
        if (x == 0 || quotable.find(x) == std::u16string_view::npos) return false;
        const auto slashes = backslashesBefore(out_, static_cast<std::int64_t>(out_.size()));
        if (slashes == 0) return false;
        out_.resize(out_.size() - static_cast<std::size_t>((slashes + 1) / 2));
        return slashes % 2 == 1;
    }

    // Replaces the escape "%x" at `i`, setting `next` past it when it is
    // longer; false when it is not an escape after all.
    bool escape(std::int64_t i, std::int64_t& next) {
        const char16_t x = chars_.unit(i + 1);
        const CaptureContext& context = context_;
        switch (x) {
        case u'?':
            out_.push_back(cursorMark);
            return true;
        case u'i':
            initial();
            return true;
        case u'a':
            append(context.annotation == u"[[]]" ? u"" : context.annotation);
            return true;
        case u'A':
            annotationWithDescription();
            return true;
        case u'l':
            if (const auto target = linkTarget())
                append(u"[[" + *target + u"]]");
            else
                append(context.annotation);
            return true;
        case u'L':
            append(linkTarget().value_or(context.annotation));
            return true;
        case u'c':
        case u'x':
            append(context.clipboard);
            return true;
        case u'f':
            append(lastPathComponent(context.file));
            return true;
        case u'F':
            append(context.file);
            return true;
        case u'n':
            append(context.userName);
            return true;
        case u'k':
            append(context.clockHeading);
            return true;
        case u'K':
            append(context.clockLink);
            return true;
        case u't':
        case u'T':
        case u'u':
        case u'U':
            append(timestamp(context, x == u'T' || x == u'U', x == u'u' || x == u'U'));
            return true;
        case u'<':
            return formattedDate(i, next);
        case u':':
            return linkProperty(i, next);
        case u'(':
            if (openEnd_ || forms_.count(i) == 0) return false;
            out_.push_back(lispStart);
            openEnd_ = forms_.at(i);
            next = i + 1; // the "(" is copied as it stands
            return true;
        default:
            return false;
        }
    }

    // %i: the initial text, its later lines indented like the escape's line.
    void initial() {
        if (openEnd_) {
            append(context_.initial);
            return;
        }
        const auto lineStart = out_.rfind(u'\n');
        std::size_t a = lineStart == std::u16string::npos ? 0 : lineStart + 1;
        std::size_t b = a;
        while (b < out_.size() && isBlank(out_[b]))
            ++b;
        const std::u16string indent = out_.substr(a, b - a);
        for (char16_t c : inert(context_.initial)) {
            out_.push_back(c);
            if (c == u'\n') out_ += indent;
        }
    }

    // %A: the annotation's link with a prompt for its description.
    void annotationWithDescription() {
        const auto m = bracketLink().search(context_.annotation);
        if (!m) {
            append(context_.annotation);
            return;
        }
        // The description's prompt is the template's own; only the
        // link around it is the annotation's text.
        const std::u16string_view link = context_.annotation;
        const auto start = static_cast<std::size_t>(m->start());
        const auto end = static_cast<std::size_t>(m->end());
        const std::u16string target(m->group(context_.annotation, 1));
        if (openEnd_) {
            append(std::u16string(link.substr(0, start)) + u"[[" + target + u"][%^{Link description}]]" +
                   std::u16string(link.substr(end)));
        } else {
            out_ += inert(link.substr(0, start)) + u"[[" + inert(target) + u"][%^{Link description}]]" +
                    inert(link.substr(end));
        }
    }

    // %<FORMAT>: the date now in a format of one line.
    bool formattedDate(std::int64_t i, std::int64_t& next) {
        std::int64_t j = i + 2;
        while (j < n_ && chars_.unit(j) != u'>' && chars_.at(j).find(u'\n') == std::u16string_view::npos &&
               chars_.unit(j) != u'\r')
            ++j;
        if (j >= n_ || chars_.unit(j) != u'>') return false;
        const auto from = chars_.offset(i + 2);
        const auto to = chars_.offset(j);
        append(strftime(text_.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)),
                        context_));
        next = j + 1;
        return true;
    }

    // %:KEY: a property of the stored link, or the annotation or initial
    // text by name.
    bool linkProperty(std::int64_t i, std::int64_t& next) {
        std::int64_t j = i + 2;
        while (j < n_ && isKeyCharacter(chars_.at(j)))
            ++j;
        if (j == i + 2) return false;
        const auto from = chars_.offset(i + 2);
        const std::u16string key(
            text_.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(chars_.offset(j) - from)));
        if (const auto it = context_.linkProperties.find(key); it != context_.linkProperties.end())
            append(it->second);
        else if (key == u"annotation")
            append(context_.annotation);
        else if (key == u"initial")
            append(context_.initial);
        next = j;
        return true;
    }

    std::u16string_view text_;
    const CaptureContext& context_;
    const Characters chars_;
    const std::map<std::int64_t, std::int64_t> forms_; // where each Lisp form starting at a character ends
    const std::int64_t n_;
    std::u16string out_;
    std::optional<std::int64_t> openEnd_; // where the Lisp form being copied ends
};

// Step 2: the escapes that need no answer, with Lisp forms bounded by marks.
std::u16string expandEscapes(std::u16string_view text, const CaptureContext& context) {
    return EscapeExpander(text, context).run();
}

// Step 3: every marked Lisp form replaced by its value. Throws Failure.
std::u16string evaluateForms(std::u16string_view text, Embedded& embedded) {
    std::u16string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto open = text.find(lispStart, i);
        if (open == std::u16string_view::npos) {
            out += text.substr(i);
            break;
        }
        out += text.substr(i, open - i);
        auto close = text.find(lispEnd, open + 1);
        if (close == std::u16string_view::npos) close = text.size();
        out += inert(embedded.evaluate(text.substr(open + 1, close - open - 1)));
        i = close + 1;
    }
    return out;
}

// Replaces the back-references of one pattern from the last to the first.
std::u16string replaceReferences(std::u16string text, const Regex& pattern,
                                 const std::vector<std::u16string>& values) {
    const auto matches = pattern.findAll(text);
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
        if (backslashesBefore(text, it->start()) % 2 == 1) continue;
        const auto n = parseDigits(it->group(text, 1));
        const std::u16string value = n && *n >= 1 && static_cast<std::uint64_t>(*n) <= values.size()
                                         ? values[static_cast<std::size_t>(*n - 1)]
                                         : std::u16string();
        text.replace(static_cast<std::size_t>(it->start()), static_cast<std::size_t>(it->end() - it->start()),
                     value);
    }
    return text;
}

bool isBlankLine(std::u16string_view line) {
    for (char16_t c : line)
        if (!isBlank(c)) return false;
    return true;
}

// Steps 6 to 9: leading blank lines, trailing whitespace, tabs and the cursor.
Filled finish(std::u16string text) {
    std::vector<std::u16string> lines;
    std::size_t from = 0;
    while (true) {
        const auto nl = text.find(u'\n', from);
        lines.push_back(text.substr(from, nl == std::u16string::npos ? std::u16string::npos : nl - from));
        if (nl == std::u16string::npos) break;
        from = nl + 1;
    }
    std::size_t first = 0;
    while (lines.size() - first > 1 && isBlankLine(lines[first]))
        ++first;
    std::u16string joined;
    for (std::size_t k = first; k < lines.size(); ++k) {
        if (k > first) joined.push_back(u'\n');
        joined += lines[k];
    }
    std::size_t end = joined.size();
    while (end > 0 && (isBlank(joined[end - 1]) || joined[end - 1] == u'\n'))
        --end;
    joined.resize(end);
    if (!joined.empty()) joined.push_back(u'\n');
    std::u16string out;
    out.reserve(joined.size());
    for (char16_t c : joined) {
        if (c == u'\t')
            out.append(8, u' ');
        else
            out.push_back(c);
    }
    Filled filled;
    const auto mark = out.find(cursorMark);
    if (mark != std::u16string::npos) {
        out.erase(mark, 1);
        filled.cursor = static_cast<std::int64_t>(mark);
    } else {
        filled.cursor = out.empty() ? 0 : static_cast<std::int64_t>(out.size()) - 1;
    }
    // Further %? marks have no place to go: the first one is the cursor.
    filled.text = withoutMarks(restored(std::move(out)));
    return filled;
}

std::vector<std::u16string> splitItems(std::u16string_view text) {
    std::vector<std::u16string> items;
    std::size_t from = 0;
    while (true) {
        const auto bar = text.find(u'|', from);
        items.push_back(restored(std::u16string(
            text.substr(from, bar == std::u16string_view::npos ? std::u16string_view::npos : bar - from))));
        if (bar == std::u16string_view::npos) break;
        from = bar + 1;
    }
    return items;
}

std::u16string itemOr(const std::optional<std::vector<std::u16string>>& items, std::size_t i,
                      std::u16string_view fallback) {
    if (items && i < items->size()) return (*items)[i];
    return std::u16string(fallback);
}

// The inserted text of a date answer.
std::u16string dateAnswer(EmacsBuffer& buffer, const CaptureContext& context, const Question& q,
                          std::u16string_view answer) {
    const DateComponents now = context.calendar.components(context.now);
    TimeComponents date{now.year, now.month, now.day, now.hour, now.minute};
    bool typedTime = false;
    std::optional<std::u16string> extra;
    if (!trimBlanks(answer).empty()) {
        const auto read = ReadDate::read(answer, context.now, context.now, context.calendar);
        if (const auto c = read.components(context.calendar)) {
            date = TimeComponents{c->year, c->month, c->day, c->hour, c->minute};
            typedTime = read.timeGiven;
            extra = Timestamps::endTimeExtra(read.endTime);
        }
    }
    const bool withTime = q.kind.withTime || typedTime;
    const auto extraView = extra ? std::optional<std::u16string_view>(*extra) : std::nullopt;
    try {
        return formatTimestamp(buffer, date, withTime, q.kind.inactive, extraView);
    } catch (const EmacsBuffer::UserError&) {
        // A date beyond the calendar's range is no reason to lose the capture.
        return formatTimestamp(buffer, TimeComponents{now.year, now.month, now.day, now.hour, now.minute},
                               withTime, q.kind.inactive);
    }
}

} // namespace

std::u16string insertFiles(std::u16string_view templateText, const CaptureContext& context) {
    EmacsBuffer buffer(std::u16string(templateText), 0, OrgSettings::defaults());
    std::int64_t inclusions = 0;
    while (inclusions < maxInclusions) {
        const auto m = buffer.searchForward(u"%\\[(.+)\\]");
        if (!m) break;
        std::int64_t start = (*m)[0]->start;
        std::int64_t end = (*m)[0]->end;
        const std::u16string name(buffer.slice(*(*m)[1]));
        if (!takeBackslashes(buffer, start, end)) continue;
        std::u16string path = name;
        if (!path.empty() && path.front() == u'~') path = OrgPaths::home() + path.substr(1);
        if (path.empty() || path.front() != u'/') path = context.directory + u"/" + path;
        path = OrgPaths::lexicallyStandard(path);
        buffer.deleteRegion(start, end);
        buffer.setPoint(start);
        std::optional<std::u16string> contents;
        try {
            contents = context.readFile ? context.readFile(path) : std::nullopt;
        } catch (const UserError& refusal) {
            // A file that is there but refused says why, not that it is missing.
            buffer.insert(u"%![could not insert " + path + u": " + utf8ToUtf16(refusal.what()) + u"]");
            continue;
        }
        if (!contents) {
            buffer.insert(u"%![could not insert " + path +
                          u": (file-missing Opening input file No such file or directory " + path + u")]");
            continue;
        }
        buffer.insert(withoutMarks(*contents));
        buffer.setPoint(start);
        ++inclusions;
    }
    return std::u16string(buffer.text());
}

std::u16string strftime(std::u16string_view format, const CaptureContext& context) {
    const DateComponents d = context.calendar.components(context.now);
    std::u16string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != u'%' || i + 1 == format.size()) {
            out.push_back(format[i]);
            continue;
        }
        const char16_t c = format[i + 1];
        switch (c) {
        case u'Y':
            out += decimalText(d.year, 4);
            break;
        case u'm':
            out += decimalText(d.month, 2);
            break;
        case u'd':
            out += decimalText(d.day, 2);
            break;
        case u'e':
            out += (d.day < 10 ? u" " : u"") + decimalText(d.day);
            break;
        case u'H':
            out += decimalText(d.hour, 2);
            break;
        case u'M':
            out += decimalText(d.minute, 2);
            break;
        case u'S':
            out += decimalText(d.second, 2);
            break;
        case u'a':
            out += weekdayName(d.weekday).substr(0, 3);
            break;
        case u'A':
            out += weekdayName(d.weekday);
            break;
        case u'b':
            out += monthName(d.month).substr(0, 3);
            break;
        case u'B':
            out += monthName(d.month);
            break;
        case u'F':
            out += decimalText(d.year, 4) + u"-" + decimalText(d.month, 2) + u"-" + decimalText(d.day, 2);
            break;
        case u'R':
            out += decimalText(d.hour, 2) + u":" + decimalText(d.minute, 2);
            break;
        case u'%':
            out.push_back(u'%');
            break;
        default:
            out.push_back(u'%');
            out.push_back(c);
            break;
        }
        ++i;
    }
    return out;
}

Result<std::u16string> expand(std::u16string_view templateText, const CaptureContext& context,
                              Embedded* embedded) {
    const CaptureContext clean = cleaned(context);
    std::optional<Embedded> own;
    if (!embedded) embedded = &own.emplace(clean, std::vector<std::u16string>());
    try {
        const std::u16string included = insertFiles(withoutMarks(templateText), clean);
        const std::u16string escaped = expandEscapes(included, clean);
        return evaluateForms(escaped, *embedded);
    } catch (const Failure& failure) {
        return failure;
    }
}

std::vector<PromptEscape> prompts(std::u16string_view expanded) {
    static const Regex pattern(promptPattern);
    std::vector<PromptEscape> out;
    for (const auto& m : pattern.findAll(expanded)) {
        if (backslashesBefore(expanded, m.start()) % 2 == 1) continue;
        PromptEscape p;
        p.range = TextRange{m.start(), m.end()};
        if (m.matched(1)) p.items = splitItems(m.group(expanded, 1));
        if (m.matched(2)) p.key = m.group(expanded, 2).front();
        out.push_back(std::move(p));
    }
    return out;
}

Question question(const std::optional<std::vector<std::u16string>>& items, std::optional<char16_t> key,
                  const CaptureContext& context) {
    auto clipboardChoices = [&] {
        std::vector<std::u16string> choices;
        if (!context.initial.empty()) choices.push_back(context.initial);
        if (!context.clipboard.empty()) choices.push_back(context.clipboard);
        return choices;
    };
    if (!key) {
        std::vector<std::u16string> choices;
        if (items && items->size() > 2) choices.assign(items->begin() + 2, items->end());
        return Question{itemOr(items, 0, u"Enter string"), itemOr(items, 1, u""), choices,
                        Question::Kind::text()};
    }
    switch (*key) {
    case u'g':
        return Question{itemOr(items, 0, u"Tags"), u"", context.fileTags, Question::Kind::tags()};
    case u'G':
        return Question{itemOr(items, 0, u"Tags"), u"", context.allTags, Question::Kind::tags()};
    case u't':
        return Question{itemOr(items, 0, u"Date"), u"", {}, Question::Kind::date(false, false)};
    case u'T':
        return Question{itemOr(items, 0, u"Date"), u"", {}, Question::Kind::date(true, false)};
    case u'u':
        return Question{itemOr(items, 0, u"Date"), u"", {}, Question::Kind::date(false, true)};
    case u'U':
        return Question{itemOr(items, 0, u"Date"), u"", {}, Question::Kind::date(true, true)};
    case u'C':
        return Question{u"Clipboard/kill value", context.initial, clipboardChoices(),
                        Question::Kind::clipboard(false)};
    case u'L':
        return Question{u"Clipboard/kill value", context.initial, clipboardChoices(),
                        Question::Kind::clipboard(true)};
    case u'p':
        return Question{itemOr(items, 0, u""), itemOr(items, 1, u""), {}, Question::Kind::property()};
    default:
        return Question{itemOr(items, 0, u"Enter string"), itemOr(items, 1, u""), {}, Question::Kind::text()};
    }
}

std::vector<Question> questions(std::u16string_view templateText, const CaptureContext& context) {
    const CaptureContext clean = cleaned(context);
    Embedded embedded(clean, {});
    auto expanded = expand(templateText, clean, &embedded);
    if (std::holds_alternative<Failure>(expanded)) return {};
    std::vector<Question> out = embedded.questions();
    for (const auto& p : prompts(std::get<std::u16string>(expanded)))
        out.push_back(question(p.items, p.key, clean));
    return out;
}

namespace {
Filled answerPrompts(std::u16string expanded, const CaptureContext& clean,
                     const std::vector<std::u16string>& given, std::size_t nextAnswer);
} // namespace

Result<Filled> fill(std::u16string_view templateText, const CaptureContext& context,
                    const std::vector<std::u16string>& answers) {
    const CaptureContext clean = cleaned(context);
    std::vector<std::u16string> given;
    given.reserve(answers.size());
    for (const auto& a : answers)
        given.push_back(withoutMarks(a));

    Embedded embedded(clean, given);
    auto expanded = expand(templateText, clean, &embedded);
    if (auto* failure = std::get_if<Failure>(&expanded)) return *failure;
    std::size_t nextAnswer = static_cast<std::size_t>(embedded.used());
    try {
        return answerPrompts(std::move(std::get<std::u16string>(expanded)), clean, given, nextAnswer);
    } catch (const Failure& failure) {
        return failure;
    } catch (const EmacsBuffer::UserError& e) {
        return Failure(e.message());
    } catch (const std::exception& e) {
        return Failure(utf8ToUtf16(e.what()));
    }
}

namespace {

// Steps 4 to 9: the prompts answered in text order, back-references, clean-up.
Filled answerPrompts(std::u16string expanded, const CaptureContext& clean,
                     const std::vector<std::u16string>& given, std::size_t nextAnswer) {
    EditingOptions options = EditingOptions::org();
    options.tagsColumn = clean.tagsColumn;
    EmacsBuffer buffer(std::make_shared<const std::u16string>(std::move(expanded)), 0,
                       OrgSettings::defaults(), options, clean.now, clean.calendar);
    std::vector<std::u16string> all;
    std::vector<std::u16string> texts;
    while (true) {
        const auto m = buffer.searchForward(promptPattern);
        if (!m) break;
        std::int64_t start = (*m)[0]->start;
        std::int64_t end = (*m)[0]->end;
        std::optional<std::vector<std::u16string>> items;
        if ((*m)[1]) items = splitItems(buffer.slice(*(*m)[1]));
        std::optional<char16_t> key;
        if ((*m)[2]) key = buffer.unitAt((*m)[2]->start);
        if (!takeBackslashes(buffer, start, end)) continue;
        const Question q = question(items, key, clean);
        const std::u16string answer = nextAnswer < given.size() ? given[nextAnswer] : std::u16string();
        ++nextAnswer;
        buffer.deleteRegion(start, end);
        buffer.setPoint(start);
        const std::u16string orDefault = answer.empty() ? q.defaultValue : answer;
        switch (q.kind.value) {
        case Question::Kind::Case::date: {
            const std::u16string stamp = dateAnswer(buffer, clean, q, answer);
            buffer.insert(stamp);
            all.push_back(stamp);
            break;
        }
        case Question::Kind::Case::text:
            buffer.insert(orDefault);
            all.push_back(orDefault);
            texts.push_back(orDefault);
            break;
        case Question::Kind::Case::tags: {
            std::vector<std::u16string> tags;
            std::size_t from = 0;
            while (from <= answer.size()) {
                const auto colon = answer.find(u':', from);
                const auto piece = trimBlanks(std::u16string_view(answer).substr(
                    from, colon == std::u16string::npos ? std::u16string::npos : colon - from));
                if (!piece.empty()) tags.push_back(piece);
                if (colon == std::u16string::npos) break;
                from = colon + 1;
            }
            if (tags.empty()) break;
            std::u16string joined;
            for (const auto& t : tags)
                joined += (joined.empty() ? u"" : u":") + t;
            all.push_back(u":" + joined + u":");
            if (buffer.point() > 0 && buffer.unitAt(buffer.point() - 1) != u':') buffer.insert(u":");
            buffer.insert(joined);
            if (buffer.point() >= buffer.length() || buffer.unitAt(buffer.point()) != u':')
                buffer.insert(u":");
            if (buffer.headingLevel(buffer.lineStart(buffer.point())))
                alignTagsOnLine(buffer, buffer.point());
            break;
        }
        case Question::Kind::Case::property:
            all.push_back(orDefault);
            buffer.saveExcursion([&] { entryPut(buffer, q.prompt, orDefault); });
            break;
        case Question::Kind::Case::clipboard:
            all.push_back(orDefault);
            buffer.insert(q.kind.link ? Links::makeString(orDefault) : orDefault);
            break;
        }
    }

    static const Regex allReference(u"%\\\\\\*([1-9][0-9]*)");
    static const Regex textReference(u"%\\\\([1-9][0-9]*)");
    std::u16string text(buffer.text());
    text = replaceReferences(std::move(text), allReference, all);
    text = replaceReferences(std::move(text), textReference, texts);
    return finish(std::move(text));
}

} // namespace

Instant treeDate(std::u16string_view answer, Instant now, const CalendarContext& calendar) {
    const auto read = ReadDate::read(answer, now, now, calendar);
    auto c = read.components(calendar);
    if (!c) return now;
    const DateComponents today = calendar.components(now);
    if (!read.timeGiven && (c->year != today.year || c->month != today.month || c->day != today.day)) {
        c->hour = 0;
        c->minute = 0;
    }
    return calendar.instant(c->year, c->month, c->day, c->hour, c->minute).value_or(now);
}

} // namespace quivane::Capture
