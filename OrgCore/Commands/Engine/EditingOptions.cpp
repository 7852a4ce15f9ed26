/*
 * Holds the built-in defaults of the editing options and turns a set of options into JSON and
 * back. One list of field names and references, walked by a generic visitor, drives writing,
 * reading and the test for a known key, so the three agree on which keys exist. For each field the
 * visitor's callback picks an encode or decode overload by the field's type, and vectors and
 * records call further overloads for their parts. Reading starts from a copy of the defaults and
 * either returns a complete result or throws an error naming a top-level key, so a caller gets no
 * half-read options.
 */
#include "OrgCore/Commands/Engine/EditingOptions.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "OrgCore/Support/Utf.h"

namespace quivane {

// These words are what the JSON holds, through encode(LogHow). logHowFromRawValue must accept the
// same spellings, or options written here could not be read back.
std::u16string rawValue(LogHow how) { return how == LogHow::time ? u"time" : u"note"; }

// The match is exact, case included: "Time" gives no value, which the decoder reports as a value
// of the wrong type.
std::optional<LogHow> logHowFromRawValue(std::u16string_view raw) {
    if (raw == u"time") return LogHow::time;
    if (raw == u"note") return LogHow::note;
    return std::nullopt;
}

namespace DenoteSequence {
std::u16string rawValue(Scheme scheme) {
    // Leaving out a default case lets a compiler warn when an enumerator is added without its
    // word. The return after the switch covers a value outside the enumerators.
    switch (scheme) {
    case Scheme::numeric: return u"numeric";
    case Scheme::alphanumeric: return u"alphanumeric";
    case Scheme::alphanumericDelimited: return u"alphanumeric-delimited";
    }
    return u"numeric";
}

// Must stay the inverse of rawValue(Scheme): a scheme given a word there but not here would be
// written and then refused on reading.
std::optional<Scheme> schemeFromRawValue(std::u16string_view raw) {
    if (raw == u"numeric") return Scheme::numeric;
    if (raw == u"alphanumeric") return Scheme::alphanumeric;
    if (raw == u"alphanumeric-delimited") return Scheme::alphanumericDelimited;
    return std::nullopt;
}
} // namespace DenoteSequence

// Built on the first call and kept for the life of the program, so the reference stays valid. Keys
// differ by case: "e" is an example block, "E" an export block.
const std::vector<StructureTemplate>& StructureTemplate::defaults() {
    static const std::vector<StructureTemplate> list{
        {u"a", u"export ascii"}, {u"c", u"center"}, {u"C", u"comment"}, {u"e", u"example"},
        {u"E", u"export"},       {u"h", u"export html"}, {u"l", u"export latex"}, {u"q", u"quote"},
        {u"s", u"src"},          {u"v", u"verse"},
    };
    return list;
}

// Built-in templates keep their places, with the user's version put in where the keys match, and
// the user's new keys follow in the order given. With a user list of "s" and "n", the result has
// eleven entries: the ten built-in keys, "s" holding the user's type, then "n". If the user gives
// a built-in key twice, the first one counts and the other is dropped; a repeated new key is kept
// each time.
std::vector<StructureTemplate> StructureTemplate::merged(const std::vector<StructureTemplate>& user) {
    std::vector<StructureTemplate> out;
    const auto& builtIn = defaults();
    for (const auto& d : builtIn) {
        auto it = std::find_if(user.begin(), user.end(), [&](const StructureTemplate& t) { return t.key == d.key; });
        out.push_back(it == user.end() ? d : *it);
    }
    for (const auto& t : user)
        if (std::none_of(builtIn.begin(), builtIn.end(), [&](const StructureTemplate& d) { return d.key == t.key; }))
            out.push_back(t);
    return out;
}

// The base class is built before the members, so the message reads `key` before it is moved into
// `key_`.
OptionsDecodingError::OptionsDecodingError(Kind kind, std::string key)
    : UserError(kind == Kind::keyNotFound
                    ? "The editing options lack the key \"" + key + "\"."
                    : "The editing options key \"" + key + "\" holds a value of the wrong type."),
      kind_(kind), key_(std::move(key)) {}

// The parameters do not follow the order of the initializers (fillColumn, for one, comes sixth),
// and many neighbours are bools. Swapping two of them in a call still compiles, so check each
// argument against this list.
EditingOptions::EditingOptions(std::int64_t tagsColumn, bool insertHeadingRespectContent,
                               bool metaReturnMaySplitLine, bool listAllowAlphabetical, bool logRepeat,
                               std::int64_t fillColumn, bool hideEmphasisMarkers, bool prettyEntities,
                               bool subSuperscriptsNeedBraces, std::optional<LogHow> logDone,
                               std::optional<std::u16string> logIntoDrawer, bool fastTodoSelection,
                               bool hideDrawerStartup, bool hideBlockStartup, std::optional<LogHow> logReschedule,
                               std::optional<LogHow> logRedeadline, bool useSpeedCommands,
                               bool startupWithInlineImages, bool startupIndented, bool hideLeadingStars,
                               bool startupAlignAllTables, bool startupTruncated, bool spellCheck)
    : tagsColumn(tagsColumn), insertHeadingRespectContent(insertHeadingRespectContent),
      metaReturnMaySplitLine(metaReturnMaySplitLine), listAllowAlphabetical(listAllowAlphabetical),
      logRepeat(logRepeat), logDone(logDone), logIntoDrawer(std::move(logIntoDrawer)),
      logReschedule(logReschedule), logRedeadline(logRedeadline), fastTodoSelection(fastTodoSelection),
      useSpeedCommands(useSpeedCommands), startupWithInlineImages(startupWithInlineImages),
      startupIndented(startupIndented), hideLeadingStars(hideLeadingStars),
      startupAlignAllTables(startupAlignAllTables), startupTruncated(startupTruncated), spellCheck(spellCheck),
      hideDrawerStartup(hideDrawerStartup), hideBlockStartup(hideBlockStartup), fillColumn(fillColumn),
      hideEmphasisMarkers(hideEmphasisMarkers), prettyEntities(prettyEntities),
      subSuperscriptsNeedBraces(subSuperscriptsNeedBraces) {}

// By position, the flags that are true here are metaReturnMaySplitLine, logRepeat,
// fastTodoSelection, hideDrawerStartup and startupIndented; the four log settings of optional type
// start empty.
const EditingOptions& EditingOptions::org() {
    static const EditingOptions value(-77, false, true, false, true, 70, false, false, false, std::nullopt,
                                      std::nullopt, true, true, false, std::nullopt, std::nullopt, false, false,
                                      true, false, false, false, false);
    return value;
}

namespace {

// Every field with its key, in declared order (also the encoding order).
template <typename Options, typename F>
void forEachField(Options& o, F&& f) {
    // A field added to this list is at once written, read and known to isKey. Unless its type is
    // optional its key is also required, so JSON saved before the field existed then fails to
    // decode with keyNotFound. Renaming a key has the same effect on saved JSON.
    f("tagsColumn", o.tagsColumn);
    f("insertHeadingRespectContent", o.insertHeadingRespectContent);
    f("metaReturnMaySplitLine", o.metaReturnMaySplitLine);
    f("listAllowAlphabetical", o.listAllowAlphabetical);
    f("logRepeat", o.logRepeat);
    f("logDone", o.logDone);
    f("logIntoDrawer", o.logIntoDrawer);
    f("logReschedule", o.logReschedule);
    f("logRedeadline", o.logRedeadline);
    f("fastTodoSelection", o.fastTodoSelection);
    f("enforceTodoDependencies", o.enforceTodoDependencies);
    f("enforceTodoCheckboxDependencies", o.enforceTodoCheckboxDependencies);
    f("tagAlist", o.tagAlist);
    f("clockRoundingMinutes", o.clockRoundingMinutes);
    f("clockOutRemoveZeroTimeClocks", o.clockOutRemoveZeroTimeClocks);
    f("clockInSwitchToState", o.clockInSwitchToState);
    f("clockIntoDrawer", o.clockIntoDrawer);
    f("structureTemplates", o.structureTemplates);
    f("archiveLocation", o.archiveLocation);
    f("agendaFiles", o.agendaFiles);
    f("denoteDirectories", o.denoteDirectories);
    f("denoteSequenceScheme", o.denoteSequenceScheme);
    f("filePath", o.filePath);
    f("exportLanguage", o.exportLanguage);
    f("trackOrderedPropertyWithTag", o.trackOrderedPropertyWithTag);
    f("useSpeedCommands", o.useSpeedCommands);
    f("startupWithInlineImages", o.startupWithInlineImages);
    f("startupWithLatexPreview", o.startupWithLatexPreview);
    f("remoteInlineImages", o.remoteInlineImages);
    f("startupIndented", o.startupIndented);
    f("hideLeadingStars", o.hideLeadingStars);
    f("startupAlignAllTables", o.startupAlignAllTables);
    f("startupTruncated", o.startupTruncated);
    f("spellCheck", o.spellCheck);
    f("electricPair", o.electricPair);
    f("hideDrawerStartup", o.hideDrawerStartup);
    f("hideBlockStartup", o.hideBlockStartup);
    f("fillColumn", o.fillColumn);
    f("hideEmphasisMarkers", o.hideEmphasisMarkers);
    f("prettyEntities", o.prettyEntities);
    f("subSuperscriptsNeedBraces", o.subSuperscriptsNeedBraces);
    f("timer", o.timer);
    f("autoFill", o.autoFill);
    f("timerFormat", o.timerFormat);
    f("timerDefault", o.timerDefault);
}

// Tells the visitors at compile time whether a key may be absent. They strip the reference and
// const from the field's type first, since the specialization matches only a plain std::optional.
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

using Json = nlohmann::ordered_json;

// Instants travel as seconds since 1970 with millisecond precision.
Json encodeInstant(Instant t) { return static_cast<double>(t.time_since_epoch().count()) / 1000.0; }

Json encode(std::int64_t v) { return v; }
Json encode(bool v) { return v; }
Json encode(const std::u16string& v) { return utf16ToUtf8(v); }
Json encode(LogHow v) { return utf16ToUtf8(rawValue(v)); }
Json encode(DenoteSequence::Scheme v) { return utf16ToUtf8(DenoteSequence::rawValue(v)); }
Json encode(const StructureTemplate& v) {
    Json j = Json::object();
    j["key"] = encode(v.key);
    j["type"] = encode(v.type);
    return j;
}
// `paused` and `title` are left out when empty, and decoding takes their absence as empty, so a
// timer that is not paused comes back not paused.
Json encode(const OrgTimer& v) {
    Json j = Json::object();
    j["start"] = encodeInstant(v.start);
    if (v.paused) j["paused"] = encodeInstant(*v.paused);
    j["isCountdown"] = v.isCountdown;
    if (v.title) j["title"] = encode(*v.title);
    return j;
}
// Stands after the overloads for single values because the call inside must find them by ordinary
// lookup at this point. An overload for a new element type belongs above it.
template <typename T>
Json encode(const std::vector<T>& v) {
    Json j = Json::array();
    for (const auto& e : v) j.push_back(encode(e));
    return j;
}

// Also used for a value of the right JSON type that is out of range or an unknown word. Being
// noreturn, it lets callers go on to use the value without an else branch.
[[noreturn]] void mismatch(const std::string& key) {
    throw OptionsDecodingError(OptionsDecodingError::Kind::typeMismatch, key);
}

template <typename J>
void decode(const J& j, const std::string& key, std::int64_t& out) {
    // Accepts whole numbers only: 70 passes, 70.0 is a floating-point number and does not. The
    // library keeps large positive numbers as unsigned, so one such as 9223372036854775808, one
    // past the largest int64, is refused here instead of wrapping to a negative.
    if (j.is_number_integer() && !(j.is_number_unsigned() && j.template get<std::uint64_t>() >
                                                                 std::numeric_limits<std::int64_t>::max()))
        out = j.template get<std::int64_t>();
    else
        mismatch(key);
}
template <typename J>
void decode(const J& j, const std::string& key, bool& out) {
    if (!j.is_boolean()) mismatch(key);
    out = j.template get<bool>();
}
template <typename J>
void decode(const J& j, const std::string& key, std::u16string& out) {
    if (!j.is_string()) mismatch(key);
    out = utf8ToUtf16(j.template get_ref<const std::string&>());
}
template <typename J>
void decode(const J& j, const std::string& key, LogHow& out) {
    std::u16string raw;
    decode(j, key, raw);
    auto v = logHowFromRawValue(raw);
    if (!v) mismatch(key);
    out = *v;
}
template <typename J>
void decode(const J& j, const std::string& key, DenoteSequence::Scheme& out) {
    std::u16string raw;
    decode(j, key, raw);
    auto v = DenoteSequence::schemeFromRawValue(raw);
    if (!v) mismatch(key);
    out = *v;
}
template <typename J>
void decodeInstant(const J& j, const std::string& key, Instant& out) {
    if (!j.is_number()) mismatch(key);
    const double seconds = j.template get<double>();
    // About ±31,000 years: far beyond any date a timer holds, and safe to convert.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e12) mismatch(key);
    // Rounds rather than truncates, because a decimal fraction times 1000 can land just under the
    // whole millisecond, and truncating would lose one on each such read. At the limit of 1e12
    // seconds the product is 1e15, well within an int64.
    out = Instant(std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(seconds * 1000.0))));
}
template <typename J>
void decode(const J& j, const std::string& key, StructureTemplate& out) {
    // Without this check a value such as an array would be reported as a missing key, since find
    // on a non-object returns end.
    if (!j.is_object()) mismatch(key);
    auto k = j.find("key");
    auto t = j.find("type");
    // Errors inside a template carry the key of the enclosing option, such as
    // "structureTemplates", not "key" or "type".
    if (k == j.end() || t == j.end()) throw OptionsDecodingError(OptionsDecodingError::Kind::keyNotFound, key);
    decode(*k, key, out.key);
    decode(*t, key, out.type);
}
template <typename J>
void decode(const J& j, const std::string& key, OrgTimer& out) {
    if (!j.is_object()) mismatch(key);
    auto start = j.find("start");
    auto countdown = j.find("isCountdown");
    if (start == j.end() || countdown == j.end())
        throw OptionsDecodingError(OptionsDecodingError::Kind::keyNotFound, key);
    decodeInstant(*start, key, out.start);
    decode(*countdown, key, out.isCountdown);
    // Cleared first so that a value already in `out` does not survive when the JSON has no such
    // member. A null counts as absent.
    out.paused.reset();
    if (auto p = j.find("paused"); p != j.end() && !p->is_null()) {
        Instant paused;
        decodeInstant(*p, key, paused);
        out.paused = paused;
    }
    out.title.reset();
    if (auto t = j.find("title"); t != j.end() && !t->is_null()) {
        std::u16string title;
        decode(*t, key, title);
        out.title = std::move(title);
    }
}
template <typename J, typename T>
void decode(const J& j, const std::string& key, std::vector<T>& out) {
    if (!j.is_array()) mismatch(key);
    // The array replaces the list instead of adding to it; the options being filled begin as a
    // copy of the defaults. One bad element fails the whole list.
    out.clear();
    for (const auto& e : j) {
        T value{};
        decode(e, key, value);
        out.push_back(std::move(value));
    }
}

template <typename J>
EditingOptions decodeOptions(const J& json) {
    if (!json.is_object()) mismatch("");
    EditingOptions result = EditingOptions::org();
    forEachField(result, [&](const char* name, auto& field) {
        using T = std::decay_t<decltype(field)>;
        auto it = json.find(name);
        if constexpr (IsOptional<T>::value) {
            // An absent optional becomes empty; it does not fall back to the default copied above.
            if (it == json.end() || it->is_null()) {
                field.reset();
            } else {
                typename T::value_type value{};
                decode(*it, name, value);
                field = std::move(value);
            }
        } else {
            // A null for a required field is not treated as absent: it goes to decode, which
            // reports the wrong type. Keys in the JSON that the field list does not name are
            // ignored.
            if (it == json.end()) throw OptionsDecodingError(OptionsDecodingError::Kind::keyNotFound, name);
            decode(*it, name, field);
        }
    });
    return result;
}

} // namespace

Json EditingOptions::toJson() const {
    Json j = Json::object();
    forEachField(*this, [&](const char* name, const auto& field) {
        using T = std::decay_t<decltype(field)>;
        if constexpr (IsOptional<T>::value) {
            // An empty optional writes no key at all, so the defaults produce no "logDone". The
            // ordered JSON type keeps the remaining keys in the field list's order.
            if (field) j[name] = encode(*field);
        } else {
            j[name] = encode(field);
        }
    });
    return j;
}

// The ordered and the sorted JSON are distinct types, so the decoders are templates over the JSON
// type and both overloads run the same code.
EditingOptions EditingOptions::fromJson(const nlohmann::ordered_json& json) { return decodeOptions(json); }
EditingOptions EditingOptions::fromJson(const nlohmann::json& json) { return decodeOptions(json); }

bool EditingOptions::isKey(std::string_view key) {
    bool found = false;
    EditingOptions probe = org();
    // The visitor cannot stop early, so `found` is kept once set. The comparison is exact, and
    // only top-level keys count: "timer" is one, its member "isCountdown" is not.
    forEachField(probe, [&](const char* name, const auto&) { found = found || key == name; });
    return found;
}

} // namespace quivane
