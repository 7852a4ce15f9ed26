/*
 * Checks the entity tables, which map a name to its display text, its LaTeX code with a math flag,
 * and its ASCII, Latin-1 and UTF-8 forms. Some tests pin the set of names and the totals, others
 * compare chosen rows literally, and others state rules that tie one table to another or hold for
 * a run of neighbouring names. The rule tests list their exceptions by name, so a changed row has
 * to agree with the rule or with its entry there. The order of the name list matters, because the
 * letter groups are picked out of it by position.
 */
#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "OrgCore/Semantic/OrgEntities.h"
#include "OrgCore/Support/Unicode.h"
#include "OrgCore/Support/Utf.h"

using namespace quivane;

namespace {

// Every entity name except the twenty "_" space names, in the usual order.
const char* const fixedNames =
    "Agrave agrave Aacute aacute Acirc acirc Amacr amacr Atilde atilde Auml auml Aring AA aring "
    "AElig aelig Ccedil ccedil Egrave egrave Eacute eacute Ecirc ecirc Euml euml Igrave igrave "
    "Iacute iacute Idot inodot Icirc icirc Iuml iuml Ntilde ntilde Ograve ograve Oacute oacute "
    "Ocirc ocirc Otilde otilde Ouml ouml Oslash oslash OElig oelig Scaron scaron szlig Ugrave "
    "ugrave Uacute uacute Ucirc ucirc Uuml uuml Yacute yacute Yuml yuml fnof real image weierp "
    "ell imath jmath Alpha alpha Beta beta Gamma gamma Delta delta Epsilon epsilon varepsilon "
    "Zeta zeta Eta eta Theta theta thetasym vartheta Iota iota Kappa kappa Lambda lambda Mu mu "
    "nu Nu Xi xi Omicron omicron Pi pi Rho rho Sigma sigma sigmaf varsigma Tau Upsilon upsih "
    "upsilon Phi phi varphi Chi chi acutex Psi psi tau Omega omega piv varpi partial alefsym "
    "aleph gimel beth dalet ETH eth THORN thorn dots cdots hellip middot iexcl iquest shy ndash "
    "mdash quot acute ldquo rdquo bdquo lsquo rsquo sbquo laquo raquo lsaquo rsaquo circ vert "
    "vbar brvbar S sect P para amp lt gt tilde slash plus under equal asciicirc dagger dag "
    "Dagger ddag nbsp ensp emsp thinsp curren cent pound yen euro EUR dollar USD copy reg trade "
    "minus pm plusmn times frasl colon div frac12 frac14 frac34 permil sup1 sup2 sup3 radic sum "
    "prod micro macr deg prime Prime infin infty prop propto not neg land wedge lor vee cap cup "
    "smile frown int therefore there4 because sim cong simeq asymp approx ne neq equiv triangleq "
    "le leq ge geq lessgtr lesseqgtr ll Ll lll gg Gg ggg prec preceq preccurlyeq succ succeq "
    "succcurlyeq sub subset sup supset nsub sube nsup supe setminus forall exist exists nexist "
    "nexists empty emptyset isin in notin ni nabla ang angle perp parallel sdot cdot lceil rceil "
    "lfloor rfloor lang rang langle rangle hbar mho larr leftarrow gets lArr Leftarrow uarr "
    "uparrow uArr Uparrow rarr to rightarrow rArr Rightarrow darr downarrow dArr Downarrow harr "
    "leftrightarrow hArr Leftrightarrow crarr hookleftarrow arccos arcsin arctan arg cos cosh "
    "cot coth csc det dim exp gcd hom inf ker lg lim liminf limsup ln log max min Pr sec sin "
    "sinh tan tanh bull bullet star lowast ast odot oplus otimes check checkmark ordf ordm cedil "
    "oline uml zwnj zwj lrm rlm smiley blacksmile sad frowny clubs clubsuit spades spadesuit "
    "hearts heartsuit diams diamondsuit diamond Diamond loz";

// These names are shown as themselves, and their LaTeX is a backslash and the name in math mode.
// They also stand in the full list above.
const char* const functionNames =
    "arccos arcsin arctan arg cos cosh cot coth csc det dim exp gcd hom inf ker lg "
    "lim liminf limsup ln log max min Pr sec sin sinh tan tanh";

// Splits a list at its spaces. Empty words are dropped, so doubled or trailing spaces do no harm,
// but a line of the list that lacks its closing space would join its last name to the first of the
// next line.
std::vector<std::u16string> words(const char* list) {
    std::vector<std::u16string> out;
    std::u16string current;
    // The loop runs onto the terminating zero on purpose: that is where the last word, which has
    // no space after it, is stored. For "a b", a is stored at the space and b at the zero.
    for (const char* p = list;; ++p) {
        if (*p == ' ' || *p == '\0') {
            if (!current.empty()) out.push_back(current);
            current.clear();
            if (*p == '\0') break;
        } else {
            // Widening one char at a time is right only for ASCII, which the names are.
            current += static_cast<char16_t>(*p);
        }
    }
    return out;
}

// n must not be negative, since the cast would turn it into a huge length.
std::u16string spaces(int n) {
    return std::u16string(static_cast<size_t>(n), u' ');
}

// True for an empty string, which matters for shy: its display text is empty, so its ASCII form
// must be empty too.
bool isAscii(std::u16string_view s) {
    for (char16_t c : s)
        if (c > 0x7F) return false;
    return true;
}

// Works on code units. Both halves of a surrogate pair lie above 0xFF, so a character outside the
// basic plane is refused as well.
bool isLatin1(std::u16string_view s) {
    for (char16_t c : s)
        if (c > 0xFF) return false;
    return true;
}

} // namespace

TEST(OrgEntities, NameSetAndCounts) {
    const auto names = words(fixedNames);
    // The totals below follow from this one: 392 names and 20 space names make 412, and the text
    // table has one fewer because it lacks setminus. An entity added to the tables needs its name
    // in the list and new totals here.
    ASSERT_EQ(names.size(), 392u);
    EXPECT_EQ(OrgEntities::display().size(), 412u);
    EXPECT_EQ(OrgEntities::latex().size(), 412u);
    EXPECT_EQ(OrgEntities::text().size(), 411u);
    for (const auto& name : names) {
        EXPECT_TRUE(OrgEntities::display().contains(name)) << utf16ToUtf8(name);
        EXPECT_TRUE(OrgEntities::latex().contains(name)) << utf16ToUtf8(name);
        EXPECT_EQ(OrgEntities::text().contains(name), name != u"setminus") << utf16ToUtf8(name);
    }
    // A space entity's name is an underscore followed by as many spaces as it stands for, from 1
    // to 20.
    for (int n = 1; n <= 20; ++n) {
        EXPECT_TRUE(OrgEntities::display().contains(u"_" + spaces(n))) << n;
        EXPECT_TRUE(OrgEntities::text().contains(u"_" + spaces(n))) << n;
    }

    int singleCharacter = 0, math = 0;
    for (const auto& [name, shown] : OrgEntities::display()) {
        // Counts what a reader sees as one character, not code units: acutex is a surrogate pair
        // and a combining accent, three units, but counts once. An empty display text such as that
        // of shy doesn't count.
        if (graphemeCount(shown) == 1) ++singleCharacter;
        // Stops the test here, because at() on the next line would throw for a missing name.
        ASSERT_TRUE(OrgEntities::latex().contains(name));
        if (OrgEntities::latex().at(name).math) ++math;
    }
    // These two totals catch a changed row that no other test compares literally, for instance a
    // math flag that was flipped.
    EXPECT_EQ(singleCharacter, 362);
    EXPECT_EQ(math, 224);
}

// Rules that hold across the whole table, whatever the single values are.
TEST(OrgEntities, PlainTextFormsFollowTheDisplayText) {
    // Here the Latin-1 form is neither the display text nor the ASCII form. For imath it is
    // "dotless i" against "[dotless i]" in ASCII. The exact strings of these eight are compared in
    // TellingRows.
    const std::unordered_set<std::u16string> latin1Exceptions = {u"imath", u"jmath",  u"prod",    u"frown",
                                                                 u"nsub",  u"nexist", u"nexists", u"oline"};
    for (const auto& [name, forms] : OrgEntities::text()) {
        const auto label = utf16ToUtf8(name);
        // The table of text forms may lack a displayed name, but it may not hold a name that isn't
        // displayed.
        ASSERT_TRUE(OrgEntities::display().contains(name)) << label;
        const auto& shown = OrgEntities::display().at(name);
        EXPECT_EQ(forms.utf8, shown) << label;
        EXPECT_TRUE(isAscii(forms.ascii)) << label;
        // Text that is already ASCII needs no substitute: sin stays sin.
        if (isAscii(shown)) {
            EXPECT_EQ(forms.ascii, shown) << label;
        }
        // Idot and inodot are named because their characters, U+0130 and U+0131, lie above 0xFF,
        // yet their Latin-1 form is the character itself. The range test alone would send them to
        // the branch below.
        if (isLatin1(shown) || name == u"Idot" || name == u"inodot") {
            EXPECT_EQ(forms.latin1, shown) << label;
        } else if (!latin1Exceptions.contains(name)) {
            // Outside Latin-1 the ASCII substitute serves for both: the Scaron character becomes S
            // in each.
            EXPECT_EQ(forms.latin1, forms.ascii) << label;
        }
    }
    for (const auto& name : words(functionNames)) {
        EXPECT_EQ(OrgEntities::displayFor(name), name);
        EXPECT_EQ(OrgEntities::latexFor(name), (OrgEntities::LatexForm{u"\\" + name, true}));
    }
}

TEST(OrgEntities, TellingRows) {
    // The UTF-8 form has no column, since it must equal the shown text, which is used for both
    // comparisons.
    struct Case {
        const char16_t* name;
        const char16_t* shown;
        const char16_t* latex;
        bool math;
        const char16_t* ascii;
        const char16_t* latin1;
    };
    // Rows are chosen to cover each kind of entry: accents, ligatures, two names for one character
    // (Aring and AA), Greek letters in text and in math mode, bracketed descriptions, and entries
    // with an empty form. The strings are compared exactly, so odd spacing and unpaired brackets
    // count too.
    const Case cases[] = {
        {u"Agrave", u"\u00C0", u"\\`{A}", false, u"A", u"\u00C0"},
        {u"agrave", u"\u00E0", u"\\`{a}", false, u"a", u"\u00E0"},
        {u"Aacute", u"\u00C1", u"\\'{A}", false, u"A", u"\u00C1"},
        {u"Auml", u"\u00C4", u"\\\"{A}", false, u"Ae", u"\u00C4"},
        {u"Amacr", u"\u00C3", u"\\={A}", false, u"A", u"\u00C3"},
        {u"amacr", u"\u00E3", u"\\={a}", false, u"a", u"\u00E3"},
        {u"Aring", u"\u00C5", u"\\AA{}", false, u"A", u"\u00C5"},
        {u"AA", u"\u00C5", u"\\AA{}", false, u"A", u"\u00C5"},
        {u"aring", u"\u00E5", u"\\aa{}", false, u"a", u"\u00E5"},
        {u"OElig", u"\u0152", u"\\OE{}", false, u"OE", u"OE"},
        {u"oelig", u"\u0153", u"\\oe{}", false, u"oe", u"oe"},
        {u"Scaron", u"\u0160", u"\\v{S}", false, u"S", u"S"},
        {u"Yuml", u"\u0178", u"\\\"{Y}", false, u"Y", u"Y"},
        {u"szlig", u"\u00DF", u"\\ss{}", false, u"ss", u"\u00DF"},
        {u"Idot", u"\u0130", u"\\.{I}", false, u"I", u"\u0130"},
        {u"inodot", u"\u0131", u"\\i", false, u"i", u"\u0131"},
        {u"Oslash", u"\u00D8", u"\\O", false, u"O", u"\u00D8"},
        {u"eacute", u"\u00E9", u"\\'{e}", false, u"e", u"\u00E9"},
        {u"real", u"\u211C", u"\\Re", true, u"R", u"R"},
        {u"imath", u"\u0131", u"\\imath", true, u"[dotless i]", u"dotless i"},
        {u"jmath", u"\u0237", u"\\jmath", true, u"[dotless j]", u"dotless j"},
        {u"Alpha", u"\u0391", u"A", false, u"Alpha", u"Alpha"},
        {u"alpha", u"\u03B1", u"\\alpha", true, u"alpha", u"alpha"},
        {u"Rho", u"\u03A1", u"P", false, u"Rho", u"Rho"},
        {u"omicron", u"\u03BF", u"\\textit{o}", false, u"omicron", u"omicron"},
        {u"varepsilon", u"\u03B5", u"\\varepsilon", true, u"varepsilon", u"varepsilon"},
        {u"thetasym", u"\u03D1", u"\\vartheta", true, u"theta", u"theta"},
        {u"sigmaf", u"\u03C2", u"\\varsigma", true, u"sigmaf", u"sigmaf"},
        {u"upsih", u"\u03D2", u"\\Upsilon", true, u"upsilon", u"upsilon"},
        {u"piv", u"\u03D6", u"\\varpi", true, u"omega-pi", u"omega-pi"},
        {u"phi", u"\u0278", u"\\phi", true, u"phi", u"phi"},
        {u"varphi", u"\u03C6", u"\\varphi", true, u"varphi", u"varphi"},
        {u"acutex", u"\U0001D465\u0301", u"\\acute x", true, u"'x", u"'x"},
        {u"cdots", u"\u22EF", u"\\cdots{}", true, u"...", u"..."},
        {u"shy", u"", u"\\-", false, u"", u""},
        {u"quot", u"\"", u"\\textquotedbl{}", false, u"\"", u"\""},
        {u"circ", u"\u2218", u"\\^{}", false, u"^", u"^"},
        {u"S", u"\u00A7", u"\\S", false, u"section", u"\u00A7"},
        {u"sect", u"\u00A7", u"\\S", false, u"section", u"\u00A7"},
        {u"P", u"\u00B6", u"\\P{}", false, u"paragraph", u"\u00B6"},
        {u"para", u"\u00B6", u"\\P{}", false, u"paragraph", u"\u00B6"},
        {u"dagger", u"\u2020", u"\\textdagger{}", false, u"[dagger]", u"[dagger]"},
        {u"nbsp", u"\u00A0", u"~", false, u" ", u"\u00A0"},
        {u"ensp", u"\u2002", u"\\hspace*{.5em}", false, u" ", u" "},
        {u"emsp", u"\u2003", u"\\hspace*{1em}", false, u" ", u" "},
        {u"thinsp", u"\u2009", u"\\hspace*{.2em}", false, u" ", u" "},
        {u"euro", u"\u20AC", u"\\texteuro{}", false, u"EUR", u"EUR"},
        {u"EUR", u"\u20AC", u"\\texteuro{}", false, u"EUR", u"EUR"},
        {u"reg", u"\u00AE", u"\\textregistered{}", false, u"(r)", u"\u00AE"},
        {u"minus", u"\u2212", u"-", true, u"-", u"-"},
        {u"sup2", u"\u00B2", u"\\texttwosuperior{}", false, u"^2", u"\u00B2"},
        {u"radic", u"\u221A", u"\\sqrt{\\,}", true, u"[square root]", u"[square root]"},
        {u"prod", u"\u220F", u"\\prod", true, u"[product]", u"[n-ary product]"},
        {u"frown", u"\u2322", u"\\frown", true, u"[Cap product]", u"[cap product]"},
        {u"nsub", u"\u2284", u"\\not\\subset", true, u"[not a subset of]", u"[not a subset of"},
        {u"nexist", u"\u2204", u"\\nexists", true, u"[there does not exists]", u"[there does not  exists]"},
        {u"nexists", u"\u2204", u"\\nexists", true, u"[there does not exists]", u"[there does not  exists]"},
        {u"sin", u"sin", u"\\sin", true, u"sin", u"sin"},
        {u"oline", u"\u203E", u"\\overline{~}", true, u"[overline]", u"\u00AF"},
        {u"zwnj", u"\u200C", u"\\/{}", false, u"", u""},
        {u"zwj", u"\u200D", u"", false, u"", u""},
        {u"lrm", u"\u200E", u"", false, u"", u""},
        {u"rlm", u"\u200F", u"", false, u"", u""},
        {u"smiley", u"\u263A", u"\\ddot\\smile", true, u":-)", u":-)"},
        {u"loz", u"\u29EB", u"\\lozenge", true, u"[lozenge]", u"[lozenge]"},
        {u"_   ", u"\u2002\u2002\u2002", u"\\hspace*{1.5em}", false, u"   ", u"   "},
    };
    for (const auto& c : cases) {
        const std::u16string name = c.name;
        // Names the entity in the message of any check that fails in this round of the loop.
        SCOPED_TRACE(utf16ToUtf8(name));
        EXPECT_EQ(OrgEntities::displayFor(name), std::u16string_view(c.shown));
        EXPECT_EQ(OrgEntities::latexFor(name), (OrgEntities::LatexForm{c.latex, c.math}));
        EXPECT_EQ(OrgEntities::textFor(name), (OrgEntities::TextForms{c.ascii, c.latin1, c.shown}));
    }

    // setminus can't be a row above, because a row asks for text forms and setminus has none. Its
    // display text and LaTeX are still expected.
    EXPECT_EQ(OrgEntities::displayFor(u"setminus"), std::u16string_view(u"\u29F5"));
    EXPECT_EQ(OrgEntities::latexFor(u"setminus"), (OrgEntities::LatexForm{u"\\setminus", true}));
    EXPECT_FALSE(OrgEntities::textFor(u"setminus"));
    // The two spellings must agree in all three tables. Two missing entries would compare equal as
    // well, so this relies on NameSetAndCounts to show that both names exist.
    EXPECT_EQ(OrgEntities::displayFor(u"Diamond"), OrgEntities::displayFor(u"diamond"));
    EXPECT_EQ(OrgEntities::latexFor(u"Diamond"), OrgEntities::latexFor(u"diamond"));
    EXPECT_EQ(OrgEntities::textFor(u"Diamond"), OrgEntities::textFor(u"diamond"));
}

TEST(OrgEntities, SpaceEntities) {
    // Widths in em, half an em for each space: entry n - 1 belongs to n spaces, so 3 spaces use
    // widths[2], "1.5". They are written out because the LaTeX code keeps the decimal even for
    // whole numbers, as in "2.0".
    const char16_t* widths[] = {u"0.5", u"1.0", u"1.5", u"2.0", u"2.5", u"3.0", u"3.5",
                                u"4.0", u"4.5", u"5.0", u"5.5", u"6.0", u"6.5", u"7.0",
                                u"7.5", u"8.0", u"8.5", u"9.0", u"9.5", u"10.0"};
    for (int n = 1; n <= 20; ++n) {
        const auto name = u"_" + spaces(n);
        // The display text holds one en space, U+2002, for each space in the name, while the ASCII
        // and Latin-1 forms hold ordinary spaces.
        const std::u16string shown(static_cast<size_t>(n), u'\u2002');
        EXPECT_EQ(OrgEntities::displayFor(name), std::u16string_view(shown)) << n;
        EXPECT_EQ(OrgEntities::latexFor(name),
                  (OrgEntities::LatexForm{u"\\hspace*{" + std::u16string(widths[n - 1]) + u"em}", false}))
            << n;
        EXPECT_EQ(OrgEntities::textFor(name), (OrgEntities::TextForms{spaces(n), spaces(n), shown})) << n;
    }
    // Just outside the range at both ends: an underscore with no space, and one with 21.
    EXPECT_FALSE(OrgEntities::displayFor(u"_"));
    EXPECT_FALSE(OrgEntities::displayFor(u"_" + spaces(21)));
}

TEST(OrgEntities, LookupsAreExactAndCaseSensitive) {
    EXPECT_NE(OrgEntities::displayFor(u"Agrave"), OrgEntities::displayFor(u"agrave"));
    // In these pairs the names differ only in case and stand for different characters, so a lookup
    // that folded case would return one row for both.
    const char16_t* pairs[][2] = {{u"Alpha", u"alpha"}, {u"Ll", u"ll"},         {u"Gg", u"gg"},
                                  {u"lArr", u"larr"},   {u"Dagger", u"dagger"}, {u"Prime", u"prime"},
                                  {u"THORN", u"thorn"}};
    for (const auto& pair : pairs) {
        EXPECT_NE(OrgEntities::displayFor(pair[0]), OrgEntities::displayFor(pair[1])) << utf16ToUtf8(pair[0]);
    }
    // A lookup takes the bare name. Wrong case, the leading backslash, trailing braces, an empty
    // name and a trailing space must each find nothing, not the nearest entity.
    for (const char16_t* missing : {u"AGRAVE", u"\\alpha", u"alpha{}", u"", u"Alpha ", u"nosuchentity"}) {
        EXPECT_FALSE(OrgEntities::displayFor(missing)) << utf16ToUtf8(missing);
        EXPECT_FALSE(OrgEntities::latexFor(missing)) << utf16ToUtf8(missing);
        EXPECT_FALSE(OrgEntities::textFor(missing)) << utf16ToUtf8(missing);
    }
}

// An accent command in the LaTeX code and the letter shown must agree: the
// display text is the precomposed form of the base letter and that accent.
TEST(OrgEntities, AccentedLettersAgreeWithTheirLatex) {
    // Each LaTeX accent command is paired with the combining mark it stands for.
    const std::pair<char16_t, char16_t> accents[] = {
        {u'`', u'\u0300'}, {u'\'', u'\u0301'}, {u'^', u'\u0302'}, {u'~', u'\u0303'}, {u'=', u'\u0304'},
        {u'.', u'\u0307'}, {u'"', u'\u0308'},  {u'v', u'\u030C'}, {u'c', u'\u0327'}};
    int checked = 0;
    for (const auto& [name, form] : OrgEntities::latex()) {
        // \X{L}: five code units with one letter in braces.
        const auto& code = form.code;
        // For Agrave the units are a backslash, a grave sign, an opening brace, A and a closing
        // brace. Code such as \AA{} also has five units, but its third is no brace, so it is
        // skipped.
        if (code.size() != 5 || code[0] != u'\\' || code[2] != u'{' || code[4] != u'}') continue;
        if (name == u"Amacr" || name == u"amacr") continue; // shown with a tilde
        for (const auto& [command, mark] : accents) {
            // A command that matches no accent in the list falls through without a failure, which
            // is why the number of matches is checked at the end.
            if (code[1] != command) continue;
            EXPECT_FALSE(form.math) << utf16ToUtf8(name);
            // Composing A with U+0300 gives U+00C0, the character shown for Agrave. The mark must
            // follow its base letter, or the two wouldn't compose.
            EXPECT_EQ(OrgEntities::displayFor(name),
                      std::u16string_view(toNFC(std::u16string{code[3], mark})))
                << utf16ToUtf8(name);
            ++checked;
        }
    }
    // Without this total, a filter that skipped too many rows would let the test pass having
    // compared little or nothing.
    EXPECT_EQ(checked, 55);
}

TEST(OrgEntities, LetterGroupsFollowTheirRules) {
    const auto names = words(fixedNames);
    // at() throws for a position past the end, so a shortened list fails the test instead of
    // reading outside it.
    const auto name = [&](size_t i) { return names.at(i); };

    // The 68 accented letters and ligatures: text-mode LaTeX, the base letter
    // in ASCII, the letter itself in Latin-1 where it exists there.
    const std::unordered_map<std::u16string, std::u16string> asciiExceptions = {
        {u"Auml", u"Ae"},  {u"auml", u"ae"},  {u"Ouml", u"Oe"},  {u"ouml", u"oe"},
        {u"Uuml", u"Ue"},  {u"uuml", u"ue"},  {u"AElig", u"AE"}, {u"aelig", u"ae"},
        {u"OElig", u"OE"}, {u"oelig", u"oe"}, {u"szlig", u"ss"}};
    // These five characters have codes above 0xFF and take a plain substitute. Idot and inodot
    // also lie above it but aren't listed, as their Latin-1 form is the character itself.
    const std::unordered_map<std::u16string, std::u16string> latin1Exceptions = {
        {u"OElig", u"OE"}, {u"oelig", u"oe"}, {u"Scaron", u"S"}, {u"scaron", u"s"}, {u"Yuml", u"Y"}};
    // Pins the end of the group. A name added or removed before yuml would shift the positions,
    // and the loop would then test the rules on the wrong names.
    ASSERT_EQ(name(67), u"yuml");
    for (size_t i = 0; i < 68; ++i) {
        const auto& n = name(i);
        SCOPED_TRACE(utf16ToUtf8(n));
        EXPECT_FALSE(OrgEntities::latexFor(n)->math);
        const auto forms = *OrgEntities::textFor(n);
        const auto ascii = asciiExceptions.find(n);
        // The base letter is the first letter of the name: Agrave gives A, and inodot gives i.
        // Umlauts and ligatures need two letters and so are exceptions.
        EXPECT_EQ(forms.ascii, ascii != asciiExceptions.end() ? ascii->second : n.substr(0, 1));
        const auto latin1 = latin1Exceptions.find(n);
        EXPECT_EQ(forms.latin1, latin1 != latin1Exceptions.end() ? latin1->second : forms.utf8);
    }

    // The 58 Greek rows: "\name" in math mode unless drawn like a Latin
    // letter; the name itself as plain text.
    const std::unordered_map<std::u16string, std::u16string> textExceptions = {
        {u"thetasym", u"theta"}, {u"vartheta", u"theta"}, {u"upsih", u"upsilon"},
        {u"piv", u"omega-pi"},   {u"varpi", u"omega-pi"}, {u"acutex", u"'x"}};
    // Capitals that look like Latin letters are written as those letters in text mode: Eta becomes
    // H and Rho becomes P. The other entries have a command that differs from the entity's name,
    // or aren't in math mode.
    const std::unordered_map<std::u16string, OrgEntities::LatexForm> latexExceptions = {
        {u"Alpha", {u"A", false}},
        {u"Beta", {u"B", false}},
        {u"Epsilon", {u"E", false}},
        {u"Zeta", {u"Z", false}},
        {u"Eta", {u"H", false}},
        {u"Iota", {u"I", false}},
        {u"Kappa", {u"K", false}},
        {u"Mu", {u"M", false}},
        {u"Nu", {u"N", false}},
        {u"Omicron", {u"O", false}},
        {u"Rho", {u"P", false}},
        {u"Tau", {u"T", false}},
        {u"Chi", {u"X", false}},
        {u"omicron", {u"\\textit{o}", false}},
        {u"thetasym", {u"\\vartheta", true}},
        {u"sigmaf", {u"\\varsigma", true}},
        {u"upsih", {u"\\Upsilon", true}},
        {u"piv", {u"\\varpi", true}},
        {u"acutex", {u"\\acute x", true}}};
    // Positions 75 to 132, both included, are the 58 rows. The seven names from fnof to jmath, at
    // 68 to 74, lie between the two groups and follow neither set of rules.
    ASSERT_EQ(name(75), u"Alpha");
    ASSERT_EQ(name(132), u"varpi");
    for (size_t i = 75; i <= 132; ++i) {
        const auto& n = name(i);
        SCOPED_TRACE(utf16ToUtf8(n));
        const auto latex = latexExceptions.find(n);
        const OrgEntities::LatexForm expectedLatex =
            latex != latexExceptions.end() ? latex->second : OrgEntities::LatexForm{u"\\" + n, true};
        EXPECT_EQ(OrgEntities::latexFor(n), expectedLatex);
        const auto text = textExceptions.find(n);
        // One expected string serves for ASCII and Latin-1 alike: alpha for alpha, but omega-pi
        // for both piv and varpi.
        const auto expected = text != textExceptions.end() ? text->second : n;
        EXPECT_EQ(OrgEntities::textFor(n)->ascii, expected);
        EXPECT_EQ(OrgEntities::textFor(n)->latin1, expected);
    }
}
