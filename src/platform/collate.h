#pragma once

// The locale-aware comparison with case ignored, used for INI name lookups, the file list's
// "already listed" test and the searches' sorted collections.

#include <memory>
#include <string>
#include <string_view>

namespace dsl {

class Collator
{
public:
    // `posixLocale` is a POSIX locale name such as "de_DE.UTF-8"; "", "C", "POSIX" and
    // "C.UTF-8" select ICU's root collation. Case is ignored (secondary strength) and
    // punctuation is significant, so "LM-317" and "LM317" differ.
    explicit Collator(const std::string& posixLocale);
    ~Collator();
    Collator(const Collator&) = delete;
    Collator& operator=(const Collator&) = delete;

    // The collator of the user's locale, from LC_ALL, LC_COLLATE or LANG (first non-empty).
    // Made on first use and kept for the whole run.
    static const Collator& user();

    // Bytes are read as text by textToUtf8's rule (valid UTF-8, else Windows-1252), so texts
    // written on Windows compare as their users expect and two different byte strings never
    // compare equal merely because they are not UTF-8. Returns <0, 0 or >0.
    //
    // ICU ignores control characters entirely, so it would call "LM317\x01" and "LM317" equal,
    // and with them the Windows-1252 bytes 0x81 and 0x8D. Texts ICU calls equal are therefore
    // ordered further by their NFKC case folding: equal means equal up to case, accents'
    // canonical forms and compatibility variants, never up to a dropped character.
    int compare(std::string_view a, std::string_view b) const;
    bool equal(std::string_view a, std::string_view b) const;

    // True when two printable ASCII texts are equal exactly when they are equal with ASCII case
    // ignored: the locale tailors no ASCII character (Hungarian, for one, makes "ccs" equal
    // "cscs"). equal() then answers such pairs without ICU, and callers may hash ASCII-lowered
    // names.
    bool asciiCaseOnly() const { return m_asciiCaseOnly; }

    // The ICU locale this collator was made for ("" for root).
    const std::string& icuLocale() const { return m_icuLocale; }

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::string m_icuLocale;
    bool m_asciiCaseOnly = false;
};

// The POSIX locale name that decides the user's collation: the first non-empty of LC_ALL,
// LC_COLLATE and LANG, "" when all are unset or empty.
std::string userCollationLocale();

// Maps a POSIX locale name to ICU's name ("de_DE.UTF-8@euro" -> "de_DE", "C" -> "").
std::string icuLocaleFromPosix(const std::string& posixLocale);

}  // namespace dsl
