/*
 * Turns heights into codes through a table and its reverse map, and switches to plain floats when
 * no code can be freed. An insertion asks for its code first; that call may grow the table,
 * renumber the codes lines already hold or widen the store, so wide_ is read again before anything
 * is written. Erasing leaves the table as it is, and unused heights stay until it is full.
 */
#include "OrgEditorQt/HeightStore.h"

namespace quivane {

std::uint16_t HeightStore::code(float height) {
    const std::uint32_t k = key(height);
    if (hasLast_ && k == lastKey_) return lastCode_;
    const auto found = codeOf_.find(k);
    const std::uint16_t c = found != codeOf_.end() ? found->second : added(height);
    if (wide_) return 0;
    lastKey_ = k;
    lastCode_ = c;
    hasLast_ = true;
    return c;
}

std::uint16_t HeightStore::added(float height) {
    if (table_.size() == codeCount) releaseUnused();
    if (table_.size() == codeCount) {
        widen();
        return 0;
    }
    // The table is below codeCount here, so its size fits 16 bits and is the index the height
    // takes next.
    const auto c = static_cast<std::uint16_t>(table_.size());
    table_.push_back(height);
    codeOf_.emplace(key(height), c);
    return c;
}

void HeightStore::releaseUnused() {
    // The codes lines hold keep their heights, renumbered in order; the
    // others are given back.
    std::vector<std::uint16_t> renumbered(table_.size(), 0);
    std::vector<char> used(table_.size(), 0);
    codes_.forEach([&](std::uint16_t c) { used[c] = 1; });
    std::vector<float> kept;
    for (std::size_t c = 0; c < table_.size(); ++c)
        if (used[c]) {
            // With heights {0, 18, 24} and no line holding code 1, code 2 becomes 1 and the table
            // {0, 24}.
            renumbered[c] = static_cast<std::uint16_t>(kept.size());
            kept.push_back(table_[c]);
        }
    codes_.forEach([&](std::uint16_t& c) { c = renumbered[c]; });
    table_ = std::move(kept);
    codeOf_.clear();
    for (std::size_t c = 0; c < table_.size(); ++c)
        codeOf_.emplace(key(table_[c]), static_cast<std::uint16_t>(c));
    // The remembered code may have been renumbered or dropped.
    hasLast_ = false;
}

void HeightStore::widen() {
    std::vector<float, UnwrittenAllocator<float>> floats;
    const std::size_t n = codes_.size();
    floats.reserve(n);
    // Heights are read back through the table, so this comes before it is emptied.
    for (std::size_t i = 0; i < n; ++i)
        floats.push_back(table_[codes_[i]]);
    floats_ = Floats(std::move(floats));
    codes_ = Codes();
    table_ = {};
    codeOf_ = {};
    hasLast_ = false;
    wide_ = true;
}

void HeightStore::insert(std::size_t at, std::size_t count, float height) {
    if (count == 0) return;
    if (!wide_) {
        const std::uint16_t c = code(height);
        if (!wide_) {
            codes_.insert(at, count, c);
            return;
        }
    }
    floats_.insert(at, count, height);
}

void HeightStore::erase(std::size_t at, std::size_t count) {
    if (wide_)
        floats_.erase(at, count);
    else
        codes_.erase(at, count);
}

std::size_t HeightStore::bytesUsed() const {
    // The map's share is an estimate from its entries and buckets.
    return codes_.bytesUsed() + floats_.bytesUsed() + table_.capacity() * sizeof(float) +
           codeOf_.size() * (sizeof(std::uint32_t) + 16) + codeOf_.bucket_count() * sizeof(void*);
}

} // namespace quivane
