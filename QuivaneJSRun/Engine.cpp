/*
 * Runs JavaScript in a JavaScriptCore context of its own and gathers output, error and status in
 * an Outcome. The constructor evaluates the embedded shim and calls it with two native functions,
 * write and script; the object it returns, node_, is what all later calls go through. Both main
 * and session clear the buffers, hand the source to node_, let pending work run and end in finish,
 * which reads node_'s properties. Meanwhile hostWrite finds the engine through the global object
 * and fills the buffers, up to a cap shared by both streams.
 */
#include "Engine.h"

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>

// JavaScriptCore's C API exports this without declaring it in its public
// headers: the hook for promises rejected with no handler.
extern "C" JS_EXPORT void JSGlobalContextSetUnhandledRejectionCallback(JSGlobalContextRef context,
                                                                       JSObjectRef function,
                                                                       JSValueRef* exception);

namespace quivane::jsrun {

namespace {

const char shimText[] =
#include "ShimText.inc"
    ;

// Owns one JavaScriptCore string and releases it at the end of the scope. Copying is forbidden
// because two owners would release it twice.
struct String {
    explicit String(const char* text) : ref(JSStringCreateWithUTF8CString(text)) {}
    explicit String(const std::string& text) : String(text.c_str()) {}
    ~String() { JSStringRelease(ref); }
    String(const String&) = delete;
    String& operator=(const String&) = delete;
    JSStringRef ref;
};

// The lead byte tells the length, and each further byte carries six bits. U+20AC takes the third
// branch and gives E2 82 AC. Surrogates must be replaced before the call, as utf8 does.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// write(fd, text): 1 is standard output, any other number standard error.
JSValueRef hostWrite(JSContextRef context, JSObjectRef, JSObjectRef, std::size_t count,
                     const JSValueRef arguments[], JSValueRef*) {
    // A plain C callback has no object of its own, so the engine is taken from the private slot
    // that the constructor fills.
    auto* engine = static_cast<Engine*>(JSObjectGetPrivate(JSContextGetGlobalObject(context)));
    if (engine && count >= 2) {
        const double fd = JSValueToNumber(context, arguments[0], nullptr);
        engine->write(fd == 1 ? 1 : 2, utf8(context, arguments[1]));
    }
    return JSValueMakeUndefined(context);
}

// script(source): evaluates global code; [true, exception] or [false, value].
JSValueRef hostScript(JSContextRef context, JSObjectRef, JSObjectRef, std::size_t count,
                      const JSValueRef arguments[], JSValueRef* exception) {
    const std::string source = count >= 1 ? utf8(context, arguments[0]) : std::string();
    String text(source);
    String uri("[eval]");
    JSValueRef thrown = nullptr;
    JSValueRef value = JSEvaluateScript(context, text.ref, nullptr, uri.ref, 1, &thrown);
    // What the script throws is handed back as data, not raised here. The flag is needed because a
    // script may also return an error object as its ordinary value.
    JSValueRef pair[2] = {JSValueMakeBoolean(context, thrown != nullptr),
                          thrown ? thrown : (value ? value : JSValueMakeUndefined(context))};
    return JSObjectMakeArray(context, 2, pair, exception);
}

JSClassRef globalClass() {
    // JavaScriptCore gives private storage only to objects made with a class, so without this one
    // the engine's pointer couldn't be kept on the global object. It is made once and shared by
    // all engines.
    static JSClassRef made = [] {
        JSClassDefinition definition = kJSClassDefinitionEmpty;
        definition.className = "global";
        return JSClassCreate(&definition);
    }();
    return made;
}

} // namespace

std::string utf8(JSContextRef context, JSValueRef value) {
    // Conversion can run script code and fail, for example in a toString that throws. The result
    // is null then, and the caller gets an empty string without the exception.
    JSStringRef string = JSValueToStringCopy(context, value, nullptr);
    if (!string) return {};
    const JSChar* units = JSStringGetCharactersPtr(string);
    const std::size_t length = JSStringGetLength(string);
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair: D83D and DE00 give 0x10000 + 0xF400 + 0x200, which is
            // U+1F600. The extra step of i skips the second half.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // Half a pair alone has no valid UTF-8 form, so it becomes the replacement character.
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
    JSStringRelease(string);
    return out;
}

Engine::Engine(bool session) {
    group_ = JSContextGroupCreate();
    context_ = JSGlobalContextCreateInGroup(group_, globalClass());
    // Set before the shim runs, since hostWrite drops the text if it finds no engine here.
    JSObjectSetPrivate(JSContextGetGlobalObject(context_), this);
    String writeName("write");
    String scriptName("script");
    JSObjectRef write = JSObjectMakeFunctionWithCallback(context_, writeName.ref, hostWrite);
    JSObjectRef script = JSObjectMakeFunctionWithCallback(context_, scriptName.ref, hostScript);
    String text(shimText);
    JSValueRef thrown = nullptr;
    JSValueRef shim = JSEvaluateScript(context_, text.ref, nullptr, nullptr, 1, &thrown);
    if (thrown || !shim || !JSValueIsObject(context_, shim))
        throw std::runtime_error("The shim did not load: " +
                                 (thrown ? utf8(context_, thrown) : std::string()));
    JSValueRef arguments[3] = {write, script, JSValueMakeBoolean(context_, session)};
    JSValueRef node = JSObjectCallAsFunction(context_, JSValueToObject(context_, shim, nullptr), nullptr, 3,
                                             arguments, &thrown);
    if (thrown || !node || !JSValueIsObject(context_, node))
        throw std::runtime_error("The shim did not start: " +
                                 (thrown ? utf8(context_, thrown) : std::string()));
    node_ = JSValueToObject(context_, node, nullptr);
    // The collector doesn't look into this C++ object, so node_ could be freed between calls
    // unless it is protected.
    JSValueProtect(context_, node_);
    // Promises rejected with no handler go to the shim, which ends the block as node does.
    String rejectedName("rejected");
    JSValueRef rejected = JSObjectGetProperty(context_, node_, rejectedName.ref, nullptr);
    if (rejected && JSValueIsObject(context_, rejected))
        JSGlobalContextSetUnhandledRejectionCallback(context_, JSValueToObject(context_, rejected, nullptr),
                                                     &thrown);
    if (thrown) throw std::runtime_error("The shim did not start: " + utf8(context_, thrown));
}

Engine::~Engine() {
    // Needs a live context, so it comes before the releases.
    JSValueUnprotect(context_, node_);
    JSGlobalContextRelease(context_);
    JSContextGroupRelease(group_);
}

void Engine::write(int fd, const std::string& text) {
    if (tooMuch_) return;
    // The cap counts both streams together. A text that would cross it is dropped whole, and the
    // flag then turns away every later write, so onFull is called at most once until reset.
    if (stdout_.size() + stderr_.size() + text.size() > outputCap) {
        tooMuch_ = true;
        if (onFull) onFull();
        return;
    }
    (fd == 1 ? stdout_ : stderr_) += text;
}

// Calls a method of node_ with node_ as its this value. An exception that gets out of it becomes a
// C++ one and leaves main or session without an Outcome.
JSValueRef Engine::call(const char* method, std::initializer_list<JSValueRef> arguments) {
    String name(method);
    JSValueRef function = JSObjectGetProperty(context_, node_, name.ref, nullptr);
    JSValueRef thrown = nullptr;
    JSValueRef value = JSObjectCallAsFunction(context_, JSValueToObject(context_, function, nullptr), node_,
                                              arguments.size(), arguments.begin(), &thrown);
    // The shim catches what blocks throw; what escapes it is a fault of the shim.
    if (thrown) throw std::runtime_error("The shim failed: " + utf8(context_, thrown));
    return value;
}

// Clears only what is kept on the C++ side; the properties of node_ that finish reads aren't
// touched.
void Engine::reset() {
    stdout_.clear();
    stderr_.clear();
    tooMuch_ = false;
}

Outcome Engine::main(const std::string& source) {
    reset();
    String text(source);
    call("main", {JSValueMakeString(context_, text.ref)});
    for (;;) {
        if (tooMuch_) break;
        const double wait = JSValueToNumber(context_, call("tick", {}), nullptr);
        // The comparison is written this way round so that NaN, which undefined turns into, ends
        // the loop just as a negative number does. Zero means tick again at once.
        if (!(wait >= 0)) break;
        // Rounded up, because a wait of 0.4 would otherwise become 0 and the loop would spin until
        // the time had passed.
        if (wait > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long long>(std::ceil(wait))));
    }
    return finish(std::nullopt);
}

Outcome Engine::session(const std::string& source, bool value) {
    reset();
    String text(source);
    call("session", {JSValueMakeString(context_, text.ref), JSValueMakeBoolean(context_, value)});
    // Here settle takes the place of main's tick loop, and it must come before the result is read.
    call("settle", {});
    String name("result");
    JSValueRef result = JSObjectGetProperty(context_, node_, name.ref, nullptr);
    std::optional<std::string> kept;
    // Kept only when the caller asked for a value and the shim left a string; otherwise the
    // Outcome has no result.
    if (value && JSValueIsString(context_, result)) kept = utf8(context_, result);
    return finish(kept);
}

Outcome Engine::finish(std::optional<std::string> result) {
    Outcome outcome;
    outcome.tooMuch = tooMuch_;
    // The outcomes have an order. Too much output hides everything else, and a refusal comes next:
    // it carries the two flags read before it but no output. Only then do output, error and result
    // count.
    if (tooMuch_) return outcome;
    String unshowableName("unshowable");
    outcome.unshowable =
        JSValueToBoolean(context_, JSObjectGetProperty(context_, node_, unshowableName.ref, nullptr));
    String outOfMemoryName("outOfMemory");
    outcome.outOfMemory =
        JSValueToBoolean(context_, JSObjectGetProperty(context_, node_, outOfMemoryName.ref, nullptr));
    String refusedName("refused");
    JSValueRef refused = JSObjectGetProperty(context_, node_, refusedName.ref, nullptr);
    if (JSValueIsString(context_, refused)) {
        std::string what = utf8(context_, refused);
        // An empty text counts as no refusal, so the run is reported in the normal way.
        if (!what.empty()) {
            outcome.refused = std::move(what);
            return outcome;
        }
    }
    String errorName("error");
    JSValueRef error = JSObjectGetProperty(context_, node_, errorName.ref, nullptr);
    outcome.stdoutText = stdout_;
    outcome.stderrText = stderr_;
    // Only undefined means success; null or 0 would count as an error too. The error's text
    // follows what the block itself wrote to standard error, and the output gathered so far is
    // kept.
    if (!JSValueIsUndefined(context_, error)) {
        outcome.stderrText += utf8(context_, error) + "\n";
        outcome.status = 1;
    }
    outcome.result = std::move(result);
    return outcome;
}

} // namespace quivane::jsrun
