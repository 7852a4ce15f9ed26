/*
 * Pins down how OrgCrypt turns the body of an Org entry into PGP armour in place, reads it back,
 * and picks entries by tag. A typical test encrypts a small text, then hands the result and the
 * same character offset to decrypt, decryptInPlace or replacing. An offset names the entry it
 * falls in, so it need not point at the heading. Refusals arrive as OrgCrypt::Failure, whose
 * description is compared word for word.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "OrgCore/Crypto/OrgCrypt.h"
#include "OrgCore/Support/Utf.h"

using namespace quivane;

namespace {

// A fixed time keeps the tests independent of the clock.
const OrgCrypt::Time now{std::chrono::seconds(1700000000)};
// The last letter is outside ASCII, so the round trips also cover a passphrase that is not plain
// ASCII.
constexpr std::u16string_view pw = u"hunter2 \u00fc";

std::string u8(std::u16string_view s) { return utf16ToUtf8(s); }

// Runs f and returns the description of the Failure it threw. A call that wrongly succeeds gives
// "no failure", which then shows up as an ordinary string mismatch. Other exception types are not
// caught here and fail the test through the framework.
std::string failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const OrgCrypt::Failure& e) {
        return e.description();
    }
    return "no failure";
}

// Gives the first occurrence only, so the needle must not appear earlier in the text. A missing
// needle records a failure and yields -1, since EXPECT_NE does not stop the test.
std::int64_t offsetOf(std::u16string_view text, std::u16string_view needle) {
    const auto p = text.find(needle);
    EXPECT_NE(p, std::u16string_view::npos) << u8(needle);
    return static_cast<std::int64_t>(p);
}

// For texts that are not encrypted yet: encrypt returns nullopt when the entry already holds
// armour. The empty fallback lets the test run on after the recorded failure.
std::u16string encrypted(std::u16string_view text, std::int64_t at) {
    auto out = OrgCrypt::encrypt(text, at, pw, now);
    EXPECT_TRUE(out.has_value());
    return out.value_or(u"");
}

} // namespace

TEST(OrgCrypt, RoundTripsKeepMetadataInClear) {
    // The input splits into clear, body and an untouched rest. In "children" the rest is "* B\n";
    // in "trailing blank lines stay" it also includes the two blank lines, which are not
    // encrypted.
    struct Case {
        const char* what;
        std::u16string text;
        std::u16string entry;  // text inside the entry to encrypt
        std::u16string clear;  // the part that must stay before the armour
        std::u16string body;   // what is encrypted
    };
    const Case cases[] = {
        {"children", u"* A\nbody\n** child\nchild text\n* B\n", u"body", u"* A\n",
         u"body\n** child\nchild text\n"},
        {"trailing blank lines stay", u"* A\nbody\n\n  \n* B\n", u"body", u"* A\n", u"body\n"},
        {"no final line break", u"#+TITLE: t\n* A\nlast words", u"last", u"#+TITLE: t\n* A\n", u"last words"},
        {"metadata", u"* A :crypt:\nSCHEDULED: <2024-01-01 Mon>\n:PROPERTIES:\n:ID:       x1\n:END:\n\n"
                     u"CLOCK: [2024-01-01 Mon 10:00]--[2024-01-01 Mon 11:00] =>  1:00\n:LOGBOOK:\n- Note taken\n"
                     u":END:\nsecret\n** sub\n* B\n",
         u"secret", u"* A :crypt:\nSCHEDULED: <2024-01-01 Mon>\n:PROPERTIES:\n:ID:       x1\n:END:\n\n"
                     u"CLOCK: [2024-01-01 Mon 10:00]--[2024-01-01 Mon 11:00] =>  1:00\n:LOGBOOK:\n- Note taken\n:END:\n",
         u"secret\n** sub\n"},
        {"second planning line is body", u"* A\nDEADLINE: <2024-01-02 Tue>\nSCHEDULED: <2024-01-01 Mon>\nx\n",
         u"x", u"* A\nDEADLINE: <2024-01-02 Tue>\n", u"SCHEDULED: <2024-01-01 Mon>\nx\n"},
        {"empty body before the next heading", u"* A\n* B\n", u"* A", u"* A\n", u""},
        {"child entry", u"* A\n** B\nb text\n** C\n", u"b text", u"* A\n** B\n", u"b text\n"},
        {"unterminated logbook stays in the body", u"* A\n:LOGBOOK:\nx\n* B\n", u"x", u"* A\n", u":LOGBOOK:\nx\n"},
        {"CR LF lines", u"* A\r\nbody\r\n\r\n* B\r\n", u"body", u"* A\r\n", u"body\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The offset is computed once from the clear text and used on the encrypted text too. That
        // works because nothing before the body changes, so it still falls in the same entry.
        const auto at = offsetOf(c.text, c.entry);
        const auto body = OrgCrypt::bodyRange(c.text, at);
        ASSERT_TRUE(body);
        // The range is half open: end is the offset just after the last encrypted character.
        EXPECT_EQ(c.text.substr(body->start, body->end - body->start), c.body);
        const std::u16string enc = encrypted(c.text, at);
        EXPECT_TRUE(enc.starts_with(c.clear + u"-----BEGIN PGP MESSAGE-----\n")) << u8(enc);
        // Whatever followed the body comes back unchanged after the END line. The armour ends in a
        // line break even where the body had none, as in "no final line break".
        EXPECT_TRUE(enc.ends_with(u"-----END PGP MESSAGE-----\n" + c.text.substr(body->end))) << u8(enc);
        const auto range = OrgCrypt::encryptedRange(enc, at);
        ASSERT_TRUE(range);
        EXPECT_EQ(range->start, static_cast<std::int64_t>(c.clear.size()));
        const auto shown = OrgCrypt::decrypt(enc, at, pw);
        // The plaintext equals the body except in the CR LF case, where "body\r\n" is shown as
        // "body\n".
        EXPECT_EQ(shown.plaintext, c.body.find(u'\r') == std::u16string::npos ? c.body : u"body\n");
        EXPECT_EQ(shown.range, *range);
        // Clear text whose only line end is CR LF comes back with LF.
        const bool crlf = c.body.find(u'\r') != std::u16string::npos;
        EXPECT_EQ(OrgCrypt::decryptInPlace(enc, at, pw), crlf ? u"* A\r\nbody\n\r\n* B\r\n" : c.text);
        EXPECT_EQ(OrgCrypt::encrypt(enc, at, pw, now), std::nullopt); // encrypted already
    }
}

TEST(OrgCrypt, HeadingOnTheLastLineWithoutLineBreak) {
    const std::u16string text = u"* A\nx\n* B";
    // Offset 8 is the "B" of the last heading, which has neither a line break nor a body.
    // Encrypting must first end the heading line, and decrypting in place keeps that added break,
    // so this text does not return to its exact original form.
    const std::u16string enc = encrypted(text, 8);
    EXPECT_TRUE(enc.starts_with(u"* A\nx\n* B\n-----BEGIN PGP MESSAGE-----\n"));
    EXPECT_EQ(OrgCrypt::decrypt(enc, 8, pw).plaintext, u"");
    EXPECT_EQ(OrgCrypt::decryptInPlace(enc, 8, pw), u"* A\nx\n* B\n");
}

TEST(OrgCrypt, FindsEntriesAndRefusesWhatIsNotThere) {
    // The heading starts at 9, after eight letters and a line break. Offset 12 is the line break
    // that ends the heading line and still belongs to the entry.
    const std::u16string text = u"preamble\n* A\nbody\n";
    EXPECT_EQ(OrgCrypt::heading(text, 3), std::nullopt);
    EXPECT_EQ(OrgCrypt::heading(text, 12), 9);
    // An offset beyond the end counts as being in the last entry, while a negative one finds no
    // heading.
    EXPECT_EQ(OrgCrypt::heading(text, 1000), 9);
    EXPECT_EQ(OrgCrypt::heading(text, -5), std::nullopt);
    EXPECT_EQ(OrgCrypt::bodyRange(text, 0), std::nullopt);
    EXPECT_EQ(OrgCrypt::encryptedRange(text, 0), std::nullopt);
    EXPECT_EQ(OrgCrypt::encryptedRange(text, 12), std::nullopt);
    // The range queries answer nullopt where there is no entry or no armour; the calls that would
    // have to produce text throw instead.
    EXPECT_EQ(failureOf([&] { OrgCrypt::encrypt(text, 2, pw, now); }), "Before first headline");
    EXPECT_EQ(failureOf([&] { OrgCrypt::decrypt(text, 2, pw); }), "Not an encrypted entry");
    EXPECT_EQ(failureOf([&] { OrgCrypt::decrypt(text, 12, pw); }), "Not an encrypted entry");
    EXPECT_EQ(failureOf([&] { OrgCrypt::decryptInPlace(text, 12, pw); }), "Not an encrypted entry");
    EXPECT_EQ(failureOf([&] { OrgCrypt::replacing(text, 12, u"x", pw, now); }), "Not an encrypted entry");
    // "*bold" and "*** " inside lines are no headings.
    EXPECT_EQ(OrgCrypt::heading(u"*bold\ntext *** x\n", 10), std::nullopt);
}

TEST(OrgCrypt, RecognisesIndentedArmourOnlyWithinTheEntry) {
    const std::u16string enc = encrypted(u"* A\nsecret\n* B\n", 0);
    // Indent every armour line and add blanks after BEGIN and END.
    std::u16string indented;
    // This walk relies on the text ending in a line break. Without one, find would give npos, and
    // npos + 1 wraps round to 0 and starts the walk again.
    for (size_t p = 0; p < enc.size();) {
        const size_t lf = enc.find(u'\n', p);
        std::u16string line = enc.substr(p, lf - p);
        // Headings keep column 0, because an indented star would no longer start an entry.
        if (p > 0 && !line.starts_with(u"* ")) line = u"  " + line;
        if (line.find(u"-----") != std::u16string::npos) line += u" \t";
        indented += line + u"\n";
        p = lf + 1;
    }
    EXPECT_EQ(OrgCrypt::decrypt(indented, 0, pw).plaintext, u"secret\n");

    // An END line only after the next heading does not close the block.
    std::u16string split = enc;
    // The inserted text brings its own line break, so "* Intruder" starts a line wherever the
    // first "=" stands. BEGIN and END then lie in different entries.
    split.insert(split.find(u"=") - 1, u"\n* Intruder");
    EXPECT_EQ(OrgCrypt::encryptedRange(split, 0), std::nullopt);
    EXPECT_EQ(failureOf([&] { OrgCrypt::decrypt(split, 0, pw); }), "Not an encrypted entry");
}

TEST(OrgCrypt, DecryptFailures) {
    const std::u16string enc = encrypted(u"* A\nsecret text of some length\n", 0);
    EXPECT_EQ(failureOf([&] { OrgCrypt::decrypt(enc, 0, u"wrong"); }), "Wrong passphrase");
    EXPECT_EQ(failureOf([&] { OrgCrypt::decryptInPlace(enc, 0, u"wrong"); }), "Wrong passphrase");

    // The entry text has no blank line, so the first one is the separator between the armour's
    // head and its data. Adding 2 skips both line breaks and lands on the first data character.
    const size_t body = enc.find(u"\n\n") + 2;
    std::u16string damaged = enc;
    // "!" is not in the base64 alphabet, so the data cannot be decoded at all.
    damaged[body + 10] = u'!';
    EXPECT_EQ(failureOf([&] { OrgCrypt::decrypt(damaged, 0, pw); }), "The PGP message is damaged");
    std::u16string changed = enc;
    // Another valid base64 letter still decodes, so only the checksum can notice it. Choosing
    // between A and B guarantees that the character really changes.
    changed[body + 10] = changed[body + 10] == u'A' ? u'B' : u'A';
    EXPECT_EQ(failureOf([&] { OrgCrypt::decrypt(changed, 0, pw); }), "The PGP message's checksum is wrong");
}

TEST(OrgCrypt, ReplacingReencryptsAndDecryptInPlaceAdjustsLevels) {
    const std::u16string text = u"* Top\n** Entry\nold\n** Next\n";
    const auto at = offsetOf(text, u"** Entry");
    const std::u16string enc = encrypted(text, at);
    // The entry has level 2, so headings put back below it need at least level 3. "* one" and "**
    // two" both move down by two, which keeps their distance, while "*** deep" already fits and
    // stays. Decrypt shows the stored levels, and only decryptInPlace shifts them. Line ends turn
    // into LF only if no bare LF is present: "a\r\nb\n" is kept as it is.
    struct Case {
        std::u16string clear;
        std::u16string plaintext; // as decrypt shows it
        std::u16string inPlace;   // the entry's new body
    };
    const Case cases[] = {
        {u"* one\n** two\ntext\n", u"* one\n** two\ntext\n", u"*** one\n**** two\ntext\n"},
        {u"** same\n", u"** same\n", u"*** same\n"},
        {u"*** deep\n**** deeper\n", u"*** deep\n**** deeper\n", u"*** deep\n**** deeper\n"},
        {u"a\r\nb\r\n", u"a\nb\n", u"a\nb\n"},
        {u"a\r\nb\n", u"a\r\nb\n", u"a\r\nb\n"},
        {u"no line break", u"no line break", u"no line break\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(u8(c.clear));
        const std::u16string again = OrgCrypt::replacing(enc, at, c.clear, pw, now);
        EXPECT_NE(again, enc);
        EXPECT_TRUE(again.starts_with(u"* Top\n** Entry\n-----BEGIN PGP MESSAGE-----\n"));
        EXPECT_TRUE(again.ends_with(u"-----END PGP MESSAGE-----\n** Next\n"));
        EXPECT_EQ(OrgCrypt::decrypt(again, at, pw).plaintext, c.plaintext);
        // A body without a final line break gets one here, or "** Next" would be glued to its last
        // line and stop being a heading.
        EXPECT_EQ(OrgCrypt::decryptInPlace(again, at, pw), u"* Top\n** Entry\n" + c.inPlace + u"** Next\n");
    }
}

TEST(OrgCrypt, EncryptAllCountsNewlyEncryptedEntries) {
    const std::u16string alreadyC = encrypted(u"* C :crypt:\nc secret\n", 0);
    const std::u16string text = u"#+TITLE: x\n* A :crypt:\na secret\n** B :crypt:\nb secret\n" + alreadyC +
                                u"* Plain :Crypt:\nvisible\n* D :work:crypt:\nd secret\n";
    // A, B, C and D carry the tag. Tags are compared with case, so ":Crypt:" does not count.
    EXPECT_EQ(OrgCrypt::taggedHeadings(text, u"crypt").size(), 4u);
    const auto all = OrgCrypt::encryptAll(text, pw, u"crypt", now);
    // Only A and D are newly encrypted: B disappears inside A's armour as part of its body, and C
    // was encrypted before.
    EXPECT_EQ(all.count, 2);
    for (const auto* secret : {u"a secret", u"b secret", u"c secret", u"d secret", u"* B"}) {
        EXPECT_EQ(all.text.find(secret), std::u16string::npos) << u8(secret);
    }
    EXPECT_NE(all.text.find(u"* Plain :Crypt:\nvisible\n"), std::u16string::npos);
    // B's heading is now ciphertext, which leaves A, C and D to be found.
    EXPECT_EQ(OrgCrypt::taggedHeadings(all.text, u"crypt").size(), 3u);
    for (const auto* entry : {u"* A", u"* C", u"* D"}) {
        EXPECT_TRUE(OrgCrypt::encryptedRange(all.text, offsetOf(all.text, entry))) << u8(entry);
    }
    const auto a = offsetOf(all.text, u"* A");
    EXPECT_EQ(OrgCrypt::decrypt(all.text, a, pw).plaintext, u"a secret\n** B :crypt:\nb secret\n");

    const auto none = OrgCrypt::encryptAll(text, pw, u"secret", now);
    EXPECT_EQ(none.count, 0);
    EXPECT_EQ(none.text, text);
}

TEST(OrgCrypt, TaggedHeadingsInheritAndReadFileTags) {
    const std::u16string text = u"* A :x:\n** B\n*** C :y:\n* D\n** E :x:y:\n";
    // B and C inherit x from A, whereas D at 23 starts a new tree without it. The offsets follow
    // from line lengths: 8 for the first line, then 5, 10 and 4.
    EXPECT_EQ(OrgCrypt::taggedHeadings(text, u"x"), (std::vector<std::int64_t>{0, 8, 13, 27}));
    EXPECT_EQ(OrgCrypt::taggedHeadings(text, u"y"), (std::vector<std::int64_t>{13, 27}));
    // The file tags line is 16 characters long, and its tag reaches both headings although neither
    // has one of its own.
    EXPECT_EQ(OrgCrypt::taggedHeadings(u"#+filetags: :z:\n* A\n* B\n", u"z"), (std::vector<std::int64_t>{16, 20}));
    EXPECT_TRUE(OrgCrypt::taggedHeadings(u"* title with :x: inside\n", u"x").empty());
    // Tags need a blank before their first colon and must close the line, so neither this title
    // nor the one above has tags.
    EXPECT_TRUE(OrgCrypt::taggedHeadings(u"* title:x:\n", u"x").empty());
    // A heading may consist of tags alone. The second one has a tab before its tags, a tag with
    // accented letters, and a blank and CR after them.
    EXPECT_EQ(OrgCrypt::taggedHeadings(u"* :x:\n* t \t:a:\u00e9t\u00e9:x: \r\n", u"x"), (std::vector<std::int64_t>{0, 6}));
    // A very long line of colons is read in linear time.
    EXPECT_TRUE(OrgCrypt::taggedHeadings(u"* a" + std::u16string(200000, u':') + u"b\n", u"x").empty());
}

// With CR LF line ends the planning line, property drawer, clock lines and
// logbook still stay in clear: only the entry's text is encrypted.
TEST(OrgCrypt, MetadataStaysInClearWithCRLF) {
    const std::u16string text =
        u"* A :crypt:\r\nSCHEDULED: <2024-01-01 Mon>\r\n:PROPERTIES:\r\n:ID:       x1\r\n:END:\r\n\r\n"
        u"CLOCK: [2024-01-01 Mon 10:00]--[2024-01-01 Mon 11:00] =>  1:00\r\n:LOGBOOK:\r\n- Note taken\r\n"
        u":END:\r\nsecret\r\n** sub\r\n* B\r\n";
    const auto body = OrgCrypt::bodyRange(text, offsetOf(text, u"secret"));
    ASSERT_TRUE(body);
    // The range covers the source text as it stands, so the CR LF line ends are still there; the
    // subheading belongs to the body.
    EXPECT_EQ(u8(text.substr(body->start, body->end - body->start)), "secret\r\n** sub\r\n");
}
