#include "OrgCore/Support/Regex.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

struct Cache {
    std::mutex mutex;
    std::unordered_map<std::u16string, std::shared_ptr<const icu::RegexPattern>> patterns;
};

Cache& cache() {
    static Cache c;
    return c;
}

// Patterns come from user files too, so the cache may not grow forever.
constexpr size_t maxCachedPatterns = 4096;

std::atomic<std::int32_t> defaultTimeLimit{3000};
std::atomic<std::int32_t> defaultStackLimit{8 * 1024 * 1024};

uint32_t icuFlags(std::uint32_t flags) {
    uint32_t f = 0;
    if (flags & Regex::caseInsensitive) f |= UREGEX_CASE_INSENSITIVE;
    if (flags & Regex::multiline) f |= UREGEX_MULTILINE;
    if (flags & Regex::dotAll) f |= UREGEX_DOTALL;
    return f;
}

std::shared_ptr<const icu::RegexPattern> compileCached(std::u16string_view pattern, std::uint32_t flags,
                                                       std::string* error) {
    std::u16string key;
    key.reserve(pattern.size() + 1);
    key.push_back(static_cast<char16_t>(flags));
    key.append(pattern);
    auto& c = cache();
    {
        std::lock_guard lock(c.mutex);
        if (auto it = c.patterns.find(key); it != c.patterns.end()) return it->second;
    }
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    icu::UnicodeString source(pattern.data(), static_cast<int32_t>(pattern.size()));
    std::shared_ptr<const icu::RegexPattern> compiled(
        icu::RegexPattern::compile(source, icuFlags(flags), parseError, status));
    if (U_FAILURE(status) || !compiled) {
        if (error) {
            *error = "The regular expression \"" + utf16ToUtf8(pattern) + "\" is not valid (" +
                     u_errorName(status) + ").";
        }
        return nullptr;
    }
    std::lock_guard lock(c.mutex);
    if (c.patterns.size() >= maxCachedPatterns) c.patterns.clear();
    c.patterns.emplace(std::move(key), compiled);
    return compiled;
}

icu::UnicodeString alias(std::u16string_view text) {
    return icu::UnicodeString(false, text.data(), static_cast<int32_t>(text.size()));
}

// Making a matcher (its stack, its frames, its text) costs more than most
// matches on the short texts the core asks about, so each thread keeps one
// matcher per pattern and points it at each new text. A matcher in use is
// never handed out twice: a nested use of the same pattern gets one of its own.
struct CachedMatcher {
    std::shared_ptr<const icu::RegexPattern> pattern; // keeps the key's address taken
    std::unique_ptr<icu::RegexMatcher> matcher;
    std::int32_t stackLimit = 0;
    bool busy = false;
};

struct MatcherCache {
    std::unordered_map<const icu::RegexPattern*, CachedMatcher> entries;
    int busy = 0;
};

constexpr std::size_t maxCachedMatchers = 256;

MatcherCache& matcherCache() {
    thread_local MatcherCache cache;
    return cache;
}

// A matcher over `text` with the limits applied and the default bounds, lent
// for the life of the value.
class MatcherLease {
public:
    MatcherLease(const std::shared_ptr<const icu::RegexPattern>& pattern, std::u16string_view text) {
        UErrorCode status = U_ZERO_ERROR;
        utext_openUChars(&text_, text.data(), static_cast<int64_t>(text.size()), &status);
        auto& cache = matcherCache();
        auto it = cache.entries.find(pattern.get());
        if (it == cache.entries.end()) {
            if (cache.entries.size() >= maxCachedMatchers && cache.busy == 0) cache.entries.clear();
            it = cache.entries.emplace(pattern.get(), CachedMatcher{pattern, nullptr, 0, false}).first;
        }
        CachedMatcher& entry = it->second;
        if (entry.busy) {
            own_.reset(pattern->matcher(status));
            matcher_ = own_.get();
            if (matcher_) matcher_->setStackLimit(defaultStackLimit.load(), status);
        } else {
            if (!entry.matcher) {
                entry.matcher.reset(pattern->matcher(status));
                entry.stackLimit = -1;
            }
            matcher_ = entry.matcher.get();
            if (matcher_ && entry.stackLimit != defaultStackLimit.load()) {
                entry.stackLimit = defaultStackLimit.load();
                matcher_->setStackLimit(entry.stackLimit, status);
            }
            if (matcher_) {
                entry.busy = true;
                ++cache.busy;
                entry_ = &entry;
            }
        }
        if (U_FAILURE(status) || !matcher_) {
            failed_ = status;
            return;
        }
        matcher_->setTimeLimit(defaultTimeLimit.load(), status);
        matcher_->reset(&text_);
        matcher_->useTransparentBounds(false);
        matcher_->useAnchoringBounds(true);
    }
    ~MatcherLease() {
        if (entry_) {
            entry_->busy = false;
            --matcherCache().busy;
        }
        utext_close(&text_);
    }
    MatcherLease(const MatcherLease&) = delete;
    MatcherLease& operator=(const MatcherLease&) = delete;

    icu::RegexMatcher* operator->() const { return matcher_; }
    icu::RegexMatcher& operator*() const { return *matcher_; }
    UErrorCode failure() const { return failed_; }

private:
    UText text_ = UTEXT_INITIALIZER;
    std::unique_ptr<icu::RegexMatcher> own_;
    icu::RegexMatcher* matcher_ = nullptr;
    CachedMatcher* entry_ = nullptr;
    UErrorCode failed_ = U_ZERO_ERROR;
};

Regex::Match collect(const icu::RegexMatcher& m) {
    Regex::Match match;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t count = m.groupCount();
    match.groups.reserve(static_cast<size_t>(count) + 1);
    for (int32_t g = 0; g <= count; ++g) {
        const int64_t s = m.start64(g, status);
        const int64_t e = m.end64(g, status);
        match.groups.emplace_back(s, e);
    }
    return match;
}

[[noreturn]] void throwMatchFailure(const std::u16string& source, UErrorCode status) {
    if (status == U_REGEX_TIME_OUT || status == U_REGEX_STACK_OVERFLOW) {
        throw RegexError("The regular expression \"" + utf16ToUtf8(source) +
                         "\" took too long to match and was stopped.");
    }
    throw RegexError("The regular expression \"" + utf16ToUtf8(source) + "\" failed to match (" +
                     u_errorName(status) + ").");
}

} // namespace

std::u16string_view Regex::Match::group(std::u16string_view text, size_t g) const {
    if (!matched(g)) return {};
    const auto [s, e] = groups[g];
    if (s < 0 || e < s || static_cast<size_t>(e) > text.size()) return {};
    return text.substr(static_cast<size_t>(s), static_cast<size_t>(e - s));
}

Regex::Regex(std::u16string_view pattern, std::uint32_t flags) : source_(pattern), flags_(flags) {
    std::string error;
    pattern_ = compileCached(pattern, flags, &error);
    if (!pattern_) throw RegexError(error);
}

std::optional<Regex> Regex::tryCompile(std::u16string_view pattern, std::uint32_t flags) {
    try {
        return Regex(pattern, flags);
    } catch (const RegexError&) {
        return std::nullopt;
    }
}

void Regex::setDefaultLimits(std::int32_t timeLimit, std::int32_t stackLimitBytes) {
    defaultTimeLimit = timeLimit;
    defaultStackLimit = stackLimitBytes;
}

std::unique_ptr<icu::RegexMatcher> Regex::matcher(const icu::UnicodeString& input) const {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern_->matcher(input, status));
    if (U_FAILURE(status) || !m) throwMatchFailure(source_, status);
    m->setTimeLimit(defaultTimeLimit.load(), status);
    m->setStackLimit(defaultStackLimit.load(), status);
    return m;
}

std::unique_ptr<icu::RegexMatcher> Regex::matcher(UText* input) const {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern_->matcher(status));
    if (U_FAILURE(status) || !m) throwMatchFailure(source_, status);
    m->reset(input);
    m->setTimeLimit(defaultTimeLimit.load(), status);
    m->setStackLimit(defaultStackLimit.load(), status);
    return m;
}

std::optional<Regex::Match> Regex::search(std::u16string_view text, std::int64_t from) const {
    if (from < 0 || static_cast<size_t>(from) > text.size()) return std::nullopt;
    MatcherLease m(pattern_, text);
    if (U_FAILURE(m.failure())) throwMatchFailure(source_, m.failure());
    UErrorCode status = U_ZERO_ERROR;
    const bool found = m->find(from, status);
    if (U_FAILURE(status)) throwMatchFailure(source_, status);
    if (!found) return std::nullopt;
    return collect(*m);
}

std::optional<Regex::Match> Regex::matchAt(std::u16string_view text, std::int64_t at) const {
    if (at < 0 || static_cast<size_t>(at) > text.size()) return std::nullopt;
    MatcherLease m(pattern_, text);
    if (U_FAILURE(m.failure())) throwMatchFailure(source_, m.failure());
    UErrorCode status = U_ZERO_ERROR;
    m->region(at, static_cast<int64_t>(text.size()), status);
    m->useTransparentBounds(true);
    m->useAnchoringBounds(false);
    const bool found = m->lookingAt(status);
    if (U_FAILURE(status)) throwMatchFailure(source_, status);
    if (!found) return std::nullopt;
    return collect(*m);
}

bool Regex::matchesWhole(std::u16string_view text) const {
    MatcherLease m(pattern_, text);
    if (U_FAILURE(m.failure())) throwMatchFailure(source_, m.failure());
    UErrorCode status = U_ZERO_ERROR;
    const bool found = m->matches(status);
    if (U_FAILURE(status)) throwMatchFailure(source_, status);
    return found;
}

std::vector<Regex::Match> Regex::findAll(std::u16string_view text) const {
    std::vector<Match> out;
    MatcherLease m(pattern_, text);
    if (U_FAILURE(m.failure())) throwMatchFailure(source_, m.failure());
    UErrorCode status = U_ZERO_ERROR;
    while (m->find(status)) {
        out.push_back(collect(*m));
    }
    if (U_FAILURE(status)) throwMatchFailure(source_, status);
    return out;
}

std::u16string Regex::replaceAll(std::u16string_view text, std::u16string_view replacement) const {
    const auto input = alias(text);
    auto m = matcher(input);
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out = m->replaceAll(alias(replacement), status);
    if (U_FAILURE(status)) throwMatchFailure(source_, status);
    return std::u16string(out.getBuffer(), static_cast<size_t>(out.length()));
}

} // namespace quivane
