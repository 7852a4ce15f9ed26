#pragma once

#include <string>
#include <string_view>

namespace quivane {

// utf8ToUtf16 (Utf.h) written into `out`, its contents replaced, so that a
// caller decoding text after text (the agenda's scan of thousands of files)
// keeps one buffer instead of allocating and faulting in a new one for each.
void utf8ToUtf16Into(std::u16string& out, std::string_view bytes);

} // namespace quivane
