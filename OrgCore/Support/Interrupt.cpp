/*
 * A thread-local pointer to the innermost scope's flag links scopes to the polls.
 */
#include "OrgCore/Support/Interrupt.h"

namespace quivane {

namespace {
thread_local const std::atomic<bool>* current = nullptr;
} // namespace

// Scopes must end in reverse order, on the thread that made them.
InterruptScope::InterruptScope(const std::atomic<bool>& flag) : previous_(current) { current = &flag; }

InterruptScope::~InterruptScope() { current = previous_; }

bool interruptRequested() { return current && current->load(std::memory_order_relaxed); }

void checkInterrupt() {
    if (interruptRequested()) throw Interrupted{};
}

} // namespace quivane
