#pragma once

// The text a pair key works on: the document's units read where they lie (one
// string, or the chunks of a text held in chunks) with the key's own few
// changes laid over one stretch of them. A key asks about units far from the
// caret (the state of the text's start, the balance of the lists around it),
// and this reads them in place: the whole text is never made or copied.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "OrgCore/Support/ChunkedText.h"

namespace quivane {

class PairText {
public:
    explicit PairText(std::u16string_view flat) : flat_(flat), baseLength_(std::int64_t(flat.size())) {}
    explicit PairText(const ChunkedText& chunks) : chunks_(&chunks), baseLength_(std::int64_t(chunks.size())) {}

    std::int64_t length() const { return baseLength_ - (hi_ - lo_) + std::int64_t(mid_.size()); }
    // Where the changed stretch starts: the units before it are the text's own.
    std::int64_t changedFrom() const { return lo_; }
    // The text's own units [from, to) that the changed stretch replaced, and
    // what replaces them.
    std::int64_t replacedTo() const { return hi_; }
    const std::u16string& replacement() const { return mid_; }

    // The text as it was before any change.
    PairText unchanged() const { return chunks_ ? PairText(*chunks_) : PairText(flat_); }

    // The unit at `i`, which is within length().
    char16_t operator[](std::int64_t i) const {
        const auto k = std::uint64_t(i - runStart_);
        if (k < run_.size()) return run_[k];
        run_ = runAt(i, runStart_);
        return run_[std::size_t(i - runStart_)];
    }
    // runAt, answered from the run last read when it holds `i`: the scans
    // stop at every bracket and go on from there.
    std::u16string_view runHolding(std::int64_t i, std::int64_t& start) const {
        if (std::uint64_t(i - runStart_) >= run_.size()) run_ = runAt(i, runStart_);
        start = runStart_;
        return run_;
    }

    // Changes; each keeps the units before `at` as they were.
    void insert(std::int64_t at, std::u16string_view text) {
        cover(at, at);
        mid_.insert(std::size_t(at - lo_), text);
        forgetRun();
    }
    void erase(std::int64_t at, std::int64_t count) {
        cover(at, at + count);
        mid_.erase(std::size_t(at - lo_), std::size_t(count));
        forgetRun();
    }
    // Takes the text's own units [from, to) into the changed stretch (empty
    // when nothing changed yet), so that later changes there fit it.
    void cover(std::int64_t from, std::int64_t to) {
        if (!covering_) {
            lo_ = hi_ = from;
            covering_ = true;
        }
        if (from < lo_) {
            mid_.insert(0, base(from, lo_));
            lo_ = from;
        }
        const std::int64_t end = lo_ + std::int64_t(mid_.size());
        if (to > end) {
            mid_ += base(hi_, hi_ + (to - end));
            hi_ += to - end;
        }
        forgetRun();
    }

    // The longest run of units held together that holds `i` (within
    // length()), and where it starts.
    std::u16string_view runAt(std::int64_t i, std::int64_t& start) const {
        const std::int64_t midEnd = lo_ + std::int64_t(mid_.size());
        if (i >= lo_ && i < midEnd) {
            start = lo_;
            return mid_;
        }
        const std::int64_t shift = i < lo_ ? 0 : midEnd - hi_;
        std::int64_t from = 0;
        std::u16string_view run = baseRunAt(i - shift, from);
        std::int64_t to = from + std::int64_t(run.size());
        // A run before the changed stretch stops where it starts; one after
        // it starts where it ends.
        if (i < lo_) {
            to = std::min(to, lo_);
        } else if (from < hi_) {
            run.remove_prefix(std::size_t(hi_ - from));
            from = hi_;
        }
        start = from + shift;
        return run.substr(0, std::size_t(to - from));
    }

    // Hands the units [from, to) to `each(run, start)` in order until it returns false.
    template <typename F>
    void forward(std::int64_t from, std::int64_t to, F&& each) const {
        for (std::int64_t at = from; at < to;) {
            std::int64_t start = 0;
            std::u16string_view run = runHolding(at, start);
            run = run.substr(std::size_t(at - start), std::size_t(std::min(to - at, std::int64_t(run.size()) - (at - start))));
            if (!each(run, at)) return;
            at += std::int64_t(run.size());
        }
    }
    // The same from `to` back to `from`, each run handed whole.
    template <typename F>
    void backward(std::int64_t from, std::int64_t to, F&& each) const {
        for (std::int64_t at = to; at > from;) {
            std::int64_t start = 0;
            std::u16string_view run = runHolding(at - 1, start);
            const std::int64_t begin = std::max(from, start);
            run = run.substr(std::size_t(begin - start), std::size_t(at - begin));
            if (!each(run, begin)) return;
            at = begin;
        }
    }

    // The first offset in [from, to) whose unit `wanted` accepts, or -1.
    template <typename P>
    std::int64_t findForward(std::int64_t from, std::int64_t to, P&& wanted) const {
        std::int64_t found = -1;
        forward(from, to, [&](std::u16string_view run, std::int64_t start) {
            const auto it = std::find_if(run.begin(), run.end(), wanted);
            if (it == run.end()) return true;
            found = start + (it - run.begin());
            return false;
        });
        return found;
    }
    // The last offset in [from, to) whose unit `wanted` accepts, or -1.
    template <typename P>
    std::int64_t findBackward(std::int64_t from, std::int64_t to, P&& wanted) const {
        std::int64_t found = -1;
        backward(from, to, [&](std::u16string_view run, std::int64_t start) {
            const auto it = std::find_if(run.rbegin(), run.rend(), wanted);
            if (it == run.rend()) return true;
            found = start + std::int64_t(run.size()) - 1 - (it - run.rbegin());
            return false;
        });
        return found;
    }
    std::int64_t count(std::int64_t from, std::int64_t to, char16_t unit) const {
        std::int64_t n = 0;
        forward(from, to, [&](std::u16string_view run, std::int64_t) {
            n += std::count(run.begin(), run.end(), unit);
            return true;
        });
        return n;
    }

    // The units [from, to) as a string.
    std::u16string substr(std::int64_t from, std::int64_t to) const {
        std::u16string out;
        forward(from, to, [&](std::u16string_view run, std::int64_t) {
            out += run;
            return true;
        });
        return out;
    }

    // The text's own units [from, to).
    std::u16string base(std::int64_t from, std::int64_t to) const {
        if (chunks_) return chunks_->substr(std::size_t(from), std::size_t(to - from));
        return std::u16string(flat_.substr(std::size_t(from), std::size_t(to - from)));
    }

private:
    std::u16string_view baseRunAt(std::int64_t at, std::int64_t& start) const {
        if (!chunks_) {
            start = 0;
            return flat_;
        }
        std::size_t begins = 0;
        const std::u16string_view run = chunks_->chunkAt(std::size_t(at), begins);
        start = std::int64_t(begins);
        return run;
    }
    void forgetRun() {
        run_ = {};
        runStart_ = 0;
    }

    std::u16string_view flat_;
    const ChunkedText* chunks_ = nullptr;
    std::int64_t baseLength_ = 0;
    bool covering_ = false;
    std::int64_t lo_ = 0, hi_ = 0;
    std::u16string mid_;
    mutable std::u16string_view run_;
    mutable std::int64_t runStart_ = 0;
};

} // namespace quivane
