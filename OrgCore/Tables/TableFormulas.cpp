#include "OrgCore/Tables/TableFormulas.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <set>
#include <unordered_map>

#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Babel/BabelSbe.h"
#include "OrgCore/Commands/Engine/EditingOptions.h"
#include "OrgCore/Commands/Engine/EmacsBuffer.h"
#include "OrgCore/Compute/CalcDate.h"
#include "OrgCore/Compute/CalcEvaluator.h"
#include "OrgCore/Compute/CalcValue.h"
#include "OrgCore/Config/Elisp.h"
#include "OrgCore/Config/LispReader.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Support/Interrupt.h"
#include "OrgCore/Support/Numbers.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"
#include "OrgCore/Tables/FormulaText.h"
#include "OrgCore/Tables/TableText.h"

namespace quivane::Tables {

using namespace formula_text;

namespace {

std::mutex remoteMutex;
std::shared_ptr<const RemoteTables::FileWithID> remoteHook;

} // namespace

// --- Hook ---

void RemoteTables::install(FileWithID hook) {
    std::lock_guard lock(remoteMutex);
    remoteHook = std::make_shared<const FileWithID>(std::move(hook));
}

void RemoteTables::reset() {
    std::lock_guard lock(remoteMutex);
    remoteHook.reset();
}

std::optional<std::u16string> RemoteTables::fileWithID(const std::u16string& id) {
    std::shared_ptr<const FileWithID> hook;
    {
        std::lock_guard lock(remoteMutex);
        hook = remoteHook;
    }
    if (!hook || !*hook) return std::nullopt;
    return (*hook)(id);
}

// --- Formula lines ---

std::optional<std::u16string> firstTblfm(std::u16string_view text, std::int64_t after) {
    const auto n = static_cast<std::int64_t>(text.size());
    if (after >= n || after < 0) return std::nullopt;
    std::int64_t start = after;
    while (start > 0 && text[static_cast<size_t>(start - 1)] != u'\n') --start;
    static const Regex tblfm(u"^[ \\t]*#\\+TBLFM: *(.*)", Regex::caseInsensitive);
    while (start < n) {
        size_t feed = text.find(u'\n', static_cast<size_t>(start));
        if (feed == std::u16string_view::npos) feed = text.size();
        std::u16string_view line = text.substr(static_cast<size_t>(start), feed - static_cast<size_t>(start));
        if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
        bool blank = true;
        for (char16_t c : line)
            if (!isHorizontalSpace(c) && c != u'\r' && c != 0x0B && c != 0x0C) blank = false;
        if (!blank) {
            if (!tblfm.matchAt(line, 0)) return std::nullopt;
            std::u16string_view rest = line.substr(line.find(u':') + 1);
            while (!rest.empty() && rest.front() == u' ') rest.remove_prefix(1);
            while (!rest.empty() && rest.back() == u' ') rest.remove_suffix(1);
            return std::u16string(rest);
        }
        start = static_cast<std::int64_t>(feed) + 1;
    }
    return std::nullopt;
}

std::vector<std::u16string> splitFields(std::u16string_view text, std::u16string_view separator) {
    std::vector<std::u16string> pieces;
    auto add = [&](size_t from, size_t to, bool first) {
        if (first && from == to && to == 0) return;
        pieces.emplace_back(text.substr(from, to - from));
    };
    std::vector<std::pair<size_t, size_t>> matches;
    if (separator == u" *\\| *") {
        size_t from = 0;
        while (true) {
            const size_t bar = text.find(u'|', from);
            if (bar == std::u16string_view::npos) break;
            size_t a = bar;
            while (a > from && text[a - 1] == u' ') --a;
            size_t b = bar + 1;
            while (b < text.size() && text[b] == u' ') ++b;
            matches.emplace_back(a, b);
            from = b;
        }
    } else {
        const Regex pattern(separator);
        size_t from = 0;
        while (from <= text.size()) {
            auto m = pattern.search(text, static_cast<std::int64_t>(from));
            if (!m) break;
            const auto a = static_cast<size_t>(m->start());
            const auto b = static_cast<size_t>(m->end());
            matches.emplace_back(a, b);
            from = b > a ? b : b + 1;
        }
    }
    if (matches.empty()) return {std::u16string(text)};
    size_t at = 0;
    for (size_t i = 0; i < matches.size(); ++i) {
        add(at, matches[i].first, i == 0);
        at = matches[i].second;
    }
    if (at < text.size()) pieces.emplace_back(text.substr(at));
    return pieces;
}

std::vector<Formula> storedFormulas(std::u16string_view text) {
    static const Regex piecePattern(u"^(@[-+I<>0-9.$@]+|\\$([_a-zA-Z0-9]+|[<>]+)) *= *(.*[^ \\t])");
    static const Regex columnForm(u"^\\$([0-9]+|[<>]+)$");
    std::vector<Formula> formulas;
    std::set<std::u16string> seen;
    for (const auto& piece : splitFields(text, u" *:: *")) {
        auto m = piecePattern.matchAt(piece, 0);
        if (!m) continue;
        std::u16string lhs(m->group(piece, 1));
        if (m->matched(2) && !columnForm.matchesWhole(lhs)) lhs = std::u16string(m->group(piece, 2));
        if (!seen.insert(lhs).second)
            throw UserError(u"Double definition `" + lhs + u"=' in TBLFM line, please fix by hand");
        formulas.push_back({lhs, std::u16string(m->group(piece, 3))});
    }
    return formulas;
}

// --- Analysis ---

TableAnalysis tableAnalyze(const std::vector<std::u16string>& lines, std::int64_t begin) {
    TableAnalysis a;
    a.begin = begin;
    std::vector<std::u16string_view> tableLines;
    for (const auto& line : lines) {
        if (!isTableLine(line)) break;
        tableLines.push_back(line);
        const bool hline = isHline(line);
        a.types.push_back(hline);
        if (!hline) a.dlines.push_back(static_cast<std::int64_t>(tableLines.size() - 1));
    }
    a.types.push_back(true);
    if (a.dlines.size() < 2) throw UserError(u"No data lines in table");
    a.ncol = static_cast<std::int64_t>(
        splitFields(tableLines[static_cast<size_t>(a.dlines[1])], u"[ \\t]*\\|[ \\t]*").size());

    static const Regex namesLine(u"^[ \\t]*\\| *! *(\\|.*)");
    static const Regex paramsLine(u"^[ \\t]*\\| *\\$ *(\\|.*)");
    static const Regex namedLine(u"^[ \\t]*\\| *([_^]) *(\\|.*)");
    static const Regex valuesLine(u"^[ \\t]*\\|[^|]*(\\|.*)");
    static const Regex paramPattern(u"^([a-zA-Z][_a-zA-Z0-9]*|%) *= *(.*)");
    static const Regex markPattern(u"^[ \\t]*\\| *[!$^_#*] *(\\||$)");
    bool namesFound = false;
    for (size_t i = 0; i < tableLines.size(); ++i) {
        const std::u16string_view line = tableLines[i];
        // A cheap test first: marking lines hold their mark in the first field.
        size_t k = 0;
        while (k < line.size() && isBlank(line[k])) ++k;
        ++k;
        while (k < line.size() && line[k] == u' ') ++k;
        if (k >= line.size()) continue;
        const char16_t mark = line[k];
        if (mark != u'!' && mark != u'$' && mark != u'_' && mark != u'^' && mark != u'#' && mark != u'*') continue;
        if (markPattern.matchAt(line, 0)) a.marked = true;
        if (!namesFound && mark == u'!') {
            if (auto m = namesLine.matchAt(line, 0)) {
                namesFound = true;
                const auto pieces = splitFields(m->group(line, 1), u" *\\| *");
                for (size_t j = 0; j < pieces.size(); ++j)
                    if (isName(pieces[j])) a.columnNames.push_back({pieces[j], static_cast<std::int64_t>(j + 2)});
            }
        }
        if (mark == u'$') {
            if (auto m = paramsLine.matchAt(line, 0)) {
                for (const auto& piece : splitFields(m->group(line, 1), u" *\\| *"))
                    if (auto p = paramPattern.matchAt(piece, 0))
                        a.parameters.push_back({std::u16string(p->group(piece, 1)), std::u16string(p->group(piece, 2))});
            }
        }
        if (mark == u'_' || mark == u'^') {
            auto m = namedLine.matchAt(line, 0);
            if (!m) continue;
            const bool below = m->group(line, 1) == u"_";
            if ((below && i + 1 >= tableLines.size()) || (!below && i == 0)) continue;
            const size_t named = below ? i + 1 : i - 1;
            const auto names = splitFields(m->group(line, 2), u" *\\| *");
            std::vector<std::u16string> values;
            if (auto v = valuesLine.matchAt(tableLines[named], 0))
                values = splitFields(v->group(tableLines[named], 1), u" *\\| *");
            for (size_t j = 0; j < names.size() && j < values.size(); ++j) {
                if (!isName(names[j])) continue;
                a.parameters.push_back({names[j], values[j]});
                a.namedFields.push_back({names[j], static_cast<std::int64_t>(named), static_cast<std::int64_t>(j + 2)});
            }
        }
    }
    return a;
}

// --- References ---

std::int64_t descriptorLine(std::u16string_view desc, std::int64_t thisline, const TableAnalysis& analysis) {
    const auto dcount = static_cast<std::int64_t>(analysis.dlines.size());
    if (!desc.empty() && std::all_of(desc.begin(), desc.end(), isDigit)) {
        auto n = parseInt64(desc);
        if (!n) unsupported("row out of range");
        if (*n == 0) return thisline;
        if (*n >= 1 && *n < dcount) return analysis.dlines[static_cast<size_t>(*n)];
        unsupported("row out of range");
    }
    // "^(([-+])?(I+))?(([-+])?([0-9]+))?"
    size_t i = 0;
    std::optional<char16_t> hlineSign;
    std::int64_t hn = 0;
    {
        size_t j = i;
        std::optional<char16_t> sign;
        if (j < desc.size() && (desc[j] == u'-' || desc[j] == u'+')) sign = desc[j++];
        size_t k = j;
        while (k < desc.size() && desc[k] == u'I') ++k;
        if (k > j) {
            hlineSign = sign;
            hn = static_cast<std::int64_t>(k - j);
            i = k;
        }
    }
    std::optional<char16_t> offsetSign;
    std::optional<std::u16string_view> offsetDigits;
    {
        size_t j = i;
        std::optional<char16_t> sign;
        if (j < desc.size() && (desc[j] == u'-' || desc[j] == u'+')) sign = desc[j++];
        size_t k = j;
        while (k < desc.size() && isDigit(desc[k])) ++k;
        if (k > j) {
            offsetSign = sign;
            offsetDigits = desc.substr(j, k - j);
        }
    }
    const bool hasHline = hn > 0;
    if ((!hasHline && !offsetDigits) || (hasHline && offsetDigits && !offsetSign))
        throw UserError(u"Invalid row descriptor `" + std::u16string(desc) + u"'");
    std::optional<std::int64_t> on;
    if (offsetDigits) on = parseInt64(*offsetDigits);

    const auto L = static_cast<std::int64_t>(analysis.types.size());
    auto isRule = [&](std::int64_t at) { return analysis.types[static_cast<size_t>(at)]; };
    auto outside = [&] {
        return UserError(u"Row descriptor " + std::u16string(desc) + u" leads outside table");
    };
    std::int64_t i2 = thisline;
    if (hasHline) {
        std::int64_t d = hlineSign == u'-' ? -1 : 1;
        if (!hlineSign) {
            i2 = 0;
            d = 1;
            if (!analysis.types.empty() && analysis.types[0]) --hn;
        }
        for (std::int64_t step = 0; step < hn; ++step) {
            i2 += d;
            while (i2 >= 0 && i2 < L && !isRule(i2)) i2 += d;
            if (i2 < 0 || i2 >= L) break;
        }
        if (i2 < 0 || i2 >= L) throw outside();
        if (i2 == L - 1) i2 -= 1;
        if (!offsetDigits) return i2;
    } else {
        if (!on) return thisline;
        if (!offsetSign) throw UserError(u"Should never happen");
    }
    if (!on) return i2;
    const std::int64_t d = offsetSign == u'-' ? -1 : 1;
    for (std::int64_t step = 0; step < *on; ++step) {
        i2 += d;
        while (i2 >= 0 && i2 < L && isRule(i2)) i2 += d;
        if (i2 < 0 || i2 >= L) break;
    }
    if (i2 < 0 || i2 >= L) throw outside();
    if (i2 == L - 1) i2 -= 1;
    return i2;
}

Corners rangeCorners(std::u16string_view ref, const TableAnalysis& analysis) {
    auto m = findRef(ref);
    if (!m) throw UserError(u"Invalid table range specifier `" + std::u16string(ref) + u"'");
    auto row = [&](const std::u16string& part) {
        return part.empty() ? std::int64_t(0) : descriptorLine(part, 0, analysis);
    };
    const std::int64_t r1 = row(m->row1);
    const std::int64_t r2 = m->range ? row(m->row2) : 0;
    const std::int64_t c1 = columnOf(m->col1, 1);
    const std::int64_t c2 = columnOf(m->range ? m->col2 : std::nullopt, 1);
    return {std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2)};
}

std::optional<std::int64_t> lineToDline(std::int64_t line, const TableAnalysis& analysis, bool above) {
    const auto& d = analysis.dlines;
    const auto m = static_cast<std::int64_t>(d.size()) - 1;
    if (m < 1) return std::nullopt;
    auto at = [&](std::int64_t k) { return d[static_cast<size_t>(k)]; };
    if (line < at(1) || line > at(m)) return std::nullopt;
    if (line == at(m)) return m;
    std::int64_t lo = 1, hi = m;
    while (hi - lo > 1) {
        const std::int64_t mid = (lo + hi) / 2;
        if (at(mid) == line) return mid;
        if (at(mid) > line)
            hi = mid;
        else
            lo = mid;
    }
    if (at(hi) == line) return hi;
    if (at(lo) == line) return lo;
    return above ? lo : hi;
}

std::u16string handleFirstLast(std::u16string_view input, const TableAnalysis& analysis) {
    std::u16string text(input);
    size_t p = 0;
    while (p < text.size()) {
        // The leftmost of "[@$](<+|>+)" and "remote\([^)]+\)".
        size_t found = std::u16string::npos;
        bool remote = false;
        size_t remoteEnd = 0;
        for (size_t i = p; i < text.size(); ++i) {
            const char16_t c = text[i];
            if ((c == u'@' || c == u'$') && i + 1 < text.size() && (text[i + 1] == u'<' || text[i + 1] == u'>')) {
                found = i;
                break;
            }
            if (c == u'r' && text.compare(i, 7, u"remote(") == 0) {
                const size_t close = text.find(u')', i + 7);
                if (close != std::u16string::npos && close > i + 7) {
                    found = i;
                    remote = true;
                    remoteEnd = close + 1;
                    break;
                }
            }
        }
        if (found == std::u16string::npos) break;
        if (remote) {
            p = remoteEnd;
            continue;
        }
        const char16_t kind = text[found];
        const char16_t arrow = text[found + 1];
        size_t end = found + 1;
        while (end < text.size() && text[end] == arrow) ++end;
        const auto k = static_cast<std::int64_t>(end - found - 1);
        const std::int64_t nmax = kind == u'@' ? static_cast<std::int64_t>(analysis.dlines.size()) - 1 : analysis.ncol;
        const std::int64_t n = arrow == u'<' ? k : nmax - k + 1;
        if (n < 1 || n > nmax)
            throw UserError(u"Reference \"" + text.substr(found, end - found) + u"\" in expression \"" + text +
                            u"\" points outside table");
        const std::u16string replacement = std::u16string(1, kind) + num(n);
        text.replace(found, end - found, replacement);
        p = found;
    }
    return text;
}

std::u16string makeReference(const TableRangeValue& value, const ReferenceMode& mode) {
    const std::u16string emptyValue = mode.keepEmpty && !mode.numbers ? u"nan" : u"0";
    auto lispString = [](const std::u16string& t) { return Elisp::printed(Sexp::string(t), true); };
    if (const auto* field = std::get_if<FieldValue>(&value)) {
        const std::u16string& t = field->text;
        if (mode.lispLevel == 0) {
            if (isBlankText(t)) return emptyValue == u"nan" ? u"nan" : u"(0)";
            return u"(" + (mode.numbers ? numberText(t) : t) + u")";
        }
        if (mode.lispLevel == 2) return t;
        return mode.numbers ? numberText(t) : lispString(t);
    }
    const auto& texts = std::get<RangeValue>(value).texts;
    std::vector<std::u16string> kept;
    for (const auto& t : texts)
        if (mode.keepEmpty || !isBlankText(t)) kept.push_back(t);
    std::u16string out;
    if (mode.lispLevel == 0) {
        out = u"[";
        for (size_t i = 0; i < kept.size(); ++i) {
            if (i > 0) out += u',';
            if (isBlankText(kept[i]))
                out += emptyValue;
            else
                out += mode.numbers ? numberText(kept[i]) : kept[i];
        }
        out += u"]";
        return out;
    }
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) out += u' ';
        if (mode.lispLevel == 2)
            out += kept[i];
        else
            out += mode.numbers ? numberText(kept[i]) : lispString(kept[i]);
    }
    return out;
}

// --- Modes, durations, numbers ---

std::int64_t integer(std::u16string_view text) {
    std::u16string_view t = text;
    if (!t.empty() && t[0] == u'+') t.remove_prefix(1);
    auto n = parseInt64(t);
    if (!n || *n < -999999999 || *n > 999999999) unsupported("number size " + utf16ToUtf8(text));
    return *n;
}

double stringToNumber(std::u16string_view text) {
    static const Regex prefix(u"^[-+]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][-+]?[0-9]+)?");
    auto m = prefix.matchAt(text, 0);
    if (!m) return 0;
    const std::string ascii = utf16ToUtf8(m->group(text, 0));
    return std::strtod(ascii.c_str(), nullptr);
}

std::u16string timeStringToSeconds(std::u16string_view text) {
    if (text.empty()) return {};
    static const Regex hms(u"(-?)([0-9]+):([0-9]+):([0-9]+)");
    static const Regex hm(u"(-?)([0-9]+):([0-9]+)");
    static const Regex date(u"[\\[<]([0-9]{4}-[0-9]{2}-[0-9]{2}(?: [^\\]>\\n]*)?)[\\]>]");
    auto part = [&](const Regex::Match& m, size_t g) {
        auto v = parseInt64(m.group(text, g));
        if (!v) unsupported("duration size");
        return *v;
    };
    auto total = [&](const Regex::Match& m, bool seconds) {
        auto fail = [] { return Calc::Unsupported("duration size"); };
        std::int64_t sum = checkedMul(part(m, 2), 3600, fail);
        sum = checkedAdd(sum, checkedMul(part(m, 3), 60, fail), fail);
        if (seconds) sum = checkedAdd(sum, part(m, 4), fail);
        if (!m.group(text, 1).empty()) sum = -sum;
        return num(sum);
    };
    if (auto m = hms.search(text)) return total(*m, true);
    if (!date.search(text)) {
        if (auto m = hm.search(text)) return total(*m, false);
    }
    return numberText(text);
}

std::u16string secondsToString(double seconds, DurationFormat format) {
    const double magnitude = std::fabs(seconds);
    if (!std::isfinite(magnitude) || magnitude >= 1e15) unsupported("duration size");
    std::string out;
    char buffer[64];
    if (format == DurationFormat::decimalHours) {
        // Two decimals, rounded half to even as printf does, without the locale.
        const double hours = magnitude / 3600.0;
        const auto cents = static_cast<std::int64_t>(std::nearbyint(hours * 100.0));
        std::snprintf(buffer, sizeof buffer, "%lld.%02lld", static_cast<long long>(cents / 100),
                      static_cast<long long>(cents % 100));
        out = buffer;
    } else {
        const auto s = static_cast<long long>(std::floor(magnitude));
        std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld", s / 3600, (s / 60) - (s / 3600) * 60, s % 60);
        out = buffer;
        if (format == DurationFormat::hoursMinutes) out.resize(out.size() - 3);
    }
    if (seconds < 0) out = "-" + out;
    return utf8ToUtf16(out);
}

std::u16string normalizeTimestamps(std::u16string_view input) {
    static const Regex active(u"<([0-9]{4}-[0-9]{2}-[0-9]{2}(?: [^\\]>\\n]*)?)>");
    static const Regex time(u"([0-9]{1,2}):([0-9]{2})");
    std::u16string text(input);
    std::int64_t from = 0;
    while (auto m = active.search(text, from)) {
        const std::u16string inside(m->group(text, 1));
        const auto y = *parseInt64(std::u16string_view(inside).substr(0, 4));
        const auto mo = *parseInt64(std::u16string_view(inside).substr(5, 2));
        const auto d = *parseInt64(std::u16string_view(inside).substr(8, 2));
        const std::int64_t day = Days::absolute(y, mo, d);
        const Days::Date date = Days::date(day);
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "<%04lld-%02lld-%02lld %s", static_cast<long long>(date.year),
                      static_cast<long long>(date.month), static_cast<long long>(date.day),
                      Calc::weekdays[static_cast<size_t>(floorMod(day, 7))]);
        std::string out = buffer;
        if (auto t = time.search(inside)) {
            std::snprintf(buffer, sizeof buffer, " %02lld:%02lld", static_cast<long long>(*parseInt64(t->group(inside, 1))),
                          static_cast<long long>(*parseInt64(t->group(inside, 2))));
            out += buffer;
        }
        out += ">";
        const std::u16string replacement = utf8ToUtf16(out);
        text.replace(static_cast<size_t>(m->start()), static_cast<size_t>(m->end() - m->start()), replacement);
        from = m->start() + static_cast<std::int64_t>(replacement.size());
    }
    return text;
}

std::u16string refsToRC(std::u16string_view input) {
    static const Regex a1(u"(?<![A-Za-z0-9_$@])([a-zA-Z]{1,2})([0-9]+)(?![A-Za-z0-9_])");
    std::u16string text(input);
    for (int guard = 0; guard < 100000; ++guard) {
        auto m = a1.search(text);
        if (!m) break;
        std::int64_t n = 0;
        for (char16_t c : m->group(text, 1)) {
            const char16_t upper = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
            n = 26 * n + (upper - 64);
        }
        const std::u16string replacement = u"@" + std::u16string(m->group(text, 2)) + u"$" + num(n);
        text.replace(static_cast<size_t>(m->start()), static_cast<size_t>(m->end() - m->start()), replacement);
    }
    return text;
}

void defineLookups(Elisp& lisp) {
    auto matches = [](Elisp& l, const std::vector<Sexp>& args) {
        Elisp::arity(args, {3, 4}, u"org-lookup");
        const auto sList = Elisp::elements(args[1]);
        std::vector<Sexp> rList;
        if (Elisp::isNil(args[2]))
            rList.assign(sList.begin(), sList.end());
        else {
            const auto r = Elisp::elements(args[2]);
            rList.assign(r.begin(), r.end());
        }
        const Sexp predicate = args.size() == 4 && !Elisp::isNil(args[3]) ? args[3] : Sexp::symbol(u"equal");
        std::vector<Sexp> found;
        for (size_t i = 0; i < sList.size(); ++i) {
            const Sexp result = l.call(predicate, {args[0], sList[i]});
            if (!Elisp::isNil(result)) found.push_back(i < rList.size() ? rList[i] : Sexp::nil());
        }
        return found;
    };
    lisp.define(u"org-lookup-first", [matches](Elisp& l, const std::vector<Sexp>& args) {
        auto found = matches(l, args);
        return found.empty() ? Sexp::nil() : found.front();
    });
    lisp.define(u"org-lookup-last", [matches](Elisp& l, const std::vector<Sexp>& args) {
        auto found = matches(l, args);
        return found.empty() ? Sexp::nil() : found.back();
    });
    lisp.define(u"org-lookup-all", [matches](Elisp& l, const std::vector<Sexp>& args) {
        auto found = matches(l, args);
        return found.empty() ? Sexp::nil() : Sexp::list(std::move(found));
    });
}

// --- The sheet ---

TableSheet::TableSheet(std::vector<std::u16string> lines_, std::int64_t begin, FormulaContext context)
    : lines(std::move(lines_)), context_(std::move(context)) {
    analysis = tableAnalyze(lines, begin);
    std::int64_t count = 0;
    dataRows_.reserve(lines.size());
    for (const auto& line : lines) {
        if (isDataLine(line)) ++count;
        dataRows_.push_back(count);
        length_ += line.size();
    }
    lengthLimit_ = tableGrowthLimit(length_);
}

std::int64_t TableSheet::dataRowOf(std::size_t line) const {
    return line < dataRows_.size() ? dataRows_[line] : 0;
}

TableRangeValue TableSheet::tableRange(std::u16string_view input, std::int64_t thisline, std::int64_t col) const {
    return read(span(input, thisline, col));
}

TableSheet::Span TableSheet::span(std::u16string_view input, std::int64_t thisline, std::int64_t col) const {
    std::u16string ref(input);
    static const Regex columnsOnly(u"^\\$[0-9]+\\.\\.\\$[0-9]+$");
    if (columnsOnly.matchesWhole(ref)) {
        std::u16string rewritten;
        for (char16_t c : ref) {
            if (c == u'$')
                rewritten += u"@0$";
            else
                rewritten += c;
        }
        ref = rewritten;
    }
    auto m = findRef(ref);
    if (!m) throw UserError(u"Invalid table range specifier `" + ref + u"'");
    auto row = [&](const std::u16string& part) {
        return whiteOnly(part) ? thisline : descriptorLine(part, thisline, analysis);
    };
    const std::int64_t r1 = row(m->row1);
    const std::int64_t r2 = m->range ? row(m->row2) : r1;
    const std::int64_t c1 = columnOf(m->col1, col);
    const std::int64_t c2 = m->range ? columnOf(m->col2, col) : c1;
    const auto count = static_cast<std::int64_t>(lines.size());
    auto dataAtOrBelow = [&](std::int64_t line) {
        while (line < count && (line < 0 || !isDataLine(lines[static_cast<size_t>(line)]))) ++line;
        if (line >= count) unsupported("reference outside table");
        return line;
    };
    Span where;
    if (!m->range || (r1 == r2 && c1 == c2)) {
        where.field = true;
        where.top = where.bottom = dataAtOrBelow(r1);
        where.left = where.right = c1;
        return where;
    }
    where.top = dataAtOrBelow(std::min(r1, r2));
    std::int64_t bottom = std::max(r1, r2);
    if (bottom >= count) bottom = count - 1;
    while (bottom >= 0 && !isDataLine(lines[static_cast<size_t>(bottom)])) --bottom;
    if (bottom < 0 || bottom < where.top) return where;
    where.bottom = bottom;
    where.left = std::min(c1, c2);
    where.right = std::max(c1, c2);
    // Counted before any is read: "$1..$9999999999" would otherwise read
    // billions of empty fields.
    const std::uint64_t across = static_cast<std::uint64_t>(where.right) - static_cast<std::uint64_t>(where.left);
    const auto columns = static_cast<std::int64_t>(std::min<std::uint64_t>(across, maxRangeFields) + 1);
    if (columns > maxRangeFields || (where.bottom - where.top + 1) > maxRangeFields / columns)
        throw UserError(u"A range of the formula covers more than " + groupedDecimal(maxRangeFields) + u" fields");
    return where;
}

TableRangeValue TableSheet::read(const Span& where) const {
    auto fieldOf = [&](std::int64_t line, std::int64_t column) {
        return std::u16string(trimHorizontal(lineField(lines[static_cast<size_t>(line)], column)));
    };
    if (where.field) return FieldValue{fieldOf(where.top, where.left)};
    RangeValue range;
    const std::int64_t columns = where.right - where.left + 1;
    for (std::int64_t line = where.top; line <= where.bottom; ++line) {
        if (isHline(lines[static_cast<size_t>(line)])) continue;
        for (std::int64_t k = 0; k < columns; ++k) range.texts.push_back(fieldOf(line, where.left + k));
    }
    return range;
}

const std::vector<std::pair<std::u16string, std::u16string>>& TableSheet::constants() {
    if (constants_) return *constants_;
    constants_.emplace();
    static const Regex line(u"(?mi)^[ \\t]*#\\+CONSTANTS:(.*)$");
    auto scan = [&](std::u16string_view text) {
        if (text.empty()) return;
        for (const auto& m : line.findAll(text)) {
            const std::u16string_view words = m.group(text, 1);
            size_t i = 0;
            while (i < words.size()) {
                while (i < words.size() && isWhiteSpaceScalar(words[i])) ++i;
                size_t j = i;
                while (j < words.size() && !isWhiteSpaceScalar(words[j])) ++j;
                std::u16string_view word = words.substr(i, j - i);
                i = j;
                while (!word.empty() && word.front() == u'=') word.remove_prefix(1);
                const size_t eq = word.find(u'=');
                if (eq == std::u16string_view::npos || eq == 0 || eq + 1 >= word.size()) continue;
                constants_->emplace_back(word.substr(0, eq), word.substr(eq + 1));
            }
        }
    };
    if (context_.settings) scan(context_.settings->setupKeywords);
    scan(context_.text);
    return *constants_;
}

std::u16string TableSheet::tableConstant(std::u16string_view name) {
    for (auto it = analysis.parameters.rbegin(); it != analysis.parameters.rend(); ++it)
        if (it->name == name) return it->value;
    for (const auto& [key, value] : constants())
        if (key == name) return value;
    if (name.substr(0, 5) == u"PROP_" && context_.property) {
        if (auto value = context_.property(context_.text, analysis.begin, name.substr(5))) return *value;
    }
    return u"#UNDEFINED_NAME";
}

std::u16string TableSheet::substituteNames(std::u16string_view input) {
    std::u16string formula(input);
    if (formula.find(u'$') == std::u16string::npos) return formula;
    const bool lisp = !formula.empty() && formula[0] == u'\'';
    bool durations = false;
    if (size_t semi = formula.find(u';'); semi != std::u16string::npos) {
        const size_t feed = formula.find(u'\n', semi);
        const std::u16string_view rest = std::u16string_view(formula).substr(semi, feed == std::u16string::npos ? std::u16string::npos : feed - semi);
        durations = rest.find_first_of(u"Tt") != std::u16string_view::npos;
    }
    if (!analysis.columnNames.empty()) {
        std::u16string pattern = u"\\$(";
        for (size_t i = 0; i < analysis.columnNames.size(); ++i) {
            if (i > 0) pattern += u'|';
            pattern += EmacsBuffer::regexEscape(analysis.columnNames[i].name);
        }
        pattern += u")(?![[:alnum:]])";
        const Regex names(pattern);
        std::int64_t p = 0;
        while (auto m = names.search(formula, p)) {
            const std::u16string_view name = m->group(formula, 1);
            std::int64_t column = 0;
            for (const auto& entry : analysis.columnNames)
                if (entry.name == name) {
                    column = entry.column;
                    break;
                }
            formula.replace(static_cast<size_t>(m->start()), static_cast<size_t>(m->end() - m->start()), u"$" + num(column));
            p = m->start() + 1;
        }
    }
    // Constants, leaving remote calls alone; a value may name further constants.
    size_t p = 0;
    int count = 0;
    while (p < formula.size()) {
        size_t found = std::u16string::npos;
        bool remote = false;
        size_t end = 0;
        for (size_t i = p; i < formula.size(); ++i) {
            if (formula[i] == u'$' && i + 1 < formula.size() && isAsciiLetter(formula[i + 1])) {
                found = i;
                end = i + 2;
                while (end < formula.size() && isNameChar(formula[end])) ++end;
                break;
            }
            if (formula[i] == u'r' && formula.compare(i, 7, u"remote(") == 0 &&
                (i == 0 || !(isNameChar(formula[i - 1]) || isLetterScalar(formula[i - 1])))) {
                const size_t close = formula.find(u')', i + 7);
                if (close == std::u16string::npos) continue;
                found = i;
                remote = true;
                end = close + 1;
                break;
            }
        }
        if (found == std::u16string::npos) break;
        if (++count > 1000) unsupported("constants that refer to themselves");
        if (remote) {
            p = end;
            continue;
        }
        const std::u16string name = formula.substr(found + 1, end - found - 1);
        std::u16string value = tableConstant(name);
        if (durations && !isBlankText(value)) value = timeStringToSeconds(value);
        formula.replace(found, end - found, lisp ? value : u"(" + value + u")");
        checkLength(formula);
        p = found + 1;
    }
    return formula;
}

TableRangeValue TableSheet::remoteRange(const std::u16string& name, std::u16string_view ref) {
    const std::u16string escaped = EmacsBuffer::regexEscape(name);
    const Regex nameLine(u"(?m)^[ \\t]*#\\+(tbl)?name:[ \\t]*" + escaped + u"[ \\t]*$", Regex::caseInsensitive);
    const Regex idLine(u"(?m)^[ \\t]*:ID:[ \\t]+" + escaped + u"[ \\t]*$", Regex::caseInsensitive);
    static const Regex heading(u"(?m)^\\*+ ");
    std::u16string own;
    std::u16string_view text = context_.text;
    std::optional<std::int64_t> place;
    if (auto m = nameLine.search(text)) {
        place = m->start();
    } else {
        auto headingBefore = [&](std::u16string_view t, std::int64_t at) -> std::int64_t {
            std::int64_t last = 0;
            for (std::int64_t from = 0;;) {
                auto h = heading.search(t, from);
                if (!h || h->start() >= at) break;
                last = h->start();
                from = h->end();
            }
            return last;
        };
        if (auto id = idLine.search(text)) {
            place = headingBefore(text, id->start());
        } else if (auto file = RemoteTables::fileWithID(name)) {
            own = std::move(*file);
            text = own;
            if (auto id2 = idLine.search(text)) place = headingBefore(text, id2->start());
        }
    }
    if (!place) throw UserError(u"Can't find remote table \"" + name + u"\"");
    // The first heading or table line after the place's line.
    size_t from = text.find(u'\n', static_cast<size_t>(*place));
    std::optional<size_t> tableStart;
    while (from != std::u16string_view::npos && from + 1 <= text.size()) {
        const size_t start = from + 1;
        size_t i = start;
        if (i < text.size() && text[i] == u'*') {
            size_t k = i;
            while (k < text.size() && text[k] == u'*') ++k;
            if (k < text.size() && text[k] == u' ') break;
        }
        while (i < text.size() && isBlank(text[i])) ++i;
        if (i < text.size() && text[i] == u'|') {
            tableStart = start;
            break;
        }
        from = text.find(u'\n', start);
    }
    if (!tableStart) throw UserError(u"Cannot find a table at NAME or ID " + name);
    size_t end = *tableStart;
    while (end < text.size()) {
        size_t feed = text.find(u'\n', end);
        std::u16string_view line = text.substr(end, (feed == std::u16string_view::npos ? text.size() : feed) - end);
        if (!isTableLine(line)) break;
        end = feed == std::u16string_view::npos ? text.size() : feed + 1;
    }
    TableLines table = TableLines::read(text, static_cast<std::int64_t>(*tableStart), static_cast<std::int64_t>(end));
    FormulaContext context = context_;
    context.text = text;
    TableSheet remote(std::move(table.lines), table.begin, context);
    std::u16string form = refsToRC(ref);
    form = handleFirstLast(form, remote.analysis);
    form = remote.substituteNames(form);
    if (auto m = findRef(form); m && m->end - m->start >= 2)
        return remote.tableRange(std::u16string_view(form).substr(m->start, m->end - m->start), 0, 1);
    return FieldValue{form};
}

namespace {

struct EvalModes {
    Calc::Modes calc;
    std::optional<DurationFormat> duration;
    bool numbers = false;
    bool keepEmpty = false;
    bool literal = false;
    std::optional<std::u16string> format;
};

// A formula over a whole column expands to the same long text on every row
// it fills, and parsing and evaluating that text is what the recalculation
// of a large table waits for: such a text is evaluated once per sheet. Only
// long texts are kept, and only so many of them.
constexpr std::size_t memoFrom = 512;
constexpr std::size_t memoBudget = 16'000'000; // UTF-16 units of kept formulas

} // namespace

struct TableSheet::CalcMemo {
    struct Entry {
        Calc::Modes modes;
        bool numeric = false;
        std::u16string value;
    };
    std::unordered_map<std::u16string, std::vector<Entry>> values;
    std::size_t units = 0;

    std::u16string evaluate(const std::u16string& formula, const Calc::Modes& modes, bool numeric) {
        if (formula.size() < memoFrom) return Calc::evaluate(formula, modes, numeric);
        auto found = values.find(formula);
        if (found != values.end()) {
            for (const Entry& e : found->second)
                if (e.numeric == numeric && e.modes == modes) return e.value;
        }
        std::u16string value = Calc::evaluate(formula, modes, numeric);
        if (units + formula.size() > memoBudget) {
            values.clear();
            units = 0;
            found = values.end();
        }
        if (found == values.end()) {
            found = values.emplace(formula, std::vector<Entry>{}).first;
            units += formula.size();
        }
        found->second.push_back({modes, numeric, value});
        return value;
    }
};

// A column formula over a whole column reads the same long range on every
// row: its text is made once and kept until a field inside the range is
// written (a formula may read the column it fills, and then sees each value
// as it is written). Only long texts are kept, and only so many of them.
struct TableSheet::RangeMemo {
    struct Entry {
        Span span;
        int mode = 0;
        std::u16string text;
    };
    std::vector<Entry> entries;
    std::size_t units = 0;

    const std::u16string* find(const Span& span, int mode) const {
        for (const Entry& e : entries)
            if (e.mode == mode && e.span == span) return &e.text;
        return nullptr;
    }
    void keep(const Span& span, int mode, const std::u16string& text) {
        if (text.size() < memoFrom) return;
        if (entries.size() >= 64 || units + text.size() > memoBudget) {
            entries.clear();
            units = 0;
        }
        entries.push_back({span, mode, text});
        units += text.size();
    }
    void written(std::int64_t line, std::int64_t column) {
        std::erase_if(entries, [&](const Entry& e) {
            const bool inside =
                e.span.top <= line && line <= e.span.bottom && e.span.left <= column && column <= e.span.right;
            if (inside) units -= e.text.size();
            return inside;
        });
    }
};

namespace {

const Calc::Modes& defaultModes() {
    static const Calc::Modes modes;
    return modes;
}

} // namespace

std::optional<std::u16string> TableSheet::evalLisp(std::u16string_view formula,
                                                   std::optional<DurationFormat> duration) {
    try {
        Elisp lisp(Elisp::SharedBuiltins{});
        const Instant now = context_.now;
        lisp.standardTime([now] { return now; }, context_.calendar);
        defineLookups(lisp);
        const std::u16string_view document = context_.text;
        Babel::defineSbe(
            lisp, [document] { return std::u16string(document); }, context_.options && context_.options->codeTrusted);
        const Sexp form = LispReader::readFirst(formula).first;
        const Sexp value = lisp.eval(lisp.eval(form));
        if (Elisp::containsClosure(value)) unsupported("Lisp formula with a function value");
        if ((value.isList() && value.size() > 0) || value.isDotted()) {
            if (duration) unsupported("Lisp formula with a list value and a duration");
            return std::nullopt;
        }
        std::u16string text = lispPrinted(value);
        if (duration) text = secondsToString(lispNumber(text), *duration);
        return text;
    } catch (const Elisp::Unsupported& refusal) {
        throw Calc::Unsupported("Lisp " + utf16ToUtf8(refusal.whatText));
    } catch (const Calc::Unsupported&) {
        throw;
    } catch (const EmacsBuffer::UserError&) {
        // A call that may not run here (org-sbe in an untrusted file) stops
        // the recalculation with its sentence rather than writing "#ERROR".
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::int64_t TableSheet::evalFormula(std::u16string_view input, std::size_t lineIndex, std::int64_t offset,
                                     bool substituted) {
    // A recalculation on a worker stops between fields when it is asked to.
    checkInterrupt();
    // 1. The mode part.
    std::u16string formula(input);
    EvalModes modes{defaultModes(), {}, false, false, false, {}};
    if (size_t semi = formula.rfind(u';'); semi != std::u16string::npos) {
        std::u16string modeText;
        for (auto it = analysis.parameters.rbegin(); it != analysis.parameters.rend(); ++it)
            if (it->name == u"%") {
                modeText = it->value;
                break;
            }
        modeText += formula.substr(semi + 1);
        formula.resize(semi);
        // Specifiers "([pnfse])(-?[0-9]+)", leftmost first.
        while (true) {
            bool applied = false;
            for (size_t i = 0; i < modeText.size(); ++i) {
                const char16_t c = modeText[i];
                if (c != u'p' && c != u'n' && c != u'f' && c != u's' && c != u'e') continue;
                size_t j = i + 1;
                if (j < modeText.size() && modeText[j] == u'-') ++j;
                size_t k = j;
                while (k < modeText.size() && isDigit(modeText[k])) ++k;
                if (k == j) continue;
                const std::int64_t n = integer(std::u16string_view(modeText).substr(i + 1, k - i - 1));
                switch (c) {
                case u'p': modes.calc.precision = n; break;
                case u'n': modes.calc.format = Calc::FloatFormat::floating(n); break;
                case u'f': modes.calc.format = Calc::FloatFormat::fix(n); break;
                case u's': modes.calc.format = Calc::FloatFormat::sci(n); break;
                default: modes.calc.format = Calc::FloatFormat::eng(n); break;
                }
                modeText.erase(i, k - i);
                applied = true;
                break;
            }
            if (!applied) break;
        }
        std::u16string rest;
        for (char16_t c : modeText) {
            switch (c) {
            case u't': modes.duration = DurationFormat::decimalHours; modes.numbers = true; break;
            case u'T': modes.duration = DurationFormat::hoursMinutesSeconds; modes.numbers = true; break;
            case u'U': modes.duration = DurationFormat::hoursMinutes; modes.numbers = true; break;
            case u'N': modes.numbers = true; break;
            case u'L': modes.literal = true; break;
            case u'E': modes.keepEmpty = true; break;
            case u'F': modes.calc.preferFractions = true; break;
            case u'D': modes.calc.degrees = true; break;
            case u'R': modes.calc.degrees = false; break;
            case u'S': modes.calc.symbolic = true; break;
            case u'u': unsupported("format flag u");
            default: rest += c; break;
            }
        }
        if (!isBlankText(rest)) modes.format = rest;
    }
    // 2. Names and first/last markers.
    if (!substituted) formula = handleFirstLast(substituteNames(formula), analysis);

    // 3. The fields of the current row.
    std::u16string& line = lines[lineIndex];
    std::vector<std::u16string> fields = splitFields(trimHorizontal(line), u" *\\| *");
    for (auto& field : fields) {
        if (modes.duration) field = timeStringToSeconds(field);
        if (modes.numbers && !isBlankText(field)) field = numberText(field);
    }
    // 4. Lisp level.
    const int level = formula.size() >= 3 && formula.compare(0, 2, u"'(") == 0 ? (modes.literal ? 2 : 1) : 0;
    const ReferenceMode mode{modes.keepEmpty, modes.numbers, level};
    auto reference = [&](TableRangeValue value) {
        if (modes.duration) {
            if (auto* f = std::get_if<FieldValue>(&value))
                f->text = timeStringToSeconds(f->text);
            else
                for (auto& t : std::get<RangeValue>(value).texts) t = timeStringToSeconds(t);
        }
        return makeReference(value, mode);
    };
    // 5. Position.
    const std::int64_t column = lineColumn(line, offset);
    const auto thisline = static_cast<std::int64_t>(lineIndex);
    const std::u16string beforeRefs = formula;
    // 6. Current row and column numbers.
    if (formula.find(u'#') != std::u16string::npos) {
        for (size_t at = formula.find(u"@#"); at != std::u16string::npos; at = formula.find(u"@#", at)) {
            const std::u16string n = num(dataRowOf(lineIndex));
            formula.replace(at, 2, n);
            at += n.size();
        }
        for (size_t at = formula.find(u"$#"); at != std::u16string::npos; at = formula.find(u"$#", at)) {
            const std::u16string n = num(column);
            formula.replace(at, 2, n);
            at += n.size();
        }
    }
    // 7 and 8. Remote references, their names possibly taken from fields.
    if (formula.find(u"remote(") != std::u16string::npos) {
        static const Regex remoteName(u"\\bremote\\([ \\t]*([@$][^ \\t,]+)[ \\t]*,[ \\t]*([^\\n)]+)\\)");
        std::int64_t from = 0;
        while (auto m = remoteName.search(formula, from)) {
            std::u16string name = handleFirstLast(m->group(formula, 1), analysis);
            if (name.size() > 1 && name[0] == u'$' && std::all_of(name.begin() + 1, name.end(), isDigit))
                name = u"@0" + name;
            const TableRangeValue value = tableRange(name, thisline, column);
            const auto* field = std::get_if<FieldValue>(&value);
            if (!field) unsupported("remote table name from a range");
            formula.replace(static_cast<size_t>(m->start(1)), static_cast<size_t>(m->end(1) - m->start(1)), field->text);
            from = m->start(1) + static_cast<std::int64_t>(field->text.size());
        }
        static const Regex remoteCall(u"\\bremote\\([ \\t]*([^,)]+)[ \\t]*,[ \\t]*([^\\n)]+)\\)");
        int count = 0;
        while (auto m = remoteCall.search(formula)) {
            if (++count > 1000) unsupported("remote references that refer to themselves");
            const std::u16string name(trimHorizontal(m->group(formula, 1)));
            const std::u16string text = reference(remoteRange(name, m->group(formula, 2)));
            formula.replace(static_cast<size_t>(m->start()), static_cast<size_t>(m->end() - m->start()), text);
            checkLength(formula);
        }
    }
    // 9. Row and range references.
    {
        int count = 0;
        // How references are written, as the range memo tells texts apart.
        const int writing = (modes.keepEmpty ? 1 : 0) | (modes.numbers ? 2 : 0) | (level << 2) | (modes.duration ? 16 : 0);
        while (auto m = findRef(formula)) {
            if (m->end - m->start < 2) break;
            const Span where = span(std::u16string_view(formula).substr(m->start, m->end - m->start), thisline, column);
            const std::u16string* kept = where.field || !rangeMemo_ ? nullptr : rangeMemo_->find(where, writing);
            const std::u16string text = kept ? *kept : reference(read(where));
            if (!kept && !where.field) {
                if (!rangeMemo_) rangeMemo_ = std::make_shared<RangeMemo>();
                rangeMemo_->keep(where, writing, text);
            }
            if (text.find(formula) != std::u16string::npos || ++count > 1000)
                throw UserError(u"Spreadsheet error: invalid reference \"" + formula + u"\"");
            formula.replace(m->start, m->end - m->start, text);
            checkLength(formula);
        }
    }
    // 10 and 11. Column ranges and columns of the current row.
    if (formula.find(u'$') != std::u16string::npos) {
        auto resolve = [&](const ColumnRef& r) {
            auto n = readInt(r.number);
            if (!n) unsupported("number size");
            return r.sign ? addChecked(*n, column) : *n;
        };
        // The leftmost "$N..$M", searched again from the start after each replacement.
        auto findColumnRange = [&]() -> std::optional<std::pair<ColumnRef, ColumnRef>> {
            for (size_t at = formula.find(u'$'); at != std::u16string::npos; at = formula.find(u'$', at + 1)) {
                auto first = columnRefAt(formula, at);
                if (!first || first->end + 1 >= formula.size() || formula[first->end] != u'.' ||
                    formula[first->end + 1] != u'.')
                    continue;
                if (auto second = columnRefAt(formula, first->end + 2)) return std::pair{*first, *second};
            }
            return std::nullopt;
        };
        auto findColumn = [&]() -> std::optional<ColumnRef> {
            for (size_t at = formula.find(u'$'); at != std::u16string::npos; at = formula.find(u'$', at + 1))
                if (auto r = columnRefAt(formula, at)) return r;
            return std::nullopt;
        };
        int count = 0;
        while (auto found = findColumnRange()) {
            const auto& [first, second] = *found;
            const std::int64_t start = resolve(first);
            const std::int64_t end = resolve(second);
            if (start < 1 || end > static_cast<std::int64_t>(fields.size()) || end < start - 1)
                unsupported("range outside row");
            RangeValue range;
            for (std::int64_t c = start; c <= end; ++c) range.texts.push_back(fields[static_cast<size_t>(c - 1)]);
            const std::u16string text = makeReference(range, mode);
            if (++count > 1000) unsupported("range outside row");
            formula.replace(first.start, second.end - first.start, text);
            checkLength(formula);
        }
        count = 0;
        while (auto r = findColumn()) {
            std::int64_t c = resolve(*r);
            if (c == 0)
                c = column;
            else if (c < 2)
                c = 1;
            const std::u16string matched = formula.substr(r->start, r->end - r->start);
            // "$0" outside any field (a target of column 0, or the caret before
            // the first bar) names no field at all.
            if (c < 1 || c > static_cast<std::int64_t>(fields.size()))
                throw UserError(u"Invalid field specifier \"" + matched + u"\"");
            const std::u16string text = makeReference(FieldValue{fields[static_cast<size_t>(c - 1)]}, mode);
            if (text.find(beforeRefs) != std::u16string::npos || ++count > 1000)
                throw UserError(u"Invalid field specifier \"" + matched + u"\"");
            formula.replace(r->start, r->end - r->start, text);
            checkLength(formula);
        }
    }
    // 13. Evaluation.
    std::u16string value;
    bool skipFormat = false;
    if (level > 0) {
        if (auto result = evalLisp(formula, modes.duration)) {
            value = *result;
        } else {
            value = u"#ERROR";
            skipFormat = true;
        }
    } else {
        if (formula.find(u'[') != std::u16string::npos) {
            static const Regex inactive(u"\\[([0-9]{4}-[0-9]{2}-[0-9]{2}(?: [^\\]>\\n]*)?)\\]");
            formula = replaceAllRegex(inactive, formula, u"<$1>");
        }
        if (formula.find(u'<') != std::u16string::npos) formula = normalizeTimestamps(formula);
        static const Regex clock(u"^[0-9]+:[0-9]+(:[0-9]+)?$");
        if (modes.duration && clock.matchesWhole(formula)) {
            value = formula;
        } else {
            try {
                if (!calcMemo_) calcMemo_ = std::make_shared<CalcMemo>();
                value = calcMemo_->evaluate(formula, modes.calc, modes.numbers && !modes.keepEmpty);
            } catch (const Calc::Failure& failure) {
                if (modes.duration)
                    throw UserError(u"Wrong type argument: stringp, (" + num(failure.position()) + u" \"" +
                                    utf8ToUtf16(failure.reason()) + u"\")");
                value = u"#ERROR";
                skipFormat = true;
            }
        }
        if (modes.duration && !value.empty() && value != u"#ERROR") {
            if (clock.matchesWhole(value)) value = timeStringToSeconds(value);
            value = secondsToString(lispNumber(value), *modes.duration);
        }
    }
    // 14. Output.
    if (modes.format && !skipFormat) {
        try {
            value = Elisp::format({Sexp::string(*modes.format), Elisp::stringToNumber(value)});
        } catch (const Elisp::Signal& signal) {
            throw UserError(signal.message);
        }
    } else if (value.find(u'<') != std::u16string::npos) {
        static const Regex activeDate(u"<([0-9]{4}-[0-9]{2}-[0-9]{2}(?: [^\\]>\\n]*)?)>");
        value = replaceAllRegex(activeDate, value, u"[$1]");
    }
    // 15. Write, within bounds: the whole table is aligned after this, so a
    // long result pads every row of its column.
    if (value.size() > maxFormulaResult)
        throw UserError(u"The formula's result is longer than " + groupedDecimal(maxFormulaResult) + u" characters");
    if (length_ + value.size() > lengthLimit_)
        throw UserError(u"The formulas' results would make this table longer than " + groupedDecimal(lengthLimit_) +
                        u" characters");
    const std::size_t before = line.size();
    const std::int64_t kept = lineSetField(line, offset, value);
    length_ = length_ + line.size() - before;
    if (rangeMemo_) rangeMemo_->written(static_cast<std::int64_t>(lineIndex), column);
    return kept;
}

void TableSheet::recalculate(bool all, std::size_t pointLine, const std::vector<Formula>& formulas) {
    try {
        recalculateLines(all, pointLine, formulas);
    } catch (const Calc::Unsupported& refusal) {
        // The formula commands name the refused formula by its target.
        if (currentLhs_) throw Calc::Unsupported(refusal.reason(), currentLhs_);
        throw;
    }
}

void TableSheet::recalculateLines(bool all, std::size_t pointLine, const std::vector<Formula>& formulas) {
    struct ColumnFormula {
        std::int64_t column;
        std::u16string rhs, lhs;
    };
    struct Target {
        std::int64_t row, column;
        std::u16string rhs, lhs;
    };
    std::vector<ColumnFormula> columnFormulas;
    std::vector<Target> targets;
    static const Regex hlineRelative(u"^@-?I+");
    static const Regex columnLhs(u"^\\$[0-9]+$");
    static const Regex singleField(u"^@([0-9]+)\\$([0-9]+)$");
    static const Regex relativeField(u"^@[-+0-9]+\\$-?[0-9]+$");
    static const Regex wholeRow(u"^@([0-9]+)$");
    for (const auto& f : formulas) {
        currentLhs_ = f.lhs;
        if (hlineRelative.matchAt(f.lhs, 0)) throw UserError(u"Can't assign to hline relative reference");
        const std::u16string rhs = substituteNames(handleFirstLast(f.rhs, analysis));
        const std::u16string lhs = handleFirstLast(f.lhs, analysis);
        if (columnLhs.matchesWhole(lhs)) {
            const std::int64_t column = integer(std::u16string_view(lhs).substr(1));
            if (column < 1) throw UserError(u"Invalid field specifier \"" + f.lhs + u"\"");
            if (column > maxFormulaColumn)
                throw UserError(u"A column formula can fill columns up to " + num(maxFormulaColumn) + u", not " +
                                num(column));
            columnFormulas.push_back({column, rhs, f.lhs});
            continue;
        }
        if (auto m = singleField.matchAt(lhs, 0); m && m->end() == static_cast<std::int64_t>(lhs.size())) {
            if (integer(m->group(lhs, 2)) < 1) throw UserError(u"Invalid field specifier \"" + f.lhs + u"\"");
            targets.push_back({integer(m->group(lhs, 1)), integer(m->group(lhs, 2)), rhs, f.lhs});
            continue;
        }
        if (isName(lhs)) {
            std::optional<std::int64_t> row;
            bool known = false;
            for (auto it = analysis.namedFields.rbegin(); it != analysis.namedFields.rend(); ++it)
                if (it->name == lhs) {
                    known = true;
                    row = lineToDline(it->line, analysis, false);
                    if (row) targets.push_back({*row, it->column, rhs, f.lhs});
                    break;
                }
            if (!known || !row) throw UserError(u"Unknown field: " + lhs);
            continue;
        }
        if (relativeField.matchesWhole(lhs)) throw UserError(u"Unknown field: " + lhs);
        if (auto m = wholeRow.matchAt(lhs, 0); m && m->end() == static_cast<std::int64_t>(lhs.size())) {
            const std::int64_t row = integer(m->group(lhs, 1));
            for (std::int64_t c = 1; c <= analysis.ncol; ++c) targets.push_back({row, c, rhs, f.lhs});
            continue;
        }
        const Corners corners = rangeCorners(lhs, analysis);
        const auto first = lineToDline(corners.r1, analysis, false);
        const auto last = lineToDline(corners.r2, analysis, true);
        if (!first || !last || *last < *first) throw Calc::Unsupported("formula range");
        if (corners.c1 < 1) throw UserError(u"Invalid field specifier \"" + f.lhs + u"\"");
        const std::uint64_t across = static_cast<std::uint64_t>(corners.c2) - static_cast<std::uint64_t>(corners.c1);
        const auto columns = static_cast<std::int64_t>(std::min<std::uint64_t>(across, maxRangeFields) + 1);
        if (columns > maxRangeFields || (*last - *first + 1) > maxRangeFields / columns)
            throw UserError(u"The formula's range covers more than 1,000,000 fields");
        for (std::int64_t r = *first; r <= *last; ++r)
            for (std::int64_t k = 0; k < columns; ++k) targets.push_back({r, corners.c1 + k, rhs, f.lhs});
    }
    currentLhs_.reset();
    // Column formulas may widen the table; never past a million cells.
    std::int64_t widest = analysis.ncol;
    for (const auto& f : columnFormulas) widest = std::max(widest, f.column);
    if (widest > analysis.ncol && static_cast<std::int64_t>(lines.size()) * widest > 1'000'000)
        throw UserError(u"Tables are limited to 1,000,000 cells");

    // The lines that column formulas recalculate.
    std::vector<std::size_t> region;
    static const Regex markedLine(u"^[ \\t]*\\| *[#*] *(\\||$)");
    if (all && analysis.marked) {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (markedLine.matchAt(lines[i], 0)) region.push_back(i);
    } else if (all) {
        std::size_t start = 0;
        std::optional<std::size_t> data, rule;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (!data) {
                if (isDataLine(lines[i])) data = i;
            } else if (!rule) {
                if (isHline(lines[i])) rule = i;
            } else if (isDataLine(lines[i])) {
                start = i;
                break;
            }
        }
        for (std::size_t i = start; i < lines.size(); ++i)
            if (isDataLine(lines[i])) region.push_back(i);
    } else if (pointLine < lines.size() && isDataLine(lines[pointLine])) {
        region.push_back(pointLine);
    }

    std::set<std::u16string> untouchable;
    std::set<std::u16string> seen;
    for (const auto& t : targets) {
        const std::u16string key = u"@" + num(t.row) + u"$" + num(t.column);
        if (!seen.insert(key).second) throw UserError(u"Several field/range formulas try to set " + key);
        if (t.row >= static_cast<std::int64_t>(analysis.dlines.size()) || t.row < 0)
            throw UserError(u"Invalid row number in " + key);
        if (all || analysis.dlines[static_cast<size_t>(t.row)] == static_cast<std::int64_t>(pointLine))
            untouchable.insert(key);
    }

    static const Regex markingField(u"^ *[_^!$/] *$");
    for (const std::size_t i : region) {
        if (markingField.matchesWhole(lineField(lines[i], 1))) continue;
        const std::int64_t row = dataRowOf(i);
        for (const auto& f : columnFormulas) {
            currentLhs_ = f.lhs;
            const std::size_t before = lines[i].size();
            const std::int64_t offset = lineGotoColumn(lines[i], f.column, false, true);
            length_ = length_ + lines[i].size() - before;
            if (!untouchable.empty() && untouchable.count(u"@" + num(row) + u"$" + num(f.column)) &&
                offset < static_cast<std::int64_t>(lines[i].size()) && lines[i][static_cast<size_t>(offset)] != u'|')
                continue;
            evalFormula(f.rhs, i, offset, true);
        }
    }
    for (const auto& t : targets) {
        currentLhs_ = t.lhs;
        const auto lineIndex = static_cast<std::size_t>(analysis.dlines[static_cast<size_t>(t.row)]);
        std::u16string& line = lines[lineIndex];
        const auto bars = static_cast<std::int64_t>(std::count(line.begin(), line.end(), u'|'));
        if (bars - 1 < t.column) throw UserError(u"Missing columns in the table.  Aborting");
        const std::int64_t offset = lineGotoColumn(line, t.column, false, false);
        evalFormula(t.rhs, lineIndex, offset, true);
    }
    currentLhs_.reset();
}

void tableRecalculate(EmacsBuffer& buffer, bool all, std::optional<std::u16string> tblfm,
                      const PropertyLookup& property) {
    if (!lookingAtLine(buffer, u"^[ \\t]*\\|")) throw UserError(u"Not at a table");
    const TableLines table = readTable(buffer);
    FormulaContext context;
    context.text = buffer.text();
    context.settings = &buffer.settings();
    context.options = &buffer.options();
    context.now = buffer.now;
    context.calendar = buffer.calendar;
    context.property = property;
    TableSheet sheet(table.lines, table.begin, context);
    if (!tblfm) tblfm = firstTblfm(buffer.text(), table.begin + table.length());
    if (!tblfm) return;
    std::vector<Formula> formulas = storedFormulas(*tblfm);
    std::stable_sort(formulas.begin(), formulas.end(),
                     [](const Formula& a, const Formula& b) { return a.lhs < b.lhs; });
    if (formulas.empty()) return;

    // Point's line and column, to come back to.
    std::size_t pointLine = 0;
    std::int64_t at = table.begin;
    for (std::size_t i = 0; i < table.lines.size(); ++i) {
        const std::int64_t next = at + static_cast<std::int64_t>(table.lines[i].size() + table.endings[i].size());
        if (buffer.point() < next || i + 1 == table.lines.size()) {
            pointLine = i;
            break;
        }
        at = next;
    }
    const std::int64_t column = tableCurrentColumn(buffer);
    auto finish = [&](const std::vector<std::u16string>& lines) {
        writeTable(buffer, table, lines);
        std::int64_t start = table.begin;
        for (std::size_t i = 0; i < pointLine; ++i) {
            const bool changed = lines[i] != table.lines[i];
            const std::int64_t ending =
                table.endings[i].empty() && changed ? 1 : static_cast<std::int64_t>(table.endings[i].size());
            start += static_cast<std::int64_t>(lines[i].size()) + ending;
        }
        buffer.setPoint(std::min(start, buffer.length()));
        tableGotoColumn(buffer, column, false, false);
    };
    // The context's view of the text must not outlive an edit of the buffer,
    // so nothing is written before the sheet is done.
    try {
        sheet.recalculate(all, pointLine, formulas);
    } catch (const Interrupted&) {
        // Stopped by the person waiting for it: nothing of this run is written.
        throw;
    } catch (...) {
        finish(sheet.lines);
        throw;
    }
    WidthCache widths(buffer.options(), buffer.settings());
    std::vector<std::u16string> aligned;
    try {
        aligned = alignLines(sheet.lines, widths);
    } catch (const UserError&) {
        // Too wide to align: the results stand unaligned, with the sentence.
        finish(sheet.lines);
        throw;
    }
    finish(aligned);
}

std::u16string tableIterate(EmacsBuffer& buffer, const PropertyLookup& property) {
    auto tableText = [&] {
        const TableLines table = readTable(buffer);
        return std::u16string(buffer.slice(table.begin, table.begin + table.length()));
    };
    std::u16string previous = tableText();
    tableRecalculate(buffer, true, std::nullopt, property);
    for (int pass = 1;; ++pass) {
        std::u16string current = tableText();
        if (canonicallyEqual(current, previous))
            return pass == 1 ? u"Table was already stable" : u"Convergence after " + num(pass) + u" iterations";
        if (pass == maxIterations) return u"No convergence after " + num(maxIterations) + u" iterations";
        tableRecalculate(buffer, true, std::nullopt, property);
        previous = std::move(current);
    }
}

namespace {
// The program hands refused tables to Emacs from the start.
std::atomic<bool> emacsOffered{true};
} // namespace

void EmacsFallback::setOffered(bool offered) { emacsOffered.store(offered); }
bool EmacsFallback::offered() { return emacsOffered.load(); }

void tableEvalFormulaAtPoint(EmacsBuffer& buffer, std::u16string_view formula, const PropertyLookup& property) {
    const TableLines table = readTable(buffer);
    FormulaContext context;
    context.text = buffer.text();
    context.settings = &buffer.settings();
    context.options = &buffer.options();
    context.now = buffer.now;
    context.calendar = buffer.calendar;
    context.property = property;
    TableSheet sheet(table.lines, table.begin, context);
    std::size_t line = 0;
    std::int64_t start = table.begin;
    for (std::size_t i = 0; i < table.lines.size(); ++i) {
        const std::int64_t next = start + static_cast<std::int64_t>(table.lines[i].size() + table.endings[i].size());
        if (buffer.point() < next || i + 1 == table.lines.size()) {
            line = i;
            break;
        }
        start = next;
    }
    const std::int64_t offset = std::clamp<std::int64_t>(buffer.point() - start, 0,
                                                         static_cast<std::int64_t>(table.lines[line].size()));
    sheet.evalFormula(formula, line, offset, false);
    writeTable(buffer, table, sheet.lines);
    buffer.setPoint(std::min(start + offset, buffer.length()));
}

} // namespace quivane::Tables
