// The shortcut of the collation against the collator itself: every answer it gives must be the
// collator's, over all short texts of an alphabet that holds what can go wrong (case, blank,
// punctuation, umlauts and accents as UTF-8 and as Windows-1252, 'ß' that weighs as "ss", 'ø'
// that is a letter of its own, a combining mark, an ignorable control byte), and over longer
// random texts that share long beginnings.

#include "platform/latin_collation.h"

#include "platform/collate.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace dsl {
namespace {

const std::vector<std::string>& alphabet()
{
    static const std::vector<std::string> symbols = {
        "a",        "A", "b", "z", "0", "9", " ", "-", ":", ">", "_", "/", "~",
        "\xC3\xA4",  // ä
        "\xC3\x84",  // Ä
        "\xC3\xA9",  // é
        "\xC3\x9F",  // ß
        "\xC3\xB8",  // ø
        "\xC5\xA0",  // Š
        "\xE4",      // ä in Windows-1252: makes the text invalid UTF-8
        "\x8A",      // Š in Windows-1252
        "\xCC\x81",  // combining acute accent
        "\x01",      // ignored by the collation
    };
    return symbols;
}

int sign(int v)
{
    return (v > 0) - (v < 0);
}

// Whether the table's shortcut is on: a table that turned itself off summarises every text,
// even a plain letter, as kUnknownProxy.
bool shortcutOn(const LatinCollation& latin)
{
    return !(latin.proxy("a", true) == LatinCollation::kUnknownProxy);
}

void expectAgrees(const LatinCollation& latin,
                  const Collator& collator,
                  const std::string& a,
                  const std::string& b)
{
    const int want = sign(collator.compare(a, b));
    ASSERT_EQ(latin.compare(a, b, collator), want) << '"' << a << "\" vs \"" << b << '"';
    const int byProxy =
        LatinCollation::compareProxies(latin.proxy(a, isValidUtf8(a)), latin.proxy(b, isValidUtf8(b)));
    ASSERT_TRUE(byProxy == 0 || byProxy == want) << '"' << a << "\" vs \"" << b << '"';
}

TEST(LatinCollation, AgreesWithTheCollatorOnAllShortTexts)
{
    const Collator collator("de_DE.UTF-8");
    const LatinCollation latin(collator);
    ASSERT_TRUE(shortcutOn(latin));
    std::vector<std::string> texts = {""};
    for (const std::string& x : alphabet()) {
        texts.push_back(x);
        for (const std::string& y : alphabet()) {
            texts.push_back(x + y);
        }
    }
    for (const std::string& a : texts) {
        for (const std::string& b : texts) {
            expectAgrees(latin, collator, a, b);
        }
    }
}

TEST(LatinCollation, AgreesWithTheCollatorOnLongTextsWithCommonBeginnings)
{
    const Collator collator("de_DE.UTF-8");
    const LatinCollation& latin = LatinCollation::forCollator(collator);
    std::mt19937 rng(4711);
    auto text = [&](std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) {
            s += alphabet()[rng() % alphabet().size()];
        }
        return s;
    };
    for (int i = 0; i < 20000; ++i) {
        const std::string common = text(rng() % 12);
        expectAgrees(latin, collator, common + text(rng() % 4), common + text(rng() % 4));
    }
}

TEST(LatinCollation, ProxiesDecideByTheFirst18Characters)
{
    const Collator collator("de_DE.UTF-8");
    const LatinCollation& latin = LatinCollation::forCollator(collator);

    struct Case
    {
        const char* a;
        const char* b;
        int result;
    };

    const Case cases[] = {
        {"LM317 : x", "lm7805", -1},       // '3' before '7'
        {"lm317", "LM317 : x", -1},        // the shorter text first
        {"Vishay", "W\xC3\xBCrth", -1},    // decided before the umlaut
        {"W\xC3\xBCrth", "Wago", 1},       // 'ü' weighs as 'u'
        {"\xC3\x84lterer", "Analog", -1},  // 'Ä' as 'A', then 'l' before 'n'
        {"Stra\xC3\x9F"
         "e",
         "Strasse",
         0},                               // 'ß' is two weights: only the collator knows
        {"\xC4rger", "Arger", 0},          // Windows-1252 'Ä': equal weights, accents differ
        {"abcdefghiX", "abcdefghiY", -1},  // the tenth character decides
        {"abcdefghijklmnopqrX", "abcdefghijklmnopqrY", 0},  // the 19th is beyond the proxy
        {"LM317", "lm317", 0},                              // equal with case ignored
        {"a-b", "ab", -1},                                  // punctuation counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(LatinCollation::compareProxies(latin.proxy(c.a, isValidUtf8(c.a)),
                                                 latin.proxy(c.b, isValidUtf8(c.b))),
                  c.result);
        if (c.result != 0) {
            EXPECT_EQ(sign(collator.compare(c.a, c.b)), c.result);
        }
    }
}

TEST(LatinCollation, TurnsItselfOffWhereTheLocaleJoinsLetters)
{
    // Czech sorts "ch" after "h"; Danish "aa" after "z".
    for (const char* locale : {"cs_CZ.UTF-8", "da_DK.UTF-8"}) {
        SCOPED_TRACE(locale);
        const Collator collator(locale);
        const LatinCollation latin(collator);
        EXPECT_FALSE(shortcutOn(latin));
        EXPECT_EQ(latin.compare("chata", "hrad", collator), sign(collator.compare("chata", "hrad")));
        EXPECT_EQ(latin.proxy("chata", true), LatinCollation::kUnknownProxy);
    }
    EXPECT_TRUE(shortcutOn(LatinCollation(Collator("C"))));
}

TEST(LatinCollation, SaysWhereLoweredTextsCompareOtherwise)
{
    // Turkish: I is the capital of dotless i, so "Iz" sorts before "ia"; a summary of the
    // lowered text would put it after. The real texts still have exact summaries.
    const Collator turkish("tr_TR.UTF-8");
    ASSERT_LT(turkish.compare("Iz", "ia"), 0);
    const LatinCollation latin(turkish);
    EXPECT_TRUE(shortcutOn(latin));
    EXPECT_FALSE(latin.caseBlind());
    EXPECT_LT(LatinCollation::compareProxies(latin.proxy("Iz", true), latin.proxy("ia", true)), 0);
    EXPECT_TRUE(LatinCollation(Collator("de_DE.UTF-8")).caseBlind());
    EXPECT_FALSE(LatinCollation(Collator("cs_CZ.UTF-8")).caseBlind());
}

}  // namespace
}  // namespace dsl
