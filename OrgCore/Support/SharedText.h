#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace quivane {

// An immutable text that copies share instead of duplicating: copying one
// costs a count instead of an allocation, and only the last copy frees it.
// A text may be a stretch of a larger buffer, so several texts of one record
// live in one allocation, or a literal with static storage that nothing
// counts. Safe to copy and drop on any thread.
class SharedText {
public:
    SharedText() = default;
    SharedText(std::u16string_view text) { assign(text); }
    SharedText(const std::u16string& text) { assign(text); }
    SharedText(const char16_t* text) { assign(text); }

    // A text with static storage, shared without counting.
    static SharedText literal(std::u16string_view text) {
        SharedText out;
        out.data_ = std::shared_ptr<const char16_t>(std::shared_ptr<void>(), text.data());
        out.size_ = text.size();
        return out;
    }
    // Room for `size` units, to be filled and then handed out in slices.
    static std::shared_ptr<char16_t[]> room(std::size_t size) {
        return std::make_shared_for_overwrite<char16_t[]>(std::max<std::size_t>(size, 1));
    }
    // The units [from, from + size) of a buffer made by room(), which lives
    // as long as any of its slices.
    static SharedText slice(const std::shared_ptr<char16_t[]>& buffer, std::size_t from, std::size_t size) {
        SharedText out;
        out.data_ = std::shared_ptr<const char16_t>(buffer, buffer.get() + from);
        out.size_ = size;
        return out;
    }
    // The same for the buffer's last slice, which takes the caller's hold
    // on it instead of counting another.
    static SharedText slice(std::shared_ptr<char16_t[]>&& buffer, std::size_t from, std::size_t size) {
        SharedText out;
        char16_t* const units = buffer.get() + from;
        out.data_ = std::shared_ptr<const char16_t>(std::move(buffer), units);
        out.size_ = size;
        return out;
    }

    std::u16string_view view() const { return {data_.get(), size_}; }
    operator std::u16string_view() const { return view(); }
    std::u16string str() const { return std::u16string(view()); }

    const char16_t* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const char16_t* begin() const { return data_.get(); }
    const char16_t* end() const { return data_.get() + size_; }
    bool starts_with(std::u16string_view s) const { return view().starts_with(s); }
    bool ends_with(std::u16string_view s) const { return view().ends_with(s); }

    // Equal texts compare equal wherever their units are kept. One overload
    // per kind of operand, so none needs a conversion that would make a pair
    // of them ambiguous.
    friend bool operator==(const SharedText& a, const SharedText& b) { return a.view() == b.view(); }
    friend bool operator==(const SharedText& a, std::u16string_view b) { return a.view() == b; }
    friend bool operator==(const SharedText& a, const std::u16string& b) { return a.view() == b; }
    friend bool operator==(const SharedText& a, const char16_t* b) { return a.view() == b; }

    // Joined with other text into a new string; the same overloads for the
    // same reason.
    friend std::u16string operator+(const SharedText& a, const SharedText& b) { return join(a, b); }
    friend std::u16string operator+(const SharedText& a, std::u16string_view b) { return join(a, b); }
    friend std::u16string operator+(std::u16string_view a, const SharedText& b) { return join(a, b); }
    friend std::u16string operator+(const SharedText& a, const std::u16string& b) { return join(a, b); }
    friend std::u16string operator+(const std::u16string& a, const SharedText& b) { return join(a, b); }
    friend std::u16string operator+(const SharedText& a, const char16_t* b) { return join(a, b); }
    friend std::u16string operator+(const char16_t* a, const SharedText& b) { return join(a, b); }

private:
    static std::u16string join(std::u16string_view a, std::u16string_view b) {
        std::u16string out;
        out.reserve(a.size() + b.size());
        out += a;
        out += b;
        return out;
    }

    void assign(std::u16string_view text) {
        if (text.empty()) return;
        auto buffer = room(text.size());
        char16_t* units = buffer.get();
        std::copy(text.begin(), text.end(), units);
        data_ = std::shared_ptr<const char16_t>(std::move(buffer), units);
        size_ = text.size();
    }

    std::shared_ptr<const char16_t> data_;
    std::size_t size_ = 0;
};

} // namespace quivane
