#pragma once

// One JavaScriptCore context prepared by the shim, on JSC's C API: that API
// hands a thrown value back as it was thrown (the GLib API boxes a thrown
// number), which the shim's error texts depend on.
//
// It lives in `quivane-jsrun`, a child of its own, because the code comes from
// a document: main.cpp confines the process before the engine starts, and the
// program is built without sanitizers, since JavaScriptCore owns SIGUSR1 and
// reserves address ranges they would fight over.

#include <JavaScriptCore/JavaScript.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "OrgCore/Support/Bounds.h"

namespace quivane::jsrun {

struct Outcome {
    std::string stdoutText;
    std::string stderrText;
    int status = 0;
    std::optional<std::string> result; // a session step's value text
    std::optional<std::string> refused;
    bool tooMuch = false;    // the block wrote more than the cap
    bool unshowable = false; // its error can't be shown in node's words
    bool outOfMemory = false; // it ran out of the memory its runner may take
};

class Engine {
  public:
    // A block's output, standard error included (Bounds::javaScriptOutput).
    // At the cap the block is stopped (`onFull`), not run on to its time
    // limit.
    static constexpr std::size_t outputCap = Bounds::javaScriptOutput;

    explicit Engine(bool session);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // A process-runner block: the script, then its promise callbacks and timers.
    Outcome main(const std::string& source);
    // One block of a session; `value` keeps the inspect text of its completion value.
    Outcome session(const std::string& source, bool value);

    // Host side of the shim's `write` and `script`.
    void write(int fd, const std::string& text);
    bool full() const { return tooMuch_; }
    // Called once when a write passes the cap, from inside the block: a block
    // that writes in a loop, even one that catches every error, would
    // otherwise run on until its time limit.
    std::function<void()> onFull;

  private:
    JSValueRef call(const char* method, std::initializer_list<JSValueRef> arguments);
    Outcome finish(std::optional<std::string> result);
    void reset();

    JSContextGroupRef group_ = nullptr;
    JSGlobalContextRef context_ = nullptr;
    JSObjectRef node_ = nullptr;
    std::string stdout_;
    std::string stderr_;
    bool tooMuch_ = false;
};

// UTF-8 of a JavaScript string; lone surrogates become U+FFFD.
std::string utf8(JSContextRef context, JSValueRef value);

} // namespace quivane::jsrun
