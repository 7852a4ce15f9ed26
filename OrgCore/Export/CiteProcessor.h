#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quivane {

// Citations of a document rendered against its BibTeX and CSL-JSON files by
// the basic processor, for every back-end alike: one preparation pass, then
// the outputs taken in document order and the bibliography printed where the
// document asks for it.
struct CiteProcessor {
    struct Reference {
        std::optional<std::u16string> prefix;
        std::u16string key;
        std::optional<std::u16string> suffix;
        bool operator==(const Reference&) const = default;
    };
    struct Citation {
        std::u16string text;
        std::optional<std::u16string> style;
        std::optional<std::u16string> variant;
        std::optional<std::u16string> prefix;
        std::optional<std::u16string> suffix;
        std::vector<Reference> references;
        bool operator==(const Citation&) const = default;
    };
    struct Piece {
        enum class Kind { text, org, italic };
        Kind kind = Kind::text;
        std::u16string value;
        static Piece text(std::u16string s) { return {Kind::text, std::move(s)}; }
        static Piece org(std::u16string s) { return {Kind::org, std::move(s)}; }
        static Piece italic(std::u16string s) { return {Kind::italic, std::move(s)}; }
        bool operator==(const Piece&) const = default;
    };
    using Pieces = std::vector<Piece>;
    // Pieces in a back-end's own markup: `plain` and `italic` write text, and an
    // Org piece's inner text goes through `inlineOrg` with the white space
    // around it kept as written.
    using Writer = std::function<std::u16string(std::u16string_view)>;
    static std::u16string render(const Pieces& pieces, const Writer& plain, const Writer& italic,
                                 const Writer& inlineOrg);
    using Entries = std::map<std::u16string, std::map<std::u16string, std::u16string>>;
    struct ExportSettings {
        std::u16string processor;
        std::optional<std::u16string> bibStyle;
        std::optional<std::u16string> citeStyle;
        bool operator==(const ExportSettings&) const = default;
    };
    struct YearGroup {
        std::optional<std::u16string> author;
        std::optional<std::u16string> year;
        std::vector<std::pair<std::u16string, std::u16string>> keys; // key, letter
    };

    std::map<std::u16string, std::vector<Pieces>> outputs;
    std::vector<Pieces> bibliography;
    Entries entries;
    std::vector<YearGroup> yearCache;

    // The whole preparation; none when the text cites nothing or names a
    // processor other than "basic". `directory` resolves relative
    // bibliography paths (none: the root folder).
    static std::optional<CiteProcessor> make(std::u16string_view text, const std::optional<std::u16string>& directory);
    // The next output of a citation text; none when none is left.
    std::optional<Pieces> next(std::u16string_view citation);
    // The output `next` would give, left in place.
    const Pieces* peek(std::u16string_view citation) const;
    // Note-style citations as inline footnotes holding their text.
    std::u16string inliningNotes(std::u16string_view text);

    static std::optional<Citation> parse(std::u16string_view text);
    static std::optional<ExportSettings> exportSettings(std::u16string_view text);
    static bool isNocite(const Citation& citation, const std::optional<std::u16string>& defaultStyle);
    static std::u16string removingNocite(std::u16string text);
    static Entries parseBibTeX(std::u16string_view text);
    static Entries parseJSON(std::string_view bytes);
    // The bibliography files a document names that cannot be read.
    static std::vector<std::u16string> unreadableBibliographies(std::u16string_view text,
                                                                const std::optional<std::u16string>& directory);

    static std::u16string suffix(std::int64_t index);
    static std::u16string compact(const std::vector<std::int64_t>& numbers);
    static std::u16string shortenNames(std::u16string_view authors);

private:
    std::optional<Pieces> format(const Citation& citation, const std::vector<std::u16string>& keys,
                                 const std::optional<std::u16string>& defaultStyle);
    std::optional<Pieces> entry(const std::u16string& key, const std::optional<std::u16string>& style,
                                const std::vector<std::u16string>& keys);
    std::optional<std::u16string> year(const std::u16string& key, bool noSuffix);
    std::optional<std::u16string> author(const std::u16string& key) const;
    bool authorLess(const std::u16string& a, const std::u16string& b) const;
    std::int64_t number(const std::u16string& key, const std::vector<std::u16string>& keys) const;
    std::vector<std::u16string> sortedKeys_;
};

} // namespace quivane
