/*
 * Translates fixed English phrases, either document captions and cross-references or clock report
 * headings, into other languages. The document phrases sit in a flat list of rows that is folded
 * once, on first use, into a nested map keyed by English text, then language, then encoding name;
 * lookups walk that map level by level. Clock headings use a separate, simpler table in which a
 * caption's position selects the translation and encoding plays no part. Both lookups hand back
 * the caller's own text when nothing matches, so a missing translation shows up as English and not
 * as an error. The encoding names double as map keys, which ties the enum conversions to the shape
 * column of the rows.
 */
#include "OrgCore/Export/ExportDictionary.h"

#include <array>
#include <map>
#include <vector>

#include "OrgCore/Export/ExportText.h"
#include "OrgCore/Support/Utf.h"

namespace quivane::ExportDictionary {

namespace {

// language -> encoding key -> text
using Entry = std::map<std::u16string, std::map<std::u16string, std::u16string>>;
using Table = std::map<std::u16string, Entry, std::less<>>;

// The HTML form of a text: every character outside ASCII as a numeric
// character reference.
std::u16string charRefs(std::u16string_view s) {
    // Builds the reference form that table() stores under "html" for the "dh" and "hu" shapes. For
    // example, "Şekil %d:" becomes "&#350;ekil %d:": only the first letter lies outside ASCII, so
    // the %d placeholder survives intact.
    std::u16string out;
    // Walking whole scalars, not UTF-16 units, matters above U+FFFF, where a surrogate pair must
    // give one reference; a reference to each half would not be valid HTML.
    for (char32_t c : toScalars(s)) {
        // ASCII is copied unchanged, including & and <, so those characters in a "dh" or "hu" text
        // would reach the HTML form as markup. The narrowing cast loses nothing because c is below
        // 0x80 here.
        if (c < 0x80) out += char16_t(c);
        else out += u"&#" + ExportText::decimal(static_cast<std::int64_t>(c)) + u";";
    }
    return out;
}

// One translation as written in the source list. Several rows may share the same phrase and
// language: the three Spanish rows for "Table of Contents" merge into one inner map with the keys
// "ascii", "html" and "default". The strings are narrow literals that table() passes through
// utf8ToUtf16, so they have to be compiled as UTF-8.
struct Row {
    // The lookup key, matched character for character by translate, with its placeholder and
    // punctuation: "Figure %d:" is found, "Figure %d" is not.
    const char* english;
    // Compared exactly, including case and separator, so a caller has to pass "pt_BR" or "zh-CN"
    // just as the rows spell them. The value "hu" here is a language; in the next column the same
    // letters name a shape.
    const char* language;
    const char* shape; // "d" default, "dh" default and html, "hu" html and utf-8, or one key
    // For a single-key shape this is stored as it stands, so an "html" row must already carry its
    // own entities, as in "&Iacute;ndex". A %d or %s must be kept, since callers receive the text
    // with the placeholder still unfilled.
    const char* text;
};

// Shapes: "d" holds the text as "default"; "dh" adds its character-reference
// form as "html"; "hu" gives the character-reference form as "html" and the
// text as "utf-8" with no "default"; any other shape is the one key itself.
const Row rows[] = {
    // Table of Contents
    {"Table of Contents", "ar", "d", "قائمة المحتويات"},
    {"Table of Contents", "ca", "html", "&Iacute;ndex"},
    {"Table of Contents", "cs", "d", "Obsah"},
    {"Table of Contents", "da", "d", "Indhold"},
    {"Table of Contents", "de", "d", "Inhaltsverzeichnis"},
    {"Table of Contents", "eo", "d", "Enhavo"},
    {"Table of Contents", "es", "ascii", "Indice"},
    {"Table of Contents", "es", "html", "&Iacute;ndice"},
    {"Table of Contents", "es", "default", "Índice"},
    {"Table of Contents", "et", "d", "Sisukord"},
    {"Table of Contents", "fa", "d", "فهرست"},
    {"Table of Contents", "fi", "html", "Sis&auml;llysluettelo"},
    {"Table of Contents", "fr", "ascii", "Sommaire"},
    {"Table of Contents", "fr", "default", "Table des matières"},
    {"Table of Contents", "hu", "html", "Tartalomjegyz&eacute;k"},
    {"Table of Contents", "is", "d", "Efnisyfirlit"},
    {"Table of Contents", "it", "d", "Indice"},
    {"Table of Contents", "ja", "default", "目次"},
    {"Table of Contents", "ja", "html", "&#30446;&#27425;"},
    {"Table of Contents", "nl", "d", "Inhoudsopgave"},
    {"Table of Contents", "no", "d", "Innhold"},
    {"Table of Contents", "nb", "d", "Innhold"},
    {"Table of Contents", "nn", "d", "Innhald"},
    {"Table of Contents", "pl", "default", "Spis treści"},
    {"Table of Contents", "pl", "html", "Spis tre&#x015b;ci"},
    {"Table of Contents", "pt_BR", "html", "&Iacute;ndice"},
    {"Table of Contents", "pt_BR", "utf-8", "Índice"},
    {"Table of Contents", "pt_BR", "ascii", "Indice"},
    {"Table of Contents", "ro", "d", "Cuprins"},
    {"Table of Contents", "ru", "html", "&#1057;&#1086;&#1076;&#1077;&#1088;&#1078;&#1072;&#1085;&#1080;&#1077;"},
    {"Table of Contents", "ru", "utf-8", "Содержание"},
    {"Table of Contents", "sl", "d", "Kazalo"},
    {"Table of Contents", "sv", "d", "Innehåll"},
    {"Table of Contents", "tr", "d", "İçindekiler"},
    {"Table of Contents", "uk", "html", "&#1047;&#1084;&#1110;&#1089;&#1090;"},
    {"Table of Contents", "uk", "utf-8", "Зміст"},
    {"Table of Contents", "zh-CN", "html", "&#30446;&#24405;"},
    {"Table of Contents", "zh-CN", "utf-8", "目录"},
    {"Table of Contents", "zh-TW", "html", "&#30446;&#37636;"},
    {"Table of Contents", "zh-TW", "utf-8", "目錄"},
    // Figure %d:
    {"Figure %d:", "ar", "d", "شكل %d:"},
    {"Figure %d:", "cs", "dh", "Obrázek %d:"},
    {"Figure %d:", "da", "d", "Figur %d"},
    {"Figure %d:", "de", "d", "Abbildung %d:"},
    {"Figure %d:", "es", "d", "Figura %d:"},
    {"Figure %d:", "et", "d", "Joonis %d:"},
    {"Figure %d:", "fa", "d", "شکل %d:"},
    {"Figure %d:", "fr", "default", "Figure %d :"},
    {"Figure %d:", "fr", "html", "Figure&nbsp;%d&nbsp;:"},
    {"Figure %d:", "is", "d", "Mynd %d"},
    {"Figure %d:", "it", "d", "Figura %d:"},
    {"Figure %d:", "ja", "dh", "図%d: "},
    {"Figure %d:", "nl", "default", "Figuur %d:"},
    {"Figure %d:", "nl", "html", "Figuur&nbsp;%d:"},
    {"Figure %d:", "no", "d", "Illustrasjon %d"},
    {"Figure %d:", "nb", "d", "Illustrasjon %d"},
    {"Figure %d:", "nn", "d", "Illustrasjon %d"},
    {"Figure %d:", "pl", "d", "Obrazek %d"},
    {"Figure %d:", "pt_BR", "d", "Figura %d:"},
    {"Figure %d:", "ro", "d", "Imaginea %d:"},
    {"Figure %d:", "ru", "hu", "Рис. %d.:"},
    {"Figure %d:", "sl", "d", "Slika %d"},
    {"Figure %d:", "sv", "d", "Illustration %d"},
    {"Figure %d:", "tr", "dh", "Şekil %d:"},
    {"Figure %d:", "zh-CN", "hu", "图%d "},
    // Footnotes
    {"Footnotes", "ar", "d", "الهوامش"},
    {"Footnotes", "ca", "html", "Peus de p&agrave;gina"},
    {"Footnotes", "cs", "dh", "Poznámky pod čarou"},
    {"Footnotes", "da", "d", "Fodnoter"},
    {"Footnotes", "de", "default", "Fußnoten"},
    {"Footnotes", "de", "html", "Fu&szlig;noten"},
    {"Footnotes", "eo", "d", "Piednotoj"},
    {"Footnotes", "es", "ascii", "Notas al pie de pagina"},
    {"Footnotes", "es", "html", "Notas al pie de p&aacute;gina"},
    {"Footnotes", "es", "default", "Notas al pie de página"},
    {"Footnotes", "et", "dh", "Joonealused märkused"},
    {"Footnotes", "fa", "d", "پانوشت‌ها"},
    {"Footnotes", "fi", "d", "Alaviitteet"},
    {"Footnotes", "fr", "d", "Notes de bas de page"},
    {"Footnotes", "hu", "html", "L&aacute;bjegyzet"},
    {"Footnotes", "is", "dh", "Aftanmálsgreinar"},
    {"Footnotes", "it", "default", "Note a piè di pagina"},
    {"Footnotes", "it", "html", "Note a pi&egrave; di pagina"},
    {"Footnotes", "ja", "dh", "脚注"},
    {"Footnotes", "nl", "d", "Voetnoten"},
    {"Footnotes", "no", "d", "Fotnoter"},
    {"Footnotes", "nb", "d", "Fotnoter"},
    {"Footnotes", "nn", "d", "Fotnotar"},
    {"Footnotes", "pl", "d", "Przypis"},
    {"Footnotes", "pt_BR", "default", "Notas de Rodapé"},
    {"Footnotes", "pt_BR", "html", "Notas de Rodap&eacute;"},
    {"Footnotes", "pt_BR", "ascii", "Notas de Rodape"},
    {"Footnotes", "ro", "d", "Note de subsol"},
    {"Footnotes", "ru", "hu", "Сноски"},
    {"Footnotes", "sl", "d", "Opombe"},
    {"Footnotes", "sv", "d", "Fotnoter"},
    {"Footnotes", "tr", "d", "Dipnotlar"},
    {"Footnotes", "uk", "hu", "Примітки"},
    {"Footnotes", "zh-CN", "hu", "脚注"},
    {"Footnotes", "zh-TW", "hu", "腳註"},
    // See section %s
    {"See section %s", "ar", "d", "انظر قسم %s"},
    {"See section %s", "cs", "d", "Viz sekce %s"},
    {"See section %s", "da", "dh", "jævnfør afsnit %s"},
    {"See section %s", "de", "d", "siehe Abschnitt %s"},
    {"See section %s", "es", "dh", "Vea sección %s"},
    {"See section %s", "et", "dh", "Vaata peatükki %s"},
    {"See section %s", "fa", "d", "نمایش بخش %s"},
    {"See section %s", "fr", "default", "cf. section %s"},
    {"See section %s", "fr", "html", "cf.&nbsp;section&nbsp;%s"},
    {"See section %s", "fr", "latex", "cf.~section~%s"},
    {"See section %s", "it", "d", "Vedi sezione %s"},
    {"See section %s", "ja", "dh", "セクション %s を参照"},
    {"See section %s", "nl", "default", "Zie sectie %s"},
    {"See section %s", "nl", "html", "Zie sectie&nbsp;%s"},
    {"See section %s", "nl", "latex", "Zie sectie~%s"},
    {"See section %s", "nn", "dh", "Sjå avsnitt %s"},
    {"See section %s", "pl", "d", "Patrz sekcja %s"},
    {"See section %s", "pt_BR", "dh", "Veja a seção %s"},
    {"See section %s", "ro", "dh", "Vezi secțiunea %s"},
    {"See section %s", "ru", "hu", "См. раздел %s"},
    {"See section %s", "sl", "d", "Glej poglavje %s"},
    {"See section %s", "sv", "d", "Se avsnitt %s"},
    {"See section %s", "tr", "dh", "bkz. bölüm %s"},
    {"See section %s", "zh-CN", "hu", "参见第%s节"},
    // Table %d:
    {"Table %d:", "ar", "d", "جدول %d:"},
    {"Table %d:", "cs", "d", "Tabulka %d:"},
    {"Table %d:", "da", "d", "Tabel %d"},
    {"Table %d:", "de", "d", "Tabelle %d:"},
    {"Table %d:", "es", "d", "Tabla %d:"},
    {"Table %d:", "et", "d", "Tabel %d:"},
    {"Table %d:", "fa", "d", "جدول %d:"},
    {"Table %d:", "fr", "default", "Tableau %d :"},
    {"Table %d:", "fr", "html", "Tableau&nbsp;%d&nbsp;:"},
    {"Table %d:", "is", "d", "Tafla %d"},
    {"Table %d:", "it", "d", "Tabella %d:"},
    {"Table %d:", "ja", "dh", "表%d:"},
    {"Table %d:", "nl", "default", "Tabel %d:"},
    {"Table %d:", "nl", "html", "Tabel&nbsp;%d:"},
    {"Table %d:", "no", "d", "Tabell %d"},
    {"Table %d:", "nb", "d", "Tabell %d"},
    {"Table %d:", "nn", "d", "Tabell %d"},
    {"Table %d:", "pl", "d", "Tabela %d"},
    {"Table %d:", "pt_BR", "d", "Tabela %d:"},
    {"Table %d:", "ro", "d", "Tabelul %d:"},
    {"Table %d:", "ru", "hu", "Таблица %d.:"},
    {"Table %d:", "sl", "d", "Tabela %d"},
    {"Table %d:", "sv", "d", "Tabell %d"},
    {"Table %d:", "tr", "d", "Tablo %d:"},
    {"Table %d:", "zh-CN", "hu", "表%d "},
    // Listing %d:
    {"Listing %d:", "ar", "d", "برنامج مطبوع %d:"},
    {"Listing %d:", "cs", "d", "Program %d:"},
    {"Listing %d:", "da", "d", "Program %d"},
    {"Listing %d:", "de", "d", "Programmlisting %d"},
    {"Listing %d:", "es", "d", "Listado de programa %d"},
    {"Listing %d:", "et", "d", "Loend %d"},
    {"Listing %d:", "fa", "d", "برنامه‌ریزی %d:"},
    {"Listing %d:", "fr", "default", "Programme %d :"},
    {"Listing %d:", "fr", "html", "Programme&nbsp;%d&nbsp;:"},
    {"Listing %d:", "it", "d", "Listato %d :"},
    {"Listing %d:", "ja", "dh", "ソースコード%d:"},
    {"Listing %d:", "nl", "default", "Programma %d:"},
    {"Listing %d:", "nl", "html", "Programma&nbsp;%d:"},
    {"Listing %d:", "nn", "d", "Program %d"},
    {"Listing %d:", "no", "d", "Dataprogram %d"},
    {"Listing %d:", "nb", "d", "Dataprogram %d"},
    {"Listing %d:", "ro", "d", "Lista %d"},
    {"Listing %d:", "pl", "d", "Indeks %d"},
    {"Listing %d:", "pt_BR", "d", "Listagem %d:"},
    {"Listing %d:", "ru", "hu", "Распечатка %d.:"},
    {"Listing %d:", "sl", "d", "Izpis programa %d"},
    {"Listing %d:", "sv", "d", "Programlistning %d"},
    {"Listing %d:", "tr", "d", "Program %d."},
    {"Listing %d:", "zh-CN", "hu", "代码%d "},
    // List of Tables
    {"List of Tables", "ar", "d", "قائمة الجداول"},
    {"List of Tables", "cs", "d", "Seznam tabulek"},
    {"List of Tables", "da", "d", "Tabeloversigt"},
    {"List of Tables", "de", "d", "Tabellenverzeichnis"},
    {"List of Tables", "es", "dh", "Índice de tablas"},
    {"List of Tables", "et", "d", "Tabelite nimekiri"},
    {"List of Tables", "fa", "d", "فهرست جدول‌ها"},
    {"List of Tables", "fr", "d", "Liste des tableaux"},
    {"List of Tables", "is", "dh", "Töfluskrá"},
    {"List of Tables", "it", "d", "Indice delle tabelle"},
    {"List of Tables", "ja", "dh", "表目次"},
    {"List of Tables", "nl", "d", "Lijst van tabellen"},
    {"List of Tables", "no", "d", "Tabeller"},
    {"List of Tables", "nb", "d", "Tabeller"},
    {"List of Tables", "nn", "d", "Tabeller"},
    {"List of Tables", "pl", "d", "Indeks tabel"},
    {"List of Tables", "pt_BR", "dh", "Índice de Tabelas"},
    {"List of Tables", "ro", "d", "Tabele"},
    {"List of Tables", "ru", "hu", "Список таблиц"},
    {"List of Tables", "sl", "d", "Seznam tabel"},
    {"List of Tables", "sv", "d", "Tabeller"},
    {"List of Tables", "tr", "d", "Tablolar"},
    {"List of Tables", "zh-CN", "hu", "表格目录"},
    // List of Listings
    {"List of Listings", "ar", "d", "قائمة البرامج"},
    {"List of Listings", "cs", "dh", "Seznam programů"},
    {"List of Listings", "da", "d", "Programoversigt"},
    {"List of Listings", "de", "d", "Programmlisten"},
    {"List of Listings", "es", "d", "Indice de Listados de programas"},
    {"List of Listings", "et", "d", "Loendite nimekiri"},
    {"List of Listings", "fa", "d", "فهرست برنامه‌ریزی‌ها"},
    {"List of Listings", "fr", "d", "Liste des programmes"},
    {"List of Listings", "ja", "dh", "ソースコード目次"},
    {"List of Listings", "nl", "d", "Lijst van programma's"},
    {"List of Listings", "nn", "d", "Programliste"},
    {"List of Listings", "no", "d", "Dataprogrammer"},
    {"List of Listings", "nb", "d", "Dataprogrammer"},
    {"List of Listings", "pl", "dh", "Indeks listingów"},
    {"List of Listings", "pt_BR", "dh", "Índice de Listagens"},
    {"List of Listings", "ru", "hu", "Список распечаток"},
    {"List of Listings", "sl", "d", "Seznam programskih izpisov"},
    {"List of Listings", "sv", "d", "Programlistningar"},
    {"List of Listings", "tr", "d", "Program Listeleri"},
    {"List of Listings", "zh-CN", "hu", "代码目录"},
    // Unknown reference
    {"Unknown reference", "ar", "d", "مرجع غير معرّف"},
    {"Unknown reference", "da", "d", "ukendt reference"},
    {"Unknown reference", "de", "d", "Unbekannter Verweis"},
    {"Unknown reference", "es", "d", "Referencia desconocida"},
    {"Unknown reference", "et", "d", "Tundmatu viide"},
    {"Unknown reference", "fa", "d", "منبع ناشناس"},
    {"Unknown reference", "fr", "d", "Destination inconnue"},
    {"Unknown reference", "it", "d", "Riferimento sconosciuto"},
    {"Unknown reference", "ja", "dh", "不明な参照先"},
    {"Unknown reference", "nl", "d", "Onbekende verwijzing"},
    {"Unknown reference", "nn", "d", "Ukjent tilvising"},
    {"Unknown reference", "pl", "dh", "Nieznany odnośnik"},
    {"Unknown reference", "pt_BR", "dh", "Referência desconhecida"},
    {"Unknown reference", "ro", "dh", "Referință necunoscută"},
    {"Unknown reference", "ru", "hu", "Неизвестная ссылка"},
    {"Unknown reference", "sl", "d", "Neznana referenca"},
    {"Unknown reference", "sv", "dh", "Okänd referens"},
    {"Unknown reference", "tr", "d", "Bilinmeyen referans"},
    {"Unknown reference", "zh-CN", "hu", "未知引用"},
    // See figure %s
    {"See figure %s", "cs", "dh", "Viz obrázek %s"},
    {"See figure %s", "et", "d", "Vaata joonist %s"},
    {"See figure %s", "de", "d", "Siehe Abbildung %s"},
    {"See figure %s", "fa", "d", "نمایش شکل %s"},
    {"See figure %s", "fr", "default", "cf. figure %s"},
    {"See figure %s", "fr", "html", "cf.&nbsp;figure&nbsp;%s"},
    {"See figure %s", "fr", "latex", "cf.~figure~%s"},
    {"See figure %s", "it", "d", "Vedi figura %s"},
    {"See figure %s", "nl", "default", "Zie figuur %s"},
    {"See figure %s", "nl", "html", "Zie figuur&nbsp;%s"},
    {"See figure %s", "nl", "latex", "Zie figuur~%s"},
    {"See figure %s", "nn", "dh", "Sjå figur %s"},
    {"See figure %s", "pl", "d", "Patrz obrazek %s"},
    {"See figure %s", "pt_BR", "d", "Veja a figura %s"},
    {"See figure %s", "ro", "d", "Vezi figura %s"},
    {"See figure %s", "sl", "d", "Glej sliko %s"},
    {"See figure %s", "sv", "d", "Se illustration %s"},
    {"See figure %s", "tr", "dh", "bkz. şekil %s"},
    // See table %s
    {"See table %s", "cs", "d", "Viz tabulka %s"},
    {"See table %s", "et", "d", "Vaata tabelit %s"},
    {"See table %s", "de", "d", "Siehe Tabelle %s"},
    {"See table %s", "fa", "d", "نمایش جدول %s"},
    {"See table %s", "fr", "default", "cf. tableau %s"},
    {"See table %s", "fr", "html", "cf.&nbsp;tableau&nbsp;%s"},
    {"See table %s", "fr", "latex", "cf.~tableau~%s"},
    {"See table %s", "it", "d", "Vedi tabella %s"},
    {"See table %s", "nl", "default", "Zie tabel %s"},
    {"See table %s", "nl", "html", "Zie tabel&nbsp;%s"},
    {"See table %s", "nl", "latex", "Zie tabel~%s"},
    {"See table %s", "nn", "d", "Sjå tabell %s"},
    {"See table %s", "pl", "d", "Patrz tabela %s"},
    {"See table %s", "pt_BR", "d", "Veja a tabela %s"},
    {"See table %s", "ro", "d", "Vezi tabelul %s"},
    {"See table %s", "sl", "d", "Glej tabelo %s"},
    {"See table %s", "sv", "d", "Se tabell %s"},
    {"See table %s", "tr", "d", "bkz. tablo %s"},
    // See listing %s
    {"See listing %s", "cs", "d", "Viz program %s"},
    {"See listing %s", "et", "d", "Vaata loendit %s"},
    {"See listing %s", "de", "d", "Siehe Programmlisting %s"},
    {"See listing %s", "fa", "d", "نمایش برنامه‌ریزی %s"},
    {"See listing %s", "fr", "default", "cf. programme %s"},
    {"See listing %s", "fr", "html", "cf.&nbsp;programme&nbsp;%s"},
    {"See listing %s", "fr", "latex", "cf.~programme~%s"},
    {"See listing %s", "nl", "default", "Zie programma %s"},
    {"See listing %s", "nl", "html", "Zie programma&nbsp;%s"},
    {"See listing %s", "nn", "dh", "Sjå programmet %s"},
    {"See listing %s", "pl", "d", "Patrz listing %s"},
    {"See listing %s", "pt_BR", "d", "Veja a listagem %s"},
    {"See listing %s", "ro", "d", "Vezi programul %s"},
    {"See listing %s", "sl", "d", "Glej izpis programa %s"},
    {"See listing %s", "sv", "d", "Se programlistning %s"},
    {"See listing %s", "tr", "dh", "bkz. program %s"},
};

// Returns the nested map, building it from the rows on the first call. The function-local static
// is initialized once, with concurrent first callers waiting for it to finish, and later calls
// only return the reference. Nothing changes the map afterwards, so references into it stay valid
// while the program runs normally.
const Table& table() {
    static const Table value = [] {
        Table t;
        for (const auto& r : rows) {
            // operator[] creates the phrase and language levels when they are absent and returns
            // the existing ones otherwise. That is what lets several rows for one language add to
            // the same map instead of replacing each other.
            auto& langs = t[utf8ToUtf16(r.english)][utf8ToUtf16(r.language)];
            const std::string shape = r.shape;
            const auto text = utf8ToUtf16(r.text);
            if (shape == "d") {
                // With only "default" present, a request for any encoding ends up with this same
                // text.
                langs[u"default"] = text;
            } else if (shape == "dh") {
                // Both keys are needed: "html" serves HTML requests with references, while
                // "default" keeps the plain characters for the other encodings.
                langs[u"default"] = text;
                langs[u"html"] = charRefs(text);
            } else if (shape == "hu") {
                // This shape leaves out "default" on purpose of its definition, so encodings other
                // than HTML and UTF-8 fall through to English. "Footnotes" in "ru" gives "Сноски"
                // for utf8 but "Footnotes" for ascii or latex.
                langs[u"html"] = charRefs(text);
                langs[u"utf-8"] = text;
            } else {
                // The shape string becomes the key itself, so it has to be "default" or a spelling
                // that rawValue returns. A key such as "utf8" without the hyphen would be stored
                // but never looked up. If two rows produce the same key, the later one overwrites
                // the earlier.
                langs[utf8ToUtf16(shape)] = text;
            }
        }
        return t;
    }();
    return value;
}

// The English clock captions, whose order is the index shared with every row of clockRows.
// Inserting or moving an entry here requires the same change in each translated row, or captions
// would be paired with the wrong words.
const std::array<const char*, 9> clockEnglish = {"File", "L", "Timestamp", "Headline", "Time",
                                                 "ALL", "Total time", "File time", "Clock summary at"};

// One language's clock captions, held in the order of clockEnglish.
struct ClockRow {
    // Compared through asciiLower on both sides, so letter case does not matter but the separator
    // does: the Portuguese row is "pt-BR" here, while the document phrases use "pt_BR".
    const char* code;
    // The array size rejects a row with too many captions at compile time, but a row with too few
    // compiles and leaves null pointers at the end, which clockTable would then pass to
    // utf8ToUtf16.
    std::array<const char*, 9> captions;
};

// The "en" row copies clockEnglish, which therefore has to be defined above it. Looking up "en"
// returns the caption unchanged, the same result as an unlisted language.
const ClockRow clockRows[] = {
    {"en", clockEnglish},
    {"de", {"Datei", "E", "Zeitstempel", "Kopfzeile", "Dauer", "GESAMT", "Gesamtdauer", "Dateizeit", "Erstellt am"}},
    {"es", {"Archivo", "N", "Fecha y hora", "Tarea", "Duración", "TODO", "Duración total", "Tiempo archivo",
            "Generado el"}},
    {"fr", {"Fichier", "N", "Horodatage", "En-tête", "Durée", "TOUT", "Durée totale", "Durée fichier",
            "Horodatage sommaire à"}},
    {"nl", {"Bestand", "N", "Tijdstip", "Rubriek", "Duur", "ALLES", "Totale duur", "Bestandstijd",
            "Klok overzicht op"}},
    {"nn", {"Fil", "N", "Tidspunkt", "Overskrift", "Tid", "ALLE", "Total tid", "Filtid", "Tidsoversyn"}},
    {"pl", {"Plik", "P", "Data i godzina", "Nagłówek", "Czas", "WSZYSTKO", "Czas całkowity", "Czas pliku",
            "Poddumowanie zegara na"}},
    {"pt-BR", {"Arquivo", "N", "Data e hora", "Título", "Hora", "TODOS", "Hora total", "Hora do arquivo",
               "Resumo das horas em"}},
    {"sk", {"Súbor", "L", "Časová značka", "Záhlavie", "Čas", "VŠETKO", "Celkový čas", "Čas súboru",
            "Časový súhrn pre"}},
};

} // namespace

// Gives the name under which translate searches the innermost map, so these spellings must agree
// with the keys in the rows. The views point at string literals and stay valid after the call.
std::u16string_view rawValue(Encoding encoding) {
    switch (encoding) {
    case Encoding::html: return u"html";
    case Encoding::ascii: return u"ascii";
    case Encoding::latin1: return u"latin1";
    case Encoding::utf8: return u"utf-8";
    case Encoding::latex: return u"latex";
    }
    // Reached only when the argument holds a value with no case above; it is then treated as HTML.
    // Since the switch has no default label, a compiler that warns about unhandled enumerators can
    // point out a new one.
    return u"html";
}

// Inverts rawValue by trying each listed encoding, which keeps the spellings in one place. A new
// enumerator has to be added to this list by hand, or its name will not be recognized.
std::optional<Encoding> encodingFromRawValue(std::u16string_view raw) {
    for (auto e : {Encoding::html, Encoding::ascii, Encoding::latin1, Encoding::utf8, Encoding::latex})
        if (rawValue(e) == raw) return e;
    // The comparison is exact, so "UTF-8" or "utf8" ends here while "utf-8" yields Encoding::utf8.
    return std::nullopt;
}

// Looks for the phrase, then the language, then the exact encoding, then "default", and returns
// the input phrase if any needed step fails. The caller cannot tell a missing translation from a
// matching one. For "Table of Contents" in "fr", ascii gives "Sommaire", while utf8 has no entry
// of its own and gives "Table des matières".
std::u16string translate(std::u16string_view string, std::u16string_view language, Encoding encoding) {
    const auto& t = table();
    // The outer map's std::less<> allows a search by view without building a string.
    const auto entry = t.find(string);
    if (entry == t.end()) return std::u16string(string);
    // The inner maps use the default comparator, so their find needs a real std::u16string; hence
    // the temporaries here and below.
    const auto lang = entry->second.find(std::u16string(language));
    if (lang == entry->second.end()) return std::u16string(string);
    // The specific encoding must be tried before "default", otherwise hand-made variants such as
    // "cf.~section~%s" for latex would never be chosen. No row has a "latin1" key, so latin1
    // requests always go on to the next step.
    if (auto v = lang->second.find(std::u16string(rawValue(encoding))); v != lang->second.end()) return v->second;
    // The default text is returned without conversion to the requested encoding: "Table of
    // Contents" in "sv" yields "Innehåll" even for ascii.
    if (auto v = lang->second.find(u"default"); v != lang->second.end()) return v->second;
    // The language is known but has neither key, as with "ca" and utf8 for "Table of Contents",
    // where only "html" exists.
    return std::u16string(string);
}

// Turns the caption into a position in clockEnglish, then reads that position from the row of the
// requested language. "Time" is at index 4, so "de" gives "Dauer".
std::u16string clockTable(std::u16string_view caption, std::u16string_view language) {
    std::optional<size_t> index;
    for (size_t i = 0; i < clockEnglish.size(); ++i)
        if (utf8ToUtf16(clockEnglish[i]) == caption) index = i;
    // Captions are matched with exact case, and an unknown one is returned before the language is
    // considered. This check also guarantees that index holds a value when it is dereferenced
    // below.
    if (!index) return std::u16string(caption);
    // Lowered once outside the loop, since the wanted language is the same for each row.
    const auto wanted = ExportText::asciiLower(language);
    for (const auto& row : clockRows)
        if (ExportText::asciiLower(utf8ToUtf16(row.code)) == wanted) return utf8ToUtf16(row.captions[*index]);
    // No row matched the language, so the English caption is returned.
    return std::u16string(caption);
}

} // namespace quivane::ExportDictionary
