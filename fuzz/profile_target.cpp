/*
 * Drives an IniProfile on a fresh scratch file and an in-memory Model side by side, with
 * operations decoded from the input bytes. Reads compare the two at once. A write goes to the file
 * first and enters the model only after it went through, so a refused write leaves both as they
 * were. When the operations end, the model's whole content is read back from the file.
 */
#include "fuzz_support.h"
#include "platform/collate.h"
#include "platform/error.h"
#include "platform/ini_profile.h"
#include "platform/text.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

// Input: operations on one configuration file, each an operation byte and its fields. Every read
// is checked against a model that knows nothing of the file format: a list of sections holding
// keys with values, names compared trimmed through the collator, values kept trimmed. Writes that
// could not read back must be refused and leave the file byte for byte as it was.

namespace dsl::fuzz {
namespace {

// Bounds the work of one run, since each write first reads the whole file for comparison.
constexpr std::size_t kMaxOperations = 48;
constexpr std::size_t kMaxValueBytes = 2047;  // what the service hands out of a longer value

// Names that collide in case, blanks, accents and code page, chosen by a one-byte field.
const std::array<std::string, 16> kNames = {
    "Form",
    "form",
    " FORM ",
    "Statistic",
    "Exclude",
    "M\xC3\xBCller",
    "M\xC3\x9CLLER",
    "\xFC",
    "\xDC",
    "",
    "a]b",
    "[x",
    "x y",
    "\t=\t",
    "LastStart",
    "Width",
};

// Sections and keys stay in the order of their first write, and lookups are linear scans that take
// the first equal name.
struct Model
{
    struct Key
    {
        std::string name, value;
    };

    struct Section
    {
        std::string name;
        std::vector<Key> keys;
    };

    // Held by reference, so the collator must outlive the model.
    const Collator& names;
    std::vector<Section> sections;

    bool same(std::string_view a, std::string_view b) const { return names.equal(trimView(a), trimView(b)); }

    // The pointer is good only until a write adds a section, which may move the vector's elements.
    Section* find(std::string_view section)
    {
        for (Section& s : sections) {
            if (same(s.name, section)) {
                return &s;
            }
        }
        return nullptr;
    }

    // Null means the section or key is absent; a key with an empty value gives a pointer to an
    // empty string. checkRead() relies on that difference.
    const std::string* find(std::string_view section, std::string_view key)
    {
        if (Section* s = find(section)) {
            for (const Key& k : s->keys) {
                if (same(k.name, key)) {
                    return &k.value;
                }
            }
        }
        return nullptr;
    }

    // The first spelling of a name stays and later writes replace only the value: after "Form" and
    // then " Form " there is one section, named "Form".
    void write(const std::string& section, const std::string& key, const std::string& value)
    {
        Section* s = find(section);
        if (s == nullptr) {
            sections.push_back({section, {}});
            s = &sections.back();
        }
        for (Key& k : s->keys) {
            if (same(k.name, key)) {
                k.value = trim(value);
                return;
            }
        }
        s->keys.push_back({key, trim(value)});
    }
};

// Tells in advance whether a write must be refused. An empty key passes, and the leading character
// matters only for keys: "[x" is refused as a key but accepted as a section name.
bool unwritable(const std::string& section, const std::string& key, const std::string& value)
{
    if (hasLineBreakOrNul(section) || hasLineBreakOrNul(key) || hasLineBreakOrNul(value)
        || key.find('=') != std::string::npos) {
        return true;
    }
    // Trimmed first, so that " ;x" counts as starting with ';'.
    const std::string_view k = trimView(key);
    return !k.empty() && (k.front() == ';' || k.front() == '[');
}

// A one-byte field below 16 picks from the table, so byte 2 gives " FORM "; any other field is the
// name itself, so byte 65 gives "A".
std::string name(Input& in)
{
    std::string f = in.field();
    if (f.size() == 1 && static_cast<unsigned char>(f[0]) < kNames.size()) {
        return kNames[static_cast<unsigned char>(f[0])];
    }
    return f;
}

// Binary mode keeps line ends as stored, for an exact comparison. A file that does not exist yet
// reads as empty.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A null `expected` demands the default. For a value over the limit, 2044 to 2047 bytes are
// accepted, as a cut can drop at most three bytes of a split UTF-8 character.
void checkRead(const std::string& got,
               const std::string* expected,
               const std::string& def,
               const std::string& what)
{
    if (expected == nullptr) {
        check(got == def, "a key the model lacks reads as a value", what + " reads " + quoted(got));
    } else if (expected->size() <= kMaxValueBytes) {
        check(got == *expected,
              "a value reads back changed",
              what + " reads " + quoted(got) + ", wrote " + quoted(*expected));
    } else {
        // A long value is cut to 2047 bytes, or a little less to keep a UTF-8 character whole.
        check(got.size() <= kMaxValueBytes && got.size() + 3 >= kMaxValueBytes && expected->starts_with(got),
              "a long value is not cut to its first 2047 bytes",
              what);
    }
}

}  // namespace

int profileTarget(const std::uint8_t* data, std::size_t size)
{
    const std::string path = scratchFolder() + "datasheet_config.ini";
    // Removes what an earlier run left, as the model starts empty too.
    std::remove(path.c_str());
    IniProfile ini(path);
    Model model{Collator::user(), {}};

    Input in(data, size);
    for (std::size_t op = 0; op < kMaxOperations && !in.atEnd(); ++op) {
        // 0 writes a string, 1 an integer, 5 one to three pairs in one call; 2 reads a string, 3
        // an integer, 4 asks whether the section has keys.
        const std::uint8_t kind = in.number() % 6;
        const std::string section = name(in);
        const std::string what = quoted(section);
        if (kind == 4) {
            const Model::Section* s = model.find(section);
            check(ini.sectionHasKeys(section) == (s != nullptr && !s->keys.empty()),
                  "sectionHasKeys() disagrees with the model",
                  what);
            continue;
        }
        const std::string key = name(in);
        const std::string where = what + " " + quoted(key);
        if (kind == 2 || kind == 3) {
            const std::string def = in.field();
            const std::string* expected = model.find(section, key);
            if (kind == 2) {
                checkRead(ini.readString(section, key, def), expected, def, where);
            } else {
                // The same number is passed as the default below, so a missing key and a text that
                // does not parse both expect it.
                std::int32_t want = 0x5EED;
                std::int32_t parsed = 0;
                if (expected != nullptr && parseProfileInteger(expected->substr(0, kMaxValueBytes), parsed)) {
                    want = parsed;
                }
                check(ini.readInteger(section, key, 0x5EED) == want,
                      "readInteger() disagrees with the model",
                      where);
            }
            continue;
        }

        // All three kinds of write are reduced to pairs, so the refusal test and the model update
        // are shared.
        std::vector<std::pair<std::string, std::string>> pairs;
        if (kind == 1) {
            const std::string bytes = in.field();
            std::uint32_t bits = 0;
            // Up to four bytes, highest first: 01 02 gives 258, FF FF FF FF gives -1, and an empty
            // field gives 0.
            for (std::size_t i = 0; i < bytes.size() && i < 4; ++i) {
                bits = (bits << 8) | static_cast<unsigned char>(bytes[i]);
            }
            pairs.emplace_back(key, std::to_string(static_cast<std::int32_t>(bits)));
        } else {
            pairs.emplace_back(key, in.field());
            if (kind == 5) {
                const std::size_t more = in.number() % 3;
                for (std::size_t i = 0; i < more; ++i) {
                    // The name is read in its own statement because the order of evaluating call
                    // arguments is unspecified, and the name must come before the value.
                    std::string k = name(in);
                    pairs.emplace_back(std::move(k), in.field());
                }
            }
        }
        bool refused = false;
        for (const auto& [k, v] : pairs) {
            // One bad pair condemns the whole batch, so writeStrings() must write all pairs or
            // none.
            refused = refused || unwritable(section, k, v);
        }
        const std::string before = readFile(path);
        try {
            if (kind == 1) {
                std::int32_t value = 0;
                (void)parseProfileInteger(pairs[0].second, value);
                ini.writeInteger(section, key, value);
            } else if (kind == 0) {
                ini.writeString(section, key, pairs[0].second);
            } else {
                ini.writeStrings(section, pairs);
            }
        } catch (const Error& e) {
            check(refused, "a write that could read back was refused", where + ": " + e.what());
            check(std::string(e.what()).starts_with("nach "),
                  "a refused write without the German message",
                  e.what());
            check(readFile(path) == before, "a refused write changed the file", where);
            continue;
        }
        check(!refused, "a write that cannot read back was done", where);
        // Applied in order, so the last of several equal keys in a batch wins.
        for (const auto& [k, v] : pairs) {
            model.write(section, k, v);
        }
    }

    // Everything the model holds reads back, and nothing more is in a section than it knows.
    for (const Model::Section& s : model.sections) {
        check(ini.sectionHasKeys(s.name) == !s.keys.empty(),
              "sectionHasKeys() disagrees with the model",
              quoted(s.name));
        for (const Model::Key& k : s.keys) {
            // The default is a conspicuous text because an empty one would hide the loss of a key
            // whose value is empty.
            checkRead(ini.readString(s.name, k.name, "\x01none"),
                      &k.value,
                      "\x01none",
                      quoted(s.name) + " " + quoted(k.name));
        }
        // Probing the table's names also finds keys that the file has and the model lacks.
        for (const std::string& other : kNames) {
            checkRead(ini.readString(s.name, other, "\x01none"),
                      model.find(s.name, other),
                      "\x01none",
                      quoted(s.name) + " " + quoted(other));
        }
    }
    return 0;
}

}  // namespace dsl::fuzz
