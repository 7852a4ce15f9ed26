#pragma once

// Stopping a long computation from another thread: the host runs it inside
// an InterruptScope over a flag it may set at any time, and the computation
// polls checkInterrupt() where it can stop without leaving a half-made
// result (between the fields of a table's recalculation, between Lisp
// steps). Interrupted is deliberately not a std::exception, so that no
// handler meant for the computation's own failures (Lisp's condition-case,
// a formula's "#ERROR") takes it for one; only the host catches it.

#include <atomic>

namespace quivane {

struct Interrupted {};

class InterruptScope {
public:
    explicit InterruptScope(const std::atomic<bool>& flag);
    ~InterruptScope();
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;

private:
    const std::atomic<bool>* previous_;
};

// Whether the innermost scope of this thread has been asked to stop; false
// outside every scope.
bool interruptRequested();
// Throws Interrupted when interruptRequested().
void checkInterrupt();

} // namespace quivane
