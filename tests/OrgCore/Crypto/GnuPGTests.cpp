// Interoperability with GnuPG as an independent OpenPGP peer: messages it
// writes must decrypt here, and messages written here must decrypt there.
// The peer runs in a temporary home with the passphrase given in batch mode;
// the tests are skipped when gpg is not installed.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "OrgCore/Crypto/OpenPGP.h"
#include "OrgCore/Crypto/OrgCrypt.h"
#include "OrgCore/Support/Utf.h"

using namespace quivane;
using OpenPGP::Bytes;
namespace fs = std::filesystem;

namespace {

// The same passphrase as UTF-8 for the shell and as UTF-16 for the library, so the two must change
// together. The accented letter makes the tests depend on both sides hashing the same octets.
constexpr const char* passphrase = "gr\xC3\xBCne Wiese 42";
constexpr const char16_t* passphrase16 = u"gr\u00fcne Wiese 42";

bool haveGpg() { return std::system("command -v gpg >/dev/null 2>&1") == 0; }

// Gives each test its own gpg home, files and log under one temporary directory, removed
// afterwards. Commands go through the shell, and the helpers return its raw status, with 0 for
// success.
class GnuPG : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip leaves dir_ empty and TearDown still runs, which is why TearDown checks dir_
        // first.
        if (!haveGpg()) GTEST_SKIP() << "gpg is not installed";
        // mkdtemp replaces the six X characters in place, so this has to be a writable array.
        char pattern[] = "/tmp/quivane-gpg-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::create_directory(dir_ / "home");
        fs::permissions(dir_ / "home", fs::perms::owner_all, fs::perm_options::replace);
    }
    void TearDown() override {
        if (dir_.empty()) return;
        // gpg may have started an agent for this home, so it is stopped while the home still
        // exists. The error_code overload below keeps a failed removal from throwing.
        gpgRaw("gpgconf --kill gpg-agent");
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    int gpgRaw(const std::string& command) {
        // The log redirection comes last and truncates the file, so log() shows the latest command
        // alone. A command may carry its own input redirection.
        const std::string line = "GNUPGHOME='" + (dir_ / "home").string() + "' " + command + " >'" +
                                 (dir_ / "log").string() + "' 2>&1";
        return std::system(line.c_str());
    }
    int gpg(const std::string& args) {
        // Batch and loopback modes take the passphrase from the command line without a prompt. It
        // stands in single quotes, so it must not contain one. --yes allows repeated writes to the
        // same output file.
        return gpgRaw(std::string("gpg --batch --yes --quiet --no-symkey-cache --pinentry-mode loopback --passphrase '") +
                      passphrase + "' " + args);
    }
    std::string path(const char* name) const { return "'" + (dir_ / name).string() + "'"; }
    void write(const char* name, const Bytes& bytes) {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before gpg reads it.
        std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    Bytes read(const char* name) {
        std::ifstream in(dir_ / name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    std::string log() {
        std::ifstream in(dir_ / "log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir_;
};

Bytes sampleText(size_t repeats) {
    std::string s;
    for (size_t i = 0; i < repeats; ++i) s += "* Heading " + std::to_string(i) + " \xC3\xA9t\xC3\xA9\n  Some body text.\n";
    return Bytes(s.begin(), s.end());
}

// Tries a wrong passphrase on an Org entry; "decrypted" means that nothing was thrown.
std::string failureOf(std::u16string_view entryText) {
    try {
        OrgCrypt::decrypt(entryText, 0, u"wrong");
    } catch (const OrgCrypt::Failure& f) {
        return f.description();
    }
    return "decrypted";
}

} // namespace

TEST_F(GnuPG, MessagesWrittenByGpgDecryptHere) {
    const Bytes data = sampleText(40);
    write("in", data);
    // A low count keeps key derivation quick across the many runs.
    const std::string fast = " --s2k-count 65536";
    const std::string variants[] = {
        "--cipher-algo AES --s2k-mode 3 --s2k-digest-algo SHA1 --compress-algo none" + fast,
        "--cipher-algo AES192 --s2k-mode 3 --s2k-digest-algo SHA256 --compress-algo zip" + fast,
        "--cipher-algo AES256 --s2k-mode 3 --s2k-digest-algo SHA512 --compress-algo zlib" + fast,
        "--cipher-algo AES256 --s2k-mode 0 --s2k-digest-algo MD5 --compress-algo zip",
        "--cipher-algo AES --s2k-mode 1 --s2k-digest-algo SHA224 --compress-algo zlib",
        "--cipher-algo AES192 --s2k-mode 1 --s2k-digest-algo SHA384 --compress-algo none",
        "--cipher-algo AES256 --s2k-mode 3 --s2k-digest-algo SHA384 --compress-algo zlib" + fast,
        "--cipher-algo AES --s2k-mode 3 --s2k-digest-algo SHA224 --compress-algo zip" + fast,
        "--cipher-algo AES256 --s2k-mode 0 --s2k-digest-algo SHA256 --compress-algo none",
        // GnuPG's own defaults (its calibrated count).
        "",
    };
    for (const auto& v : variants) {
        for (const bool armor : {false, true}) {
            // Reading from a pipe makes gpg write partial body lengths.
            const std::string io = armor ? " --armor --comment 'made by: a test' -o " + path("out") + " " + path("in")
                                         : " -o " + path("out") + " < " + path("in");
            ASSERT_EQ(gpg("--symmetric " + v + io), 0) << v << log();
            const Bytes out = read("out");
            Bytes message = out;
            if (armor) message = OpenPGP::dearmor(utf8ToUtf16(std::string(out.begin(), out.end())));
            try {
                // Catching the failure here names the variant and lets the remaining ones run.
                EXPECT_EQ(OpenPGP::decrypt(message, passphrase16), data) << v;
            } catch (const OpenPGP::Failure& f) {
                ADD_FAILURE() << v << " (armour " << armor << "): " << f.what();
            }
            EXPECT_EQ([&] {
                try {
                    OpenPGP::decrypt(message, u"not it");
                } catch (const OpenPGP::Failure& f) {
                    return f.description();
                }
                return std::string("decrypted");
            }(),
                      "Bad session key");
        }
    }
}

TEST_F(GnuPG, MessagesWrittenHereDecryptInGpg) {
    // 400 repeats come to about 15,000 octets, beyond the 8383 that a two-octet packet length can
    // express.
    for (const Bytes& data : {Bytes{}, sampleText(1), sampleText(400)}) {
        const std::u16string armored =
            OpenPGP::encrypt(data, passphrase16, std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)));
        const std::string text = utf16ToUtf8(armored);
        write("msg.asc", Bytes(text.begin(), text.end()));
        ASSERT_EQ(gpg("--decrypt -o " + path("plain") + " " + path("msg.asc")), 0) << log();
        EXPECT_EQ(read("plain"), data);
    }
}

TEST_F(GnuPG, ArmourFromGpgInAnEntryDecrypts) {
    const Bytes data = sampleText(3);
    write("in", data);
    ASSERT_EQ(gpg("--symmetric --armor --comment 'entry test' --s2k-count 65536 -o " + path("out") + " " + path("in")),
              0)
        << log();
    const Bytes out = read("out");
    // The armour sits after a property drawer and before the next heading, so the block must be
    // found inside the entry. The range checked below starts at its offset in the whole text, not
    // within the entry.
    const std::u16string text =
        u"* Entry :crypt:\n:PROPERTIES:\n:ID: e1\n:END:\n" + utf8ToUtf16(std::string(out.begin(), out.end())) + u"* Next\n";
    const auto shown = OrgCrypt::decrypt(text, 3, passphrase16);
    EXPECT_EQ(shown.plaintext, utf8ToUtf16(std::string(data.begin(), data.end())));
    EXPECT_EQ(shown.range.start, static_cast<std::int64_t>(text.find(u"-----BEGIN")));
    // OrgCrypt words this differently from OpenPGP, which reports "Bad session key" for a wrong
    // passphrase.
    EXPECT_EQ(failureOf(text), "Wrong passphrase");
}
