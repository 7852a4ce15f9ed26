/*
 * Lets ICU read a ChunkedText through a table of UText callbacks, showing it the UTF-16 units of
 * one chunk at a time. Opening and cloning both go through setUp, which builds a ChunkedText in
 * the UText's extra space. When ICU needs an index outside the shown chunk it calls access, which
 * has showChunk swap in another. The shown pointer relies on that held ChunkedText, so it must not
 * be used after closeText.
 */
#include "OrgCore/Support/ChunkedTextUText.h"

#include <algorithm>
#include <new>
#include <stdexcept>


namespace quivane {

namespace {

// The text lives in the UText's extra space, so that a clone holds its own
// version and closing one never frees what another still reads.
const ChunkedText& held(const UText* ut) { return *static_cast<const ChunkedText*>(ut->context); }

UText* cloneText(UText* dest, const UText* src, UBool deep, UErrorCode* status);
int64_t nativeLength(UText* ut) { return static_cast<int64_t>(held(ut).size()); }
UBool access(UText* ut, int64_t index, UBool forward);
int32_t extract(UText* ut, int64_t start, int64_t limit, UChar* dest, int32_t capacity, UErrorCode* status);
// Runs the destructor alone: the object was made by placement new, and its storage belongs to ICU,
// which frees it.
void closeText(UText* ut) {
    static_cast<const ChunkedText*>(ut->context)->~ChunkedText();
    ut->context = nullptr;
}

// The null entries are the writing and index mapping functions. ICU needs no mapping because
// nativeIndexingLimit covers the whole chunk, so a native index is chunkNativeStart plus the
// offset.
const UTextFuncs functions = {
    sizeof(UTextFuncs), 0, 0, 0, cloneText, nativeLength, access, extract, nullptr, nullptr, nullptr, nullptr,
    closeText,          nullptr, nullptr, nullptr,
};

UText* setUp(UText* ut, const ChunkedText& text, UErrorCode* status) {
    // utext_setup allocates a UText when ut is null, so the returned pointer has to replace the
    // argument.
    ut = utext_setup(ut, static_cast<int32_t>(sizeof(ChunkedText)), status);
    if (U_FAILURE(*status)) return ut;
    ut->context = new (ut->pExtra) ChunkedText(text);
    ut->pFuncs = &functions;
    ut->providerProperties = 0; // immutable; the length is known
    // A native range of 0 to 0 contains no index, so access loads a real chunk on first use; an
    // empty text keeps this one.
    static const UChar none[1] = {0};
    ut->chunkContents = none;
    ut->chunkNativeStart = ut->chunkNativeLimit = 0;
    ut->chunkLength = ut->chunkOffset = ut->nativeIndexingLimit = 0;
    return ut;
}

// The index must name an existing unit, so callers handle empty text and the end position first.
// chunkOffset is left to them as well.
void showChunk(UText* ut, const ChunkedText& text, std::size_t at) {
    std::size_t start = 0;
    const std::u16string_view chunk = text.chunkAt(at, start);
    ut->chunkContents = reinterpret_cast<const UChar*>(chunk.data());
    ut->chunkNativeStart = static_cast<int64_t>(start);
    ut->chunkNativeLimit = static_cast<int64_t>(start + chunk.size());
    ut->chunkLength = static_cast<int32_t>(chunk.size());
    ut->nativeIndexingLimit = ut->chunkLength;
}

// Forward needs the unit after index, backward the one before it. With chunks 0 to 100 and 100 to
// 200, index 100 forward shows the second at offset 0, but backward the first at offset 100.
UBool access(UText* ut, int64_t index, UBool forward) {
    const ChunkedText& text = held(ut);
    const auto length = static_cast<int64_t>(text.size());
    index = std::clamp<int64_t>(index, 0, length);
    if (length == 0) return false;
    // The chunk already shown serves when it holds the unit asked for.
    const bool inChunk = forward ? index >= ut->chunkNativeStart && index < ut->chunkNativeLimit
                                 : index > ut->chunkNativeStart && index <= ut->chunkNativeLimit;
    if (!inChunk) {
        // At either end there is no unit to read: show the chunk at that end.
        if (forward && index == length) showChunk(ut, text, static_cast<std::size_t>(length - 1));
        else if (!forward && index == 0) showChunk(ut, text, 0);
        else showChunk(ut, text, static_cast<std::size_t>(forward ? index : index - 1));
    }
    ut->chunkOffset = static_cast<int32_t>(index - ut->chunkNativeStart);
    return forward ? index < length : index > 0;
}

// Returns the full length wanted even when less fits, so a null dest with capacity 0 measures a
// range. For 3 to 10 with capacity 4, units 3 to 6 are copied, 7 is returned and the status
// reports overflow.
int32_t extract(UText* ut, int64_t start, int64_t limit, UChar* dest, int32_t capacity, UErrorCode* status) {
    if (U_FAILURE(*status)) return 0;
    if (capacity < 0 || (dest == nullptr && capacity > 0) || start > limit) {
        *status = U_ILLEGAL_ARGUMENT_ERROR;
        return 0;
    }
    const ChunkedText& text = held(ut);
    const auto length = static_cast<int64_t>(text.size());
    start = std::clamp<int64_t>(start, 0, length);
    limit = std::clamp<int64_t>(limit, start, length);
    // The length is returned as int32_t, so a longer range is refused before the cast below could
    // narrow it.
    if (limit - start > INT32_MAX) {
        *status = U_INDEX_OUTOFBOUNDS_ERROR;
        return 0;
    }
    const auto wanted = static_cast<int32_t>(limit - start);
    const int32_t copied = std::min(wanted, capacity);
    int64_t at = start;
    while (at < start + copied) {
        std::size_t chunkStart = 0;
        const std::u16string_view chunk = text.chunkAt(static_cast<std::size_t>(at), chunkStart);
        const auto from = static_cast<std::size_t>(at) - chunkStart;
        // Stops at the end of the chunk or of the request, whichever is nearer; only the first
        // pass can start inside a chunk.
        const std::size_t count = std::min<std::size_t>(chunk.size() - from, static_cast<std::size_t>(start + copied - at));
        std::copy_n(chunk.data() + from, count, dest + (at - start));
        at += static_cast<int64_t>(count);
    }
    // As every UText leaves it: the iteration index just after the text taken.
    access(ut, limit, true);
    // Terminated when there is room, as UText's own providers leave it.
    if (wanted < capacity) dest[wanted] = 0;
    else if (wanted == capacity) *status = U_STRING_NOT_TERMINATED_WARNING;
    else *status = U_BUFFER_OVERFLOW_ERROR;
    return wanted;
}

UText* cloneText(UText* dest, const UText* src, UBool, UErrorCode* status) {
    if (U_FAILURE(*status)) return dest;
    // The text is immutable, so a shallow clone and a deep one are the same.
    dest = setUp(dest, held(src), status);
    if (U_FAILURE(*status)) return dest;
    // The clone also takes over the source's position. It can use the same chunk pointer because
    // its own ChunkedText shares the units and keeps them alive.
    dest->chunkContents = src->chunkContents;
    dest->chunkNativeStart = src->chunkNativeStart;
    dest->chunkNativeLimit = src->chunkNativeLimit;
    dest->chunkLength = src->chunkLength;
    dest->chunkOffset = src->chunkOffset;
    dest->nativeIndexingLimit = src->nativeIndexingLimit;
    return dest;
}

} // namespace

UText* openChunkedText(UText* ut, const ChunkedText& text, UErrorCode* status) {
    if (U_FAILURE(*status)) return ut;
    ut = setUp(ut, text, status);
    // Shows the first chunk at once, so reading can begin at offset 0; an empty text has no unit
    // to ask for.
    if (U_SUCCESS(*status) && !text.empty()) showChunk(ut, text, 0);
    return ut;
}

ChunkedTextUText::ChunkedTextUText(const ChunkedText& text) {
    UErrorCode status = U_ZERO_ERROR;
    openChunkedText(&text_, text, &status);
    // Any ICU failure surfaces as bad_alloc, so a constructed object always holds an open UText.
    if (U_FAILURE(status)) throw std::bad_alloc();
}

ChunkedTextUText::~ChunkedTextUText() { utext_close(&text_); }

} // namespace quivane
