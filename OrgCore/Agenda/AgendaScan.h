// What the scans of an agenda source share between the files that make
// them: the text a scan reads, the part of a tree it reads, the walk of a
// tree's nodes and the file's category and archive keyword. Only the agenda
// source's own files include this.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrgCore/Agenda/AgendaQuickRead.h"
#include "OrgCore/Agenda/AgendaSource.h"
#include "OrgCore/Parser/Settings.h"
#include "OrgCore/Semantic/DocumentModel.h"
#include "OrgCore/Support/SharedText.h"
#include "OrgCore/Syntax/GreenTree.h"
#include "OrgCore/Syntax/SyntaxNode.h"

namespace quivane {

// The file-wide facts a source was read with: a later version that reads
// the same may be brought up section by section.
struct AgendaSource::FileFacts {
    OrgSettings settings;
    SemanticSettings semantic;
    std::vector<std::u16string> fileTags;
    std::vector<Property> fileProperties;
    SharedText category;
    // The same reading for every section: the category is what follows
    // from the others and the file's keywords, which are compared apart.
    bool reads(const OrgTree& tree, const DocumentModel& model) const {
        return settings == tree.settings() && semantic == model.settings && fileTags == model.fileTags &&
               fileProperties == model.fileProperties;
    }
};

// The part of a tree a scan reads, and what it takes from the whole file.
struct AgendaScanPart {
    std::size_t firstHeading = 0; // the index of the part's first heading
    std::int64_t from = 0;
    std::int64_t to = 0;
    SharedText fileCategory;
    std::optional<std::u16string> archiveKeyword;
};

// The text a scan reads: a whole text as one stretch, or a tree's text
// written one stretch at a time. A stretch owns whole sections, from a
// heading's start (or the text's) to a later one's; its text goes on past
// that end for a diary expression's window and then to the end of a line,
// so that whatever the scan reads beyond the lines it owns (the window, the
// note on the next line) reads as in the whole text.
class AgendaScanText {
  public:
    struct Stretch {
        std::int64_t start = 0;
        std::int64_t end = 0;     // where what it owns ends
        std::u16string_view text; // from `start`
    };

    explicit AgendaScanText(std::u16string_view whole)
        : whole_(whole), size_(std::int64_t(whole.size())), cuts_{0, size_} {}
    AgendaScanText(const GreenNode& root, const DocumentModel& model, std::size_t stretch)
        : root_(&root), size_(root.length()) {
        const auto least = std::int64_t(std::max<std::size_t>(stretch, 1));
        cuts_.push_back(0);
        for (const auto& info : model.headings) {
            const std::int64_t at = info.headingRange.start;
            if (at - cuts_.back() >= least && at < size_) cuts_.push_back(at);
        }
        cuts_.push_back(size_);
    }
    // The sections of the tree's text in [from, to), which start and end at
    // headings (or the text's ends).
    AgendaScanText(const GreenNode& root, const DocumentModel& model, std::size_t stretch, std::int64_t from,
                   std::int64_t to)
        : root_(&root), size_(root.length()) {
        const auto least = std::int64_t(std::max<std::size_t>(stretch, 1));
        cuts_.push_back(from);
        // The headings before `from` are passed by halving: a big file read
        // as many runs side by side has millions of them before its last.
        const auto& infos = model.headings;
        auto at =
            std::upper_bound(infos.begin(), infos.end(), from, [](std::int64_t f, const HeadingInfo& info) {
                return f < info.headingRange.start;
            });
        for (; at != infos.end() && at->headingRange.start < to; ++at)
            if (at->headingRange.start - cuts_.back() >= least) cuts_.push_back(at->headingRange.start);
        cuts_.push_back(to);
    }

    std::int64_t size() const { return size_; }
    std::int64_t end() const { return cuts_.back(); }
    std::size_t stretches() const { return cuts_.size() - 1; }

    // Stretch k; its text stays valid until the next call.
    Stretch stretch(std::size_t k) {
        const std::int64_t start = cuts_[k];
        const std::int64_t end = cuts_[k + 1];
        if (!root_) return {start, end, whole_.substr(std::size_t(start))};
        held_.clear();
        std::int64_t reach = std::min(size_, end + window);
        write(start, reach);
        // On to the end of the line that holds the window's last unit.
        std::size_t from = std::size_t(reach - start) - (reach > start ? 1 : 0);
        while (reach < size_) {
            const auto lineEnd = held_.find(u'\n', from);
            if (lineEnd != std::u16string::npos) {
                held_.resize(lineEnd + 1);
                break;
            }
            from = held_.size();
            const std::int64_t next = std::min(size_, reach + window);
            write(reach, next);
            reach = next;
        }
        return {start, end, held_};
    }

  private:
    static constexpr std::int64_t window = 4096; // what a diary expression is read from

    // Appends the tree's text of [start, end).
    void write(std::int64_t start, std::int64_t end) {
        struct Frame {
            GreenNode::Iterator at, stop;
            std::int64_t offset;
        };
        // From the top-level section that holds `start`, found by passing
        // whole groups of sections: a big file's later stretches would
        // otherwise step over every section before them.
        const std::optional<GreenNode::Located> first = root_->childEndingAfter(start);
        if (!first) return;
        std::vector<Frame> stack{{first->at, root_->children().end(), first->offset}};
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (f.at == f.stop) {
                stack.pop_back();
                continue;
            }
            const GreenNode::Child c = *f.at;
            ++f.at;
            const std::int64_t from = f.offset;
            const std::int64_t to = from + c.length;
            f.offset = to;
            if (to <= start) continue;
            if (from >= end) {
                stack.pop_back();
                continue;
            }
            if (c.isNode()) {
                stack.push_back({c.node->children().begin(), c.node->children().end(), from});
                continue;
            }
            const std::int64_t a = std::max(start, from);
            const std::int64_t b = std::min(end, to);
            held_.append(c.text.substr(std::size_t(a - from), std::size_t(b - a)));
        }
    }

    std::u16string_view whole_;
    const GreenNode* root_ = nullptr;
    std::int64_t size_ = 0;
    std::vector<std::int64_t> cuts_;
    std::u16string held_;
};

namespace agenda_scan {

// One walk in document order over an explicit stack, of the root's children
// that lie in [from, to). A heading node starts the next heading's list of
// timestamps; planning lines, property drawers' lines, clocks and blocks are
// recorded but not entered.
AgendaWalked walk(const GreenNode& root, std::int64_t from = 0,
                  std::int64_t to = std::numeric_limits<std::int64_t>::max());
// The same walk for the CATEGORY and ARCHIVE keywords alone (`category`
// and `archive`, found as `walk` finds them): headings, paragraphs and
// tables hold only inline objects and are not entered, nor is anything the
// walk does not enter. Most of a file's nodes are those objects, which a
// reading in runs would otherwise go through twice, once for its keywords.
AgendaWalked walkKeywords(const GreenNode& root, std::int64_t from = 0,
                          std::int64_t to = std::numeric_limits<std::int64_t>::max());

// The file's category (a part's is its whole file's; else the CATEGORY
// keyword, of the text or a setup file, else the file's CATEGORY property,
// else the file's name) and its ARCHIVE keyword.
struct FileSetup {
    std::u16string category;
    std::optional<std::u16string> archive;
};

FileSetup readFileSetup(const OrgSettings& settings, const AgendaWalked& walked, const DocumentModel& model,
                        const AgendaScanPart* part, const std::u16string& path);

} // namespace agenda_scan

} // namespace quivane
