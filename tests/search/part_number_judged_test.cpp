// Judged queries of the part-number ranking: texts an engineer types, with the first lines a
// good ranking shows, over the demo library and over a generated corpus (the benchmarks'
// generator, fixed seed). Also: typing a text keystroke by keystroke on threads with tiny
// chunks gives the lines of a fresh one-thread search, on the corpus.

#include "corpus.h"
#include "index/library_index.h"
#include "index/startup_load.h"
#include "platform/collate.h"
#include "search/search.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace dsl {
namespace {

using Lines = std::vector<std::string>;

// Passed to the loader as its clock, so the load gets the same time in every run.
std::string noon()
{
    return "01.01.2026 12:00:00";
}

// One started library per process, searched in the part-number ranking.
struct Started
{
    bench::TempFolder folder{"dsl-judged"};
    LibraryIndex index;
};

// The static is set up on the first call only, so the rows share one loaded index and must not
// change it.
Started& demoLibrary()
{
    static Started* lib = [] {
        auto* s = new Started;
        // Works on a copy in the temporary folder, so nothing the load may write lands in the demo
        // folder of the source tree.
        std::filesystem::copy(DSL_DEMO_DIR, s->folder.path(), std::filesystem::copy_options::recursive);
        loadIndexAtStartup(s->index, s->folder.path(), noon);
        return s;
    }();
    return *lib;
}

Started& corpusLibrary()
{
    static Started* lib = [] {
        auto* s = new Started;
        // The expected lines of the corpus table hold for this generator and this size of 20000;
        // changing either can put other designations first.
        bench::writeStartupLibrary(s->folder.path(),
                                   bench::generateCorpus(bench::startupLibraryOptions(20000)));
        loadIndexAtStartup(s->index, s->folder.path(), noon);
        return s;
    }();
    return *lib;
}

// One row of a table. An empty list leaves its source unchecked instead of demanding that nothing
// is found there, because the found lines are cut to the length of the expected ones.
struct Judged
{
    const char* name;
    std::string text;
    Lines entries;    // the first entry lines
    Lines fileNames;  // the first file-name lines, below the library folder
};

// The first lines of each source, file lines without the library folder.
void expectFirstLines(Started& lib, const Judged& j)
{
    // A new searcher for each row, so a row's result cannot depend on the text searched before it.
    Searcher searcher(lib.index);
    searcher.setRanking(Ranking::PartNumber);
    FoundList found;
    ASSERT_NO_THROW(searcher.run(j.text, found));
    const SourceCounts& counts = searcher.lastCounts();
    Lines entries;
    Lines names;
    // The found list holds the entries first, then the file names, then the paths; the loop ends
    // before the paths, which these tables do not judge.
    for (std::size_t i = 0; i < counts.entries + counts.fileNames; ++i) {
        if (i < counts.entries) {
            entries.push_back(found[i].text);
        } else {
            // The rows have no leading slash, as in "Spannungsregler/lm317.pdf", so path() has to
            // end in a separator for this cut to match.
            names.push_back(found[i].text.substr(lib.folder.path().size()));
        }
    }
    // Cutting to the shorter length compares only the top lines. With 31 found and 2 expected, 2
    // are compared; with 1 found and 2 expected, the list stays at 1 and the comparison fails.
    entries.resize(std::min(entries.size(), j.entries.size()));
    names.resize(std::min(names.size(), j.fileNames.size()));
    EXPECT_EQ(entries, j.entries);
    EXPECT_EQ(names, j.fileNames);
}

// An empty class of its own, because a value-parameterised suite is bound to its class name: the
// demo rows and the corpus rows must run against different libraries.
class DemoJudged : public ::testing::TestWithParam<Judged>
{};

TEST_P(DemoJudged, FirstLines)
{
    expectFirstLines(demoLibrary(), GetParam());
}

// "ne555p" lists ICM7555 because its core 7555 ends in 555 with only a digit before it. For
// "regler" the three designations are equally long, so the order of their text decides. Literals
// such as "\xC3\x9C" "bersicht" are split because 'b' is a hex digit and would be read into the
// escape.
INSTANTIATE_TEST_SUITE_P(
    Table,
    DemoJudged,
    ::testing::Values(
        Judged{
            "BlankInsideThePartNumber",
            "lm 317",
            {"LM317 : Einstellbarer Spannungsregler 1,5 A", "LM317L : Einstellbarer Spannungsregler 100 mA"},
            {"Spannungsregler/lm317.pdf", "Spannungsregler/lm317_pinout.jpg"}},
        Judged{"VoltageAfterABlankThenTheSameCore",
               "LM1117 3.3",
               {"LM1117-3.3 : Low-Dropout-Regler 3,3 V", "AMS1117-5.0 : Low-Dropout-Regler 5 V, 1 A"},
               {"Spannungsregler/lm1117 3.3v.pdf"}},
        Judged{"FamilyOfAnOrderCode",
               "stm32f103",
               {"STM32F103C8T6 : 32-Bit-Mikrocontroller, 72 MHz, 64 KB Flash"},
               {"Mikrocontroller/STM32F103 \xC3\x9C"
                "bersicht.pdf"}},
        Judged{
            "OrderCodeOfAListedPart", "74hc595n", {"74HC595 : 8-Bit-Schieberegister mit Ausgangslatch"}, {}},
        Judged{"SuffixOfAListedPart", "bc547b", {"BC547 : NPN-Kleinsignaltransistor 45 V, 100 mA"}, {}},
        Judged{"LeadFreeSuffixThenTheSameCore",
               "irlz44npbf",
               {"IRLZ44N : N-Kanal-MOSFET 55 V, 47 A, Logikpegel", "IRFZ44N : N-Kanal-MOSFET 55 V, 49 A"},
               {}},
        Judged{"CoreWithoutTheMakersPrefix",
               "7805",
               {"LM7805 : Festspannungsregler 5 V"},
               {"Spannungsregler/lm7805_pinout.jpg"}},
        Judged{"AnotherMakersPrefix",
               "ua741",
               {"LM741 : Universal-Operationsverst\xC3\xA4rker mit Offsetabgleich"},
               {}},
        Judged{"OtherMakersOfTheCore",
               "ne555p",
               {"TLC555 : CMOS-Zeitgeber bis 2 MHz", "ICM7555 : CMOS-Zeitgeber, 555-kompatibel"},
               {"Timer/ne555.pdf"}},
        Judged{"JedecNumberWithoutItsSuffix",
               "2n2222",
               {"2N2222A : NPN-Schalttransistor 40 V, 600 mA"},
               {"Transistoren/2n2222a.pdf"}},
        Judged{"UmlautTypedSmall",
               "\xC3\xBC"
               "bersicht",
               {},
               {"Mikrocontroller/STM32F103 \xC3\x9C"
                "bersicht.pdf"}},
        Judged{"WholeWordsShorterFirst",
               "regler",
               {"LM1117-3.3 : Low-Dropout-Regler 3,3 V",
                "LM2940-5.0 : Low-Dropout-Regler 5 V f\xC3\xBCr Kfz-Bordnetz",
                "LP2950-3.3 : Low-Dropout-Regler 3,3 V, 100 mA, geringer Ruhestrom"},
               {}},
        Judged{"SeriesPrefix",
               "74hc",
               {"74HC00 : Vier NAND-Gatter mit zwei Eing\xC3\xA4ngen",
                "74HC02 : Vier NOR-Gatter mit zwei Eing\xC3\xA4ngen"},
               {}}),
    [](const ::testing::TestParamInfo<Judged>& row) {
        // GoogleTest builds the test's name from this, so a row name must be unique in its table
        // and hold only letters and digits, without blanks or hyphens.
        return std::string(row.param.name);
    });

class CorpusJudged : public ::testing::TestWithParam<Judged>
{};

TEST_P(CorpusJudged, FirstLines)
{
    expectFirstLines(corpusLibrary(), GetParam());
}

// The generator pairs designations with unrelated descriptions, so these rows judge the
// designations. Length counts without separators: for "ds18b20", "ds18b20at" has 9 bytes,
// "ds18b20adj" 10 and "ds18b20lt1g" 11. Parts that share only the core follow, such as A547B for
// "bc 547" and 1N232 for "max232".
INSTANTIATE_TEST_SUITE_P(
    Table,
    CorpusJudged,
    ::testing::Values(Judged{"SuffixesShorterFirstThenOtherMakers",
                             "bc 547",
                             {"BC547N : Vierfach-Operationsverst\xC3\xA4rker f\xC3\xBCr Einfachversorgung",
                              "BC547Z : Wi-Fi and Bluetooth SoC",
                              "A547B : Instrumentenverst\xC3\xA4rker, Verst\xC3\xA4rkung \xC3\xBC"
                              "ber einen Widerstand"},
                             {}},
                      Judged{"JedecPrefixAndOtherMakers",
                             "2n2222",
                             {"2N2222Z : Gr\xC3\xB6\xC3\x9F"
                              "ere 7-Segment-Anzeige, gemeinsame Anode",
                              "BU2222 : Einstellbarer Spannungsregler 1,5 A",
                              "WE-2222 : Zweifach-Operationsverst\xC3\xA4rker, rauscharm"},
                             {}},
                      Judged{"SlashInTheDesignation",
                             "1n4148",
                             {"1N4148/TR : Triac 8 A, 600 V", "BA4148 : LED-Treiber, 8 Stellen"},
                             {}},
                      Judged{"PackageSuffixesShorterFirst",
                             "ds18b20",
                             {"DS18B20AT : Schnelle Schaltdiode",
                              "DS18B20-ADJ : Z-Diode 5,1 V",
                              "DS18B20LT1G : 8-Bit-Schieberegister mit Ausgangsspeicher"},
                             {}},
                      Judged{"StartsBeforeTheCore",
                             "max232",
                             {"MAX2323P : Speicherdrossel, geschirmt",
                              "MAX232C8T6 : 8-Bit-Schieberegister mit Ausgangsspeicher",
                              "1N232 : Wi-Fi and Bluetooth SoC"},
                             {}}),
    [](const ::testing::TestParamInfo<Judged>& row) {
        return std::string(row.param.name);
    });

// One searcher lives through the whole typing and may carry state from one prefix to the next,
// while the expected lines come from a searcher without a past. Equality shows that neither that
// state nor the split over threads changes the lines or their order.
TEST(PartNumberTyping, KeystrokesOnThreadsGiveTheLinesOfAFreshSearch)
{
    Started& lib = corpusLibrary();
    SearcherOptions tiny;
    tiny.threads = 3;
    // With 64 items to a chunk, 20000 parts fall into several hundred chunks, so the merging of
    // partial results is really exercised.
    tiny.chunkItems = 64;
    Searcher typing(lib.index, tiny);
    typing.setRanking(Ranking::PartNumber);
    for (const std::string text :
         {"ua741", "bc 547b", "ds18b20-adj", "74hc595", "stm32f103c8t6", "1n4148/tr"}) {
        // Some keystrokes add nothing to the normalised text: "bc " and "bc" are the same search,
        // as are "1n4148/" and "1n4148". The lines must survive such a step too.
        for (std::size_t n = 1; n <= text.size(); ++n) {
            const std::string prefix = text.substr(0, n);
            SCOPED_TRACE(prefix);
            FoundList typed;
            typing.run(prefix, typed);
            Searcher fresh(lib.index, SearcherOptions{1, 16384});
            fresh.setRanking(Ranking::PartNumber);
            FoundList expected;
            fresh.run(prefix, expected);
            // Stops at the first prefix that differs, since later ones would build on the same
            // state; the trace above names the prefix.
            ASSERT_EQ(typed, expected);
        }
        FoundList none;
        // An empty text between two words, as when the input is cleared, so that "b" does not
        // follow "ua741" directly.
        typing.run("", none);
    }
}

}  // namespace
}  // namespace dsl
