#include "OrgCore/Agenda/AgendaSource.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <type_traits>

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include "OrgCore/Agenda/Agenda.h"
#include "OrgCore/Agenda/AgendaLines.h"
#include "OrgCore/Agenda/AgendaQuickRead.h"
#include "OrgCore/Agenda/AgendaScan.h"
#include "OrgCore/Agenda/AgendaText.h"
#include "OrgCore/Agenda/Archive.h"
#include "OrgCore/Agenda/Days.h"
#include "OrgCore/Config/LispReader.h"
#include "OrgCore/Parser/Characters.h"
#include "OrgCore/Parser/Parser.h"
#include "OrgCore/Parser/SetupFile.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Support/Parallel.h"
#include "OrgCore/Support/Regex.h"
#include "OrgCore/Support/TextSearch.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

namespace quivane {

using namespace AgendaText;
using namespace agenda_lines;

namespace {

const Regex& activeRangeRegex() {
    static const Regex r(u"<([0-9]{4}-[0-9]{2}-[0-9]{2}(?: .*?)?)>--?-?<([0-9]{4}-[0-9]{2}-[0-9]{2}(?: .*?)?)>");
    return r;
}
const Regex& dateRangeRegex() {
    static const Regex r(
        u"[\\[<]([0-9]{4}-[0-9]{2}-[0-9]{2}(?: .*?)?)[\\]>]--?-?[\\[<]([0-9]{4}-[0-9]{2}-[0-9]{2}(?: .*?)?)[\\]>]");
    return r;
}

using Range = AgendaWalked::Range;
using Walked = AgendaWalked;

} // namespace

namespace agenda_scan {

namespace {

// Visits the nodes of the top-level children of root that meet [from, to),
// in text order, each with its offset; `visit` says whether to go into a
// node's children.
template <typename Visit>
void eachNodeWithin(const GreenNode& root, std::int64_t from, std::int64_t to, Visit&& visit) {
    struct Frame {
        GreenNode::Iterator next, end;
        std::int64_t offset;
    };
    std::vector<Frame> stack;
    stack.push_back({root.children().begin(), root.children().end(), 0});
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.end) {
            stack.pop_back();
            continue;
        }
        const auto c = *f.next;
        ++f.next;
        const std::int64_t offset = f.offset;
        f.offset += c.length;
        if (stack.size() == 1) {
            if (offset >= to) break;
            if (offset + c.length <= from) continue;
        }
        if (!c.isNode() || !visit(c, offset)) continue;
        stack.push_back({c.node->children().begin(), c.node->children().end(), offset});
    }
}

} // namespace

Walked walk(const GreenNode& root, std::int64_t from, std::int64_t to) {
    Walked w;
    std::int64_t heading = -1;
    eachNodeWithin(root, from, to, [&](const GreenNode::Child& c, std::int64_t offset) {
        const GreenNode& node = *c.node;
        switch (c.kind) {
        case SyntaxKind::heading:
            ++heading;
            w.stamps.emplace_back();
            return true;
        case SyntaxKind::planning: w.planning.push_back({offset, offset + c.length}); return false;
        case SyntaxKind::nodeProperty: w.properties.push_back({offset, offset + c.length}); return false;
        case SyntaxKind::clock: return false;
        case SyntaxKind::block:
            if (DocumentModel::isSrcBlock(node)) w.sourceBody(node.text(), offset);
            return false;
        case SyntaxKind::keyword: {
            std::u16string text;
            node.write(text);
            w.keyword(text);
            return false;
        }
        case SyntaxKind::timestamp: {
            std::u16string text;
            node.write(text);
            if (heading >= 0) w.stamps[size_t(heading)].push_back(text);
            if (!text.empty() && text.front() == u'<') w.active.push_back(offset);
            return false;
        }
        default: return true;
        }
    });
    return w;
}

Walked walkKeywords(const GreenNode& root, std::int64_t from, std::int64_t to) {
    Walked w;
    eachNodeWithin(root, from, to, [&](const GreenNode::Child& c, std::int64_t) {
        switch (c.kind) {
        case SyntaxKind::keyword: {
            std::u16string text;
            c.node->write(text);
            w.keyword(text);
            return false;
        }
        case SyntaxKind::heading:
        case SyntaxKind::paragraph:
        case SyntaxKind::table:
        case SyntaxKind::planning:
        case SyntaxKind::nodeProperty:
        case SyntaxKind::clock:
        case SyntaxKind::block:
        case SyntaxKind::timestamp: return false;
        default: return true;
        }
    });
    return w;
}

FileSetup readFileSetup(const OrgSettings& settings, const Walked& walked, const DocumentModel& model,
                        const AgendaScanPart* part, const std::u16string& path) {
    std::optional<std::u16string> categoryKeyword;
    std::optional<std::u16string> setupArchive;
    for (const auto& [key, value] : SetupFile::keywords(settings.setupKeywords)) {
        if (key == u"CATEGORY") categoryKeyword = std::u16string(trimWhite(value));
        if (key == u"ARCHIVE") setupArchive = std::u16string(trimWhite(value));
    }
    if (walked.category) categoryKeyword = walked.category;
    FileSetup setup;
    if (part)
        setup.category = part->fileCategory.str();
    else if (categoryKeyword)
        setup.category = *categoryKeyword;
    else if (auto p = model.property(u"CATEGORY", std::nullopt))
        setup.category = p->value;
    else
        setup.category = fileStem(path);
    setup.archive = walked.archive ? walked.archive : setupArchive;
    return setup;
}

} // namespace agenda_scan

using agenda_scan::FileSetup;
using agenda_scan::readFileSetup;
using agenda_scan::walk;

const std::u16string* AgendaSource::matchProperty(const Heading& heading, std::u16string_view name) {
    if (auto it = heading.properties.find(name); it != heading.properties.end()) return &it->second;
    if (auto it = heading.inheritedProperties.find(name); it != heading.inheritedProperties.end()) return &it->second;
    return nullptr;
}

bool AgendaSource::inDateRange(std::int64_t position, std::u16string_view text) {
    const auto c = position + 11;
    auto lineStart = text.rfind(u'\n', position == 0 ? 0 : size_t(position - 1));
    lineStart = (lineStart == std::u16string_view::npos || position == 0) ? 0 : lineStart + 1;
    auto lineEnd = text.find(u'\n', size_t(position));
    if (lineEnd == std::u16string_view::npos) lineEnd = text.size();
    const auto line = text.substr(lineStart, lineEnd - lineStart);
    // A range holds "]-" or ">-".
    if (line.find(u"]-") == std::u16string_view::npos && line.find(u">-") == std::u16string_view::npos) return false;
    for (const auto& m : dateRangeRegex().findAll(line)) {
        const auto start = std::int64_t(lineStart) + m.start();
        const auto end = std::int64_t(lineStart) + m.end();
        if (c < start) return false;
        if (end >= c) return true;
    }
    return false;
}

std::optional<std::int64_t> AgendaSource::headingAt(std::int64_t position) const {
    auto it = std::upper_bound(headings.begin(), headings.end(), position,
                               [](std::int64_t p, const Heading& h) { return p < h.start; });
    if (it == headings.begin()) return std::nullopt;
    return std::int64_t(it - headings.begin()) - 1;
}

std::vector<std::u16string> AgendaSource::doneKeywords() const {
    std::vector<std::u16string> out;
    for (const auto& k : keywords)
        if (std::find(notDoneKeywords.begin(), notDoneKeywords.end(), k) == notDoneKeywords.end()) out.push_back(k);
    return out;
}

AgendaSource::AgendaSource(std::u16string path_, std::u16string text_, const OrgSettings& defaults,
                           const BlockingCheck& checksBlocking)
    : path(std::move(path_)), ownText_(std::make_shared<const std::u16string>(std::move(text_))) {
    scanWhole(*ownText_, defaults, checksBlocking);
}

AgendaSource::AgendaSource(std::u16string path_, std::shared_ptr<const std::string> utf8,
                           const OrgSettings& defaults, const BlockingCheck& checksBlocking)
    : path(std::move(path_)), ownBytes_(std::move(utf8)), written_(std::make_shared<Written>()) {
    if (!ownBytes_) ownBytes_ = std::make_shared<const std::string>();
    // The thread's buffer is kept between files up to a size most files are
    // under; a bigger file is decoded into a buffer of its own, let go after.
    constexpr std::size_t keptUnits = std::size_t{1} << 18;
    thread_local std::u16string kept;
    std::u16string own;
    std::u16string& decoded = ownBytes_->size() <= keptUnits ? kept : own;
    utf8ToUtf16Into(decoded, *ownBytes_);
    scanWhole(decoded, defaults, checksBlocking);
}

void AgendaSource::scanWhole(std::u16string_view all, const OrgSettings& defaults,
                             const BlockingCheck& checksBlocking) {
    AgendaScanText text(all);
    if (auto quick = AgendaQuick::read(all, defaults)) {
        scan(text, quick->tree, quick->model, checksBlocking, nullptr, nullptr, &quick->walked);
        return;
    }
    const OrgTree tree = OrgParser::parse(all, defaults);
    scan(text, tree, DocumentModel(tree), checksBlocking);
}

AgendaSource::AgendaSource(std::u16string path_, std::u16string_view text, const OrgTree& tree,
                           const DocumentModel& model, const BlockingCheck& checksBlocking)
    : path(std::move(path_)), green_(tree.green()), written_(std::make_shared<Written>()) {
    AgendaScanText whole(text);
    scan(whole, tree, model, checksBlocking);
}

AgendaSource::AgendaSource(std::u16string path_, const OrgTree& tree, const DocumentModel& model,
                           std::size_t stretch)
    : path(std::move(path_)), green_(tree.green()), written_(std::make_shared<Written>()) {
    if (!green_) {
        AgendaScanText none{std::u16string_view()};
        scan(none, tree, model, {});
        return;
    }
    AgendaScanText text(*green_, model, stretch);
    scan(text, tree, model, {});
}

AgendaSource AgendaSource::inParts(std::u16string path, const OrgTree& tree, const DocumentModel& model,
                                   const PartVisit& visit, std::size_t stretch) {
    AgendaSource whole;
    whole.path = std::move(path);
    whole.green_ = tree.green();
    whole.written_ = std::make_shared<Written>();
    if (!whole.green_) {
        AgendaScanText none{std::u16string_view()};
        whole.scan(none, tree, model, {}, nullptr, &visit);
        return whole;
    }
    AgendaScanText text(*whole.green_, model, stretch);
    whole.scan(text, tree, model, {}, nullptr, &visit);
    return whole;
}



std::shared_ptr<const std::u16string> AgendaSource::text() const {
    if (ownText_) return ownText_;
    if (!written_ || (!green_ && !ownBytes_)) return std::make_shared<const std::u16string>();
    const std::lock_guard<std::mutex> hold(written_->lock);
    if (auto text = written_->text.lock()) return text;
    auto text = std::make_shared<std::u16string>();
    if (ownBytes_) {
        utf8ToUtf16Into(*text, *ownBytes_);
    } else {
        text->reserve(textSize_);
        green_->write(*text);
    }
    written_->text = text;
    return text;
}

namespace {

// The TODO keywords of the settings' sequences, in order: all of them, the
// not-done ones, the done ones, and the first done keyword of each keyword's
// sequence.
void readKeywords(const OrgSettings& settings, std::vector<std::u16string>& keywords,
                  std::vector<std::u16string>& notDone, std::vector<std::u16string>& done,
                  std::map<std::u16string, std::u16string>& firstDone) {
    for (const auto& sequence : settings.todoSequences) {
        for (const auto& k : sequence.active) {
            keywords.push_back(k.name);
            notDone.push_back(k.name);
        }
        for (const auto& k : sequence.done) {
            keywords.push_back(k.name);
            done.push_back(k.name);
        }
        if (sequence.done.empty()) continue;
        for (const auto* group : {&sequence.active, &sequence.done})
            for (const auto& k : *group) firstDone.emplace(k.name, sequence.done.front().name);
    }
}

// A heading's own CATEGORY property (its last one that is not additive).
std::optional<std::u16string> ownCategory(const HeadingInfo& info) {
    std::optional<std::u16string> found;
    for (const auto& p : info.properties())
        if (!p.additive && AgendaText::upperIs(p.key, u"CATEGORY")) found = p.value;
    return found;
}

// A heading's category: its own, else the nearest ancestor's, else the
// file's. Headings in a row with the same category share `last`'s text.
SharedText headingCategory(const DocumentModel& model, const HeadingInfo& info,
                           const std::vector<std::int64_t>& ancestors, const SharedText& fileCategory,
                           SharedText& last) {
    auto category = ownCategory(info);
    for (auto a = ancestors.rbegin(); !category && a != ancestors.rend(); ++a)
        category = ownCategory(model.headings[size_t(*a)]);
    if (!category) return fileCategory;
    if (last == *category) return last;
    return last = SharedText(*category);
}

// A heading's tags: the inherited candidates `keepsInherited` keeps (the
// file's, then its ancestors'), then its own; a later occurrence of a name
// hides the earlier ones.
template <typename Keeps>
std::vector<AgendaSource::Tag> headingTags(const DocumentModel& model, const std::vector<std::int64_t>& ancestors,
                                           const HeadingInfo& info, const Keeps& keepsInherited) {
    std::vector<AgendaSource::Tag> tags;
    auto candidate = [&](const std::u16string& t) {
        if (keepsInherited(t)) tags.push_back({t, true});
    };
    for (const auto& t : model.fileTags) candidate(t);
    for (const auto a : ancestors)
        for (const auto& t : model.headings[size_t(a)].localTags) candidate(t);
    for (const auto& t : info.localTags) tags.push_back({t, false});
    std::vector<AgendaSource::Tag> out;
    for (size_t k = 0; k < tags.size(); ++k) {
        bool later = false;
        for (size_t j = k + 1; j < tags.size() && !later; ++j) later = tags[j].name == tags[k].name;
        if (!later) out.push_back(tags[k]);
    }
    return out;
}

// The planning line right below the heading line (ending at `lineEnd`):
// its first SCHEDULED and DEADLINE stamps, and every planning word's stamp.
void readPlanning(AgendaSource::Heading& h, const std::vector<Range>& planning,
                  const std::vector<std::int64_t>& planningStarts, std::int64_t lineEnd, std::u16string_view all,
                  std::int64_t base) {
    auto p = std::lower_bound(planningStarts.begin(), planningStarts.end(), lineEnd);
    if (p == planningStarts.end() || *p != lineEnd) return;
    const auto& range = planning[size_t(p - planningStarts.begin())];
    const auto planningText = all.substr(size_t(range.start - base), size_t(range.end - range.start));
    for (const auto& m : planningMatches(planningText, false)) {
        AgendaSource::Planned planned{std::u16string(m.stamp), range.start + std::int64_t(m.stampStart) - 1};
        if (m.word == u"SCHEDULED") {
            if (!h.scheduled) h.scheduled = planned;
        } else if (!h.deadline) {
            h.deadline = planned;
        }
    }
    for (const auto& m : planningMatches(planningText, true))
        h.planning.emplace(std::u16string(m.word), std::u16string(m.stamp));
}

// The heading's own properties by upper-case key (an additive one joining
// the value before it), and with `inherits`, the ones it inherits of the
// names its ancestors and the file have.
void readProperties(AgendaSource::Heading& h, const DocumentModel& model, const std::vector<std::int64_t>& ancestors,
                    std::int64_t index, bool inherits) {
    for (const auto& prop : model.headings[size_t(index)].properties()) {
        const auto key = toUpperFull(prop.key);
        auto it = h.properties.find(key);
        if (prop.additive && it != h.properties.end())
            it->second += u" " + prop.value;
        else
            h.properties[key] = prop.value;
    }
    if (!inherits) return;
    std::vector<std::u16string> names;
    for (const auto& fp : model.fileProperties) names.push_back(toUpperFull(fp.key));
    for (const auto a : ancestors)
        for (const auto& ap : model.headings[size_t(a)].properties()) names.push_back(toUpperFull(ap.key));
    for (const auto& name : names) {
        if (h.properties.count(name) || h.inheritedProperties.count(name) || !model.inherits(name)) continue;
        if (auto v = model.property(name, index)) h.inheritedProperties[name] = v->value;
    }
}

// The readers of one stretch's records: `all` is its text from `base` on, and
// what starts at or after `end` is the next stretch's. `owner` gives the number
// of the heading a position's record belongs to, none for a skipped one.

// Active timestamps of the entries and dates in property values, the walk's
// ranges from `nextActive` and `nextProperties` on.
template <typename Owner>
void readStamps(std::vector<AgendaSource::Stamp>& out, const Walked& walked, size_t& nextActive,
                size_t& nextProperties, std::u16string_view all, std::int64_t base, std::int64_t end,
                const Owner& owner) {
    static const Regex propertyStamp(u"<[0-9]{4}-[0-9]{2}-[0-9]{2}");
    std::vector<std::int64_t> candidates;
    for (; nextActive < walked.active.size() && walked.active[nextActive] < end; ++nextActive)
        candidates.push_back(walked.active[nextActive]);
    for (; nextProperties < walked.properties.size() && walked.properties[nextProperties].start < end;
         ++nextProperties) {
        const auto& r = walked.properties[nextProperties];
        const auto slice = all.substr(size_t(r.start - base), size_t(r.end - r.start));
        if (slice.find(u'<') == std::u16string_view::npos) continue;
        for (const auto& m : propertyStamp.findAll(slice)) candidates.push_back(r.start + m.start());
    }
    std::sort(candidates.begin(), candidates.end());
    for (const auto at : candidates) {
        const auto index = owner(at);
        if (!index) continue;
        if (!opensStamp(all.substr(size_t(at - base)))) continue;
        auto rest = restOfLine(all, at - base);
        if (AgendaSource::inDateRange(at - base, all)) continue;
        out.push_back({at, *index, std::move(rest)});
    }
}

// Diary sexp lines.
template <typename Owner>
void readSexps(std::vector<AgendaSource::SexpLine>& out, std::u16string_view all, std::int64_t base,
               std::int64_t end, const Owner& owner) {
    static const Regex sexpLine(u"^&?%%\\(", Regex::multiline);
    // Only a text with "%%(" has any.
    const auto sexpMatches = findNeedle(all, u"%%(", 0) == std::u16string_view::npos ? std::vector<Regex::Match>() : sexpLine.findAll(all);
    for (const auto& m : sexpMatches) {
        // What starts after the stretch is the next stretch's.
        if (base + m.start() >= end) break;
        const auto index = owner(base + m.start());
        if (!index) continue;
        const auto open = m.end() - 1;
        const auto window = all.substr(size_t(open), std::min<size_t>(4096, all.size() - size_t(open)));
        try {
            auto [form, length] = LispReader::readFirst(window);
            // The reader counts characters; step over that many clusters.
            auto after = prefixCharacters(window, length).size();
            auto lineEnd = window.find(u'\n', after);
            auto rest = window.substr(after, lineEnd == std::u16string_view::npos ? std::u16string_view::npos : lineEnd - after);
            if (!rest.empty() && rest.back() == u'\r') rest.remove_suffix(1);
            out.push_back({base + m.start(), *index, std::move(form), std::u16string(trimBlanks(rest))});
        } catch (const std::exception&) {
        }
    }
}

// Active date ranges, outside comment lines and source blocks.
template <typename Owner>
void readBlocks(std::vector<AgendaSource::Block>& out, const Walked& walked, std::u16string_view all,
                std::int64_t base, std::int64_t end, const Owner& owner) {
    static const Regex commentLine(u"^\\s*#( |$|\\n)");
    // A range holds ">-".
    const auto rangeMatches =
        findNeedle(all, u">-", 0) == std::u16string_view::npos ? std::vector<Regex::Match>() : activeRangeRegex().findAll(all);
    for (const auto& m : rangeMatches) {
        if (base + m.start() >= end) break;
        const auto e = m.end();
        auto lineStart = all.rfind(u'\n', size_t(e - 1));
        lineStart = lineStart == std::u16string_view::npos ? 0 : lineStart + 1;
        auto lineEnd = all.find(u'\n', size_t(e));
        if (lineEnd == std::u16string_view::npos) lineEnd = all.size();
        if (commentLine.matchAt(all.substr(lineStart, lineEnd - lineStart), 0)) continue;
        const auto index = owner(base + e - 1);
        if (!index) continue;
        const bool inSource = std::any_of(walked.sourceBodies.begin(), walked.sourceBodies.end(),
                                          [&](const Range& r) { return base + e >= r.start && base + e < r.end; });
        if (inSource) continue;
        out.push_back({std::u16string(m.group(all, 1)), std::u16string(m.group(all, 2)), base + e, *index});
    }
}

// Progress lines: CLOSED, CLOCK and state changes, with their notes.
template <typename Owner>
void readProgress(std::vector<AgendaSource::Progress>& out, const std::vector<std::u16string>& keywords,
                  std::u16string_view all, std::int64_t base, std::int64_t end, const Owner& owner) {
    using Progress = AgendaSource::Progress;
    static const Regex stateNote(u".*\\\\\\r?\\n[ \\t]*([^-\\r\\n \\t].*?)[ \\t]*$", Regex::multiline);
    static const Regex clockNote(u".*\\r?\\n[ \\t]*-[ \\t]+([^-\\r\\n \\t].*?)[ \\t]*$", Regex::multiline);
    const auto progressLines = linesWith(all, {{u"CLOSED:", 5}, {u"CLOCK:", 4}, {u"State \"", 6}},
                                         [&](std::u16string_view line) { return progressMatches(line, keywords); });
    for (const auto& m : progressLines) {
        if (base + m.start() >= end) break;
        const auto index = owner(base + m.start());
        if (!index) continue;
        Progress p;
        const auto head = m.group(all, 1);
        p.kind = head == u"CLOSED:" ? Progress::Kind::closed
                 : head == u"CLOCK:" ? Progress::Kind::clock
                                     : Progress::Kind::state;
        p.offset = base + m.start();
        p.heading = *index;
        // The line is read in place; only the texts kept are written, each
        // once: a logbook has a clock line for every sitting, and each copy
        // is an allocation on every scan of the file.
        const std::u16string_view r = restOfLineView(all, m.start());
        p.clocked = u"-";
        if (const auto stampEnd = inactiveStampEnd(r)) {
            const auto times =
                p.kind == Progress::Kind::clock ? clockTimesIn(r.substr(*stampEnd)) : std::nullopt;
            if (times) {
                // The opening stamp with the closing time in its bracket.
                p.timestamp.reserve(*stampEnd + 1 + times->first.size());
                p.timestamp.append(r.substr(0, *stampEnd - 1)).append(u"-").append(times->first).append(u"]");
                p.clocked.assign(times->second);
            } else {
                p.timestamp.assign(r.substr(0, *stampEnd));
            }
        } else {
            p.timestamp.assign(r);
        }
        if (p.kind != Progress::Kind::closed && mayHaveNote(all, size_t(m.end()), p.kind == Progress::Kind::clock)) {
            const Regex& note = p.kind == Progress::Kind::clock ? clockNote : stateNote;
            if (auto n = note.matchAt(all, m.end())) p.note = std::u16string(n->group(all, 1));
        }
        p.date.assign(m.group(all, 3));
        if (m.matched(2)) p.state = std::u16string(m.group(all, 2));
        out.push_back(std::move(p));
    }
}


// Which inherited tags a heading keeps, by the settings' tag inheritance.
class TagKeeper {
  public:
    explicit TagKeeper(const SemanticSettings& settings)
        : inheritance_(settings.tagInheritance), excluded_(settings.tagsExcludedFromInheritance) {
        if (inheritance_.kind == SemanticSettings::TagInheritance::Kind::matching)
            pattern_ = Regex::tryCompile(inheritance_.pattern);
    }
    bool operator()(const std::u16string& tag) const {
        switch (inheritance_.kind) {
        case SemanticSettings::TagInheritance::Kind::all: return !excluded_.count(tag);
        case SemanticSettings::TagInheritance::Kind::only: return inheritance_.tags.count(tag) > 0;
        case SemanticSettings::TagInheritance::Kind::matching:
            return pattern_ && pattern_->contains(tag) && !excluded_.count(tag);
        case SemanticSettings::TagInheritance::Kind::none: return false;
        }
        return false;
    }

  private:
    const SemanticSettings::TagInheritance& inheritance_;
    const TextSet& excluded_;
    std::optional<Regex> pattern_;
};

// Reads a scan's headings one at a time, from the facts of the file every
// heading shares. Their heading lines go into one buffer, which their heads
// and titles share.
struct HeadingReader {
    const DocumentModel& model;
    const OrgSettings& settings;
    const Walked& walked;
    const AgendaSource::BlockingCheck& checksBlocking;
    const std::vector<std::u16string>& doneNames;
    const SharedText& fileCategory;
    std::size_t firstHeading;
    std::int64_t textSize;
    bool fileArchived;
    bool inheritsProperties;
    TagKeeper keepsInherited;
    std::vector<std::int64_t> planningStarts;
    SharedText lastCategory;
    // Whether each heading read so far is skipped, for its subheadings,
    // which a source read in parts may read in a later part.
    std::vector<bool> skippedAt;
    std::shared_ptr<char16_t[]> lineBuffer;
    std::size_t lineAt = 0;
    // The headings the one being read is under, outermost first, as the
    // model's ancestors lists them: kept between headings, so that reading
    // one allocates nothing for them.
    std::vector<std::int64_t> ancestors;

    void ancestorsOf(std::size_t i) {
        ancestors.clear();
        // Parents come before their children; one that does not (a hand-made
        // model) ends the chain instead of looping, as in the model.
        auto current = std::int64_t(i);
        while (const auto parent = model.headings[size_t(current)].parent) {
            if (*parent < 0 || *parent >= current) break;
            ancestors.push_back(*parent);
            current = *parent;
        }
        std::reverse(ancestors.begin(), ancestors.end());
    }

    // The headings a part's first heading (index `i`) is under, read as far
    // as the outline of its entries needs them, with room for `count` more.
    void readAbove(std::vector<AgendaSource::Heading>& headings, std::size_t i, std::size_t count) const {
        const auto above = count > 0 ? model.ancestors(std::int64_t(i)) : std::vector<std::int64_t>();
        headings.reserve(above.size() + count);
        for (const auto a : above) {
            const auto& info = model.headings[size_t(a)];
            AgendaSource::Heading h;
            h.start = info.headingRange.start;
            h.level = info.level;
            h.skipped = skippedAt[size_t(a) - firstHeading];
            h.title = SharedText(trimWhite(info.title));
            headings.push_back(std::move(h));
        }
    }

    // Heading `i`, whose section is in `all` (the text from `base` on).
    AgendaSource::Heading read(std::size_t i, std::u16string_view all, std::int64_t base) {
        const auto& info = model.headings[i];
        AgendaSource::Heading h;
        h.start = info.headingRange.start;
        h.level = info.level;
        h.priority = std::optional<std::u16string>(info.priority());
        h.localTags.assign(info.localTags.begin(), info.localTags.end());
        h.todo = std::optional<std::u16string>(info.todo);
        h.isDone = info.isDone;
        ancestorsOf(i);
        h.skipped = skipped(info);
        skippedAt.push_back(h.skipped);
        readLine(h, info, all, base);
        h.tags = headingTags(model, ancestors, info, keepsInherited);
        h.category = headingCategory(model, info, ancestors, fileCategory, lastCategory);
        readPlanning(h, walked.planning, planningStarts, info.headingRange.end, all, base);
        readProperties(h, model, ancestors, std::int64_t(i), inheritsProperties);
        readHabit(h, i, all, base);
        readBlocking(h, all);
        readFirstStamps(h, i);
        h.properties.shrink();
        h.inheritedProperties.shrink();
        h.planning.shrink();
        return h;
    }

    // An archived or commented heading is skipped, and so is everything under one.
    bool skipped(const HeadingInfo& info) const {
        const bool ownArchive =
            std::find(info.localTags.begin(), info.localTags.end(), u"ARCHIVE") != info.localTags.end();
        const bool comment = info.title == u"COMMENT" || info.title.starts_with(u"COMMENT ");
        return ownArchive || comment || fileArchived ||
               (info.parent && *info.parent >= std::int64_t(firstHeading) &&
                size_t(*info.parent) - firstHeading < skippedAt.size() &&
                skippedAt[size_t(*info.parent) - firstHeading]);
    }

    // The heading line without its line end, its head (past the stars) and
    // its title, all stretches of the line buffer.
    void readLine(AgendaSource::Heading& h, const HeadingInfo& info, std::u16string_view all, std::int64_t base) {
        const std::u16string_view title = trimWhite(info.title);
        auto line = all.substr(size_t(info.headingRange.start - base),
                               size_t(info.headingRange.end - info.headingRange.start));
        while (!line.empty() && (line.back() == u'\n' || line.back() == u'\r')) line.remove_suffix(1);
        std::copy(line.begin(), line.end(), lineBuffer.get() + lineAt);
        h.line = SharedText::slice(lineBuffer, lineAt, line.size());
        size_t stars = 0;
        while (stars < line.size() && line[stars] == u'*') ++stars;
        size_t blanks = stars;
        while (blanks < line.size() && (line[blanks] == u' ' || line[blanks] == u'\t')) ++blanks;
        h.head = (stars > 0 && blanks > stars) ? SharedText::slice(lineBuffer, lineAt + blanks, line.size() - blanks)
                                               : h.line;
        // The title is mostly a stretch of its line; one that is not keeps its own text.
        if (const auto found = line.find(title, blanks); found != std::u16string_view::npos && !title.empty())
            h.title = SharedText::slice(lineBuffer, lineAt + found, title.size());
        else
            h.title = SharedText(title);
        lineAt += line.size();
    }

    // A heading styled as a habit, and with a schedule, its habit's record.
    void readHabit(AgendaSource::Heading& h, std::size_t i, std::u16string_view all, std::int64_t base) const {
        const std::u16string* style = AgendaSource::matchProperty(h, u"STYLE");
        if (!style || trimWhite(*style) != u"habit") return;
        h.isHabit = true;
        if (!h.scheduled) return;
        const auto end = i + 1 < model.headings.size() ? model.headings[i + 1].headingRange.start : textSize;
        h.habit = Habit::parse(all.substr(size_t(h.start - base), size_t(end - h.start)), h.scheduled->raw, doneNames);
    }

    // Whether an open TODO heading is blocked, unless NOBLOCKING says not to ask.
    void readBlocking(AgendaSource::Heading& h, std::u16string_view all) const {
        if (!checksBlocking || !h.todo || h.isDone) return;
        auto noblocking = h.properties.find(u"NOBLOCKING");
        if (noblocking != h.properties.end() && noblocking->second != u"nil") return;
        // Only a whole text is read with a blocking check: its stretch is all of it.
        const auto [checkboxes, hierarchy] = checksBlocking(all, settings, h.start);
        h.blockedByCheckboxes = checkboxes;
        h.blockedByHierarchy = hierarchy;
    }

    // The first active and the first inactive stamp of the heading's entry.
    void readFirstStamps(AgendaSource::Heading& h, std::size_t i) const {
        if (i - firstHeading >= walked.stamps.size()) return;
        for (const auto& s : walked.stamps[i - firstHeading]) {
            if (!h.firstActive && s.starts_with(u"<")) h.firstActive = s;
            if (!h.firstInactive && s.starts_with(u"[")) h.firstInactive = s;
        }
    }
};

// The room the heading lines from heading `from` up to `end` need (a line is
// at most its range, line end included), and how many headings they are.
std::pair<std::size_t, std::size_t> lineRoomUntil(const std::vector<HeadingInfo>& infos, std::size_t from,
                                                  std::int64_t end) {
    std::size_t room = 0, count = 0;
    for (std::size_t k = from; k < infos.size() && infos[k].headingRange.start < end; ++k, ++count)
        room += std::size_t(infos[k].headingRange.end - infos[k].headingRange.start);
    return std::pair{room, count};
}

} // namespace

void AgendaSource::scan(AgendaScanText& text, const OrgTree& tree, const DocumentModel& model,
                        const BlockingCheck& checksBlocking, const AgendaScanPart* part,
                        const PartVisit* emit, const AgendaWalked* given) {
    textSize_ = std::size_t(text.size());
    readsSetupFiles = false;
    const OrgSettings& settings = tree.settings();
    priorities = settings.priorities;

    std::vector<std::u16string> doneNames;
    readKeywords(settings, keywords, notDoneKeywords, doneNames, firstDone);

    Walked own;
    if (!given && tree.green()) own = part ? walk(*tree.green(), part->from, part->to) : walk(*tree.green());
    const Walked& walked = given ? *given : own;
    const FileSetup setup = readFileSetup(settings, walked, model, part, path);
    const bool fileArchived = std::find(model.fileTags.begin(), model.fileTags.end(), u"ARCHIVE") != model.fileTags.end();

    const auto& infos = model.headings;
    const std::size_t firstHeading = part ? part->firstHeading : 0;
    const SharedText fileCategoryText = part ? part->fileCategory : SharedText(setup.category);
    HeadingReader reader{model,
                         settings,
                         walked,
                         checksBlocking,
                         doneNames,
                         fileCategoryText,
                         firstHeading,
                         text.size(),
                         fileArchived,
                         model.settings.propertyInheritance.kind != SemanticSettings::PropertyInheritance::Kind::none,
                         TagKeeper(model.settings),
                         {},
                         fileCategoryText,
                         {},
                         {}};
    for (const auto& r : walked.planning) reader.planningStarts.push_back(r.start);
    // Read in parts, each stretch has a line buffer of its own.
    if (!emit) {
        const auto [lineRoom, count] = lineRoomUntil(infos, firstHeading, text.end());
        // A whole read keeps room for a few more headings: a later version
        // with some added is then brought up in place, where a full vector
        // would be copied into one of twice its size, beside itself.
        headings.reserve(part ? count : count + count / 64 + 16);
        reader.lineBuffer = SharedText::room(lineRoom);
    }
    if (!part && !emit && tree.green())
        fileFacts_ = std::make_shared<const FileFacts>(
            FileFacts{tree.settings(), model.settings, model.fileTags, model.fileProperties, fileCategoryText});
    static std::atomic<std::uint64_t> serials{0};
    serial = ++serials;
    // A part's headings are numbered as in the whole version; those of a
    // source read in parts as in the part that holds them.
    auto owner = [&](std::int64_t position) -> std::optional<std::int64_t> {
        auto index = headingAt(position);
        if (!index || headings[size_t(*index)].skipped) return std::nullopt;
        return *index + std::int64_t(emit ? 0 : firstHeading);
    };
    if (emit) {
        readInParts_ = true;
        // A run of a file read side by side knows the whole file's keyword.
        archiveKeyword = part ? part->archiveKeyword : setup.archive;
        archiveProperties = fileArchiveProperty(model);
    }
    // The ranges the walk found, each taken up by the stretch it starts in.
    size_t nextActive = 0, nextProperties = 0;
    size_t i = firstHeading;
    // Each stretch holds whole sections: the headings that start in it, and
    // every line the scan reads of them; `all` is its text, from `base` on.
    for (size_t k = 0; k < text.stretches(); ++k) {
        const AgendaScanText::Stretch stretch = text.stretch(k);
        const std::u16string_view all = stretch.text;
        const std::int64_t base = stretch.start;
        readsSetupFiles = readsSetupFiles || namesSetupFile(all.substr(0, size_t(stretch.end - base)));
        if (emit) {
            const auto [lineRoom, count] = lineRoomUntil(infos, i, stretch.end);
            reader.lineBuffer = SharedText::room(lineRoom);
            reader.lineAt = 0;
            reader.readAbove(headings, i, count);
        }
        for (; i < infos.size() && infos[i].headingRange.start < stretch.end; ++i)
            headings.push_back(reader.read(i, all, base));
        if (infos.empty()) continue;
        readStamps(stamps, walked, nextActive, nextProperties, all, base, stretch.end, owner);
        readSexps(sexps, all, base, stretch.end, owner);
        readBlocks(blocks, walked, all, base, stretch.end, owner);
        readProgress(progress, keywords, all, base, stretch.end, owner);
        if (emit && !emitPart(*emit)) break;
    }

    if (emit) return;
    if (part) {
        archiveKeyword = part->archiveKeyword;
        return;
    }
    archiveKeyword = setup.archive;
    finish(model);
}

bool AgendaSource::emitPart(const PartVisit& visit) {
    AgendaSource piece;
    piece.path = path;
    piece.readsSetupFiles = readsSetupFiles;
    piece.headings = std::move(headings);
    piece.stamps = std::move(stamps);
    piece.sexps = std::move(sexps);
    piece.blocks = std::move(blocks);
    piece.progress = std::move(progress);
    piece.keywords = keywords;
    piece.notDoneKeywords = notDoneKeywords;
    piece.firstDone = firstDone;
    piece.archiveKeyword = archiveKeyword;
    piece.priorities = priorities;
    piece.serial = serial;
    piece.textSize_ = textSize_;
    piece.green_ = green_;
    piece.written_ = written_;
    for (const auto& h : piece.headings)
        if (auto it = h.properties.find(u"ARCHIVE"); it != h.properties.end())
            archiveProperties.push_back(it->second);
    piece.buildDayIndex();
    const bool more = visit(piece);
    for (HabitEntry& habit : piece.habits())
        partHabits_.push_back(std::move(habit));
    headings.clear();
    stamps.clear();
    sexps.clear();
    blocks.clear();
    progress.clear();
    return more;
}

std::vector<std::u16string> AgendaSource::fileArchiveProperty(const DocumentModel& model) {
    std::vector<std::u16string> out;
    if (auto a = model.property(u"ARCHIVE", std::nullopt); a && !model.fileProperties.empty()) {
        bool fileLevel = false;
        for (const auto& fp : model.fileProperties) fileLevel = fileLevel || toUpperFull(fp.key) == u"ARCHIVE";
        if (fileLevel) out.push_back(a->value);
    }
    return out;
}

void AgendaSource::finish(const DocumentModel& model) {
    archiveProperties = fileArchiveProperty(model);
    for (const auto& h : headings)
        if (auto it = h.properties.find(u"ARCHIVE"); it != h.properties.end()) archiveProperties.push_back(it->second);

    buildDayIndex();
}

std::vector<std::u16string> AgendaSource::archiveFiles(std::u16string_view location) const {
    std::vector<std::u16string> locations;
    locations.push_back(archiveKeyword ? *archiveKeyword : std::u16string(location));
    locations.insert(locations.end(), archiveProperties.begin(), archiveProperties.end());
    std::vector<std::u16string> out;
    for (const auto& l : locations)
        if (auto p = Archive::archiveFile(l, path); p && *p != path) out.push_back(*p);
    return out;
}

std::vector<AgendaSource::HabitEntry> AgendaSource::habits() const {
    if (readInParts_) return partHabits_;
    std::vector<HabitEntry> out;
    for (const auto& h : headings)
        if (h.isHabit && !h.skipped && !h.isDone && h.habit) out.push_back({h.title.str(), h.start, *h.habit});
    return out;
}

} // namespace quivane
