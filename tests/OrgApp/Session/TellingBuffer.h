#pragma once

#include <cstdint>
#include <functional>

#include "OrgApp/Session/DocumentSession.h"

namespace quivane {

// A buffer that tells the session of every change of its text as it
// happens, as the editor does.
struct TellingBuffer : StateBuffer {
    using StateBuffer::StateBuffer;
    std::function<void()> changed;
    void updateState(const std::function<void(DocumentState&)>& body) override {
        const std::int64_t before = document().revision();
        StateBuffer::updateState(body);
        if (changed && document().revision() != before) changed();
    }
};

} // namespace quivane
