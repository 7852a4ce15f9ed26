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
