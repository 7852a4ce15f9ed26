#include "OrgCore/Babel/BabelLiterals.h"

#include "OrgCore/Babel/BabelBindings.h"
#include "OrgCore/Babel/BabelText.h"
#include "OrgCore/Support/Utf.h"

#include <algorithm>

namespace quivane::Babel {

namespace {

bool endsWith(std::u16string_view text, std::u16string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::u16string replaceAll(std::u16string text, std::u16string_view what, std::u16string_view by) {
    std::size_t at = 0;
    while ((at = text.find(what, at)) != std::u16string::npos) {
        text.replace(at, what.size(), by);
        at += by.size();
    }
    return text;
}

using CellWriter = std::u16string (*)(const Cell&);

// A table or list in bracket notation with the language's cell writer.
std::u16string collection(const VarValue& value, CellWriter write, std::u16string_view open,
                          std::u16string_view close, std::u16string_view separator, std::u16string_view rule) {
    std::vector<std::u16string> parts;
    if (value.kind == VarValue::Kind::list) {
        for (const auto& item : value.items) parts.push_back(write(item));
    } else {
        for (const auto& row : value.rows) {
            if (!row) {
                parts.emplace_back(rule);
                continue;
            }
            std::vector<std::u16string> cells;
            for (const auto& c : *row) cells.push_back(write(c));
            parts.push_back(std::u16string(open) + join(cells, separator) + std::u16string(close));
        }
    }
    return std::u16string(open) + join(parts, separator) + std::u16string(close);
}

// Python reads a raw CR in its source as a line feed and refuses a raw NUL,
// so both become escapes; line feeds stay raw inside a triple-quoted string.
std::u16string pythonText(std::u16string_view text) {
    const std::u16string quoted =
        replaceAll(replaceAll(quotedString(text), u"\r", u"\\r"), std::u16string_view(u"\0", 1), u"\\x00");
    if (text.find(u'\n') != std::u16string_view::npos) return u"\"\"" + quoted + u"\"\"";
    return quoted;
}
std::u16string pythonCell(const Cell& c) { return c.kind == Cell::Kind::number ? c.value : pythonText(c.value); }

std::u16string rubyText(std::u16string_view text) {
    std::u16string quoted = quotedString(text);
    std::u16string out;
    for (std::size_t i = 0; i < quoted.size(); ++i) {
        if (quoted[i] == u'#' && i + 1 < quoted.size() &&
            (quoted[i + 1] == u'{' || quoted[i + 1] == u'$' || quoted[i + 1] == u'@'))
            out += u'\\';
        out += quoted[i];
    }
    return out;
}
std::u16string rubyCell(const Cell& c) { return c.kind == Cell::Kind::number ? c.value : rubyText(c.value); }

// Line feeds and carriage returns become escapes: a raw one ends a JavaScript string.
std::u16string jsText(std::u16string_view text) {
    return replaceAll(replaceAll(quotedString(text), u"\n", u"\\n"), u"\r", u"\\r");
}
std::u16string jsCell(const Cell& c) { return c.kind == Cell::Kind::number ? c.value : jsText(c.value); }

std::u16string lispCell(const Cell& c) { return c.kind == Cell::Kind::number ? c.value : quotedString(c.value); }

} // namespace

std::u16string quotedString(std::u16string_view text) {
    std::u16string out = u"\"";
    for (char16_t c : text) {
        if (c == u'\\' || c == u'"') out += u'\\';
        out += c;
    }
    out += u'"';
    return out;
}

std::u16string shellQuote(std::u16string_view text) {
    return u"'" + replaceAll(std::u16string(text), u"'", u"'\"'\"'") + u"'";
}

std::u16string pythonLiteral(const VarValue& value) {
    switch (value.kind) {
    case VarValue::Kind::scalar: return pythonText(value.text);
    case VarValue::Kind::number: return value.text;
    default: return collection(value, pythonCell, u"[", u"]", u", ", u"None");
    }
}

std::u16string rubyLiteral(const VarValue& value) {
    switch (value.kind) {
    case VarValue::Kind::scalar: return rubyText(value.text);
    case VarValue::Kind::number: return value.text;
    default: return collection(value, rubyCell, u"[", u"]", u", \n", u"nil");
    }
}

std::u16string jsLiteral(const VarValue& value) {
    switch (value.kind) {
    case VarValue::Kind::scalar: return jsText(value.text);
    case VarValue::Kind::number: return value.text;
    default: return collection(value, jsCell, u"[", u"]", u", ", u"hline");
    }
}

std::u16string lispLiteral(const VarValue& value) {
    switch (value.kind) {
    case VarValue::Kind::scalar: return quotedString(value.text);
    case VarValue::Kind::number: return value.text;
    default: return collection(value, lispCell, u"(", u")", u" ", u"hline");
    }
}

std::u16string shellString(const VarValue& value, const std::optional<std::u16string>& separator,
                           const std::optional<std::u16string>& hline) {
    switch (value.kind) {
    case VarValue::Kind::scalar:
    case VarValue::Kind::number: return value.text;
    case VarValue::Kind::list: {
        std::vector<std::u16string> items;
        for (const auto& item : value.items) items.push_back(item.value);
        return join(items, u"\n");
    }
    case VarValue::Kind::table: break;
    }
    std::vector<std::u16string> lines;
    for (const auto& row : value.rows) {
        if (!row) {
            if (hline) lines.push_back(*hline);
            continue;
        }
        std::vector<std::u16string> cells;
        for (const auto& c : *row) cells.push_back(c.value);
        lines.push_back(join(cells, separator.value_or(u"\t")));
    }
    return join(lines, u"\n");
}

std::vector<std::u16string> shellAssignments(const Variables& vars, std::u16string_view shell, const Params& params) {
    std::optional<std::u16string> separator;
    if (auto s = params.get(u":separator")) separator = *s;
    std::optional<std::u16string> hline;
    if (auto h = params.get(u":hlines"); h && *h == u"yes") {
        auto text = params.get(u":hline-string");
        hline = text ? *text : u"hline";
    }
    std::vector<std::u16string> out;
    for (const auto& [name, value] : vars) {
        const bool bash = endsWith(shell, u"bash");
        if (bash && value.kind == VarValue::Kind::table && !value.rows.empty() && value.rows.front() &&
            value.rows.front()->size() >= 2) {
            std::vector<std::u16string> lines{u"unset " + name, u"declare -A " + name};
            for (const auto& row : value.rows) {
                if (!row) continue;
                std::vector<std::u16string> rest;
                for (std::size_t i = 1; i < row->size(); ++i) rest.push_back((*row)[i].value);
                lines.push_back(name + u"[" + shellQuote(row->empty() ? u"" : row->front().value) + u"]=" +
                                shellQuote(join(rest, u"\n")));
            }
            out.push_back(join(lines, u"\n"));
        } else if (bash && (value.kind == VarValue::Kind::table || value.kind == VarValue::Kind::list)) {
            std::vector<std::u16string> elements;
            if (value.kind == VarValue::Kind::list) {
                for (const auto& item : value.items) elements.push_back(shellQuote(item.value));
            } else {
                for (const auto& row : value.rows) {
                    if (!row) {
                        elements.push_back(shellQuote(u"hline"));
                        continue;
                    }
                    std::vector<std::u16string> cells;
                    for (const auto& c : *row) cells.push_back(c.value);
                    elements.push_back(shellQuote(join(cells, u"\n")));
                }
            }
            out.push_back(u"unset " + name + u"\ndeclare -a " + name + u"=( " + join(elements, u" ") + u" )");
        } else if (endsWith(shell, u"fish")) {
            out.push_back(u"set " + name + u" " + quoteText(Family::fish, shellString(value, separator, hline)));
        } else if (endsWith(shell, u"csh")) {
            out.push_back(u"set " + name + u" = " + quoteText(Family::csh, shellString(value, separator, hline)));
        } else {
            out.push_back(name + u"=" + shellQuote(shellString(value, separator, hline)));
        }
    }
    return out;
}

std::u16string rAssignment(const std::u16string& name, const VarValue& value,
                           const std::optional<std::vector<Cell>>& colnames, bool colnamesYes, bool rownames) {
    if (value.kind == VarValue::Kind::number) {
        const bool integer = value.text.find_first_of(u".eE") == std::u16string::npos;
        return name + u" <- " + value.text + (integer ? u"L" : u"");
    }
    if (value.kind == VarValue::Kind::scalar) return name + u" <- " + quotedString(value.text);
    std::vector<std::optional<std::vector<Cell>>> rows;
    if (colnames) {
        rows.push_back(*colnames);
        rows.push_back(std::nullopt);
    }
    if (value.kind == VarValue::Kind::list)
        for (const auto& item : value.items) rows.push_back(std::vector<Cell>{item});
    else
        for (const auto& row : value.rows) rows.push_back(row);
    std::vector<std::u16string> lines;
    std::optional<std::size_t> width;
    bool ragged = false;
    std::size_t widest = 0;
    for (const auto& row : rows) {
        if (!row) continue;
        std::vector<std::u16string> cells;
        for (const auto& c : *row) {
            std::u16string doubled;
            for (char16_t ch : c.value) {
                if (ch == u'"') doubled += u'"';
                doubled += ch;
            }
            cells.push_back(u"\"" + doubled + u"\"");
        }
        lines.push_back(join(cells, u"\t"));
        if (width && *width != row->size()) ragged = true;
        width = row->size();
        widest = std::max(widest, row->size());
    }
    const bool header = colnamesYes || (rows.size() >= 2 && !rows[1]);
    std::vector<std::u16string> out{
        name + u" <- local({",
        u"     con <- textConnection(",
        u"       " + quotedString(join(lines, u"\n")),
        u"     )",
        u"     res <- utils::read.table(",
        u"       con,",
        u"       header    = " + std::u16string(header ? u"TRUE" : u"FALSE") + u",",
        u"       row.names = " + std::u16string(rownames ? u"1" : u"NULL") + u",",
        u"       sep       = \"\\t\",",
        u"       as.is     = TRUE" + std::u16string(ragged ? u"," : u""),
    };
    if (ragged) {
        out.push_back(u"       fill      = TRUE,");
        out.push_back(u"       col.names = paste(\"V\", seq_len(" + u16(std::to_string(widest)) + u"), sep =\"\")");
    }
    out.insert(out.end(), {u"     )", u"     close(con)", u"     res", u"   })"});
    return join(out, u"\n");
}

std::u16string awkCommand(const Variables& vars, const Params& params) {
    std::vector<std::u16string> words{u"awk", u"-f", u"\"$f\""};
    if (auto line = params.get(u":cmd-line")) words.push_back(*line);
    for (const auto& [name, value] : vars)
        words.push_back(u"-v " + name + u"=" + quoteText(Family::awk, shellString(value, std::nullopt, std::nullopt)));
    // The input file is one word, whatever it holds.
    if (auto file = params.get(u":in-file")) words.push_back(shellQuote(*file));
    return u"f=$(mktemp); cat > \"$f\"; " + join(words, u" ") + u" < /dev/null; s=$?; rm -f \"$f\"; exit $s";
}

std::u16string expandGeneric(std::u16string_view body, const std::vector<std::u16string>& lines, const Params& params) {
    std::vector<std::u16string> parts;
    if (auto prologue = params.get(u":prologue")) parts.push_back(*prologue);
    parts.insert(parts.end(), lines.begin(), lines.end());
    parts.emplace_back(body);
    if (auto epilogue = params.get(u":epilogue")) parts.push_back(*epilogue);
    return join(parts, u"\n");
}

std::u16string rubyWrapper(std::u16string_view body, bool pp) {
    const std::u16string token(resultFileToken);
    if (!pp)
        return u"\nresults = (lambda do\n" + std::u16string(body) + u"\nend).call\nFile.open('" + token +
               u"', 'w'){ |f| f.write((results.class == String) ? results : results.inspect) }\n";
    return u"\nrequire 'pp'\nresults = (lambda do\n" + std::u16string(body) + u"\nend).call\nFile.open('" + token +
           u"', 'w') do |f|\n  $stdout = f\n  pp results\nend\n";
}

std::u16string jsWrapper(std::u16string_view body) {
    // The function is called inside inspect: "})()));" would leave one
    // parenthesis too many and fail to parse.
    return u"require('process').stdout.write(require('util').inspect(function(){" + std::u16string(body) +
           u"\n}()));";
}

} // namespace quivane::Babel
