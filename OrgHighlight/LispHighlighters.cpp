#include "OrgHighlight/LispHighlighters.h"

#include <array>

namespace quivane::LispHighlighters {

namespace {

using Cat = SyntaxCategory;

bool space(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u',';
}

bool delimiter(char16_t c) {
    return space(c) || c == u'(' || c == u')' || c == u'[' || c == u']' || c == u'{' || c == u'}' ||
           c == u'"' || c == u';';
}

bool digit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

struct Scanner {
    std::u16string_view s;
    std::size_t i = 0;
    std::vector<CodeHighlight> out;

    bool at(std::size_t k, char16_t c) const { return k < s.size() && s[k] == c; }
    void add(std::size_t start, std::size_t end, Cat c) {
        if (end > start)
            out.push_back({{static_cast<std::int64_t>(start), static_cast<std::int64_t>(end)}, c});
    }
    std::size_t lineEnd(std::size_t from) const {
        while (from < s.size() && s[from] != u'\n')
            ++from;
        return from;
    }
    // A string from its opening quote to past its closing one (or the end).
    std::size_t stringEnd(std::size_t from) const {
        for (std::size_t k = from + 1; k < s.size(); ++k) {
            if (s[k] == u'\\')
                ++k;
            else if (s[k] == u'"')
                return k + 1;
        }
        return s.size();
    }
    std::size_t atomEnd(std::size_t from) const {
        while (from < s.size() && !delimiter(s[from]))
            ++from;
        return from;
    }
    // A character name after a backslash: one unit (a pair of surrogates
    // counts as one), then any letters and digits that follow a letter.
    std::size_t characterEnd(std::size_t from) const {
        if (from >= s.size()) return from;
        std::size_t k = from + 1;
        if (s[from] >= 0xD800 && s[from] <= 0xDBFF && k < s.size()) ++k;
        while (k < s.size() && !delimiter(s[k]))
            ++k;
        return k;
    }
};

bool numberStart(std::u16string_view t) {
    if (t.empty()) return false;
    if (digit(t[0])) return true;
    return (t[0] == u'+' || t[0] == u'-' || t[0] == u'.') && t.size() > 1 &&
           (digit(t[1]) || (t[1] == u'.' && t.size() > 2 && digit(t[2])));
}

} // namespace

std::vector<CodeHighlight> clojure(std::u16string_view code) {
    Scanner sc{code};
    auto& s = sc.s;
    while (sc.i < s.size()) {
        std::size_t i = sc.i;
        char16_t c = s[i];
        if (space(c) || c == u'(' || c == u')' || c == u'[' || c == u']' || c == u'{' || c == u'}') {
            ++sc.i;
        } else if (c == u';') {
            sc.i = sc.lineEnd(i);
            sc.add(i, sc.i, Cat::comment);
        } else if (c == u'"') {
            sc.i = sc.stringEnd(i);
            sc.add(i, sc.i, Cat::string);
        } else if (c == u'#' && sc.at(i + 1, u'"')) { // a regular expression: not coloured
            sc.i = sc.stringEnd(i + 1);
        } else if (c == u'\\') {
            sc.i = sc.characterEnd(i + 1);
            sc.add(i, sc.i, Cat::string);
        } else if (c == u'~' && sc.at(i + 1, u'@')) {
            sc.add(i, i + 2, Cat::operator_);
            sc.i = i + 2;
        } else if (c == u'\'' || c == u'`' || c == u'~' || c == u'@') {
            sc.add(i, i + 1, Cat::operator_);
            sc.i = i + 1;
        } else if (c == u'#' || c == u'^') { // dispatch and metadata marks
            sc.i = i + 1;
        } else {
            std::size_t e = sc.atomEnd(i);
            if (e == i) e = i + 1;
            std::u16string_view t = s.substr(i, e - i);
            if (t.size() > 1 && t[0] == u':')
                sc.add(i, e, Cat::constant);
            else if (t == u"true" || t == u"false" || t == u"nil")
                sc.add(i, e, Cat::constant);
            else if (numberStart(t))
                sc.add(i, e, Cat::number);
            sc.i = e;
        }
    }
    return std::move(sc.out);
}

std::vector<CodeHighlight> scheme(std::u16string_view code) {
    static constexpr std::array<std::u16string_view, 15> specialForms = {u"define",
                                                                         u"define-syntax",
                                                                         u"define-record-type",
                                                                         u"define-values",
                                                                         u"define-library",
                                                                         u"lambda",
                                                                         u"case-lambda",
                                                                         u"let",
                                                                         u"let*",
                                                                         u"letrec",
                                                                         u"letrec*",
                                                                         u"let-values",
                                                                         u"let*-values",
                                                                         u"let-syntax",
                                                                         u"letrec-syntax"};
    Scanner sc{code};
    auto& s = sc.s;
    bool head = false; // the next atom is the first of a list
    while (sc.i < s.size()) {
        std::size_t i = sc.i;
        char16_t c = s[i];
        if (c == u'(' || c == u'[') {
            ++sc.i;
            head = true;
            continue;
        }
        if (space(c) && c != u',') {
            ++sc.i;
            continue;
        }
        bool wasHead = head;
        head = false;
        if (c == u')' || c == u']' || c == u'{' || c == u'}') {
            ++sc.i;
        } else if (c == u';') {
            sc.i = sc.lineEnd(i);
            sc.add(i, sc.i, Cat::comment);
        } else if (c == u'#' && sc.at(i + 1, u'|')) { // block comments nest
            std::size_t k = i + 2;
            for (int depth = 1; k < s.size() && depth > 0;) {
                if (s[k] == u'|' && sc.at(k + 1, u'#'))
                    --depth, k += 2;
                else if (s[k] == u'#' && sc.at(k + 1, u'|'))
                    ++depth, k += 2;
                else
                    ++k;
            }
            sc.add(i, k, Cat::comment);
            sc.i = k;
        } else if (c == u'#' && sc.at(i + 1, u';')) {
            sc.add(i, i + 2, Cat::comment);
            sc.i = i + 2;
        } else if (c == u'"') {
            sc.i = sc.stringEnd(i);
            sc.add(i, sc.i, Cat::string);
        } else if (c == u'#' && sc.at(i + 1, u'\\')) {
            sc.i = sc.characterEnd(i + 2);
            sc.add(i, sc.i, Cat::constant);
        } else if (c == u',' && sc.at(i + 1, u'@')) {
            sc.add(i, i + 2, Cat::operator_);
            sc.i = i + 2;
        } else if (c == u'\'' || c == u'`' || c == u',') {
            sc.add(i, i + 1, Cat::operator_);
            sc.i = i + 1;
        } else {
            std::size_t e = sc.atomEnd(i);
            if (e == i) e = i + 1;
            std::u16string_view t = s.substr(i, e - i);
            auto lower = [](std::u16string_view v) {
                std::u16string l(v);
                for (auto& ch : l)
                    if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch + 32);
                return l;
            };
            std::u16string l = lower(t);
            if (l == u"#t" || l == u"#f" || l == u"#true" || l == u"#false")
                sc.add(i, e, Cat::constant);
            else if (numberStart(t) ||
                     (t.size() > 2 && t[0] == u'#' &&
                      std::u16string_view(u"xXbBoOdDeEiI").find(t[1]) != std::u16string_view::npos))
                sc.add(i, e, Cat::number);
            else if (wasHead && std::find(specialForms.begin(), specialForms.end(), t) != specialForms.end())
                sc.add(i, e, Cat::keyword);
            sc.i = e;
        }
    }
    return std::move(sc.out);
}

} // namespace quivane::LispHighlighters
