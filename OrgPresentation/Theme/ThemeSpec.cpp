/*
 * Holds the built-in colour slots, lays theme tables over a base theme, writes the reference theme
 * file and answers colour lookups. One constant table feeds the defaults, the slot list, the key
 * check and the file text, so a slot is defined in a single row. reading() copies the base and
 * overwrites entries one by one, collecting a problem line for each entry it rejects. Lookups for
 * keywords, priorities and categories try the most specific entry first and then a general slot
 * or, for categories, a colour computed from the name.
 */
#include "OrgPresentation/Theme/ThemeSpec.h"

#include <algorithm>
#include <cstdint>

#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

namespace {

// The views point at string literals, so the copies that slots() hands out stay valid for the
// whole run. Both colours of a row are either set or empty; a set one must be in the form
// RGBA::fromHex accepts, or defaultTable leaves the slot out without a word.
struct SlotDefault {
    std::u16string_view key;
    std::u16string_view description;
    std::u16string_view light; // empty: unset
    std::u16string_view dark;
};

// The slots in theme-file order, with the built-in default colours.
constexpr SlotDefault slotTable[] = {
    {u"background", u"the editor's background", u"#ffffff", u"#0d1117"},
    {u"foreground", u"body text", u"#1f2328", u"#e6edf3"},
    {u"cursor", u"the caret", u"#0969da", u"#58a6ff"},
    {u"selection", u"selected text's background", u"#0969da33", u"#388bfd66"},
    {u"accent", u"buttons, toggles and selection in lists; unset: the system's", u"", u""},
    {u"heading-1", u"level 1 headings", u"#0550ae", u"#79c0ff"},
    {u"heading-2", u"level 2 headings", u"#8250df", u"#d2a8ff"},
    {u"heading-3", u"level 3 headings", u"#116329", u"#7ee787"},
    {u"heading-4", u"level 4 headings", u"#953800", u"#ffa657"},
    {u"heading-5", u"level 5 headings", u"#0550ae", u"#79c0ff"},
    {u"heading-6", u"level 6 headings", u"#8250df", u"#d2a8ff"},
    {u"heading-7", u"level 7 headings", u"#116329", u"#7ee787"},
    {u"heading-8", u"level 8 and deeper headings", u"#953800", u"#ffa657"},
    {u"todo", u"TODO keywords not yet done", u"#d70015", u"#ff6961"},
    {u"todo-next", u"keywords of work under way: NEXT, STRT, STARTED, DOING, ACTIVE", u"#0a66d8", u"#409cff"},
    {u"todo-waiting", u"keywords of work on hold: WAIT, WAITING, HOLD, BLOCKED, DEFERRED, SOMEDAY, MAYBE",
     u"#b25000", u"#ffd60a"},
    {u"done", u"DONE keywords", u"#248a3d", u"#30d158"},
    {u"todo-cancelled",
     u"done keywords that cancel: KILL, CANCELLED, CANCELED, CANCEL, SKIPPED, SKIP, ABORTED, NO, WONTFIX", u"#8e8e93",
     u"#8e8e93"},
    {u"priority", u"[#A] cookies", u"#c93400", u"#ff9f0a"},
    {u"priority-a", u"agenda: priority A", u"#d70015", u"#ff6961"},
    {u"priority-b", u"agenda: priority B", u"#c93400", u"#ff9f0a"},
    {u"priority-c", u"agenda: priority C", u"#6c7a8c", u"#98a6b8"},
    {u"tags", u":tags:", u"#6e7781", u"#8b949e"},
    {u"link", u"links", u"#0969da", u"#58a6ff"},
    {u"timestamp", u"timestamps", u"#8250df", u"#d2a8ff"},
    {u"code", u"~code~ and inline source", u"#953800", u"#ffa657"},
    {u"verbatim", u"=verbatim=", u"#0a3069", u"#a5d6ff"},
    {u"inline-background", u"behind ~code~ and =verbatim=", u"#afb8c133", u"#6e768166"},
    {u"markup", u"link brackets and emphasis markers", u"#8c959f", u"#6e7681"},
    {u"comment", u"comments", u"#6e7781", u"#8b949e"},
    {u"keyword", u"#+KEYWORD lines", u"#6e7781", u"#8b949e"},
    {u"metadata", u"planning lines, drawers, properties and clocks", u"#6e7781", u"#8b949e"},
    {u"special", u"footnotes, statistics cookies, targets, macros and LaTeX", u"#1b7c83", u"#56d4dd"},
    {u"block-background", u"the band behind blocks", u"#f6f8fa", u"#161b22"},
    {u"block-delimiter", u"#+begin_ and #+end_ lines", u"#8c959f", u"#6e7681"},
    {u"table", u"tables", u"#1f2328", u"#e6edf3"},
    {u"line-number", u"line numbers", u"#8c959f", u"#6e7681"},
    {u"line-number-current", u"the caret's line number", u"#1f2328", u"#e6edf3"},
    {u"syntax-keyword", u"code: keywords", u"#cf222e", u"#ff7b72"},
    {u"syntax-string", u"code: strings", u"#0a3069", u"#a5d6ff"},
    {u"syntax-comment", u"code: comments", u"#6e7781", u"#8b949e"},
    {u"syntax-function", u"code: functions", u"#8250df", u"#d2a8ff"},
    {u"syntax-type", u"code: types and modules", u"#953800", u"#ffa657"},
    {u"syntax-number", u"code: numbers, constants and escapes", u"#1b7c83", u"#56d4dd"},
    {u"syntax-property", u"code: properties, attributes and tags", u"#0550ae", u"#79c0ff"},
    {u"syntax-label", u"code: labels", u"#8250df", u"#d2a8ff"},
    {u"sidebar-background", u"the folder sidebar and the outline; unset: the system's", u"", u""},
    {u"sidebar-foreground", u"file and heading names there; unset: the system's", u"", u""},
    {u"sidebar-header", u"folder names there; unset: the system's", u"", u""},
    {u"modeline-background", u"the modeline and message line; unset: the system's", u"", u""},
    {u"modeline-foreground", u"modeline text; unset: the system's", u"", u""},
    {u"modeline-highlight", u"the outline path and the clock in the modeline", u"#1f2328", u"#e6edf3"},
    {u"state-normal", u"the NORMAL tag", u"#0969da", u"#1f6feb"},
    {u"state-insert", u"the INSERT tag", u"#1a7f37", u"#238636"},
    {u"state-visual", u"the VISUAL and V-LINE tags", u"#bc4c00", u"#9e6a03"},
    {u"agenda-background", u"the agenda and board; unset: the system's", u"", u""},
    {u"agenda-date", u"agenda day headers", u"#1f2328", u"#e6edf3"},
    {u"agenda-today", u"today's header and the current time", u"#007aff", u"#0a84ff"},
    {u"agenda-time", u"times and the time grid", u"#6c6c70", u"#98989d"},
    {u"agenda-category", u"categories", u"#6c6c70", u"#98989d"},
    {u"agenda-overdue", u"agenda: the status of entries past their deadline or scheduled date", u"#d70015",
     u"#ff6961"},
    {u"agenda-due-soon", u"agenda: the status of deadlines due today or coming up", u"#c93400", u"#ff9f0a"},
    {u"agenda-event", u"agenda: calendar events whose calendar has no color", u"#8944ab", u"#da8fff"},
    {u"habit-clear", u"habit graph: not due yet", u"#54aeff", u"#1f6feb"},
    {u"habit-ready", u"habit graph: due", u"#4ac26b", u"#238636"},
    {u"habit-alert", u"habit graph: due today, last chance", u"#d4a72c", u"#9e6a03"},
    {u"habit-overdue", u"habit graph: overdue", u"#ff8182", u"#da3633"},
};
// Adding or removing a row stops the build until this count is changed to match.
static_assert(std::size(slotTable) == 67);

// These are exactly the rows of slotTable with empty colours. The two lists are kept in step by
// hand: a row that gains or loses its default must be moved in or out here, and the array size
// appears in the header as well.
constexpr std::array<std::u16string_view, 7> systemDefaultKeys = {
    u"sidebar-background",  u"sidebar-foreground", u"sidebar-header", u"modeline-background",
    u"modeline-foreground", u"agenda-background",  u"accent"};

// Only the root [theme] table may hold these. reading() passes over them there, so a font name is
// not reported as a bad colour.
constexpr std::array<std::u16string_view, 9> typeKeyNames = {
    u"font",      u"body-font",  u"font-size",   u"line-spacing", u"text-width",
    u"heading-size-step", u"theme-file", u"light-theme", u"dark-theme"};

template <std::size_t N>
bool contains(const std::array<std::u16string_view, N>& set, std::u16string_view key) {
    return std::find(set.begin(), set.end(), key) != set.end();
}

bool containsWord(const std::vector<std::u16string_view>& words, std::u16string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// Slots with empty text are left out instead of stored as some neutral colour, so a lookup can
// tell unset from set. With 67 rows and seven of them empty, each appearance gets 60 entries.
ColorTable defaultTable(bool dark) {
    ColorTable table;
    for (const SlotDefault& s : slotTable) {
        std::u16string_view text = dark ? s.dark : s.light;
        if (text.empty()) continue;
        if (auto c = RGBA::fromHex(text)) table.emplace(std::u16string(s.key), *c);
    }
    return table;
}

// Keys in code-point order: UTF-8 bytes sort as code points do, UTF-16 units
// do not once a key holds characters beyond the first plane.
std::vector<std::u16string> keysInCodePointOrder(const TOML::Table& table) {
    std::vector<std::pair<std::string, std::u16string>> keyed;
    keyed.reserve(table.values.size());
    // The UTF-8 form comes first in the pair and so decides the sort. For example U+FF5E sorts
    // before U+1F600 here, as EF is below F0, while UTF-16 units would reverse them because D83D
    // is below FF5E. The order shows in the sequence of problem lines from reading().
    for (const auto& [key, value] : table.values) keyed.emplace_back(utf16ToUtf8(key), key);
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::u16string> keys;
    keys.reserve(keyed.size());
    for (auto& k : keyed) keys.push_back(std::move(k.second));
    return keys;
}

// The parts are views, so a temporary such as the hex() string in defaultThemeFile has to live
// until the call returns; it does, as temporaries last to the end of the full expression.
std::u16string concat(std::initializer_list<std::u16string_view> parts) {
    std::u16string out;
    for (auto p : parts) out += p;
    return out;
}

} // namespace

const ThemeSpec& ThemeSpec::defaults() {
    // Built on the first call, with initialization that is thread-safe by the language, and then
    // shared, so the reference stays good for later callers.
    static const ThemeSpec theme(defaultTable(false), defaultTable(true));
    return theme;
}

const std::vector<ThemeSlot>& ThemeSpec::slots() {
    static const std::vector<ThemeSlot> list = [] {
        std::vector<ThemeSlot> v;
        for (const SlotDefault& s : slotTable) v.push_back({s.key, s.description});
        return v;
    }();
    return list;
}

// The match is exact and case-sensitive: "Link" is not a slot.
bool ThemeSpec::isSlot(std::u16string_view key) {
    return std::any_of(std::begin(slotTable), std::end(slotTable), [&](const SlotDefault& s) { return s.key == key; });
}

const std::array<std::u16string_view, 7>& ThemeSpec::systemDefaults() { return systemDefaultKeys; }
bool ThemeSpec::isSystemDefault(std::u16string_view key) { return contains(systemDefaultKeys, key); }
const std::array<std::u16string_view, 9>& ThemeSpec::typeKeys() { return typeKeyNames; }
bool ThemeSpec::isTypeKey(std::u16string_view key) { return contains(typeKeyNames, key); }

bool ThemeSpec::isThemeTable(std::u16string_view name) {
    // The dot keeps out names such as "themes" but lets in unknown ones such as "theme.foo", which
    // reading() can then report.
    return name == u"theme" || name.starts_with(u"theme.");
}

ThemeReading ThemeSpec::reading(const std::vector<TOML::Table>& tables, const ThemeSpec& base,
                                      std::u16string_view file) {
    // Starting from a copy of the base means a key that no table sets, or whose entry is rejected,
    // keeps the base colour.
    ThemeReading r{base, {}};
    for (const TOML::Table& table : tables) {
        if (!isThemeTable(table.name)) continue;
        const std::u16string& name = table.name;
        const bool isRoot = name == u"theme";
        for (const std::u16string& key : keysInCodePointOrder(table)) {
            // The exemption holds for the root alone: under [theme.light] a key such as font is
            // treated as a colour and ends in a problem line.
            if (isRoot && isTypeKey(key)) continue;
            const TOML::Value& value = table.values.at(key);
            std::optional<RGBA> color;
            // A value that is not a string leaves the colour empty and gets the same problem line
            // as a malformed string. This check runs before the table name is examined, so a bad
            // value in an unknown table is reported as a bad colour.
            if (auto s = value.string()) color = RGBA::fromHex(*s);
            if (!color) {
                r.problems.push_back(concat({file, u": ", name, u".", key, u" must be a color such as \"#1f2328\""}));
                continue;
            }
            // Keys in these two tables are free names chosen by the user, so they are stored
            // without the isSlot check.
            if (name == u"theme.todo") {
                r.theme.todo[key] = *color;
            } else if (name == u"theme.category") {
                r.theme.category[key] = *color;
            } else if (!isRoot && name != u"theme.light" && name != u"theme.dark") {
                // Reported once per key, not once per table: an unknown table with three valid
                // colours gives three identical lines, and an empty one gives none.
                r.problems.push_back(concat({file, u": unknown table [", name, u"]"}));
            } else if (!isSlot(key)) {
                r.problems.push_back(concat({file, u": unknown theme color ", key}));
            } else {
                // The root name passes both tests and so colours both appearances, while
                // [theme.light] passes only the first and [theme.dark] only the second. Tables
                // apply in the order given and the last write wins: a [theme] that comes after
                // [theme.light] replaces the light colour of a key they share.
                if (name != u"theme.dark") r.theme.light[key] = *color;
                if (name != u"theme.light") r.theme.dark[key] = *color;
            }
        }
    }
    return r;
}

// The text is assembled from the defaults and slot list alone, so it follows slotTable. The tables
// it writes are ones reading() understands.
std::u16string ThemeSpec::defaultThemeFile() {
    std::u16string out =
        u"# quivane's default theme, for reference: quivane writes this file again each time it\n"
        u"# starts, so change colors in config.toml. A key set under [theme] colors both\n"
        u"# appearances; [theme.light] and [theme.dark] set one. Colors are \"#rrggbb\" or\n"
        u"# \"#rrggbbaa\". [theme.todo] colors TODO keywords by name, as org-todo-keyword-faces:\n"
        u"#\n"
        u"#   [theme.todo]\n"
        u"#   WAIT = \"#bf8700\"\n"
        u"#\n"
        u"# Otherwise a keyword takes its class's color: todo, todo-next, todo-waiting, done or\n"
        u"# todo-cancelled. [theme.category] colors agenda categories by name the same way;\n"
        u"# categories without one get a hue of their own from their name.\n"
        u"#\n"
        u"# A theme kept in its own file (with the same tables) is used with\n"
        u"# `theme-file = \"name.toml\"` under [theme] in config.toml.\n";
    const ThemeSpec& d = defaults();
    for (bool dark : {false, true}) {
        out += dark ? u"\n[theme.dark]\n" : u"\n[theme.light]\n";
        const ColorTable& table = dark ? d.dark : d.light;
        for (const ThemeSlot& slot : slots()) {
            std::u16string line;
            // A slot without a default is written as a commented-out line with a placeholder. It
            // shows that the key exists, yet reading the file back leaves the slot unset.
            auto it = table.find(slot.key);
            if (it != table.end())
                line = concat({slot.key, u" = \"", it->second.hex(), u"\""});
            else
                line = concat({u"# ", slot.key, u" = \"#rrggbb\""});
            // Lines up the descriptions at column 36: a 22-character line such as background =
            // "#ffffff" gets 14 spaces. From 35 characters on, the gap is a fixed two spaces. The
            // test adds to the size instead of subtracting from 36 because the sizes are unsigned
            // and a longer line would wrap to a huge padding.
            const std::size_t pad = line.size() + 2 <= 36 ? 36 - line.size() : 2;
            line.append(pad, u' ');
            out += line;
            out += u"# ";
            out += slot.description;
            out += u'\n';
        }
    }
    return out;
}

std::optional<RGBA> ThemeSpec::color(std::u16string_view slot, bool isDark) const {
    const ColorTable& table = isDark ? dark : light;
    auto it = table.find(slot);
    // An absent slot is an ordinary result, not an error; priorityColor relies on it to try its
    // second slot.
    if (it == table.end()) return std::nullopt;
    return it->second;
}

std::optional<RGBA> ThemeSpec::todoColor(std::u16string_view keyword, bool isDone, bool isDark) const {
    if (auto it = todo.find(keyword); it != todo.end()) return it->second;
    return color(key(todoClassOf(keyword, isDone)), isDark);
}

std::optional<RGBA> ThemeSpec::priorityColor(std::u16string_view priority, bool isDark) const {
    // Only the capital letters have slots of their own; "a", "D" and empty text all go to the
    // general slot.
    std::u16string_view slot = priority == u"A"   ? u"priority-a"
                               : priority == u"B" ? u"priority-b"
                               : priority == u"C" ? u"priority-c"
                                                  : u"priority";
    // A theme may lack the letter's slot in this appearance, in which case the general one stands
    // in. If that is missing too, the result is empty.
    if (auto c = color(slot, isDark)) return c;
    return color(u"priority", isDark);
}

std::optional<RGBA> ThemeSpec::statusColor(AgendaRow::Status status, bool isDark) const {
    switch (status) {
    case AgendaRow::Status::overdue: return color(u"agenda-overdue", isDark);
    case AgendaRow::Status::dueSoon: return color(u"agenda-due-soon", isDark);
    case AgendaRow::Status::normal: return color(u"agenda-time", isDark);
    case AgendaRow::Status::done: return color(u"done", isDark);
    }
    return std::nullopt;
}

std::optional<RGBA> ThemeSpec::eventColor(const AgendaEvent& event, bool isDark) const {
    // The calendar's colour is used unchanged in light and dark alike, and the theme is asked only
    // when there is none.
    if (event.color) return event.color;
    return color(u"agenda-event", isDark);
}

RGBA ThemeSpec::categoryColor(std::u16string_view name, bool isDark) const {
    if (auto it = category.find(name); it != category.end()) return it->second;
    const double hue = categoryHue(name);
    // Both appearances share the hue and differ in lightness, so a category stays recognizable
    // while contrasting with its background. Hue 0, for instance, gives about #a32929 in light and
    // #e48181 in dark.
    return isDark ? RGBA::fromHSL(hue, 0.65, 0.70, 1) : RGBA::fromHSL(hue, 0.60, 0.40, 1);
}

double ThemeSpec::categoryHue(std::u16string_view name) {
    // 32-bit FNV-1a over the UTF-8 bytes.
    std::uint32_t hash = 2166136261u;
    // The loop variable is unsigned so that bytes from 0x80 up enter the hash as 128 to 255; a
    // signed char would be sign-extended and change the hue of every non-ASCII name.
    for (unsigned char byte : utf16ToUtf8(name)) {
        hash ^= byte;
        // The product wraps modulo 2^32, which unsigned arithmetic defines and the hash depends
        // on; a wider type would give other hues.
        hash *= 16777619u;
    }
    // There are only 360 results, so different names can share a hue. An empty name skips the loop
    // and gives 2166136261 % 360 = 61.
    return static_cast<double>(hash % 360u);
}

const std::vector<std::u16string_view>& ThemeSpec::nextWords() {
    static const std::vector<std::u16string_view> words = {u"NEXT",  u"STRT",   u"STARTED",    u"START",
                                                           u"DOING", u"ACTIVE", u"INPROGRESS", u"IN-PROGRESS"};
    return words;
}

const std::vector<std::u16string_view>& ThemeSpec::waitingWords() {
    static const std::vector<std::u16string_view> words = {u"WAIT",    u"WAITING",  u"HOLD",    u"ONHOLD",
                                                           u"BLOCKED", u"DEFERRED", u"SOMEDAY", u"MAYBE"};
    return words;
}

const std::vector<std::u16string_view>& ThemeSpec::cancelledWords() {
    static const std::vector<std::u16string_view> words = {u"KILL", u"KILLED",  u"CANCELLED", u"CANCELED",
                                                           u"CANCEL", u"SKIPPED", u"SKIP",      u"ABORTED",
                                                           u"NO",   u"WONTFIX"};
    return words;
}

ThemeSpec::TodoClass ThemeSpec::todoClassOf(std::u16string_view keyword, bool isDone) {
    const std::u16string word = toUpperFull(keyword);
    if (isDone) return containsWord(cancelledWords(), word) ? TodoClass::cancelled : TodoClass::done;
    if (containsWord(nextWords(), word)) return TodoClass::next;
    if (containsWord(waitingWords(), word)) return TodoClass::waiting;
    return TodoClass::todo;
}

std::u16string_view ThemeSpec::key(TodoClass cls) {
    switch (cls) {
    case TodoClass::todo: return u"todo";
    case TodoClass::next: return u"todo-next";
    case TodoClass::waiting: return u"todo-waiting";
    case TodoClass::done: return u"done";
    case TodoClass::cancelled: return u"todo-cancelled";
    }
    // Reached only by a value cast from outside the five classes.
    return u"todo";
}

std::u16string_view ThemeSpec::rawValue(TodoClass cls) {
    switch (cls) {
    case TodoClass::todo: return u"todo";
    case TodoClass::next: return u"next";
    case TodoClass::waiting: return u"waiting";
    case TodoClass::done: return u"done";
    case TodoClass::cancelled: return u"cancelled";
    }
    return u"todo";
}

std::optional<ThemeSpec::TodoClass> ThemeSpec::todoClassFromRawValue(std::u16string_view text) {
    for (TodoClass c : {TodoClass::todo, TodoClass::next, TodoClass::waiting, TodoClass::done, TodoClass::cancelled})
        if (rawValue(c) == text) return c;
    return std::nullopt;
}

} // namespace quivane
