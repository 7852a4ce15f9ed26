#include "OrgIndex/SearchTerms.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_set>

#include <sqlite3.h>

#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

// FTS5 cuts longer tokens to this many bytes before it stores them.
constexpr std::size_t longestToken = 32768;
// Rows touched by batches that a search reads again itself; beyond, the
// terms are built again in the background.
constexpr std::size_t rereadLimit = 4096;
// Rows kept in the log for terms that are behind; beyond, they are dropped.
constexpr std::size_t logLimit = 50'000;
// Prefixes of up to this many bytes that two or more terms share have their
// rows merged in one list; those of three bytes only when their terms' lists
// take this much, since most of them cover a few rare words.
constexpr std::size_t longestListedPrefix = 3;
constexpr std::size_t listedPrefixBytes = 64 * 1024;

void putVarint(std::vector<std::uint8_t>& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

std::uint64_t getVarint(const std::uint8_t*& at) {
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
        const std::uint8_t byte = *at++;
        value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
        if (!(byte & 0x80)) return value;
    }
}

// A posting is the slot's distance from the previous one with the count in
// its two low bits (1 to 3, or 3 for "4 or more" with the rest after): the
// rows of common terms lie close together, and most counts are small, so
// most postings take one byte.
void putPosting(std::vector<std::uint8_t>& out, std::uint32_t& last, std::uint32_t slot,
                std::uint32_t count) {
    const std::uint64_t distance = slot - last;
    last = slot;
    const std::uint64_t low = count < 4 ? count - 1 : 3;
    putVarint(out, (distance << 2) | low);
    if (count >= 4) putVarint(out, count - 4);
}

template <typename F> void forPostings(const std::uint8_t* at, const std::uint8_t* end, F&& each) {
    std::uint32_t slot = 0;
    while (at < end) {
        const std::uint64_t value = getVarint(at);
        slot += static_cast<std::uint32_t>(value >> 2);
        std::uint32_t count = static_cast<std::uint32_t>(value & 3) + 1;
        if (count == 4) count += static_cast<std::uint32_t>(getVarint(at));
        each(slot, count);
    }
}

// A posting's positions follow it in a list of their own, each as its
// distance from the one before (the first from the row's start): a word's
// occurrences in a row lie close together, so most take one byte.
void putPositions(std::vector<std::uint8_t>& out, const std::uint32_t* positions, std::size_t count) {
    std::uint32_t last = 0;
    for (std::size_t i = 0; i < count; ++i) {
        putVarint(out, positions[i] - last);
        last = positions[i];
    }
}

// Steps over `count` positions without reading them: a varint ends at a byte
// without its high bit.
const std::uint8_t* skipPositions(const std::uint8_t* at, std::uint32_t count) {
    while (count > 0)
        if (*at++ < 0x80) --count;
    return at;
}

// The tokens of a row: every column's, in order.
struct RowTokens {
    std::vector<std::string> tokens;
    static void add(void* self, std::string_view token) {
        static_cast<RowTokens*>(self)->tokens.emplace_back(token);
    }
};

// The order of a row's tokens by term, and within a term by position.
template <typename Less> std::vector<std::uint32_t> byTerm(std::size_t count, Less&& less) {
    std::vector<std::uint32_t> order(count);
    for (std::uint32_t i = 0; i < count; ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return less(a, b) || (!less(b, a) && a < b);
    });
    return order;
}

} // namespace

// The tokenizer.

struct FullTextTokenizer::Api {
    fts5_tokenizer methods{};
};

FullTextTokenizer::FullTextTokenizer(Sqlite::Connection& db) : api_(std::make_unique<Api>()) {
    fts5_api* fts = ftsApi(db.handle());
    void* context = nullptr;
    if (!fts || fts->xFindTokenizer(fts, "unicode61", &context, &api_->methods) != SQLITE_OK)
        throw Sqlite::Error(SQLITE_ERROR, "The index database failed: full-text search is missing.");
    // The tables' tokenize option: 'unicode61 remove_diacritics 2'.
    const char* arguments[] = {"remove_diacritics", "2"};
    if (const int rc = api_->methods.xCreate(context, arguments, 2, &tokenizer_); rc != SQLITE_OK)
        throw Sqlite::Error(rc, "The index database failed: " + std::string(sqlite3_errstr(rc)) + ".");
}

FullTextTokenizer::~FullTextTokenizer() {
    if (tokenizer_) api_->methods.xDelete(tokenizer_);
}

namespace {

struct TokenCall {
    void* context;
    void (*each)(void*, std::string_view);
};

int tokenCallback(void* call, int, const char* token, int size, int, int) {
    const auto* c = static_cast<TokenCall*>(call);
    c->each(c->context, std::string_view(token, std::min(static_cast<std::size_t>(size), longestToken)));
    return SQLITE_OK;
}

} // namespace

void FullTextTokenizer::tokenize(std::string_view text, void* context,
                                 void (*each)(void*, std::string_view)) {
    TokenCall call{context, each};
    api_->methods.xTokenize(tokenizer_, &call, FTS5_TOKENIZE_DOCUMENT, text.data(),
                            static_cast<int>(text.size()), tokenCallback);
}

std::vector<std::string> FullTextTokenizer::tokens(std::string_view text) {
    RowTokens row;
    tokenize(text, &row, RowTokens::add);
    return std::move(row.tokens);
}

// Building.

namespace {

// Terms by text while building, with the postings of each.
class TermBuilder {
  public:
    std::uint32_t id(std::string_view token) {
        const auto found = ids_.find(token);
        if (found != ids_.end()) return found->second;
        const auto id = static_cast<std::uint32_t>(postings_.size());
        texts_.push_back(std::make_unique<std::string>(token));
        ids_.emplace(*texts_.back(), id);
        postings_.emplace_back();
        positions_.emplace_back();
        last_.push_back(0);
        return id;
    }
    void add(std::uint32_t term, std::uint32_t slot, const std::uint32_t* positions, std::size_t count) {
        putPosting(postings_[term], last_[term], slot, static_cast<std::uint32_t>(count));
        putPositions(positions_[term], positions, count);
    }

    std::vector<std::unique_ptr<std::string>> texts_;
    std::unordered_map<std::string_view, std::uint32_t> ids_;
    std::vector<std::vector<std::uint8_t>> postings_;
    std::vector<std::vector<std::uint8_t>> positions_;
    std::vector<std::uint32_t> last_;
};

struct BuildRow {
    TermBuilder* terms;
    std::vector<std::uint32_t> ids;
    static void add(void* self, std::string_view token) {
        auto* row = static_cast<BuildRow*>(self);
        row->ids.push_back(row->terms->id(token));
    }
};

} // namespace

std::optional<SearchTerms> SearchTerms::build(Sqlite::Connection& db, SearchTable table,
                                              FullTextTokenizer& tokenizer,
                                              const std::atomic<bool>* abandoned) {
    SearchTerms out;
    TermBuilder terms;
    BuildRow row{&terms, {}};
    auto q = table == SearchTable::headings
                 ? db.query("SELECT id, c0, c1 FROM headings_fts_content ORDER BY id")
                 : db.query("SELECT id, c0 FROM files_fts_content ORDER BY id");
    const int columns = table == SearchTable::headings ? 2 : 1;
    std::vector<std::uint32_t> positions;
    while (q.next()) {
        if (abandoned && (out.slotRowid_.size() & 255) == 0 && abandoned->load()) return std::nullopt;
        row.ids.clear();
        std::int32_t firstColumn = 0;
        for (int c = 1; c <= columns; ++c) {
            tokenizer.tokenize(q.textView(c).value_or(std::string_view()), &row, BuildRow::add);
            if (c == 1) firstColumn = static_cast<std::int32_t>(row.ids.size());
        }
        const auto slot = static_cast<std::uint32_t>(out.slotRowid_.size());
        out.slotRowid_.push_back(q.integer(0));
        out.slotTokens_.push_back(static_cast<std::int32_t>(row.ids.size()));
        out.slotFirstColumn_.push_back(firstColumn);
        out.liveTokens_ += static_cast<std::int64_t>(row.ids.size());
        const auto order = byTerm(row.ids.size(), [&](std::uint32_t a, std::uint32_t b) {
            return row.ids[a] < row.ids[b];
        });
        for (std::size_t i = 0; i < order.size();) {
            std::size_t j = i;
            positions.clear();
            while (j < order.size() && row.ids[order[j]] == row.ids[order[i]])
                positions.push_back(order[j++]);
            terms.add(row.ids[order[i]], slot, positions.data(), positions.size());
            i = j;
        }
    }
    out.baseSlots_ = static_cast<std::uint32_t>(out.slotRowid_.size());
    out.liveRows_ = out.baseSlots_;
    out.dead_.assign(out.baseSlots_, 0);

    // The terms in byte order, as FTS5 keeps them, each with its postings.
    std::vector<std::uint32_t> order(terms.postings_.size());
    for (std::uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return *terms.texts_[a] < *terms.texts_[b]; });
    std::size_t textBytes = 0, postingBytes = 0, positionBytes = 0;
    for (const auto id : order) {
        textBytes += terms.texts_[id]->size();
        postingBytes += terms.postings_[id].size();
        positionBytes += terms.positions_[id].size();
    }
    out.baseText_.reserve(textBytes);
    out.basePostings_.reserve(postingBytes);
    out.basePositions_.reserve(positionBytes);
    out.baseTermEnd_.reserve(order.size());
    out.basePostingEnd_.reserve(order.size());
    out.basePositionEnd_.reserve(order.size());
    for (const auto id : order) {
        out.baseText_ += *terms.texts_[id];
        out.baseTermEnd_.push_back(static_cast<std::uint32_t>(out.baseText_.size()));
        auto& postings = terms.postings_[id];
        out.basePostings_.insert(out.basePostings_.end(), postings.begin(), postings.end());
        out.basePostingEnd_.push_back(out.basePostings_.size());
        std::vector<std::uint8_t>().swap(postings);
        auto& positions = terms.positions_[id];
        out.basePositions_.insert(out.basePositions_.end(), positions.begin(), positions.end());
        out.basePositionEnd_.push_back(out.basePositions_.size());
        std::vector<std::uint8_t>().swap(positions);
    }
    out.buildPrefixLists();
    return out;
}

void SearchTerms::buildPrefixLists() {
    std::vector<std::uint32_t> sums(baseSlots_, 0);
    std::vector<std::uint32_t> touched;
    const std::size_t terms = baseTermEnd_.size();
    const auto postingStart = [&](std::size_t i) { return i == 0 ? 0 : basePostingEnd_[i - 1]; };
    for (std::size_t length = 1; length <= longestListedPrefix; ++length) {
        for (std::size_t i = 0; i < terms;) {
            const auto first = baseTerm(i);
            if (first.size() < length) {
                ++i;
                continue;
            }
            const auto prefix = first.substr(0, length);
            std::size_t j = i + 1;
            while (j < terms && baseTerm(j).starts_with(prefix))
                ++j;
            const std::size_t bytes = basePostingEnd_[j - 1] - postingStart(i);
            if (j - i >= 2 && (length < longestListedPrefix || bytes >= listedPrefixBytes)) {
                for (std::size_t k = i; k < j; ++k)
                    forPostings(basePostings_.data() + postingStart(k),
                                basePostings_.data() + basePostingEnd_[k],
                                [&](std::uint32_t slot, std::uint32_t count) {
                                    if (sums[slot] == 0) touched.push_back(slot);
                                    sums[slot] += count;
                                });
                std::sort(touched.begin(), touched.end());
                PrefixList list{prefixPostings_.size(), 0};
                std::uint32_t last = 0;
                for (const auto slot : touched) {
                    putPosting(prefixPostings_, last, slot, sums[slot]);
                    sums[slot] = 0;
                }
                list.end = prefixPostings_.size();
                touched.clear();
                // A list that saves little of the walk over its terms' own
                // is not worth its memory.
                if ((list.end - list.begin) * 4 > bytes * 3)
                    prefixPostings_.resize(list.begin);
                else
                    prefixLists_.emplace(std::string(prefix), list);
            }
            i = j;
        }
    }
    prefixPostings_.shrink_to_fit();
}

std::string_view SearchTerms::baseTerm(std::size_t i) const {
    const std::size_t start = i == 0 ? 0 : baseTermEnd_[i - 1];
    return std::string_view(baseText_).substr(start, baseTermEnd_[i] - start);
}

std::size_t SearchTerms::firstBaseTermFrom(std::string_view term) const {
    std::size_t low = 0, high = baseTermEnd_.size();
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (baseTerm(middle) < term)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

std::optional<std::size_t> SearchTerms::findBaseTerm(std::string_view term) const {
    const std::size_t low = firstBaseTermFrom(term);
    if (low < baseTermEnd_.size() && baseTerm(low) == term) return low;
    return std::nullopt;
}

std::optional<std::uint32_t> SearchTerms::slotOf(std::int64_t rowid) const {
    if (const auto later = laterSlots_.find(rowid); later != laterSlots_.end()) return later->second;
    const auto end = slotRowid_.begin() + baseSlots_;
    const auto found = std::lower_bound(slotRowid_.begin(), end, rowid);
    if (found == end || *found != rowid) return std::nullopt;
    const auto slot = static_cast<std::uint32_t>(found - slotRowid_.begin());
    if (dead_[slot]) return std::nullopt;
    return slot;
}

void SearchTerms::remove(std::int64_t rowid) {
    const auto slot = slotOf(rowid);
    if (!slot) return;
    dead_[*slot] = 1;
    laterSlots_.erase(rowid);
    --liveRows_;
    liveTokens_ -= slotTokens_[*slot];
    ++changed_;
}

void SearchTerms::add(std::int64_t rowid, std::vector<std::string>& tokens, std::int32_t firstColumn) {
    const auto slot = static_cast<std::uint32_t>(slotRowid_.size());
    slotRowid_.push_back(rowid);
    slotTokens_.push_back(static_cast<std::int32_t>(tokens.size()));
    slotFirstColumn_.push_back(firstColumn);
    dead_.push_back(0);
    laterSlots_[rowid] = slot;
    ++liveRows_;
    liveTokens_ += static_cast<std::int64_t>(tokens.size());
    ++changed_;
    const auto order = byTerm(tokens.size(), [&](std::uint32_t a, std::uint32_t b) { return tokens[a] < tokens[b]; });
    std::vector<std::uint32_t> positions;
    for (std::size_t i = 0; i < order.size();) {
        std::size_t j = i;
        positions.clear();
        const std::string& token = tokens[order[i]];
        while (j < order.size() && tokens[order[j]] == token)
            positions.push_back(order[j++]);
        const auto count = static_cast<std::uint32_t>(positions.size());
        Postings& tail = [&]() -> Postings& {
            if (const auto base = findBaseTerm(token)) return baseTails_[static_cast<std::uint32_t>(*base)];
            return newTerms_[token];
        }();
        putPosting(tail.bytes, tail.last, slot, count);
        putPositions(tail.positions, positions.data(), positions.size());
        i = j;
    }
}

void SearchTerms::reread(Sqlite::Connection& db, SearchTable table, FullTextTokenizer& tokenizer,
                         std::vector<std::int64_t> rowids) {
    std::sort(rowids.begin(), rowids.end());
    rowids.erase(std::unique(rowids.begin(), rowids.end()), rowids.end());
    for (const auto rowid : rowids) {
        remove(rowid);
        auto q = table == SearchTable::headings
                     ? db.query("SELECT c0, c1 FROM headings_fts_content WHERE id = ?")
                     : db.query("SELECT c0 FROM files_fts_content WHERE id = ?");
        q.bind(rowid);
        if (!q.next()) continue;
        RowTokens row;
        std::int32_t firstColumn = 0;
        for (int c = 0; c < (table == SearchTable::headings ? 2 : 1); ++c) {
            tokenizer.tokenize(q.textView(c).value_or(std::string_view()), &row, RowTokens::add);
            if (c == 0) firstColumn = static_cast<std::int32_t>(row.tokens.size());
        }
        add(rowid, row.tokens, firstColumn);
    }
}

bool SearchTerms::agreesWith(const SearchTotals& totals) const {
    return totals.rows == liveRows_ && totals.tokens == liveTokens_;
}

void SearchTerms::gather(std::string_view term) {
    if (hits_.size() < slotRowid_.size()) hits_.resize(slotRowid_.size(), 0);
    touched_.clear();
    matchSlots_.clear();
    matchHits_.clear();
    const auto count = [&](const std::uint8_t* at, const std::uint8_t* end) {
        forPostings(at, end, [&](std::uint32_t slot, std::uint32_t hits) {
            if (hits_[slot] == 0) touched_.push_back(slot);
            hits_[slot] += hits;
        });
    };
    // A list whose rows are each named once is taken as it is.
    const auto take = [&](const std::uint8_t* at, const std::uint8_t* end) {
        forPostings(at, end, [&](std::uint32_t slot, std::uint32_t hits) {
            if (dead_[slot]) return;
            matchSlots_.push_back(slot);
            matchHits_.push_back(hits);
        });
    };
    const auto postingStart = [&](std::size_t i) { return i == 0 ? 0 : basePostingEnd_[i - 1]; };
    // The terms that begin with `term` (a prefix query), built and new. The
    // built lists name only built rows, and the tails only rows added later.
    const std::size_t low = firstBaseTermFrom(term);
    std::size_t high = low;
    while (high < baseTermEnd_.size() && baseTerm(high).starts_with(term))
        ++high;
    if (const auto list = prefixLists_.find(term); list != prefixLists_.end()) {
        take(prefixPostings_.data() + list->second.begin, prefixPostings_.data() + list->second.end);
    } else if (high - low == 1) {
        take(basePostings_.data() + postingStart(low), basePostings_.data() + basePostingEnd_[low]);
    } else {
        for (std::size_t i = low; i < high; ++i)
            count(basePostings_.data() + postingStart(i), basePostings_.data() + basePostingEnd_[i]);
    }
    const auto countTail = [&](const Postings& tail) {
        count(tail.bytes.data(), tail.bytes.data() + tail.bytes.size());
    };
    if (baseTails_.size() < high - low) {
        for (const auto& [i, tail] : baseTails_)
            if (i >= low && i < high) countTail(tail);
    } else {
        for (std::size_t i = low; i < high; ++i)
            if (const auto tail = baseTails_.find(static_cast<std::uint32_t>(i)); tail != baseTails_.end())
                countTail(tail->second);
    }
    for (auto it = newTerms_.lower_bound(term); it != newTerms_.end() && it->first.starts_with(term); ++it)
        countTail(it->second);
}

std::vector<RankedRow> SearchTerms::ranked(std::string_view term, std::int64_t limit) {
    gather(term);
    return rankMatches(limit);
}

SearchTerms::PhraseRows SearchTerms::prefixRows(std::string_view term) {
    gather(term);
    PhraseRows out;
    if (touched_.empty()) {
        // One list, in increasing slot and without dead rows, as it is.
        out.slots = std::move(matchSlots_);
        out.hits = std::move(matchHits_);
        matchSlots_.clear();
        matchHits_.clear();
        return out;
    }
    for (std::size_t i = 0; i < matchSlots_.size(); ++i) {
        if (hits_[matchSlots_[i]] == 0) touched_.push_back(matchSlots_[i]);
        hits_[matchSlots_[i]] += matchHits_[i];
    }
    matchSlots_.clear();
    matchHits_.clear();
    const auto emit = [&](std::uint32_t slot) {
        if (!dead_[slot]) {
            out.slots.push_back(slot);
            out.hits.push_back(hits_[slot]);
        }
        hits_[slot] = 0;
    };
    // Many rows are put in order by reading every slot, a few by sorting them.
    if (touched_.size() * 16 > slotRowid_.size()) {
        out.slots.reserve(touched_.size());
        out.hits.reserve(touched_.size());
        for (std::uint32_t slot = 0; slot < slotRowid_.size(); ++slot)
            if (hits_[slot] != 0) emit(slot);
    } else {
        std::sort(touched_.begin(), touched_.end());
        for (const auto slot : touched_)
            emit(slot);
    }
    touched_.clear();
    return out;
}

std::vector<SearchTerms::Segment> SearchTerms::segments(std::string_view term, bool prefix) const {
    std::vector<Segment> out;
    const auto postingStart = [&](std::size_t i) { return i == 0 ? 0 : basePostingEnd_[i - 1]; };
    const auto positionStart = [&](std::size_t i) { return i == 0 ? 0 : basePositionEnd_[i - 1]; };
    const auto tail = [&](const Postings& p) {
        if (!p.bytes.empty()) out.push_back({p.bytes.data(), p.bytes.data() + p.bytes.size(), p.positions.data()});
    };
    const std::size_t low = firstBaseTermFrom(term);
    std::size_t high = low;
    if (prefix)
        while (high < baseTermEnd_.size() && baseTerm(high).starts_with(term))
            ++high;
    else if (low < baseTermEnd_.size() && baseTerm(low) == term)
        high = low + 1;
    // Each term's built rows come before the rows added to it later.
    for (std::size_t i = low; i < high; ++i) {
        out.push_back({basePostings_.data() + postingStart(i), basePostings_.data() + basePostingEnd_[i],
                       basePositions_.data() + positionStart(i)});
        if (const auto later = baseTails_.find(static_cast<std::uint32_t>(i)); later != baseTails_.end())
            tail(later->second);
    }
    for (auto it = newTerms_.lower_bound(term);
         it != newTerms_.end() && (prefix ? it->first.starts_with(term) : it->first == term); ++it)
        tail(it->second);
    return out;
}

namespace {

// Calls `use(slot, positions)` for every posting of the segments whose slot
// `wants`, with its positions read; the others' positions are stepped over.
template <typename Segments, typename Wants, typename Use>
void forPositions(const Segments& segments, std::vector<std::uint32_t>& positions, Wants&& wants, Use&& use) {
    for (const auto& segment : segments) {
        const std::uint8_t* at = segment.positions;
        forPostings(segment.postings, segment.postingsEnd, [&](std::uint32_t slot, std::uint32_t count) {
            if (!wants(slot)) {
                at = skipPositions(at, count);
                return;
            }
            positions.clear();
            std::uint32_t position = 0;
            for (std::uint32_t k = 0; k < count; ++k)
                positions.push_back(position += static_cast<std::uint32_t>(getVarint(at)));
            use(slot, positions);
        });
    }
}

} // namespace

SearchTerms::PhraseRows SearchTerms::phraseRows(const SearchPhrase& phrase) {
    const std::size_t length = phrase.size();
    // The tokens before the last are whole terms, the last a prefix.
    std::vector<std::vector<Segment>> tokens;
    std::vector<std::size_t> sizes;
    for (std::size_t j = 0; j < length; ++j) {
        tokens.push_back(segments(phrase[j], j + 1 == length));
        if (tokens.back().empty()) return {};
        std::size_t bytes = 0;
        for (const auto& segment : tokens.back())
            bytes += static_cast<std::size_t>(segment.postingsEnd - segment.postings);
        sizes.push_back(bytes);
    }
    // The rarest token finds the rows and the starts of the phrase in them,
    // and the others, rarest first, keep the starts they continue.
    std::vector<std::size_t> order(length);
    for (std::size_t j = 0; j < length; ++j)
        order[j] = j;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return sizes[a] < sizes[b]; });

    // The rows that may hold the phrase, in increasing slot, each with the
    // positions where it may start there, in increasing order (`starts`
    // from `begin[i]` to `begin[i + 1]`).
    std::vector<std::uint32_t> rows, begin, starts;
    std::vector<std::uint32_t> positions;
    const auto span = static_cast<std::uint32_t>(length);
    {
        const auto seed = static_cast<std::uint32_t>(order.front());
        // A whole term's stretches name its rows in order; those of the
        // terms of a prefix do not together, and are put in order after.
        const bool inOrder = seed + 1 < length || tokens[seed].size() == 1;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> found; // slot, start
        const auto add = [&](std::uint32_t slot, std::uint32_t start) {
            if (rows.empty() || rows.back() != slot) {
                rows.push_back(slot);
                begin.push_back(static_cast<std::uint32_t>(starts.size()));
            }
            starts.push_back(start);
        };
        forPositions(
            tokens[seed], positions, [&](std::uint32_t slot) { return !dead_[slot]; },
            [&](std::uint32_t slot, const std::vector<std::uint32_t>& at) {
                const auto first = static_cast<std::uint32_t>(slotFirstColumn_[slot]);
                const auto total = static_cast<std::uint32_t>(slotTokens_[slot]);
                for (const auto position : at) {
                    if (position < seed) continue;
                    const std::uint32_t start = position - seed;
                    // A phrase lies within one column.
                    if ((start + span <= first) || (start >= first && start + span <= total)) {
                        if (inOrder)
                            add(slot, start);
                        else
                            found.emplace_back(slot, start);
                    }
                }
            });
        // A position holds one token, so no start is found twice.
        std::sort(found.begin(), found.end());
        for (const auto& [slot, start] : found)
            add(slot, start);
        begin.push_back(static_cast<std::uint32_t>(starts.size()));
    }

    // Each other token marks the starts it continues in one bit per
    // position of the rows (a row's from `base[i]`), and the starts it
    // did not mark go.
    if (slotMarks_.size() < slotRowid_.size()) slotMarks_.resize(slotRowid_.size(), 0);
    std::vector<std::uint64_t> marked;
    std::vector<std::size_t> base;
    for (std::size_t o = 1; o < length && !rows.empty(); ++o) {
        const auto offset = static_cast<std::uint32_t>(order[o]);
        base.clear();
        std::size_t bits = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            slotMarks_[rows[i]] = static_cast<std::uint32_t>(i + 1);
            base.push_back(bits);
            bits += static_cast<std::size_t>(slotTokens_[rows[i]]);
        }
        marked.assign(bits / 64 + 1, 0);
        forPositions(
            tokens[order[o]], positions, [&](std::uint32_t slot) { return slotMarks_[slot] != 0; },
            [&](std::uint32_t slot, const std::vector<std::uint32_t>& at) {
                const std::size_t from = base[slotMarks_[slot] - 1];
                for (const auto position : at)
                    if (position >= offset) {
                        const std::size_t bit = from + position - offset;
                        marked[bit / 64] |= std::uint64_t{1} << (bit % 64);
                    }
            });
        for (const auto slot : rows)
            slotMarks_[slot] = 0;
        std::size_t keptRows = 0, keptStarts = 0;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const std::size_t before = keptStarts;
            for (std::uint32_t k = begin[r]; k < begin[r + 1]; ++k) {
                const std::size_t bit = base[r] + starts[k];
                if (marked[bit / 64] >> (bit % 64) & 1) starts[keptStarts++] = starts[k];
            }
            if (keptStarts == before) continue;
            rows[keptRows] = rows[r];
            begin[keptRows++] = static_cast<std::uint32_t>(before);
        }
        rows.resize(keptRows);
        begin.resize(keptRows);
        begin.push_back(static_cast<std::uint32_t>(keptStarts));
        starts.resize(keptStarts);
    }
    // Every start left is one occurrence of the phrase.
    PhraseRows out;
    out.slots = std::move(rows);
    out.hits.reserve(out.slots.size());
    for (std::size_t r = 0; r < out.slots.size(); ++r)
        out.hits.push_back(begin[r + 1] - begin[r]);
    return out;
}

std::vector<RankedRow> SearchTerms::ranked(const std::vector<SearchPhrase>& phrases,
                                           const std::vector<SearchPhrase>& excluded, std::int64_t limit) {
    if (phrases.empty() || limit <= 0 || liveRows_ <= 0) return {};
    if (phrases.size() == 1 && phrases.front().size() == 1 && excluded.empty())
        return ranked(phrases.front().front(), limit);
    // The rows holding a phrase left out; a phrase no row holds leaves out
    // none. The ranks are those of the other phrases alone, as bm25() adds
    // nothing for a phrase a matching row cannot hold.
    std::vector<std::uint8_t> leftOut;
    for (const auto& phrase : excluded) {
        if (leftOut.empty()) leftOut.assign(slotRowid_.size(), 0);
        for (const auto slot : (phrase.size() == 1 ? prefixRows(phrase.front()) : phraseRows(phrase)).slots)
            leftOut[slot] = 1;
    }
    std::vector<PhraseRows> rows;
    for (const auto& phrase : phrases) {
        rows.push_back(phrase.size() == 1 ? prefixRows(phrase.front()) : phraseRows(phrase));
        if (rows.back().slots.empty()) return {};
    }
    const std::size_t count = phrases.size();
    // Each phrase's inverse document frequency counts the rows that hold it,
    // whether or not they hold the others.
    std::vector<double> idf(count);
    for (std::size_t i = 0; i < count; ++i)
        idf[i] = bm25Idf(liveRows_, static_cast<std::int64_t>(rows[i].slots.size()));

    // The rows holding every phrase: those of the rarest, marked, that each
    // other phrase's rows name, with every phrase's hits in them.
    std::size_t rarest = 0;
    for (std::size_t i = 1; i < count; ++i)
        if (rows[i].slots.size() < rows[rarest].slots.size()) rarest = i;
    const auto& seed = rows[rarest];
    const std::size_t candidates = seed.slots.size();
    std::vector<std::uint32_t> hits(candidates * count, 0);
    std::vector<std::uint32_t> held(candidates, 1);
    if (slotMarks_.size() < slotRowid_.size()) slotMarks_.resize(slotRowid_.size(), 0);
    for (std::size_t c = 0; c < candidates; ++c) {
        slotMarks_[seed.slots[c]] = static_cast<std::uint32_t>(c + 1);
        hits[c * count + rarest] = seed.hits[c];
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (i == rarest) continue;
        for (std::size_t k = 0; k < rows[i].slots.size(); ++k)
            if (const std::uint32_t at = slotMarks_[rows[i].slots[k]]) {
                hits[(at - 1) * count + i] = rows[i].hits[k];
                ++held[at - 1];
            }
    }
    for (const auto slot : seed.slots)
        slotMarks_[slot] = 0;

    const double averageTokens = static_cast<double>(liveTokens_) / static_cast<double>(liveRows_);
    const auto better = [](const RankedRow& a, const RankedRow& b) {
        return a.rank < b.rank || (a.rank == b.rank && a.rowid < b.rowid);
    };
    // A phrase's share of a rank depends only on its hits and the row's
    // size, and most rows share small ones: those are computed once. The
    // shares are added in the query's order, as bm25() adds them.
    constexpr std::uint32_t memoHits = 8;
    constexpr std::int32_t memoTokens = 1024;
    rankMemo_.assign(count * memoHits * memoTokens, std::numeric_limits<double>::quiet_NaN());
    const auto share = [&](std::size_t phrase, std::uint32_t hits, std::int32_t tokens) {
        const auto compute = [&] { return bm25Share(hits, tokens, averageTokens, idf[phrase]); };
        if (hits > memoHits || tokens < 0 || tokens >= memoTokens) return compute();
        double& memo =
            rankMemo_[(phrase * memoHits + hits - 1) * memoTokens + static_cast<std::uint32_t>(tokens)];
        if (std::isnan(memo)) memo = compute();
        return memo;
    };
    const auto kept = static_cast<std::size_t>(limit);
    std::vector<RankedRow> out;
    for (std::size_t c = 0; c < candidates; ++c) {
        if (held[c] != count) continue;
        const std::uint32_t slot = seed.slots[c];
        if (!leftOut.empty() && leftOut[slot]) continue;
        double score = 0.0;
        for (std::size_t i = 0; i < count; ++i)
            score += share(i, hits[c * count + i], slotTokens_[slot]);
        const RankedRow row{slotRowid_[slot], -1.0 * score};
        if (out.size() < kept) {
            out.push_back(row);
            std::push_heap(out.begin(), out.end(), better);
        } else if (better(row, out.front())) {
            std::pop_heap(out.begin(), out.end(), better);
            out.back() = row;
            std::push_heap(out.begin(), out.end(), better);
        }
    }
    std::sort_heap(out.begin(), out.end(), better);
    return out;
}

std::vector<RankedRow> SearchTerms::rankMatches(std::int64_t limit) {
    for (const auto slot : touched_) {
        if (!dead_[slot]) {
            matchSlots_.push_back(slot);
            matchHits_.push_back(hits_[slot]);
        }
        hits_[slot] = 0;
    }
    touched_.clear();
    std::vector<RankedRow> out;
    const std::size_t matched = matchSlots_.size();
    const auto kept = static_cast<std::size_t>(std::clamp<std::int64_t>(limit, 0, std::ssize(matchSlots_)));
    if (kept == 0 || liveRows_ <= 0) return out;
    // bm25() of every match, as PhraseMatches::ranked computes it, and the
    // best `kept` of them in the order of rank, then row id (as SQLite's
    // sort leaves equal ranks): a heap whose top is the worst kept.
    const double idf = bm25Idf(liveRows_, static_cast<std::int64_t>(matched));
    const double averageTokens = static_cast<double>(liveTokens_) / static_cast<double>(liveRows_);
    const auto better = [](const RankedRow& a, const RankedRow& b) {
        return a.rank < b.rank || (a.rank == b.rank && a.rowid < b.rowid);
    };
    // A rank depends only on the row's count and size, and most rows share
    // small ones: those are computed once.
    constexpr std::uint32_t memoHits = 8;
    constexpr std::int32_t memoTokens = 1024;
    rankMemo_.assign(memoHits * memoTokens, std::numeric_limits<double>::quiet_NaN());
    const auto rankOf = [&](std::uint32_t hits, std::int32_t tokens) {
        if (hits > memoHits || tokens < 0 || tokens >= memoTokens)
            return bm25Rank(hits, tokens, averageTokens, idf);
        double& rank = rankMemo_[(hits - 1) * memoTokens + static_cast<std::uint32_t>(tokens)];
        if (std::isnan(rank)) rank = bm25Rank(hits, tokens, averageTokens, idf);
        return rank;
    };
    out.reserve(kept);
    for (std::size_t i = 0; i < matched; ++i) {
        const std::uint32_t slot = matchSlots_[i];
        const double rank = rankOf(matchHits_[i], slotTokens_[slot]);
        if (out.size() < kept) {
            out.push_back({slotRowid_[slot], rank});
            std::push_heap(out.begin(), out.end(), better);
        } else if (rank <= out.front().rank) {
            const RankedRow row{slotRowid_[slot], rank};
            if (!better(row, out.front())) continue;
            std::pop_heap(out.begin(), out.end(), better);
            out.back() = row;
            std::push_heap(out.begin(), out.end(), better);
        }
    }
    std::sort_heap(out.begin(), out.end(), better);
    matchSlots_.clear();
    matchHits_.clear();
    return out;
}

std::size_t SearchTerms::memoryBytes() const {
    std::size_t bytes =
        baseText_.capacity() + baseTermEnd_.capacity() * sizeof(std::uint32_t) + basePostings_.capacity() +
        basePostingEnd_.capacity() * sizeof(std::size_t) + basePositions_.capacity() +
        basePositionEnd_.capacity() * sizeof(std::size_t) + slotRowid_.capacity() * sizeof(std::int64_t) +
        (slotTokens_.capacity() + slotFirstColumn_.capacity()) * sizeof(std::int32_t) + dead_.capacity() +
        hits_.capacity() * sizeof(std::uint32_t) + touched_.capacity() * sizeof(std::uint32_t) +
        (matchSlots_.capacity() + matchHits_.capacity()) * sizeof(std::uint32_t) +
        rankMemo_.capacity() * sizeof(double) + prefixPostings_.capacity() +
        slotMarks_.capacity() * sizeof(std::uint32_t);
    for (const auto& [prefix, list] : prefixLists_)
        bytes += prefix.capacity() + 64;
    for (const auto& [term, tail] : baseTails_)
        bytes += tail.bytes.capacity() + tail.positions.capacity() + 72;
    for (const auto& [term, tail] : newTerms_)
        bytes += term.capacity() + tail.bytes.capacity() + tail.positions.capacity() + 120;
    return bytes + laterSlots_.size() * 32;
}

// The cache.

SearchTermCache::SearchTermCache(std::optional<std::string> path) : path_(std::move(path)) {}

SearchTermCache::~SearchTermCache() {
    abandoned_ = true;
    if (builder_.joinable()) builder_.join();
}

void SearchTermCache::touched(void* cache, int table, std::int64_t rowid) {
    static_cast<SearchTermCache*>(cache)->pending_.push_back({static_cast<std::uint8_t>(table), rowid});
}

void SearchTermCache::watch(Sqlite::Connection& writer) {
    // Every change of a full-text row comes with a row of these tables: a
    // heading's row is written with the heading and deleted with it (also
    // by the cascade of a file's); a file's with the file, and again when a
    // batch writes the file over its stored rows. The update hook sees them
    // all, cascades included, and, unlike a trigger, does not make each
    // statement a savepoint, at which FTS5 writes out what it holds.
    const auto hook = [](void* cache, int operation, const char* database, const char* table,
                         sqlite3_int64 rowid) {
        // Called for every row the batch writes: the first letter first.
        if ((table[0] != 'h' && table[0] != 'f') || std::string_view(database) != "main") return;
        const std::string_view name(table);
        if (name == "headings" && operation != SQLITE_UPDATE)
            touched(cache, 0, rowid);
        else if (name == "files")
            touched(cache, 1, rowid);
    };
    sqlite3_update_hook(writer.handle(), hook, this);
}

void SearchTermCache::beginBatch() {
    pending_.clear();
}

// The batch's rows go into the log before it commits, so that a read that
// sees the batch finds them there; a batch that then fails leaves rows that
// are read again for nothing.
void SearchTermCache::batchWritten() {
    std::lock_guard guard(lock_);
    log_.insert(log_.end(), pending_.begin(), pending_.end());
    pending_.clear();
    pending_.shrink_to_fit();
}

void SearchTermCache::batchCommitted() {
    std::lock_guard guard(lock_);
    committed_ = logStart_ + log_.size();
    trimLog();
}

// Drops the entries that no terms need, and all of them when the terms
// that need them are too far behind: those are then of no use.
void SearchTermCache::trimLog() {
    const std::uint64_t end = logStart_ + log_.size();
    std::uint64_t needed = committed_;
    if (live_) needed = std::min(needed, livePosition_);
    if (building_) needed = std::min(needed, buildPosition_);
    if (end - needed > logLimit) needed = committed_;
    if (needed > logStart_) {
        log_.erase(log_.begin(), log_.begin() + static_cast<std::ptrdiff_t>(needed - logStart_));
        logStart_ = needed;
    }
    if (live_ && livePosition_ < logStart_) live_.reset();
    if (log_.empty()) std::vector<Touched>().swap(log_);
}

void SearchTermCache::reset() {
    std::lock_guard guard(lock_);
    ++generation_;
    live_.reset();
    logStart_ += log_.size();
    committed_ = logStart_;
    log_.clear();
    pending_.clear();
    failedAt_.reset();
}

void SearchTermCache::hold() {
    std::unique_lock guard(lock_);
    held_ = true;
    abandoned_ = true;
    changed_.wait(guard, [&] { return !building_; });
    abandoned_ = false;
}

void SearchTermCache::release() {
    std::lock_guard guard(lock_);
    held_ = false;
}

std::uint64_t SearchTermCache::position() {
    std::lock_guard guard(lock_);
    return committed_;
}

std::vector<SearchPhrase> SearchTermCache::phrases(Sqlite::Connection& db, const std::vector<std::u16string>& words) {
    FullTextTokenizer tokenizer(db);
    std::vector<SearchPhrase> out;
    for (const auto& word : words)
        if (auto tokens = tokenizer.tokens(utf16ToUtf8(word)); !tokens.empty()) out.push_back(std::move(tokens));
    return out;
}

void SearchTermCache::requestBuild(std::unique_lock<std::mutex>& held) {
    if (building_ || held_ || !path_) return;
    const std::uint64_t end = committed_;
    if (failedAt_ == end) return;
    building_ = true;
    buildPosition_ = end;
    held.unlock();
    if (builder_.joinable()) builder_.join();
    builder_ = std::thread([this, end] { buildInBackground(end); });
    held.lock();
}

void SearchTermCache::buildInBackground(std::uint64_t from) {
    std::uint64_t generation = 0;
    {
        std::lock_guard guard(lock_);
        generation = generation_;
    }
    auto built = std::make_unique<Built>();
    bool failed = false;
    try {
        Sqlite::Connection::Options options;
        options.readOnly = true;
        Sqlite::Connection db(*path_, options);
        FullTextTokenizer tokenizer(db);
        Sqlite::Transaction transaction(db, Sqlite::Transaction::Kind::deferred);
        built->headings = SearchTerms::build(db, SearchTable::headings, tokenizer, &abandoned_);
        if (built->headings)
            built->files = SearchTerms::build(db, SearchTable::files, tokenizer, &abandoned_);
        if (built->files && (!built->headings->agreesWith(SearchTotals::read(db, SearchTable::headings)) ||
                             !built->files->agreesWith(SearchTotals::read(db, SearchTable::files))))
            failed = true;
        transaction.commit();
    } catch (const Sqlite::Error&) {
        failed = true;
    }
    std::lock_guard guard(lock_);
    building_ = false;
    if (failed) failedAt_ = from;
    if (!failed && built->files && generation == generation_ && from >= logStart_) {
        live_ = std::move(built);
        livePosition_ = from;
    }
    trimLog();
    changed_.notify_all();
}

std::optional<SearchTermCache::Ranked> SearchTermCache::rank(Sqlite::Connection& db, std::uint64_t seen,
                                                             const std::vector<SearchPhrase>& phrases,
                                                             const std::vector<SearchPhrase>& excluded,
                                                             std::int64_t headingLimit, std::int64_t fileLimit) {
    std::unique_lock guard(lock_);
    const std::uint64_t end = logStart_ + log_.size();
    if (live_ && (livePosition_ < logStart_ || end - livePosition_ > rereadLimit)) live_.reset();
    if (!live_ && !path_) {
        // A store in memory: its few rows are read here, by the search's
        // own read, which sees every commit.
        FullTextTokenizer tokenizer(db);
        auto built = std::make_unique<Built>();
        built->headings = SearchTerms::build(db, SearchTable::headings, tokenizer, nullptr);
        built->files = SearchTerms::build(db, SearchTable::files, tokenizer, nullptr);
        live_ = std::move(built);
        livePosition_ = seen;
    }
    if (!live_) {
        requestBuild(guard);
        return std::nullopt;
    }
    // Terms built from a later state than this read's (the read began
    // before they were put in place) hold batches the read does not see.
    if (seen < livePosition_) return std::nullopt;
    if (end > livePosition_) {
        std::vector<std::int64_t> headings, files;
        for (std::size_t i = livePosition_ - logStart_; i < log_.size(); ++i)
            (log_[i].table == 0 ? headings : files).push_back(log_[i].rowid);
        FullTextTokenizer tokenizer(db);
        live_->headings->reread(db, SearchTable::headings, tokenizer, std::move(headings));
        live_->files->reread(db, SearchTable::files, tokenizer, std::move(files));
        // The rows touched from `seen` on may have been written after this
        // read began: they are read again next time.
        livePosition_ = std::max(livePosition_, seen);
        trimLog();
    }
    if (!live_->headings->agreesWith(SearchTotals::read(db, SearchTable::headings)) ||
        !live_->files->agreesWith(SearchTotals::read(db, SearchTable::files))) {
        live_.reset();
        requestBuild(guard);
        return std::nullopt;
    }
    // Lists that changed much are built again, and serve until then.
    const auto changed = live_->headings->changedRows() + live_->files->changedRows();
    if (changed > std::max<std::size_t>(rereadLimit, static_cast<std::size_t>(live_->headings->rows()) / 8))
        requestBuild(guard);
    if (!live_) return std::nullopt;
    Ranked out;
    out.headings = live_->headings->ranked(phrases, excluded, headingLimit);
    out.files = live_->files->ranked(phrases, excluded, fileLimit);
    return out;
}

void SearchTermCache::prepare() {
    std::unique_lock guard(lock_);
    if (!live_) requestBuild(guard);
}

bool SearchTermCache::await() {
    std::unique_lock guard(lock_);
    if (!path_) return true;
    if (!live_) requestBuild(guard);
    changed_.wait(guard, [&] { return !building_; });
    return live_ != nullptr;
}

std::size_t SearchTermCache::memoryBytes() {
    std::lock_guard guard(lock_);
    if (!live_) return 0;
    return live_->headings->memoryBytes() + live_->files->memoryBytes();
}

} // namespace quivane
