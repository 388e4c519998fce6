/*
 * Tests the INI reader against itself and against the profile writer. One input gives a text, a
 * list of candidate keys and a few writes; the parsed text is checked first, then the writes run
 * one after another on a scratch file, each starting from what the last one left. Around each
 * write the file is loaded before and after, and the two parses are compared section by section
 * and key by key. A change is noticed only under a name in the shared key list, so that list is
 * completed before the first check.
 */
#include "fuzz_support.h"
#include "platform/collate.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/ini_memory.h"
#include "platform/ini_profile.h"
#include "platform/text.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

// Input: the text of a component INI file, then writes of (choice, section, key, value). The
// reader's own answers must agree with each other (a repeated name reads through its first
// section, findSection finds that one); each write through the component dialect either is one
// that could not read back (refused, file unchanged) or changes exactly the one value it names:
// no section or key is lost, moved or altered, and the written value reads back as written.

namespace dsl::fuzz {
namespace {

// Each write costs a load or two of the file and a pass over its sections and keys, so this bounds
// the work for one input.
constexpr std::size_t kMaxWrites = 4;
// Comparing every pair of sections calls ICU n^2 times; beyond this the pairwise check is left out.
constexpr std::size_t kPairwiseSections = 48;

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so an error that appears only then still shows in the stream
    // state tested next.
    out.close();
    check(static_cast<bool>(out), "cannot write the scratch file", path);
}

// Every key some line of `text` could hold, and a few usual ones: the candidates whose values are
// compared before and after a write.
void collectKeys(std::string_view text, std::vector<std::string>& keys)
{
    std::size_t begin = 0;
    // The bound is inclusive so that an empty last line is still a valid substr; begin then
    // becomes size + 1 and the loop ends.
    while (begin <= text.size()) {
        // The explicit length 3 keeps the NUL in the set. CR LF yields an extra empty line, which
        // has no '=' and adds nothing.
        std::size_t end = text.find_first_of(std::string_view("\r\n\0", 3), begin);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = text.substr(begin, end - begin);
        if (const std::size_t eq = line.find('='); eq != std::string_view::npos) {
            // The key is kept untrimmed and comment lines are not filtered out: ";a = b=c" gives
            // ";a ". Extra candidates only add comparisons.
            keys.emplace_back(line.substr(0, eq));
        }
        begin = end + 1;
    }
}

std::vector<std::string> sectionNames(const IniMemory& ini)
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < ini.sectionCount(); ++i) {
        names.push_back(ini.sectionName(i));
    }
    return names;
}

// Checks one parse for agreement between its lookups by index and by name. It changes nothing, so
// it can run on the initial text and again after each write.
void checkReader(const IniMemory& ini, const Collator& names, const std::vector<std::string>& keys)
{
    const std::size_t n = ini.sectionCount();
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& name = ini.sectionName(i);
        const std::size_t first = ini.firstSectionLike(i);
        check(first <= i, "firstSectionLike() points forward", quoted(name));
        check(names.equal(ini.sectionName(first), name),
              "firstSectionLike() names another section",
              quoted(ini.sectionName(first)) + " for " + quoted(name));
        check(ini.findSection(name) == first, "findSection() and firstSectionLike() disagree", quoted(name));
        check(ini.findSection(toUpperAscii(name)) == first,
              "findSection() depends on ASCII case",
              quoted(name));
        if (n <= kPairwiseSections) {
            // Together with the equality check above, this proves that first is the earliest equal
            // section and not just some equal one.
            for (std::size_t j = 0; j < first; ++j) {
                check(!names.equal(ini.sectionName(j), name),
                      "an earlier equal section was passed over",
                      quoted(ini.sectionName(j)) + " before " + quoted(name));
            }
        }
        // readString() takes a name and so reads the first section of that name; value(i, key) on
        // a later repeat could rightly differ.
        if (first == i) {
            for (const std::string& key : keys) {
                const std::optional<std::string_view> v = ini.value(i, key);
                // The unusual default keeps a missing key apart from a key whose value is empty.
                check(ini.readString(name, key, "\x01none")
                          == (v ? std::string(*v) : std::string("\x01none")),
                      "readString() and value() disagree",
                      quoted(name) + " " + quoted(key));
            }
        }
    }
}

// Whether the profile service may refuse the write: what it writes would not read back.
bool unwritable(const std::string& section, const std::string& key, const std::string& value)
{
    // A line splits at its first '=', so key "a=b" with value "c" would read back as key "a" with
    // value "b=c".
    if (hasLineBreakOrNul(section) || hasLineBreakOrNul(key) || hasLineBreakOrNul(value)
        || key.find('=') != std::string::npos) {
        return true;
    }
    // Trimming first makes " ;x" count as a comment start too. A key that is empty after trimming
    // is not refused here, and the test for it must precede front().
    const std::string_view k = trimView(key);
    return !k.empty() && (k.front() == ';' || k.front() == '[');
}

// Compares the parses around one successful write. The section lists are matched first, because
// the loop below uses the same index in both.
void checkWrite(const IniMemory& before,
                const IniMemory& after,
                const Collator& names,
                const std::string& section,
                const std::string& key,
                const std::string& value,
                const std::vector<std::string>& keys)
{
    std::vector<std::string> expected = sectionNames(before);
    const bool added = before.findSection(section) == IniMemory::kNoSection;
    if (added) {
        // A new section must come last and keep the spelling it was written with, which leaves the
        // earlier indexes valid.
        expected.push_back(section);
    }
    check(sectionNames(after) == expected,
          "a write changed the list of sections",
          quoted(section) + " " + quoted(key));
    for (std::size_t i = 0; i < before.sectionCount(); ++i) {
        if (before.firstSectionLike(i) != i) {
            continue;
        }
        const bool target = names.equal(before.sectionName(i), section);
        for (const std::string& k : keys) {
            const std::optional<std::string_view> old = before.value(i, k);
            const std::optional<std::string_view> now = after.value(i, k);
            // Several candidates may equal the written key under the collator, such as two
            // spellings in different case; each of them must then read the new value.
            if (target && names.equal(k, key)) {
                check(now && *now == value,
                      "the written value does not read back",
                      quoted(section) + " " + quoted(key) + "=" + quoted(value) + " reads "
                          + (now ? quoted(*now) : std::string("nothing")));
            } else {
                // Comparing the optionals also catches a key that turns from absent to empty or
                // back.
                check(old == now,
                      "a write changed another key",
                      quoted(before.sectionName(i)) + " " + quoted(k) + " was "
                          + (old ? quoted(*old) : std::string("absent")) + ", is "
                          + (now ? quoted(*now) : std::string("absent")));
            }
        }
    }
    // A newly added section has no index in before, so the loop never reached it. This lookup by
    // name covers that case and repeats the test for an existing section.
    const std::size_t s = after.findSection(section);
    check(s != IniMemory::kNoSection, "the written section is not found", quoted(section));
    const std::optional<std::string_view> now = after.value(s, key);
    check(now && *now == value,
          "the written value does not read back",
          quoted(section) + " " + quoted(key) + "=" + quoted(value) + (added ? " (new section)" : ""));
}

}  // namespace

int iniTarget(const std::uint8_t* data, std::size_t size)
{
    Input in(data, size);
    const std::string text = in.field();
    const Collator& names = Collator::user();

    // Starting with fixed entries keeps the list non-empty, so the modulo by keys.size() below is
    // always defined.
    std::vector<std::string> keys = {"descr", "Descr", "pdf", "PDF", "pinout", "url", "URL", ""};
    collectKeys(text, keys);

    struct Write
    {
        std::string section, key, value;
    };

    std::vector<Write> writes;
    {
        const IniMemory parsed(text);
        while (!in.atEnd() && writes.size() < kMaxWrites) {
            const std::uint8_t pick = in.number();
            // Braced initialisation evaluates left to right, which fixes the field order as
            // section, key, value; ordinary call arguments would not guarantee it.
            Write w{in.field(), in.field(), in.field()};
            // Most writes go to a section and key the file has, in some case, as the editor's do.
            if ((pick & 0x80) == 0 && parsed.sectionCount() > 0) {
                // With five sections, pick 0x42 (66) selects section 66 % 5 = 1 and its bit 0x40
                // upper-cases the name. Bit 0x80 would keep the section from the input, and bit
                // 0x20 would keep an empty key empty.
                w.section = parsed.sectionName(pick % parsed.sectionCount());
                if ((pick & 0x40) != 0) {
                    w.section = toUpperAscii(w.section);
                }
            }
            if ((pick & 0x20) == 0 && w.key.empty()) {
                w.key = keys[pick % keys.size()];
            }
            // Every write's key joins the list before any write is done, so an early write that
            // disturbs a later write's key is noticed. Later picks can also choose it.
            keys.push_back(w.key);
            writes.push_back(std::move(w));
        }
        checkReader(parsed, names, keys);
    }

    const std::string path = scratchFolder() + "fuzz_k.ini";
    writeFile(path, text);
    IniProfile profile(path, nullptr, IniDialect::ComponentIni);
    for (const Write& w : writes) {
        // Both snapshots are taken anew for each write: the raw bytes prove that a refusal left
        // the file alone, the parse is the base for comparing a success.
        const std::string bytes = readFile(path);
        const IniMemory before = IniMemory::load(path);
        try {
            // Only Error counts as a refusal; an exception of another type leaves the target.
            profile.writeString(w.section, w.key, w.value);
        } catch (const Error& e) {
            check(unwritable(w.section, w.key, w.value),
                  "a write that could read back was refused",
                  quoted(w.section) + " " + quoted(w.key) + "=" + quoted(w.value) + ": " + e.what());
            check(readFile(path) == bytes, "a refused write changed the file");
            continue;
        }
        check(!unwritable(w.section, w.key, w.value),
              "a write that cannot read back was done",
              quoted(w.section) + " " + quoted(w.key) + "=" + quoted(w.value));
        const IniMemory after = IniMemory::load(path);
        checkWrite(before, after, names, w.section, w.key, w.value, keys);
        // The written file must satisfy the same reader rules as the initial text, including for a
        // section just added.
        checkReader(after, names, keys);
    }
    return 0;
}

}  // namespace dsl::fuzz
