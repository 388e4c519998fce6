/*
 * Runs PDF files through text extraction in a separate worker process and checks the state and
 * page texts that come back, then checks the byte format of answers and frames without a process.
 * Process tests write a file into a temporary tree, pass its path to a worker and compare the
 * result. One-shot calls go through extractInWorker, while ExtractWorker is kept across several
 * files to show that a bad one leaves no trace on the next. Protocol tests feed literal byte
 * strings to the encoder, decoder and frame parser, so a change to the wire format has to be made
 * here too.
 */
#include "fulltext/extract_worker.h"

#include "fulltext/extract_protocol.h"
#include "fulltext_fixture.h"
#include "platform/error.h"
#include "platform/text.h"
#include "support/pdf_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace dsl {
namespace {

using test::TempTree;

struct FileCase
{
    // Becomes part of the test name, so it must be unique in the table and use only characters
    // GoogleTest accepts there.
    const char* name;
    const char* file;  // the hostile worker reacts to parts of the name
    std::string content;
    ExtractState state;
    // An empty list differs from a list of empty strings: a readable PDF with two blank pages
    // yields {"", ""}, while a zero-byte file yields {}, although both are Empty.
    std::vector<std::string> pages;  // trimmed page texts
};

class ExtractStates : public ::testing::TestWithParam<FileCase>
{};

TEST_P(ExtractStates, EachFileGetsItsStateAndText)
{
    const FileCase& c = GetParam();
    TempTree tree;
    const std::string path = tree.write(c.file, c.content);
    const PdfText text = extractInWorker(test::hostileWorker(), path);
    EXPECT_EQ(text.state, c.state);
    std::vector<std::string> pages;
    for (const std::string& p : text.pages) {
        // Only the ends are trimmed, so a line break inside a page still has to match, as in the
        // two-line first page of kTwoPages.
        pages.push_back(trim(p));
    }
    EXPECT_EQ(pages, c.pages);
}

// Valid content shared by the misbehaving-worker cases, so that a Crashed or TimedOut result comes
// from the worker's behaviour and not from a damaged file.
const std::string kTwoPages =
    test::textPdf({"LM317T adjustable regulator\nRail-to-Rail (output)", "AEC-Q100"});

INSTANTIATE_TEST_SUITE_P(
    Files,
    ExtractStates,
    ::testing::Values(
        FileCase{"TextOnTwoPages",
                 "ds.pdf",
                 kTwoPages,
                 ExtractState::Indexed,
                 {"LM317T adjustable regulator\nRail-to-Rail (output)", "AEC-Q100"}},
        FileCase{"UmlautFromWinAnsi",
                 "de.pdf",
                 test::textPdf({"Gr\xF6\xDF"
                                "e"}),
                 ExtractState::Indexed,
                 {"Größe"}},
        FileCase{"PagesWithoutText", "scan.pdf", test::textPdf({"", ""}), ExtractState::Empty, {"", ""}},
        FileCase{"ZeroBytes", "zero.pdf", "", ExtractState::Empty, {}},
        FileCase{"Encrypted", "locked.pdf", test::encryptedPdf(), ExtractState::Encrypted, {}},
        FileCase{"CutOffDownload", "cut.pdf", test::brokenPdf(), ExtractState::Broken, {}},
        FileCase{"HtmlSavedAsPdf", "page.pdf", test::htmlAsPdf(), ExtractState::NotPdf, {}},
        FileCase{"WorkerCrashes", "crash.pdf", kTwoPages, ExtractState::Crashed, {}},
        FileCase{"WorkerHangs", "hang.pdf", kTwoPages, ExtractState::TimedOut, {}},
        FileCase{"WorkerExitsWithFailure", "fail.pdf", kTwoPages, ExtractState::Crashed, {}},
        FileCase{"WorkerAnswersNonsense", "garbage.pdf", kTwoPages, ExtractState::Crashed, {}}),
    [](const ::testing::TestParamInfo<FileCase>& row) {
        return row.param.name;
    });

// Running into the memory limit has no state of its own: the caller sees Crashed, as with any
// other worker that dies.
TEST(ExtractWorker, MemoryLimitStopsAWorkerThatEatsMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer reserves a huge range of address space for its shadow memory, so a process
    // built with it could not run under such a limit.
    GTEST_SKIP() << "the address-space limit is off under AddressSanitizer";
#endif
    TempTree tree;
    const PdfText text = extractInWorker(test::hostileWorker(), tree.write("hog.pdf", kTwoPages));
    EXPECT_EQ(text.state, ExtractState::Crashed);
}

// A worker that cannot be started says nothing about the PDF, so it must throw. Reported as a
// state, it would mark a good file as bad.
TEST(ExtractWorker, MissingWorkerIsAnErrorNotAFileState)
{
    TempTree tree;
    ExtractOptions options = test::realWorker();
    options.workerPath = tree.path("no-such-worker");
    try {
        extractInWorker(options, tree.write("ds.pdf", kTwoPages));
        // Reached only if nothing was thrown; without it the test would pass silently in that
        // case.
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Das Hilfsprogramm " + tree.path("no-such-worker")
                      + " für die Volltextsuche lässt sich nicht starten");
    }
}

TEST(ExtractWorker, StopKillsAHangingWorkerAtOnce)
{
    TempTree tree;
    ExtractOptions options = test::hostileWorker();
    // Far longer than the 100 ms before the stop flag is set, so the time limit cannot be what
    // ends the hanging worker.
    options.timeLimitMs = 60000;
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop = true;
    });
    bool stopped = false;
    // The state is TimedOut for a stop as well as for a real timeout, so a caller needs the
    // stopped flag to tell them apart.
    const PdfText text = extractInWorker(options, tree.write("hang.pdf", kTwoPages), &stop, &stopped);
    stopper.join();
    EXPECT_TRUE(stopped);
    EXPECT_EQ(text.state, ExtractState::TimedOut);
}

// Page texts of `text`, trimmed, for comparing with literals.
std::vector<std::string> trimmedPages(const PdfText& text)
{
    std::vector<std::string> pages;
    for (const std::string& p : text.pages) {
        pages.push_back(trim(p));
    }
    return pages;
}

TEST(ExtractWorker, OneWorkerOutlivesEveryKindOfBadFile)
{
    // Each good file has its own text, so an answer left over from a bad file, or a worker kept
    // after it misbehaved, shows up as a wrong text or state on the file after it.
    struct Step
    {
        const char* file;
        ExtractState state;
        std::vector<std::string> pages;
    };

    // Good and bad files alternate, so each failure is followed by a file that must succeed. For
    // worn.pdf to come back Indexed, the failure in the used process must be retried in a fresh
    // one and stay hidden from the caller.
    const std::vector<Step> steps{
        {"one.pdf", ExtractState::Indexed, {"LM7805 one"}},
        {"crash.pdf", ExtractState::Crashed, {}},
        {"two.pdf", ExtractState::Indexed, {"LM7805 two"}},
        {"hang.pdf", ExtractState::TimedOut, {}},
        {"three.pdf", ExtractState::Indexed, {"LM7805 three"}},
        {"garbage.pdf", ExtractState::Crashed, {}},
        {"four.pdf", ExtractState::Indexed, {"LM7805 four"}},
        {"fail.pdf", ExtractState::Crashed, {}},
        {"five.pdf", ExtractState::Indexed, {"LM7805 five"}},
        // Fails only in a process that served files before: a fresh one reads it.
        {"worn.pdf", ExtractState::Indexed, {"LM7805 worn"}},
        {"six.pdf", ExtractState::Indexed, {"LM7805 six"}},
    };
    TempTree tree;
    ExtractWorker worker(test::hostileWorker());
    for (const Step& step : steps) {
        SCOPED_TRACE(step.file);
        const std::string name(step.file);
        // Dropping the four characters of ".pdf" gives each file its own text: "two.pdf" contains
        // "LM7805 two".
        const std::string path =
            tree.write(name, test::textPdf({"LM7805 " + name.substr(0, name.size() - 4)}));
        const PdfText text = worker.extract(path);
        EXPECT_EQ(text.state, step.state);
        EXPECT_EQ(trimmedPages(text), step.pages);
    }
}

TEST(ExtractWorker, PathsWithNewlinesAndOtherBytesGoThrough)
{
    // The request carries the path's length, so a newline in a name cannot split it.
    TempTree tree;
    ExtractWorker worker(test::realWorker());
    const std::string odd = tree.write("a\nb\xE4\xFF c.pdf", test::textPdf({"odd name"}));
    const std::string plain = tree.write("plain.pdf", test::textPdf({"plain name"}));

    const PdfText first = worker.extract(odd);
    EXPECT_EQ(first.state, ExtractState::Indexed);
    EXPECT_EQ(trimmedPages(first), std::vector<std::string>{"odd name"});
    // A file that cannot be read gets the empty answer, and the worker goes on.
    EXPECT_EQ(worker.extract(tree.path("missing\n.pdf")).state, ExtractState::Crashed);
    const PdfText second = worker.extract(plain);
    EXPECT_EQ(second.state, ExtractState::Indexed);
    EXPECT_EQ(trimmedPages(second), std::vector<std::string>{"plain name"});
}

TEST(ExtractProtocol, RoundTripAndDamagedAnswers)
{
    PdfText text;
    text.state = ExtractState::Indexed;
    text.pages = {"ab", "", "x\ny"};
    const std::string bytes = encodeExtractOutput(text);
    // After the marker, state and page count, each page is its byte length, a newline and its raw
    // bytes. "ab" becomes "2\nab", the empty page "0\n", and "x\ny" becomes "3\nx\ny", where the
    // inner newline is counted as data.
    EXPECT_EQ(bytes, std::string("DSLTEXT1\nindexed\n3\n2\nab0\n3\nx\ny"));
    const std::optional<PdfText> back = decodeExtractOutput(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->state, ExtractState::Indexed);
    EXPECT_EQ(back->pages, text.pages);

    // Decoding is all or nothing: an answer that promises 3 pages but holds one is rejected whole,
    // and so are bytes left over after the last page.
    for (const char* damaged : {"",
                                "DSLTEXT1\n",
                                "DSLTEXT1\nindexed\n3\n2\nab",
                                "DSLTEXT1\nsomething\n0\n",
                                "DSLTEXT1\nindexed\n0\nextra",
                                "DSLTEXT2\nindexed\n0\n",
                                "DSLTEXT1\nindexed\n-1\n"}) {
        SCOPED_TRACE(damaged);
        EXPECT_FALSE(decodeExtractOutput(damaged).has_value());
    }
}

TEST(ExtractProtocol, Frames)
{
    EXPECT_EQ(frameHeader(0), "0\n");
    EXPECT_EQ(frameHeader(1234), "1234\n");

    struct Case
    {
        const char* name;
        std::string buffer;
        FrameStatus status;
        std::string payload;
        // Header plus payload, which is how far a reader must advance to the next frame: "1\nxy"
        // uses 3 bytes and leaves "y". It stays 0 unless the frame is complete.
        std::size_t frameBytes;
    };

    // Incomplete means more bytes could still finish the frame; Damaged means none could. So "12"
    // waits for its newline, while "1x" fails at once. The explicit lengths on the strings with a
    // NUL keep them from being cut short there.
    const Case cases[] = {
        {"empty answer", "0\n", FrameStatus::Complete, "", 2},
        {"newline and NUL inside",
         std::string("4\na\n\0b", 6),
         FrameStatus::Complete,
         std::string("a\n\0b", 4),
         6},
        {"nothing yet", "", FrameStatus::Incomplete, "", 0},
        {"header cut off", "12", FrameStatus::Incomplete, "", 0},
        {"payload cut off", "3\nab", FrameStatus::Incomplete, "", 0},
        {"bytes after the frame are left", "1\nxy", FrameStatus::Complete, "x", 3},
        {"text instead of a length", "DSLTEXT1\n", FrameStatus::Damaged, "", 0},
        {"letter while the header is cut off", "1x", FrameStatus::Damaged, "", 0},
        {"no digits", "\nabc", FrameStatus::Damaged, "", 0},
        {"negative", "-1\n", FrameStatus::Damaged, "", 0},
        {"over the limit", "11\n", FrameStatus::Damaged, "", 0},
        {"more digits than 64 bits hold", "99999999999999999999\n", FrameStatus::Damaged, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string_view payload;
        std::size_t frameBytes = 0;
        // The limit of 10 applies to the payload length and is checked on the header alone: "11\n"
        // is Damaged before any payload arrives.
        EXPECT_EQ(parseFrame(c.buffer, 10, payload, frameBytes), c.status);
        EXPECT_EQ(std::string(payload), c.payload);
        EXPECT_EQ(frameBytes, c.frameBytes);
    }
}

}  // namespace
}  // namespace dsl
