/*
 * Checks equality, ordering and locale choice of Collator, partly against fixed tables and partly
 * by holding its two ways of deciding equality, equal() and compare() == 0, against each other.
 * The German and root collators are built once and shared by the tests, while the Turkish and
 * Hungarian ones belong to the single test that needs them. The last test changes environment
 * variables of the whole process and relies on a guard object to put them back.
 */
#include "platform/collate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace dsl {
namespace {

// Built on the first call and kept until the process ends, so the tests share one collator; the
// const reference keeps them from changing it.
const Collator& german()
{
    static const Collator c("de_DE.UTF-8");
    return c;
}

const Collator& root()
{
    static const Collator c("C");
    return c;
}

TEST(Collator, EqualityIgnoresCaseOnly)
{
    struct Case
    {
        const char* a;
        const char* b;
        bool equal;
    };

    const Case cases[] = {
        {"LM317", "lm317", true},
        {"LM-317", "LM317", false},  // punctuation counts
        {"LM 317", "LM317", false},
        {"ä", "Ä", true},
        {"ä", "a", false},                // accents count
        {"e\xCC\x81", "\xC3\xA9", true},  // decomposed and precomposed é
        {"\xE4", "ä", true},              // Windows-1252 ä is the text ä
        {"\xE4", "\xC4", true},
        {"\xE4", "\xF6", false},
        {"\x80", "€", true},
        // ICU alone ignores control characters; 0x81 and 0x8D stand for two of them.
        {"A\x81", "A\x8D", false},
        {"A\x81", "A", false},
        {"LM317\x01", "LM317", false},
        {"straße", "STRASSE", false},
        {"", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(german().equal(c.a, c.b), c.equal);
        // compare() has to give 0 for exactly the pairs that equal() accepts, or sorting and
        // matching would disagree.
        EXPECT_EQ(german().compare(c.a, c.b) == 0, c.equal);
        // The same table holds without a language, so none of these results may depend on German
        // rules.
        EXPECT_EQ(root().equal(c.a, c.b), c.equal);
    }
}

TEST(Collator, GermanOrderIgnoresCaseAndPutsPunctuationFirst)
{
    // The lone byte C4 is Windows-1252 for Ä, so UTF-8 and Windows-1252 words are sorted together
    // here.
    std::vector<std::string> words = {
        "Zucker", "LM317", "Äpfel", "birne", "LM-317", "apfel", "\xC4rger", "Birne2"};
    // std::sort may reorder equal elements, which does no harm because no two of these words
    // compare equal.
    std::sort(words.begin(), words.end(), [](const std::string& a, const std::string& b) {
        return german().compare(a, b) < 0;
    });
    // Accents decide only between words that are otherwise alike: "apfel" precedes "Äpfel", yet
    // "Äpfel" precedes "Ärger" because p comes before r. "LM-317" precedes "LM317" because the
    // hyphen sorts before the digit 3.
    EXPECT_EQ(words,
              (std::vector<std::string>{
                  "apfel", "Äpfel", "\xC4rger", "birne", "Birne2", "LM-317", "LM317", "Zucker"}));
}

// The ASCII shortcut of equal() must agree with ICU on every pair of printable ASCII characters
// and on short strings of them; a locale that tailors ASCII must not take it.
TEST(Collator, AsciiShortcutAgreesWithIcu)
{
    const Collator turkish("tr_TR.UTF-8");
    const Collator hungarian("hu_HU.UTF-8");
    EXPECT_TRUE(german().asciiCaseOnly());
    EXPECT_TRUE(root().asciiCaseOnly());
    EXPECT_FALSE(turkish.asciiCaseOnly());
    EXPECT_FALSE(hungarian.asciiCaseOnly());
    // Turkish pairs i with İ and ı with I, so folding ASCII case would wrongly make these two
    // equal.
    EXPECT_FALSE(turkish.equal("i", "I"));

    for (const Collator* coll : {&german(), &root()}) {
        for (int x = 0x20; x <= 0x7E; ++x) {
            for (int y = 0x20; y <= 0x7E; ++y) {
                const std::string a(1, static_cast<char>(x));
                const std::string b(1, static_cast<char>(y));
                // Plain ASCII folding is the independent yardstick for both methods; x and y stay
                // within 0x20 to 0x7E, which std::tolower accepts.
                const bool sameIgnoringCase = std::tolower(x) == std::tolower(y);
                ASSERT_EQ(coll->compare(a, b) == 0, sameIgnoringCase) << a << " " << b;
                ASSERT_EQ(coll->equal(a, b), sameIgnoringCase) << a << " " << b;
            }
        }
    }
    const std::string alphabet = "aAiI1 -.'";
    std::vector<std::string> texts = {""};
    for (std::size_t len = 0; len < 2; ++len) {
        // The count is taken before the loop appends to the same vector; testing against the
        // growing size would never end. The list goes from 1 text to 10 and then to 100, with the
        // one-character texts in it twice because "" is extended in both rounds.
        const std::size_t n = texts.size();
        for (std::size_t i = 0; i < n; ++i) {
            for (char c : alphabet) {
                texts.push_back(texts[i] + c);
            }
        }
    }
    for (const Collator* coll : {&german(), &turkish, &hungarian}) {
        for (const std::string& a : texts) {
            for (const std::string& b : texts) {
                ASSERT_EQ(coll->equal(a, b), coll->compare(a, b) == 0) << a << "|" << b;
            }
        }
    }
}

TEST(Collator, LocaleNames)
{
    struct Case
    {
        const char* posix;
        const char* icu;
    };

    // Charset and modifier are cut off, and the names without a language give the empty ICU name.
    const Case cases[] = {
        {"de_DE.UTF-8", "de_DE"},
        {"de_DE.UTF-8@euro", "de_DE"},
        {"de_DE@euro", "de_DE"},
        {"en_US", "en_US"},
        {"C", ""},
        {"POSIX", ""},
        {"C.UTF-8", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.posix);
        EXPECT_EQ(icuLocaleFromPosix(c.posix), c.icu);
        // The constructor must arrive at the same name as the free function.
        EXPECT_EQ(Collator(c.posix).icuLocale(), c.icu);
    }
}

// Restores the variables it touches when it goes.
class EnvGuard
{
public:
    EnvGuard()
    {
        for (const char* var : kVars) {
            const char* v = std::getenv(var);
            // The text is copied because a later setenv() may invalidate the pointer from
            // getenv(). nullopt keeps an unset variable apart from one set to "".
            m_saved.push_back(v != nullptr ? std::optional<std::string>(v) : std::nullopt);
        }
    }

    ~EnvGuard()
    {
        for (std::size_t i = 0; i < m_saved.size(); ++i) {
            if (m_saved[i]) {
                ::setenv(kVars[i], m_saved[i]->c_str(), 1);
            } else {
                ::unsetenv(kVars[i]);
            }
        }
    }

    // Each variable that a test changes must be listed here, or its change outlives the test.
    static constexpr const char* kVars[] = {"LC_ALL", "LC_COLLATE", "LANG"};

private:
    // One entry for each name in kVars, in the same order, since the destructor pairs them by
    // index.
    std::vector<std::optional<std::string>> m_saved;
};

TEST(Collator, UserLocaleComesFromLcAllThenLcCollateThenLang)
{
    // Must come before the first setenv(), or the changed values would be saved as the old ones.
    const EnvGuard guard;
    ::setenv("LC_ALL", "", 1);
    ::setenv("LC_COLLATE", "sv_SE.UTF-8", 1);
    ::setenv("LANG", "de_DE.UTF-8", 1);
    // LC_ALL is set but empty, which counts as not set, so LC_COLLATE decides.
    EXPECT_EQ(userCollationLocale(), "sv_SE.UTF-8");
    ::setenv("LC_ALL", "fr_FR.UTF-8", 1);
    EXPECT_EQ(userCollationLocale(), "fr_FR.UTF-8");
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_COLLATE");
    EXPECT_EQ(userCollationLocale(), "de_DE.UTF-8");
    ::unsetenv("LANG");
    EXPECT_EQ(userCollationLocale(), "");
}

}  // namespace
}  // namespace dsl
