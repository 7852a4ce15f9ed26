/*
 * Turns one constant list of entity rows into three hash tables: the display text, the LaTeX code
 * with its math flag, and the plain-text forms. Twenty generated names, an underscore followed by
 * spaces, are added to the fixed rows in each table. display(), latex() and text() each fill their
 * own table from the same rows on the first call and do not call one another, so they may be used
 * in any order. The single lookups search the matching table and return an empty optional on a
 * miss. A new entity needs one new row and a new asserted count.
 */
#include "OrgCore/Semantic/OrgEntities.h"

#include <array>
#include <cstdint>
#include <string>

namespace quivane::OrgEntities {
namespace {

// One entity. Values are written from the Unicode character charts, the
// HTML named character references and the usual LaTeX commands (the math
// ones from amsmath and amssymb).
//
// `ascii` is a 7-bit rendering; nullptr means the name has no plain-text
// forms at all. `latin1` is left nullptr when it follows the general rule
// (the display text when every character of it is in ISO 8859-1, else the
// ASCII form) and is written out only where a row departs from that rule.
struct Row {
    // Becomes the key in all the tables exactly as written, so case separates entities: "dagger"
    // and "Dagger" are two rows, as are "larr" and "lArr". Two rows must not share a name, because
    // the tables are filled with emplace, which keeps the first entry and ignores a later one.
    const char16_t* name;
    // May hold more than one UTF-16 unit. "acutex" is a letter beyond U+FFFF, stored as a
    // surrogate pair, plus a combining accent, so three units in all. Besides being the display
    // text, it is the source of the Unicode plain-text form and, where it fits, of the Latin-1
    // form.
    const char16_t* display;
    // Given out unchanged by latex(), so any braces that must end a command, as in "\ss{}", have
    // to be part of the row. The rows use raw literals, in which a backslash stands for itself and
    // is not doubled.
    const char16_t* latex;
    // Belongs to the code in this row, not to the character shown. "pm" and "plusmn" display the
    // same sign, yet the first carries the math command \pm and the second the text command
    // \textpm{}, so their flags differ.
    bool math;
    // Must be tested for nullptr before a string is made from it, since building a std::u16string
    // from a null pointer is undefined. text() does that test and leaves such a row out of its
    // table altogether.
    const char16_t* ascii;
    // The default lets most rows stop after five values. A sixth value wins over the general rule
    // without being checked, so it can even lie outside ISO 8859-1, as the U+0130 given for "Idot"
    // does.
    const char16_t* latin1 = nullptr;
};

// Short spellings for the flag column of the rows; the value reaches LatexForm::math unchanged.
constexpr bool M = true;  // math-mode LaTeX
constexpr bool T = false; // text-mode LaTeX

// clang-format off
constexpr Row rows[] = {
    // Latin letters with accents, and ligatures.
    {u"Agrave", u"\u00C0", uR"(\`{A})", T, u"A"},
    {u"agrave", u"\u00E0", uR"(\`{a})", T, u"a"},
    {u"Aacute", u"\u00C1", uR"(\'{A})", T, u"A"},
    {u"aacute", u"\u00E1", uR"(\'{a})", T, u"a"},
    {u"Acirc", u"\u00C2", uR"(\^{A})", T, u"A"},
    {u"acirc", u"\u00E2", uR"(\^{a})", T, u"a"},
    // The macron names show the tilde letters; documents written for the
    // names expect exactly that.
    {u"Amacr", u"\u00C3", uR"(\={A})", T, u"A"},
    {u"amacr", u"\u00E3", uR"(\={a})", T, u"a"},
    {u"Atilde", u"\u00C3", uR"(\~{A})", T, u"A"},
    {u"atilde", u"\u00E3", uR"(\~{a})", T, u"a"},
    {u"Auml", u"\u00C4", uR"(\"{A})", T, u"Ae"},
    {u"auml", u"\u00E4", uR"(\"{a})", T, u"ae"},
    {u"Aring", u"\u00C5", uR"(\AA{})", T, u"A"},
    {u"AA", u"\u00C5", uR"(\AA{})", T, u"A"},
    {u"aring", u"\u00E5", uR"(\aa{})", T, u"a"},
    {u"AElig", u"\u00C6", uR"(\AE{})", T, u"AE"},
    {u"aelig", u"\u00E6", uR"(\ae{})", T, u"ae"},
    {u"Ccedil", u"\u00C7", uR"(\c{C})", T, u"C"},
    {u"ccedil", u"\u00E7", uR"(\c{c})", T, u"c"},
    {u"Egrave", u"\u00C8", uR"(\`{E})", T, u"E"},
    {u"egrave", u"\u00E8", uR"(\`{e})", T, u"e"},
    {u"Eacute", u"\u00C9", uR"(\'{E})", T, u"E"},
    {u"eacute", u"\u00E9", uR"(\'{e})", T, u"e"},
    {u"Ecirc", u"\u00CA", uR"(\^{E})", T, u"E"},
    {u"ecirc", u"\u00EA", uR"(\^{e})", T, u"e"},
    {u"Euml", u"\u00CB", uR"(\"{E})", T, u"E"},
    {u"euml", u"\u00EB", uR"(\"{e})", T, u"e"},
    {u"Igrave", u"\u00CC", uR"(\`{I})", T, u"I"},
    {u"igrave", u"\u00EC", uR"(\`{i})", T, u"i"},
    {u"Iacute", u"\u00CD", uR"(\'{I})", T, u"I"},
    {u"iacute", u"\u00ED", uR"(\'{i})", T, u"i"},
    {u"Idot", u"\u0130", uR"(\.{I})", T, u"I", u"\u0130"},
    {u"inodot", u"\u0131", uR"(\i)", T, u"i", u"\u0131"},
    {u"Icirc", u"\u00CE", uR"(\^{I})", T, u"I"},
    {u"icirc", u"\u00EE", uR"(\^{i})", T, u"i"},
    {u"Iuml", u"\u00CF", uR"(\"{I})", T, u"I"},
    {u"iuml", u"\u00EF", uR"(\"{i})", T, u"i"},
    {u"Ntilde", u"\u00D1", uR"(\~{N})", T, u"N"},
    {u"ntilde", u"\u00F1", uR"(\~{n})", T, u"n"},
    {u"Ograve", u"\u00D2", uR"(\`{O})", T, u"O"},
    {u"ograve", u"\u00F2", uR"(\`{o})", T, u"o"},
    {u"Oacute", u"\u00D3", uR"(\'{O})", T, u"O"},
    {u"oacute", u"\u00F3", uR"(\'{o})", T, u"o"},
    {u"Ocirc", u"\u00D4", uR"(\^{O})", T, u"O"},
    {u"ocirc", u"\u00F4", uR"(\^{o})", T, u"o"},
    {u"Otilde", u"\u00D5", uR"(\~{O})", T, u"O"},
    {u"otilde", u"\u00F5", uR"(\~{o})", T, u"o"},
    {u"Ouml", u"\u00D6", uR"(\"{O})", T, u"Oe"},
    {u"ouml", u"\u00F6", uR"(\"{o})", T, u"oe"},
    {u"Oslash", u"\u00D8", uR"(\O)", T, u"O"},
    {u"oslash", u"\u00F8", uR"(\o{})", T, u"o"},
    {u"OElig", u"\u0152", uR"(\OE{})", T, u"OE"},
    {u"oelig", u"\u0153", uR"(\oe{})", T, u"oe"},
    {u"Scaron", u"\u0160", uR"(\v{S})", T, u"S"},
    {u"scaron", u"\u0161", uR"(\v{s})", T, u"s"},
    {u"szlig", u"\u00DF", uR"(\ss{})", T, u"ss"},
    {u"Ugrave", u"\u00D9", uR"(\`{U})", T, u"U"},
    {u"ugrave", u"\u00F9", uR"(\`{u})", T, u"u"},
    {u"Uacute", u"\u00DA", uR"(\'{U})", T, u"U"},
    {u"uacute", u"\u00FA", uR"(\'{u})", T, u"u"},
    {u"Ucirc", u"\u00DB", uR"(\^{U})", T, u"U"},
    {u"ucirc", u"\u00FB", uR"(\^{u})", T, u"u"},
    {u"Uuml", u"\u00DC", uR"(\"{U})", T, u"Ue"},
    {u"uuml", u"\u00FC", uR"(\"{u})", T, u"ue"},
    {u"Yacute", u"\u00DD", uR"(\'{Y})", T, u"Y"},
    {u"yacute", u"\u00FD", uR"(\'{y})", T, u"y"},
    {u"Yuml", u"\u0178", uR"(\"{Y})", T, u"Y"},
    {u"yuml", u"\u00FF", uR"(\"{y})", T, u"y"},

    // Latin letters used as symbols.
    {u"fnof", u"\u0192", uR"(\textit{f})", T, u"f"},
    {u"real", u"\u211C", uR"(\Re)", M, u"R"},
    {u"image", u"\u2111", uR"(\Im)", M, u"I"},
    {u"weierp", u"\u2118", uR"(\wp)", M, u"P"},
    {u"ell", u"\u2113", uR"(\ell)", M, u"ell"},
    {u"imath", u"\u0131", uR"(\imath)", M, u"[dotless i]", u"dotless i"},
    {u"jmath", u"\u0237", uR"(\jmath)", M, u"[dotless j]", u"dotless j"},

    // Greek. The capitals that look like Latin ones have no command of their
    // own in LaTeX and are written as the Latin letter.
    {u"Alpha", u"\u0391", uR"(A)", T, u"Alpha"},
    {u"alpha", u"\u03B1", uR"(\alpha)", M, u"alpha"},
    {u"Beta", u"\u0392", uR"(B)", T, u"Beta"},
    {u"beta", u"\u03B2", uR"(\beta)", M, u"beta"},
    {u"Gamma", u"\u0393", uR"(\Gamma)", M, u"Gamma"},
    {u"gamma", u"\u03B3", uR"(\gamma)", M, u"gamma"},
    {u"Delta", u"\u0394", uR"(\Delta)", M, u"Delta"},
    {u"delta", u"\u03B4", uR"(\delta)", M, u"delta"},
    {u"Epsilon", u"\u0395", uR"(E)", T, u"Epsilon"},
    {u"epsilon", u"\u03B5", uR"(\epsilon)", M, u"epsilon"},
    {u"varepsilon", u"\u03B5", uR"(\varepsilon)", M, u"varepsilon"},
    {u"Zeta", u"\u0396", uR"(Z)", T, u"Zeta"},
    {u"zeta", u"\u03B6", uR"(\zeta)", M, u"zeta"},
    {u"Eta", u"\u0397", uR"(H)", T, u"Eta"},
    {u"eta", u"\u03B7", uR"(\eta)", M, u"eta"},
    {u"Theta", u"\u0398", uR"(\Theta)", M, u"Theta"},
    {u"theta", u"\u03B8", uR"(\theta)", M, u"theta"},
    {u"thetasym", u"\u03D1", uR"(\vartheta)", M, u"theta"},
    {u"vartheta", u"\u03D1", uR"(\vartheta)", M, u"theta"},
    {u"Iota", u"\u0399", uR"(I)", T, u"Iota"},
    {u"iota", u"\u03B9", uR"(\iota)", M, u"iota"},
    {u"Kappa", u"\u039A", uR"(K)", T, u"Kappa"},
    {u"kappa", u"\u03BA", uR"(\kappa)", M, u"kappa"},
    {u"Lambda", u"\u039B", uR"(\Lambda)", M, u"Lambda"},
    {u"lambda", u"\u03BB", uR"(\lambda)", M, u"lambda"},
    {u"Mu", u"\u039C", uR"(M)", T, u"Mu"},
    {u"mu", u"\u03BC", uR"(\mu)", M, u"mu"},
    {u"nu", u"\u03BD", uR"(\nu)", M, u"nu"},
    {u"Nu", u"\u039D", uR"(N)", T, u"Nu"},
    {u"Xi", u"\u039E", uR"(\Xi)", M, u"Xi"},
    {u"xi", u"\u03BE", uR"(\xi)", M, u"xi"},
    {u"Omicron", u"\u039F", uR"(O)", T, u"Omicron"},
    {u"omicron", u"\u03BF", uR"(\textit{o})", T, u"omicron"},
    {u"Pi", u"\u03A0", uR"(\Pi)", M, u"Pi"},
    {u"pi", u"\u03C0", uR"(\pi)", M, u"pi"},
    {u"Rho", u"\u03A1", uR"(P)", T, u"Rho"},
    {u"rho", u"\u03C1", uR"(\rho)", M, u"rho"},
    {u"Sigma", u"\u03A3", uR"(\Sigma)", M, u"Sigma"},
    {u"sigma", u"\u03C3", uR"(\sigma)", M, u"sigma"},
    {u"sigmaf", u"\u03C2", uR"(\varsigma)", M, u"sigmaf"},
    {u"varsigma", u"\u03C2", uR"(\varsigma)", M, u"varsigma"},
    {u"Tau", u"\u03A4", uR"(T)", T, u"Tau"},
    {u"Upsilon", u"\u03A5", uR"(\Upsilon)", M, u"Upsilon"},
    {u"upsih", u"\u03D2", uR"(\Upsilon)", M, u"upsilon"},
    {u"upsilon", u"\u03C5", uR"(\upsilon)", M, u"upsilon"},
    {u"Phi", u"\u03A6", uR"(\Phi)", M, u"Phi"},
    // LaTeX's \phi is the open form, which Unicode has as the Latin phi.
    {u"phi", u"\u0278", uR"(\phi)", M, u"phi"},
    {u"varphi", u"\u03C6", uR"(\varphi)", M, u"varphi"},
    {u"Chi", u"\u03A7", uR"(X)", T, u"Chi"},
    {u"chi", u"\u03C7", uR"(\chi)", M, u"chi"},
    {u"acutex", u"\U0001D465\u0301", uR"(\acute x)", M, u"'x"},
    {u"Psi", u"\u03A8", uR"(\Psi)", M, u"Psi"},
    {u"psi", u"\u03C8", uR"(\psi)", M, u"psi"},
    {u"tau", u"\u03C4", uR"(\tau)", M, u"tau"},
    {u"Omega", u"\u03A9", uR"(\Omega)", M, u"Omega"},
    {u"omega", u"\u03C9", uR"(\omega)", M, u"omega"},
    {u"piv", u"\u03D6", uR"(\varpi)", M, u"omega-pi"},
    {u"varpi", u"\u03D6", uR"(\varpi)", M, u"omega-pi"},
    {u"partial", u"\u2202", uR"(\partial)", M, u"[partial differential]"},

    // Hebrew letter symbols.
    {u"alefsym", u"\u2135", uR"(\aleph)", M, u"aleph"},
    {u"aleph", u"\u2135", uR"(\aleph)", M, u"aleph"},
    {u"gimel", u"\u2137", uR"(\gimel)", M, u"gimel"},
    {u"beth", u"\u2136", uR"(\beth)", M, u"beth"},
    {u"dalet", u"\u2138", uR"(\daleth)", M, u"dalet"},

    // Icelandic letters.
    {u"ETH", u"\u00D0", uR"(\DH{})", T, u"D"},
    {u"eth", u"\u00F0", uR"(\dh{})", T, u"dh"},
    {u"THORN", u"\u00DE", uR"(\TH{})", T, u"TH"},
    {u"thorn", u"\u00FE", uR"(\th{})", T, u"th"},

    // Punctuation.
    {u"dots", u"\u2026", uR"(\dots{})", T, u"..."},
    {u"cdots", u"\u22EF", uR"(\cdots{})", M, u"..."},
    {u"hellip", u"\u2026", uR"(\dots{})", T, u"..."},
    {u"middot", u"\u00B7", uR"(\textperiodcentered{})", T, u"."},
    {u"iexcl", u"\u00A1", uR"(!`)", T, u"!"},
    {u"iquest", u"\u00BF", uR"(?`)", T, u"?"},
    // The soft hyphen only marks where a word may break.
    {u"shy", u"", uR"(\-)", T, u""},
    {u"ndash", u"\u2013", uR"(--)", T, u"-"},
    {u"mdash", u"\u2014", uR"(---)", T, u"--"},
    {u"quot", u"\"", uR"(\textquotedbl{})", T, u"\""},
    {u"acute", u"\u00B4", uR"(\textasciiacute{})", T, u"'"},
    {u"ldquo", u"\u201C", uR"(\textquotedblleft{})", T, u"\""},
    {u"rdquo", u"\u201D", uR"(\textquotedblright{})", T, u"\""},
    {u"bdquo", u"\u201E", uR"(\quotedblbase{})", T, u"\""},
    {u"lsquo", u"\u2018", uR"(\textquoteleft{})", T, u"`"},
    {u"rsquo", u"\u2019", uR"(\textquoteright{})", T, u"'"},
    {u"sbquo", u"\u201A", uR"(\quotesinglbase{})", T, u","},
    {u"laquo", u"\u00AB", uR"(\guillemotleft{})", T, u"<<"},
    {u"raquo", u"\u00BB", uR"(\guillemotright{})", T, u">>"},
    {u"lsaquo", u"\u2039", uR"(\guilsinglleft{})", T, u"<"},
    {u"rsaquo", u"\u203A", uR"(\guilsinglright{})", T, u">"},
    {u"circ", u"\u2218", uR"(\^{})", T, u"^"},
    {u"vert", u"|", uR"(\vert{})", M, u"|"},
    {u"vbar", u"|", uR"(|)", T, u"|"},
    {u"brvbar", u"\u00A6", uR"(\textbrokenbar{})", T, u"|"},
    {u"S", u"\u00A7", uR"(\S)", T, u"section"},
    {u"sect", u"\u00A7", uR"(\S)", T, u"section"},
    {u"P", u"\u00B6", uR"(\P{})", T, u"paragraph"},
    {u"para", u"\u00B6", uR"(\P{})", T, u"paragraph"},
    {u"amp", u"&", uR"(\&)", T, u"&"},
    {u"lt", u"<", uR"(\textless{})", T, u"<"},
    {u"gt", u">", uR"(\textgreater{})", T, u">"},
    {u"tilde", u"~", uR"(\textasciitilde{})", T, u"~"},
    {u"slash", u"/", uR"(/)", T, u"/"},
    {u"plus", u"+", uR"(+)", T, u"+"},
    {u"under", u"_", uR"(\_)", T, u"_"},
    {u"equal", u"=", uR"(=)", T, u"="},
    {u"asciicirc", u"^", uR"(\textasciicircum{})", T, u"^"},
    {u"dagger", u"\u2020", uR"(\textdagger{})", T, u"[dagger]"},
    {u"dag", u"\u2020", uR"(\dag{})", T, u"[dagger]"},
    {u"Dagger", u"\u2021", uR"(\textdaggerdbl{})", T, u"[double dagger]"},
    {u"ddag", u"\u2021", uR"(\ddag{})", T, u"[double dagger]"},

    // Spaces and invisible characters (more at the end of the list).
    {u"nbsp", u"\u00A0", uR"(~)", T, u" "},
    {u"ensp", u"\u2002", uR"(\hspace*{.5em})", T, u" "},
    {u"emsp", u"\u2003", uR"(\hspace*{1em})", T, u" "},
    {u"thinsp", u"\u2009", uR"(\hspace*{.2em})", T, u" "},

    // Currency and commercial signs.
    {u"curren", u"\u00A4", uR"(\textcurrency{})", T, u"curr."},
    {u"cent", u"\u00A2", uR"(\textcent{})", T, u"cent"},
    {u"pound", u"\u00A3", uR"(\pounds{})", T, u"pound"},
    {u"yen", u"\u00A5", uR"(\textyen{})", T, u"yen"},
    {u"euro", u"\u20AC", uR"(\texteuro{})", T, u"EUR"},
    {u"EUR", u"\u20AC", uR"(\texteuro{})", T, u"EUR"},
    {u"dollar", u"$", uR"(\$)", T, u"$"},
    {u"USD", u"$", uR"(\$)", T, u"$"},
    {u"copy", u"\u00A9", uR"(\textcopyright{})", T, u"(c)"},
    {u"reg", u"\u00AE", uR"(\textregistered{})", T, u"(r)"},
    {u"trade", u"\u2122", uR"(\texttrademark{})", T, u"TM"},

    // Arithmetic. Names that are LaTeX commands get the math command; the
    // HTML names get the text-mode one.
    {u"minus", u"\u2212", uR"(-)", M, u"-"},
    {u"pm", u"\u00B1", uR"(\pm)", M, u"+-"},
    {u"plusmn", u"\u00B1", uR"(\textpm{})", T, u"+-"},
    {u"times", u"\u00D7", uR"(\texttimes{})", T, u"*"},
    {u"frasl", u"\u2044", uR"(/)", T, u"/"},
    {u"colon", u":", uR"(:)", T, u":"},
    {u"div", u"\u00F7", uR"(\textdiv{})", T, u"/"},
    {u"frac12", u"\u00BD", uR"(\textonehalf{})", T, u"1/2"},
    {u"frac14", u"\u00BC", uR"(\textonequarter{})", T, u"1/4"},
    {u"frac34", u"\u00BE", uR"(\textthreequarters{})", T, u"3/4"},
    {u"permil", u"\u2030", uR"(\textperthousand{})", T, u"per thousand"},
    {u"sup1", u"\u00B9", uR"(\textonesuperior{})", T, u"^1"},
    {u"sup2", u"\u00B2", uR"(\texttwosuperior{})", T, u"^2"},
    {u"sup3", u"\u00B3", uR"(\textthreesuperior{})", T, u"^3"},
    {u"radic", u"\u221A", uR"(\sqrt{\,})", M, u"[square root]"},
    {u"sum", u"\u2211", uR"(\sum)", M, u"[sum]"},
    {u"prod", u"\u220F", uR"(\prod)", M, u"[product]", u"[n-ary product]"},
    {u"micro", u"\u00B5", uR"(\textmu{})", T, u"micro"},
    {u"macr", u"\u00AF", uR"(\textasciimacron{})", T, u"[macron]"},
    {u"deg", u"\u00B0", uR"(\textdegree{})", T, u"degree"},
    {u"prime", u"\u2032", uR"(\prime)", M, u"'"},
    {u"Prime", u"\u2033", uR"(\prime{}\prime)", M, u"''"},
    {u"infin", u"\u221E", uR"(\infty)", M, u"[infinity]"},
    {u"infty", u"\u221E", uR"(\infty)", M, u"[infinity]"},
    {u"prop", u"\u221D", uR"(\propto)", M, u"[proportional to]"},
    {u"propto", u"\u221D", uR"(\propto)", M, u"[proportional to]"},
    {u"not", u"\u00AC", uR"(\textlnot{})", T, u"[not sign]"},
    {u"neg", u"\u00AC", uR"(\neg{})", M, u"[not sign]"},
    {u"land", u"\u2227", uR"(\land)", M, u"[logical and]"},
    {u"wedge", u"\u2227", uR"(\wedge)", M, u"[logical and]"},
    {u"lor", u"\u2228", uR"(\lor)", M, u"[logical or]"},
    {u"vee", u"\u2228", uR"(\vee)", M, u"[logical or]"},
    {u"cap", u"\u2229", uR"(\cap)", M, u"[intersection]"},
    {u"cup", u"\u222A", uR"(\cup)", M, u"[union]"},
    {u"smile", u"\u2323", uR"(\smile)", M, u"[cup product]"},
    {u"frown", u"\u2322", uR"(\frown)", M, u"[Cap product]", u"[cap product]"},
    {u"int", u"\u222B", uR"(\int)", M, u"[integral]"},
    {u"therefore", u"\u2234", uR"(\therefore)", M, u"[therefore]"},
    {u"there4", u"\u2234", uR"(\therefore)", M, u"[therefore]"},
    {u"because", u"\u2235", uR"(\because)", M, u"[because]"},
    {u"sim", u"\u223C", uR"(\sim)", M, u"~"},
    {u"cong", u"\u2245", uR"(\cong)", M, u"[approximately equal to]"},
    {u"simeq", u"\u2243", uR"(\simeq)", M, u"[asymptotically equal to]"},
    {u"asymp", u"\u2248", uR"(\asymp)", M, u"[almost equal to]"},
    {u"approx", u"\u2248", uR"(\approx)", M, u"[almost equal to]"},
    {u"ne", u"\u2260", uR"(\ne)", M, u"[not equal to]"},
    {u"neq", u"\u2260", uR"(\neq)", M, u"[not equal to]"},
    {u"equiv", u"\u2261", uR"(\equiv)", M, u"[identical to]"},
    {u"triangleq", u"\u225C", uR"(\triangleq)", M, u"[defined as]"},
    {u"le", u"\u2264", uR"(\le)", M, u"<="},
    {u"leq", u"\u2264", uR"(\le)", M, u"<="},
    {u"ge", u"\u2265", uR"(\ge)", M, u">="},
    {u"geq", u"\u2265", uR"(\ge)", M, u">="},
    {u"lessgtr", u"\u2276", uR"(\lessgtr)", M, u"[less than or greater than]"},
    {u"lesseqgtr", u"\u22DA", uR"(\lesseqgtr)", M, u"[less than or equal or greater than or equal]"},
    {u"ll", u"\u226A", uR"(\ll)", M, u"<<"},
    {u"Ll", u"\u22D8", uR"(\Ll)", M, u"<<<"},
    {u"lll", u"\u22D8", uR"(\lll)", M, u"<<<"},
    {u"gg", u"\u226B", uR"(\gg)", M, u">>"},
    {u"Gg", u"\u22D9", uR"(\Gg)", M, u">>>"},
    {u"ggg", u"\u22D9", uR"(\ggg)", M, u">>>"},
    {u"prec", u"\u227A", uR"(\prec)", M, u"[precedes]"},
    {u"preceq", u"\u2AAF", uR"(\preceq)", M, u"[precedes or equal]"},
    {u"preccurlyeq", u"\u227C", uR"(\preccurlyeq)", M, u"[precedes or equal]"},
    {u"succ", u"\u227B", uR"(\succ)", M, u"[succeeds]"},
    {u"succeq", u"\u2AB0", uR"(\succeq)", M, u"[succeeds or equal]"},
    {u"succcurlyeq", u"\u227D", uR"(\succcurlyeq)", M, u"[succeeds or equal]"},
    {u"sub", u"\u2282", uR"(\subset)", M, u"[subset of]"},
    {u"subset", u"\u2282", uR"(\subset)", M, u"[subset of]"},
    {u"sup", u"\u2283", uR"(\supset)", M, u"[superset of]"},
    {u"supset", u"\u2283", uR"(\supset)", M, u"[superset of]"},
    // Its Latin-1 form is deliberately left without the closing bracket.
    {u"nsub", u"\u2284", uR"(\not\subset)", M, u"[not a subset of]", u"[not a subset of"},
    {u"sube", u"\u2286", uR"(\subseteq)", M, u"[subset of or equal to]"},
    {u"nsup", u"\u2285", uR"(\not\supset)", M, u"[not a superset of]"},
    {u"supe", u"\u2287", uR"(\supseteq)", M, u"[superset of or equal to]"},
    // The one name without plain-text forms.
    {u"setminus", u"\u29F5", uR"(\setminus)", M, nullptr},
    {u"forall", u"\u2200", uR"(\forall)", M, u"[for all]"},
    {u"exist", u"\u2203", uR"(\exists)", M, u"[there exists]"},
    {u"exists", u"\u2203", uR"(\exists)", M, u"[there exists]"},
    {u"nexist", u"\u2204", uR"(\nexists)", M, u"[there does not exists]", u"[there does not  exists]"},
    {u"nexists", u"\u2204", uR"(\nexists)", M, u"[there does not exists]", u"[there does not  exists]"},
    {u"empty", u"\u2205", uR"(\emptyset)", M, u"[empty set]"},
    {u"emptyset", u"\u2205", uR"(\emptyset)", M, u"[empty set]"},
    {u"isin", u"\u2208", uR"(\in)", M, u"[element of]"},
    {u"in", u"\u2208", uR"(\in)", M, u"[element of]"},
    {u"notin", u"\u2209", uR"(\notin)", M, u"[not an element of]"},
    {u"ni", u"\u220B", uR"(\ni)", M, u"[contains as member]"},
    {u"nabla", u"\u2207", uR"(\nabla)", M, u"[nabla]"},
    {u"ang", u"\u2220", uR"(\angle)", M, u"[angle]"},
    {u"angle", u"\u2220", uR"(\angle)", M, u"[angle]"},
    {u"perp", u"\u22A5", uR"(\perp)", M, u"[up tack]"},
    {u"parallel", u"\u2225", uR"(\parallel)", M, u"||"},
    {u"sdot", u"\u22C5", uR"(\cdot)", M, u"[dot]"},
    {u"cdot", u"\u22C5", uR"(\cdot)", M, u"[dot]"},
    {u"lceil", u"\u2308", uR"(\lceil)", M, u"[left ceiling]"},
    {u"rceil", u"\u2309", uR"(\rceil)", M, u"[right ceiling]"},
    {u"lfloor", u"\u230A", uR"(\lfloor)", M, u"[left floor]"},
    {u"rfloor", u"\u230B", uR"(\rfloor)", M, u"[right floor]"},
    {u"lang", u"\u27E8", uR"(\langle)", M, u"<"},
    {u"rang", u"\u27E9", uR"(\rangle)", M, u">"},
    {u"langle", u"\u27E8", uR"(\langle)", M, u"<"},
    {u"rangle", u"\u27E9", uR"(\rangle)", M, u">"},
    {u"hbar", u"\u210F", uR"(\hbar)", M, u"hbar"},
    {u"mho", u"\u2127", uR"(\mho)", M, u"mho"},

    // Arrows.
    {u"larr", u"\u2190", uR"(\leftarrow)", M, u"<-"},
    {u"leftarrow", u"\u2190", uR"(\leftarrow)", M, u"<-"},
    {u"gets", u"\u2190", uR"(\gets)", M, u"<-"},
    {u"lArr", u"\u21D0", uR"(\Leftarrow)", M, u"<="},
    {u"Leftarrow", u"\u21D0", uR"(\Leftarrow)", M, u"<="},
    {u"uarr", u"\u2191", uR"(\uparrow)", M, u"[uparrow]"},
    {u"uparrow", u"\u2191", uR"(\uparrow)", M, u"[uparrow]"},
    {u"uArr", u"\u21D1", uR"(\Uparrow)", M, u"[double uparrow]"},
    {u"Uparrow", u"\u21D1", uR"(\Uparrow)", M, u"[double uparrow]"},
    {u"rarr", u"\u2192", uR"(\rightarrow)", M, u"->"},
    {u"to", u"\u2192", uR"(\to)", M, u"->"},
    {u"rightarrow", u"\u2192", uR"(\rightarrow)", M, u"->"},
    {u"rArr", u"\u21D2", uR"(\Rightarrow)", M, u"=>"},
    {u"Rightarrow", u"\u21D2", uR"(\Rightarrow)", M, u"=>"},
    {u"darr", u"\u2193", uR"(\downarrow)", M, u"[downarrow]"},
    {u"downarrow", u"\u2193", uR"(\downarrow)", M, u"[downarrow]"},
    {u"dArr", u"\u21D3", uR"(\Downarrow)", M, u"[double downarrow]"},
    {u"Downarrow", u"\u21D3", uR"(\Downarrow)", M, u"[double downarrow]"},
    {u"harr", u"\u2194", uR"(\leftrightarrow)", M, u"<->"},
    {u"leftrightarrow", u"\u2194", uR"(\leftrightarrow)", M, u"<->"},
    {u"hArr", u"\u21D4", uR"(\Leftrightarrow)", M, u"<=>"},
    {u"Leftrightarrow", u"\u21D4", uR"(\Leftrightarrow)", M, u"<=>"},
    {u"crarr", u"\u21B5", uR"(\hookleftarrow)", M, u"<-'"},
    {u"hookleftarrow", u"\u21A9", uR"(\hookleftarrow)", M, u"<-'"},

    // Function names: shown as themselves, set upright in formulas.
    {u"arccos", u"arccos", uR"(\arccos)", M, u"arccos"},
    {u"arcsin", u"arcsin", uR"(\arcsin)", M, u"arcsin"},
    {u"arctan", u"arctan", uR"(\arctan)", M, u"arctan"},
    {u"arg", u"arg", uR"(\arg)", M, u"arg"},
    {u"cos", u"cos", uR"(\cos)", M, u"cos"},
    {u"cosh", u"cosh", uR"(\cosh)", M, u"cosh"},
    {u"cot", u"cot", uR"(\cot)", M, u"cot"},
    {u"coth", u"coth", uR"(\coth)", M, u"coth"},
    {u"csc", u"csc", uR"(\csc)", M, u"csc"},
    {u"det", u"det", uR"(\det)", M, u"det"},
    {u"dim", u"dim", uR"(\dim)", M, u"dim"},
    {u"exp", u"exp", uR"(\exp)", M, u"exp"},
    {u"gcd", u"gcd", uR"(\gcd)", M, u"gcd"},
    {u"hom", u"hom", uR"(\hom)", M, u"hom"},
    {u"inf", u"inf", uR"(\inf)", M, u"inf"},
    {u"ker", u"ker", uR"(\ker)", M, u"ker"},
    {u"lg", u"lg", uR"(\lg)", M, u"lg"},
    {u"lim", u"lim", uR"(\lim)", M, u"lim"},
    {u"liminf", u"liminf", uR"(\liminf)", M, u"liminf"},
    {u"limsup", u"limsup", uR"(\limsup)", M, u"limsup"},
    {u"ln", u"ln", uR"(\ln)", M, u"ln"},
    {u"log", u"log", uR"(\log)", M, u"log"},
    {u"max", u"max", uR"(\max)", M, u"max"},
    {u"min", u"min", uR"(\min)", M, u"min"},
    {u"Pr", u"Pr", uR"(\Pr)", M, u"Pr"},
    {u"sec", u"sec", uR"(\sec)", M, u"sec"},
    {u"sin", u"sin", uR"(\sin)", M, u"sin"},
    {u"sinh", u"sinh", uR"(\sinh)", M, u"sinh"},
    {u"tan", u"tan", uR"(\tan)", M, u"tan"},
    {u"tanh", u"tanh", uR"(\tanh)", M, u"tanh"},

    // Bullets, stars and circled operators.
    {u"bull", u"\u2022", uR"(\textbullet{})", T, u"*"},
    {u"bullet", u"\u2022", uR"(\textbullet{})", T, u"*"},
    {u"star", u"\u22C6", uR"(\star)", M, u"*"},
    {u"lowast", u"\u2217", uR"(\ast)", M, u"*"},
    {u"ast", u"*", uR"(\ast)", M, u"*"},
    {u"odot", u"\u2299", uR"(\odot)", M, u"[circled dot]"},
    {u"oplus", u"\u2295", uR"(\oplus)", M, u"[circled plus]"},
    {u"otimes", u"\u2297", uR"(\otimes)", M, u"[circled times]"},
    {u"check", u"\u2713", uR"(\checkmark)", M, u"[checkmark]"},
    {u"checkmark", u"\u2713", uR"(\checkmark)", M, u"[checkmark]"},

    // Spacing marks and format characters.
    {u"ordf", u"\u00AA", uR"(\textordfeminine{})", T, u"_a_"},
    {u"ordm", u"\u00BA", uR"(\textordmasculine{})", T, u"_o_"},
    {u"cedil", u"\u00B8", uR"(\c{})", T, u"[cedilla]"},
    {u"oline", u"\u203E", uR"(\overline{~})", M, u"[overline]", u"\u00AF"},
    {u"uml", u"\u00A8", uR"(\textasciidieresis{})", T, u"[diaeresis]"},
    {u"zwnj", u"\u200C", uR"(\/{})", T, u""},
    {u"zwj", u"\u200D", uR"()", T, u""},
    {u"lrm", u"\u200E", uR"()", T, u""},
    {u"rlm", u"\u200F", uR"()", T, u""},

    // Faces and card suits.
    {u"smiley", u"\u263A", uR"(\ddot\smile)", M, u":-)"},
    {u"blacksmile", u"\u263B", uR"(\ddot\smile)", M, u":-)"},
    {u"sad", u"\u2639", uR"(\ddot\frown)", M, u":-("},
    {u"frowny", u"\u2639", uR"(\ddot\frown)", M, u":-("},
    {u"clubs", u"\u2663", uR"(\clubsuit)", M, u"[clubs]"},
    {u"clubsuit", u"\u2663", uR"(\clubsuit)", M, u"[clubs]"},
    {u"spades", u"\u2660", uR"(\spadesuit)", M, u"[spades]"},
    {u"spadesuit", u"\u2660", uR"(\spadesuit)", M, u"[spades]"},
    {u"hearts", u"\u2665", uR"(\heartsuit)", M, u"[hearts]"},
    {u"heartsuit", u"\u2665", uR"(\heartsuit)", M, u"[hearts]"},
    {u"diams", u"\u2666", uR"(\diamondsuit)", M, u"[diamonds]"},
    {u"diamondsuit", u"\u2666", uR"(\diamondsuit)", M, u"[diamonds]"},
    {u"diamond", u"\u22C4", uR"(\diamond)", M, u"[diamond]"},
    {u"Diamond", u"\u22C4", uR"(\diamond)", M, u"[diamond]"},
    {u"loz", u"\u29EB", uR"(\lozenge)", M, u"[lozenge]"},
};
// clang-format on

// "_" followed by 1 to 20 spaces: horizontal space of half an em per space,
// so that an author can indent text in any export.
constexpr int spaceEntityCount = 20;

// Taken from the array itself, so it follows whenever a row is added or removed. With the asserted
// total of 412 and the 20 generated names, it comes to 392.
constexpr std::size_t fixedRowCount = sizeof(rows) / sizeof(rows[0]);
// The number of entries offered to both display() and latex(), which take every row plus every
// generated space name.
constexpr std::size_t displayRowCount = fixedRowCount + spaceEntityCount;
// Works out to 411. It only sizes the reservation in text(), so a second row without an ASCII form
// would leave a little spare room there and change no result; the skipping itself is decided row
// by row.
constexpr std::size_t textRowCount = displayRowCount - 1; // "setminus"

// Stops the build when a row is added or lost by accident, so a deliberate change to the list has
// to update the number here and in the message. It counts rows, not distinct names: a repeated
// name would still be counted, although the tables would keep just one entry for it.
static_assert(displayRowCount == 412, "the entity list has 412 names");

// Builds the key for n spaces, so n = 3 gives an underscore and three ordinary U+0020 spaces, four
// characters in all. A lookup has to pass the same number of spaces, since each length is an
// entity of its own. Callers pass 1 to spaceEntityCount; a negative n would turn into a huge size
// in the cast.
std::u16string spaceName(int n) {
    // The round brackets select the constructor that takes a count and a character. Braces would
    // be read as a list of characters instead.
    return u"_" + std::u16string(static_cast<std::size_t>(n), u' ');
}

// Uses the en space, U+2002, which is half an em wide, so n of them match the width that
// spaceLatex() writes for the same n. Ordinary spaces would have no such fixed width.
std::u16string spaceDisplay(int n) {
    return std::u16string(static_cast<std::size_t>(n), u'\u2002');
}

// n times 0.5 em, always with one decimal: "0.5", "1.0", ... "10.0".
std::u16string spaceLatex(int n) {
    // Counting in tenths of an em keeps the sum in whole numbers, so no floating-point formatting
    // can add digits or a locale's decimal comma. For n = 3 this is 15, which becomes "1" before
    // the point and "5" after it; for n = 20 it is 100, which becomes "10.0".
    const int tenths = n * 5;
    std::u16string amount;
    // std::to_string gives a narrow string, which cannot be appended to a UTF-16 one directly.
    // Widening it one char at a time is enough here, because a whole number that is not negative
    // consists of ASCII digits alone.
    for (char c : std::to_string(tenths / 10))
        amount += static_cast<char16_t>(c);
    // A fixed point character, independent of any locale, as TeX dimensions need.
    amount += u'.';
    // The remainder is 0 for an even n and 5 for an odd one, so one digit is exact and nothing is
    // rounded. The addition is done in int, hence the cast back to char16_t.
    amount += static_cast<char16_t>(u'0' + tenths % 10);
    // This is an ordinary literal, not a raw one like those in the rows, so the backslash is
    // doubled to give one. For n = 1 the result is \hspace*{0.5em}. The starred command keeps its
    // space at the start of a line, where LaTeX would drop that of the plain one.
    return u"\\hspace*{" + amount + u"em}";
}

// Tests UTF-16 units without decoding them. That is enough, because ISO 8859-1 matches the first
// 256 code points and both halves of a surrogate pair lie from 0xD800 to 0xDFFF, so a character
// beyond U+FFFF fails as well.
bool withinLatin1(std::u16string_view text) {
    for (char16_t c : text)
        if (c > 0xFF) return false;
    // Reached when no unit was too large, which includes a text with no units at all.
    return true;
}

// Picks the Latin-1 text of a row in three steps: the written exception, then the display text,
// then the ASCII form. The row must have an ASCII form, since the last step builds a string from
// that pointer; text() skips rows without one before it calls this.
std::u16string latin1Form(const Row& row) {
    // Must come first, or an exception could be hidden by the general rule. "oline" shows U+203E,
    // which is not in Latin-1, and would fall through to "[overline]"; its row asks for U+00AF
    // instead. The test is on the pointer, not on the length of the text.
    if (row.latin1) return row.latin1;
    // For "auml" the display text U+00E4 passes, so Latin-1 keeps the accented letter although the
    // ASCII form is "ae".
    if (withinLatin1(row.display)) return row.display;
    // For "alpha" the display text is U+03B1, above 0xFF, so Latin-1 gets the same word "alpha" as
    // ASCII does.
    return row.ascii;
}

} // namespace

// Builds the table inside the initializer of a local static. The language runs that once, even
// when several threads arrive together, and the others wait until it is done. The reference
// returned stays good until static objects are destroyed at exit, which displayFor() relies on.
const Table<std::u16string>& display() {
    // The lambda is called on the spot, which lets the table be filled step by step and still end
    // up const. If it throws, for example when memory runs out, the static counts as not
    // initialized and the next call tries again.
    static const Table<std::u16string> table = [] {
        Table<std::u16string> t;
        // Makes room for all 412 entries up front, so filling the table causes no rehash.
        t.reserve(displayRowCount);
        // emplace copies the literals of the row into strings owned by the table. The order of the
        // rows matters only for a repeated name, where the first one stays.
        for (const Row& row : rows)
            t.emplace(row.name, row.display);
        // Starts at 1, so a lone underscore is not an entity, and includes spaceEntityCount
        // itself. A name with 21 spaces is therefore not found.
        for (int n = 1; n <= spaceEntityCount; ++n)
            t.emplace(spaceName(n), spaceDisplay(n));
        // Hands the local table over by move or without any move at all, so the strings are not
        // copied a second time.
        return t;
    }();
    return table;
}

// Follows the same build-once pattern as display() and has the same keys, because both take all
// rows and all space names. A name found in one is therefore found in the other.
const Table<LatexForm>& latex() {
    static const Table<LatexForm> table = [] {
        Table<LatexForm> t;
        t.reserve(displayRowCount);
        // Code and flag are stored together so that a caller cannot take the code without learning
        // that it needs a formula around it. "alpha" gives \alpha with true, "Alpha" the plain
        // letter A with false.
        for (const Row& row : rows)
            t.emplace(row.name, LatexForm{row.latex, row.math});
        // \hspace* works in running text, so these entries carry false. The name with two spaces
        // gets \hspace*{1.0em}.
        for (int n = 1; n <= spaceEntityCount; ++n)
            t.emplace(spaceName(n), LatexForm{spaceLatex(n), false});
        return t;
    }();
    return table;
}

// Collects the three plain-text forms of each name in one entry. The Unicode form is copied from
// the row and not from display(), so reading this table does not cause the other one to be built.
const Table<TextForms>& text() {
    static const Table<TextForms> table = [] {
        Table<TextForms> t;
        // Only a matter of speed: a count that is too small would cost a rehash, and one that is
        // too large some unused buckets.
        t.reserve(textRowCount);
        for (const Row& row : rows) {
            // Has to stand before the line that builds the forms, because both that line and the
            // last step of latin1Form() make a string from this pointer. The name then has no
            // entry here at all, so a lookup reports a miss instead of a blank text.
            if (!row.ascii) continue;
            // The order follows the fields of TextForms: ASCII, Latin-1, Unicode. For "auml" that
            // is "ae", then U+00E4 twice, since the display text already fits Latin-1.
            t.emplace(row.name, TextForms{row.ascii, latin1Form(row), row.display});
        }
        // These names have no Row, so latin1Form() cannot serve them and their forms are put
        // together here.
        for (int n = 1; n <= spaceEntityCount; ++n) {
            // The en space lies outside Latin-1, so both narrower forms use one ordinary space for
            // each space in the name. The number of characters is then the same in all three
            // forms.
            const std::u16string spaces(static_cast<std::size_t>(n), u' ');
            t.emplace(spaceName(n), TextForms{spaces, spaces, spaceDisplay(n)});
        }
        return t;
    }();
    return table;
}

// Returns a view into the string held by the table, so nothing is copied. The view stays valid
// after the call because the table is static and does not change once built; it is not promised to
// be null-terminated for a caller who only sees a view.
std::optional<std::u16string_view> displayFor(std::u16string_view name) {
    const auto& table = display();
    // Searches with the view directly. This works because NameHash and std::equal_to<> both accept
    // views, and because the standard gives a string and a view of the same text equal hashes.
    const auto found = table.find(name);
    // An unknown name is an ordinary result, not an error. The search does no trimming and does
    // not add a missing entry.
    if (found == table.end()) return std::nullopt;
    return std::u16string_view(found->second);
}

// Returns a copy of the entry, so the caller may change or keep it freely. The copy may allocate;
// code that looks up many names can read latex() by reference instead.
std::optional<LatexForm> latexFor(std::u16string_view name) {
    const auto& table = latex();
    const auto found = table.find(name);
    if (found == table.end()) return std::nullopt;
    return found->second;
}

// A miss here does not prove that the name is unknown: "setminus" has a display text and LaTeX
// code but no entry in this table. To test whether a name is an entity at all, use display(). On a
// hit all three strings are copied.
std::optional<TextForms> textFor(std::u16string_view name) {
    const auto& table = text();
    const auto found = table.find(name);
    if (found == table.end()) return std::nullopt;
    return found->second;
}

} // namespace quivane::OrgEntities
