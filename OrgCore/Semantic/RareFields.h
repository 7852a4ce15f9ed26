#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

namespace quivane {

// The fields of a record that most records leave empty, in one word: none
// while all are empty, and past that one block holding only the fields that
// are not, one word each. A large file has millions of headings, and a plain
// heading has no priority, properties, planning line, clocks, stamps or
// links: it pays one word for all of them instead of one each, and a heading
// with a planning line pays for that one field.
//
// Which fields the block holds is kept in the word's top byte, which no
// address of a user program's heap uses on the 64-bit systems the program
// runs on (their user half ends below 2^56); the fields follow in the order
// of `Ts`. Each field is read by reference: an absent one reads as its
// default value. Every type is one word with a default value meaning empty
// and a move that cannot throw.
//
// A reference from `edit` lasts until the next `edit`, `set` or `fit` of
// the same object: each may move the block.
template <typename... Ts>
class RareFields {
    static_assert(sizeof...(Ts) <= 8);
    static_assert(((sizeof(Ts) == sizeof(std::uint64_t) && alignof(Ts) <= alignof(std::uint64_t) &&
                    std::is_nothrow_move_constructible_v<Ts> && std::is_default_constructible_v<Ts>) &&
                   ...));

  public:
    template <std::size_t I>
    using Field = std::tuple_element_t<I, std::tuple<Ts...>>;

    RareFields() = default;
    RareFields(const RareFields& other) { copyFrom(other); }
    RareFields(RareFields&& other) noexcept : word_(std::exchange(other.word_, 0)) {}
    RareFields& operator=(const RareFields& other) {
        if (this != &other) {
            RareFields copy(other);
            std::swap(word_, copy.word_);
        }
        return *this;
    }
    RareFields& operator=(RareFields&& other) noexcept {
        RareFields taken(std::move(other));
        std::swap(word_, taken.word_);
        return *this;
    }
    ~RareFields() { release(); }

    template <std::size_t I>
    bool holds() const {
        return (mask() >> I) & 1;
    }
    // The field, or its default value when it is not held.
    template <std::size_t I>
    const Field<I>& get() const {
        static const Field<I> none{};
        return holds<I>() ? slot<I>() : none;
    }
    // The field to change in place, held from now on.
    template <std::size_t I>
    Field<I>& edit() {
        if (!holds<I>()) reshape(mask() | (1u << I), Field<I>{}, std::integral_constant<std::size_t, I>{});
        return slot<I>();
    }
    // Holds `value`, or nothing for the field when it is empty.
    template <std::size_t I>
    void set(Field<I> value) {
        if (value == Field<I>{}) {
            if (holds<I>()) reshape(mask() & ~(1u << I), Field<I>{}, std::integral_constant<std::size_t, I>{});
        } else {
            edit<I>() = std::move(value);
        }
    }
    // Drops the fields that became empty and lets each field that can drop
    // its spare room do so.
    void fit() {
        unsigned keep = 0;
        forEach([&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
            if (!holds<I>()) return;
            if constexpr (requires(Field<I>& f) { f.shrink_to_fit(); }) slot<I>().shrink_to_fit();
            if (!(slot<I>() == Field<I>{})) keep |= 1u << I;
        });
        if (keep != mask()) reshape(keep, 0, std::integral_constant<std::size_t, sizeof...(Ts)>{});
    }

    // Equal when every field reads the same, whichever are held.
    friend bool operator==(const RareFields& a, const RareFields& b) {
        bool same = true;
        a.forEach([&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
            same = same && a.template get<I>() == b.template get<I>();
        });
        return same;
    }

  private:
    static constexpr unsigned maskShift = 56;
    static constexpr std::uint64_t addressBits = (std::uint64_t{1} << maskShift) - 1;

    unsigned mask() const { return static_cast<unsigned>(word_ >> maskShift); }
    std::byte* block() const { return reinterpret_cast<std::byte*>(word_ & addressBits); }
    // Where field I lies in a block of the fields of `m`.
    template <std::size_t I>
    static std::size_t place(unsigned m) {
        return static_cast<std::size_t>(std::popcount(m & ((1u << I) - 1))) * sizeof(std::uint64_t);
    }
    template <std::size_t I>
    Field<I>& slot() const {
        return *std::launder(reinterpret_cast<Field<I>*>(block() + place<I>(mask())));
    }

    template <typename F>
    static void forEach(F&& f) {
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (f(std::integral_constant<std::size_t, I>{}), ...);
        }(std::index_sequence_for<Ts...>{});
    }

    static std::byte* allocate(unsigned m) {
        return static_cast<std::byte*>(::operator new(static_cast<std::size_t>(std::popcount(m)) * sizeof(std::uint64_t)));
    }
    static std::uint64_t wordOf(std::byte* block, unsigned m) {
        const auto address = reinterpret_cast<std::uint64_t>(block);
        // An address past the free top byte would lose the fields: refused
        // as memory the program cannot use.
        if (address & ~addressBits) [[unlikely]] {
            ::operator delete(block);
            throw std::bad_alloc();
        }
        return address | (static_cast<std::uint64_t>(m) << maskShift);
    }

    // Moves the held fields into a block of the fields of `to`: those also
    // in `to` are moved, the others dropped, and field `Added` (if in `to`
    // and not held) is made from `value`.
    template <typename V, std::size_t Added>
    void reshape(unsigned to, V&& value, std::integral_constant<std::size_t, Added>) {
        const unsigned from = mask();
        std::byte* old = block();
        std::byte* made = to ? allocate(to) : nullptr;
        forEach([&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
            using T = Field<I>;
            const bool was = (from >> I) & 1, now = (to >> I) & 1;
            T* held = was ? std::launder(reinterpret_cast<T*>(old + place<I>(from))) : nullptr;
            if (now) {
                if (held) {
                    new (made + place<I>(to)) T(std::move(*held));
                } else if constexpr (I == Added) {
                    new (made + place<I>(to)) T(std::forward<V>(value));
                } else {
                    new (made + place<I>(to)) T();
                }
            }
            if (held) held->~T();
        });
        ::operator delete(old);
        word_ = made ? wordOf(made, to) : 0;
    }

    void copyFrom(const RareFields& other) {
        const unsigned m = other.mask();
        if (m == 0) return;
        std::byte* made = allocate(m);
        // Each field is copied where it goes; should one copy throw, the
        // ones made are destroyed with the block.
        std::size_t done = 0;
        try {
            forEach([&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
                if (!((m >> I) & 1)) return;
                new (made + place<I>(m)) Field<I>(other.template slot<I>());
                ++done;
            });
        } catch (...) {
            std::size_t k = 0;
            forEach([&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
                if (((m >> I) & 1) && k++ < done)
                    std::launder(reinterpret_cast<Field<I>*>(made + place<I>(m)))->~Field<I>();
            });
            ::operator delete(made);
            throw;
        }
        word_ = wordOf(made, m);
    }

    void release() {
        if (word_ == 0) return;
        forEach([&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
            if (holds<I>()) slot<I>().~Field<I>();
        });
        ::operator delete(block());
        word_ = 0;
    }

    std::uint64_t word_ = 0;
};

} // namespace quivane
