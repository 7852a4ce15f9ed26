#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quivane::InstanceForward {

// The client half of the hand-off to a running program (SingleInstance is
// the server), without Qt: the program's small launcher forwards with it
// before anything of Qt is loaded, and SingleInstance::forward is this too.

// How long a hand-off waits for a program whose queue is full, in seconds.
inline constexpr int patience = 15;

// The socket's path in the private folder of $XDG_RUNTIME_DIR, made 0700
// when missing; none without $XDG_RUNTIME_DIR or when the folder is not the
// user's own and private (the hand-off is then off).
std::optional<std::string> socketPath();

// The request as the server reads it: a JSON array of the arguments.
std::string request(const std::vector<std::string>& arguments);

// Sends a request to a running program; true when one took it. A program
// whose queue is full is waited for up to `patienceSeconds`; no program at
// all (no socket, or one left by a program that died) is known at once.
bool send(const std::string& request, int patienceSeconds);

// The arguments as a running program takes them when each is plain enough
// to be judged without Qt: an absolute path, a relative path made absolute
// against the current folder, or a "quivane", "org-protocol" or "file" URL
// of plain characters. None when any argument needs the program's own
// reading (another URL, a name that is not UTF-8, a colon that may begin a
// scheme), so that the program decides as it always does.
std::optional<std::vector<std::string>> plainArguments(int argc, const char* const* argv);

} // namespace quivane::InstanceForward
