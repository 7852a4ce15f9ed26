#include "OrgCore/Support/CompactText.h"

#include <mutex>

namespace quivane {

namespace {

// Taken to number a hold and to let one go; never to read a text.
std::mutex& holdsLock() {
    static std::mutex* const lock = new std::mutex;
    return *lock;
}

} // namespace

std::atomic<CompactText::Hold*> CompactText::holds_[CompactText::holdCount];

void CompactText::dropHold(std::size_t number) {
    Hold* gone = nullptr;
    {
        const std::lock_guard<std::mutex> locked(holdsLock());
        gone = holds_[number].exchange(nullptr, std::memory_order_acq_rel);
    }
    // The units may be a large file's text: freed outside the lock.
    delete gone;
}

CompactText TextWithin::operator()(const SharedUnits* units, std::u16string_view piece) {
    if (piece.empty()) return CompactText();
    if (!units || !*units) return CompactText(piece);
    if (units->get() != units_) {
        let();
        units_ = units->get();
        const std::lock_guard<std::mutex> locked(holdsLock());
        // A hold on the same units is taken again while any text keeps it;
        // otherwise the first free number gets a new one. With none free the
        // pieces are copied.
        std::size_t number = CompactText::holdCount;
        for (std::size_t i = 0; i < CompactText::holdCount; ++i) {
            CompactText::Hold* h = CompactText::holds_[i].load(std::memory_order_acquire);
            if (!h) {
                if (number == CompactText::holdCount) number = i;
                continue;
            }
            if (h->units.get() != units_) continue;
            std::uint32_t refs = h->refs.load(std::memory_order_relaxed);
            while (refs != 0 && !h->refs.compare_exchange_weak(refs, refs + 1, std::memory_order_acq_rel)) {
            }
            if (refs != 0) {
                anchor_.bits_ = CompactText::inUnitsFlag | (std::uintptr_t{i} << CompactText::holdShift) |
                                (std::uintptr_t{1} << CompactText::lengthShift);
                break;
            }
        }
        if (anchor_.empty() && number != CompactText::holdCount && !units_->empty()) {
            CompactText::holds_[number].store(new CompactText::Hold{{1}, units_->data(), *units},
                                              std::memory_order_release);
            anchor_.bits_ = CompactText::inUnitsFlag | (std::uintptr_t{number} << CompactText::holdShift) |
                            (std::uintptr_t{1} << CompactText::lengthShift);
        }
    }
    if (anchor_.empty()) return CompactText(piece);
    const auto begin = reinterpret_cast<std::uintptr_t>(units_->data());
    const auto at = reinterpret_cast<std::uintptr_t>(piece.data());
    if (at < begin || at + piece.size() * sizeof(char16_t) > begin + units_->size() * sizeof(char16_t))
        return CompactText(piece);
    const std::uintptr_t offset = (at - begin) / sizeof(char16_t);
    if (offset >> CompactText::offsetBits != 0 || piece.size() >> CompactText::lengthBits != 0)
        return CompactText(piece);
    CompactText made;
    made.bits_ = (anchor_.bits_ & ((std::uintptr_t{1} << CompactText::offsetShift) - 1)) |
                 (offset << CompactText::offsetShift) | (std::uintptr_t{piece.size()} << CompactText::lengthShift);
    made.hold();
    return made;
}

void TextWithin::let() {
    anchor_ = CompactText();
    units_ = nullptr;
}

} // namespace quivane
