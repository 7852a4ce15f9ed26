#include "OrgHighlight/QueryPredicates.h"

#include <algorithm>

#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

std::u16string_view nodeText(std::u16string_view code, TSNode node) {
    const std::size_t start = ts_node_start_byte(node) / 2, end = ts_node_end_byte(node) / 2;
    if (start > end || end > code.size()) return {};
    return code.substr(start, end - start);
}

} // namespace

QueryPredicates::QueryPredicates(const TSQuery* query) {
    const std::uint32_t patterns = ts_query_pattern_count(query);
    byPattern_.resize(patterns);
    for (std::uint32_t i = 0; i < patterns; ++i) {
        std::uint32_t count = 0;
        const TSQueryPredicateStep* steps = ts_query_predicates_for_pattern(query, i, &count);
        // Each predicate ends with a "done" step.
        std::uint32_t begin = 0;
        for (std::uint32_t k = 0; k < count; ++k) {
            if (steps[k].type != TSQueryPredicateStepTypeDone) continue;
            if (auto p = read(query, steps + begin, k - begin)) byPattern_[i].push_back(std::move(*p));
            begin = k + 1;
        }
    }
}

std::optional<QueryPredicates::Predicate> QueryPredicates::read(const TSQuery* query,
                                                                const TSQueryPredicateStep* steps,
                                                                std::uint32_t count) {
    if (count < 2 || steps[0].type != TSQueryPredicateStepTypeString) return std::nullopt;
    std::uint32_t length = 0;
    const char* nameText = ts_query_string_value_for_id(query, steps[0].value_id, &length);
    std::string_view name(nameText, length);
    Predicate p;
    if (name.starts_with("not-")) {
        p.negated = true;
        name.remove_prefix(4);
    }
    if (name == "match?")
        p.kind = Predicate::Kind::match;
    else if (name == "eq?")
        p.kind = Predicate::Kind::eq;
    else if (name == "any-of?")
        p.kind = Predicate::Kind::anyOf;
    else
        return std::nullopt;
    if (steps[1].type != TSQueryPredicateStepTypeCapture) return std::nullopt;
    p.capture = steps[1].value_id;
    for (std::uint32_t i = 2; i < count; ++i) {
        if (steps[i].type == TSQueryPredicateStepTypeCapture) {
            if (p.kind == Predicate::Kind::eq && !p.otherCapture && p.strings.empty()) p.otherCapture = steps[i].value_id;
            continue;
        }
        const char* text = ts_query_string_value_for_id(query, steps[i].value_id, &length);
        p.strings.push_back(utf8ToUtf16(std::string_view(text, length)));
    }
    if (p.kind == Predicate::Kind::match) {
        if (p.strings.empty()) return std::nullopt;
        p.regex = Regex::tryCompile(p.strings.front());
    }
    if (p.kind == Predicate::Kind::eq && !p.otherCapture && p.strings.empty()) return std::nullopt;
    return p;
}

bool QueryPredicates::search(const Predicate& p, std::u16string_view text) {
    if (!p.regex) return false;
    p.input.setTo(false, text.data(), static_cast<std::int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    try {
        if (!p.matcher)
            p.matcher = p.regex->matcher(p.input);
        else
            p.matcher->reset(p.input);
    } catch (const RegexError&) {
        return false;
    }
    const bool found = p.matcher->find(status);
    return U_SUCCESS(status) && found; // a search past its time limit counts as no match
}

bool QueryPredicates::holdsFor(const Predicate& p, std::u16string_view text, std::u16string_view other,
                               bool haveOther) {
    switch (p.kind) {
    case Predicate::Kind::match:
        return search(p, text);
    case Predicate::Kind::eq: return haveOther ? text == other : text == p.strings.front();
    case Predicate::Kind::anyOf: return std::find(p.strings.begin(), p.strings.end(), text) != p.strings.end();
    }
    return false;
}

bool QueryPredicates::holds(const Predicate& p, const TSQueryMatch& match, std::u16string_view code) {
    std::u16string_view other;
    bool haveOther = false;
    if (p.otherCapture) {
        for (std::uint16_t i = 0; i < match.capture_count; ++i)
            if (match.captures[i].index == *p.otherCapture) {
                other = nodeText(code, match.captures[i].node);
                haveOther = true;
                break;
            }
        if (!haveOther) return true; // nothing to compare with
    }
    for (std::uint16_t i = 0; i < match.capture_count; ++i) {
        if (match.captures[i].index != p.capture) continue;
        if (holdsFor(p, nodeText(code, match.captures[i].node), other, haveOther) == p.negated) return false;
    }
    return true;
}

bool QueryPredicates::holds(const TSQueryMatch& match, std::u16string_view code) const {
    if (match.pattern_index >= byPattern_.size()) return true;
    const auto& conditions = byPattern_[match.pattern_index];
    return std::all_of(conditions.begin(), conditions.end(),
                       [&](const Predicate& p) { return holds(p, match, code); });
}

} // namespace quivane
