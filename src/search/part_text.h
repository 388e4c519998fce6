#pragma once

// The normalised form of texts in which the part-number ranking compares the typed text with
// designations, descriptions, file names and paths.
//
// A text is decoded by the program's one rule (valid UTF-8 is UTF-8, anything else is
// Windows-1252), then:
//   - ASCII letters and the Latin letters with accents and umlauts (U+00C0..U+00DE,
//     U+0100..U+017E) are put in their small form: "Ä" and "ä" both become "ä"; "ß" stays;
//   - blanks and control characters, "-", "_", "/" and "," are dropped;
//   - a "." is dropped unless it stands between two digits ("3.3" stays, "TO.92" gives "to92");
//   - everything else stays; the result is UTF-8.
// So "LM 317-T" gives "lm317t", "AMS1117-3.3" gives "ams11173.3", "1.5SMC6.8CA" gives
// "1.5smc6.8ca", and "Ü" stored in Windows-1252 (byte DC) gives the same "ü" as in UTF-8.
//
// Marks say, for each byte of the result, where words and numbers start: they are what lets
// "whole word" and "number boundary" survive the dropping of blanks.

#include <cstdint>
#include <string>
#include <string_view>

namespace dsl {

// Bits of a mark byte (one per byte of the normalised text; 0 on the continuation bytes of a
// UTF-8 character).
inline constexpr std::uint8_t kWordStartMark = 1;    // a word starts here (see normalizePartText)
inline constexpr std::uint8_t kNumberStartMark = 2;  // a digit after a letter, or a letter after a digit
inline constexpr std::uint8_t kPlaceholderMark = 4;  // the byte was a lower-case "x"

// Appends the normalised form of `bytes` to `out`, and one mark byte per appended byte to
// `marks` when it is not null. `utf8` says how to read `bytes`: isValidUtf8 of the stored text
// it belongs to. A word starts at the first byte, after a dropped character, and where a letter
// or digit follows a byte that is neither or the other way round ("bc547(npn)": at "b", "(" and
// "n"). Letters are ASCII letters and all characters beyond ASCII.
void normalizePartText(std::string_view bytes, bool utf8, std::string& out, std::string* marks);

// The normalised form of `bytes`, read by the one rule.
std::string normalizePartText(std::string_view bytes);

// The core number of a normalised designation and its marks: a designation is a maker prefix
// of letters (or a JEDEC prefix "1n" to "4n" before a digit), a core that starts with a digit,
// and a suffix. The core runs from that digit to the last digit before the next word start:
// "mc78m05cdt" gives "78m05", "lm317to220" (from "LM317_TO-220") "317", "2n2222" "2222",
// "4017" "4017". Empty when the prefix is not followed by a digit ("sfp+", "(1)").
std::string_view coreNumber(std::string_view text, std::string_view marks);

// True when the cores of the typed text and of a designation are the same part: they are
// equal, or the designation's core is the typed one of at least three bytes with digits
// before it (the "1" of MC1741 for "741"). Not the other way round: "74hc595" is no "595".
bool coresMatch(std::string_view typed, std::string_view designation);

// How the normalised typed text `q` meets a normalised designation whose lower-case "x"
// placeholders are marked: each stands for any one character or a run of digits. True when
// `q` starts with the designation so read, or when `q` ends inside it after a placeholder has
// taken part ("lm7805" and "lm780" for "lm78xx", "stm32f103c8t6" for "stm32f103c8tx").
bool startsWithPlaceholderDesignation(std::string_view q,
                                      std::string_view designation,
                                      std::string_view marks);

}  // namespace dsl
