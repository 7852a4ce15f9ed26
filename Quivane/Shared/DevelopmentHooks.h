#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quivane {

// Environment variables that let a script drive one run: open a file or a
// folder, hand over a URL, run commands with canned answers, force the
// appearance, and take a snapshot of a window after which the program quits.
// A variable set to the empty string counts as set; each is read afresh.
namespace DevelopmentHooks {

std::optional<std::string> urlToOpen();     // QUIVANE_URL
std::optional<std::string> fileToOpen();    // QUIVANE_OPEN
std::optional<std::string> rootToAdd();     // QUIVANE_ROOT
std::optional<std::string> commandToRun();  // QUIVANE_COMMAND; echo-area messages then go to stderr as "quivane: TEXT"
std::optional<std::string> windowToOpen();  // QUIVANE_WINDOW
// QUIVANE_ANSWERS cut at every ",", empty pieces dropped, no trimming.
std::vector<std::string> answers();
// The ids of QUIVANE_COMMAND, cut the same way.
std::vector<std::string> commands();
// QUIVANE_SNAPSHOT_DELAY, given in seconds, as milliseconds: 3 seconds when
// missing or not a finite number, never negative.
std::int64_t snapshotDelay();

// Cuts a list at every "," and drops the empty pieces.
std::vector<std::string> split(const std::string& text);

// Applies the appearance and schedules the snapshot (QUIVANE_SNAPSHOT); the
// snapshot writes a PNG of the first visible window whose object name
// contains QUIVANE_WINDOW (else the first visible window) and then asks the
// program to quit as the Quit command does.
void scheduleSnapshot();

} // namespace DevelopmentHooks

} // namespace quivane
