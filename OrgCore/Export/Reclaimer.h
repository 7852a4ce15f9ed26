#pragma once

#include <cstddef>
#include <functional>

namespace quivane {

// What a large export leaves behind (the document's tree, every heading's
// facts, the pieces of its output) takes a good share of the export's time
// to free, and nothing waits for it: `Reclaimer::later` frees it on a thread
// of its own, one job after another, so the export returns as soon as its
// result is made. What a job frees must be heap memory only, reaching no
// static: the thread may still be at work while the program exits and its
// statics are destroyed. Where no thread can be started, the job is done on
// the spot rather than failing a finished export.
namespace Reclaimer {

// Below this many units of text, what an export leaves is freed at once: a
// quarter of a megabyte of notes frees in well under a millisecond, about
// what handing the job over would cost on a loaded machine.
inline constexpr std::size_t largeExport = std::size_t(1) << 18;

void later(std::function<void()> job);

} // namespace Reclaimer
} // namespace quivane
