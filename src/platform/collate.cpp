#include "platform/collate.h"

#include "platform/error.h"
#include "platform/text.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>
#include <unicode/usetiter.h>

#include <cstdlib>
#include <vector>

namespace dsl {

struct Collator::Impl
{
    std::unique_ptr<icu::Collator> coll;
    const icu::Normalizer2* fold = nullptr;  // NFKC case folding, the tiebreak of equal texts
};

namespace {

// ICU's status test gives a UBool (a signed char); this gives a bool.
bool failed(UErrorCode status)
{
    return U_FAILURE(status) != 0;
}

// True when the collator's tailoring touches no printable ASCII character, alone or in a
// contraction: ASCII then keeps the root order, where every printable character has a primary
// weight of its own and case is only a tertiary difference.
bool tailorsNoAscii(const icu::Collator& coll)
{
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::UnicodeSet> tailored(coll.getTailoredSet(status));
    if (failed(status) || !tailored) {
        return false;
    }
    icu::UnicodeSetIterator it(*tailored);
    while (it.nextRange() != 0) {
        if (it.isString() != 0) {
            const icu::UnicodeString& str = it.getString();
            for (int32_t i = 0; i < str.length(); ++i) {
                if (str.charAt(i) >= 0x20 && str.charAt(i) <= 0x7E) {
                    return false;
                }
            }
        } else if (it.getCodepoint() <= 0x7E && it.getCodepointEnd() >= 0x20) {
            return false;
        }
    }
    return true;
}

std::string foldedUtf8(const icu::Normalizer2& fold, std::string_view utf8)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    const icu::UnicodeString folded = fold.normalize(u, status);
    std::string out;
    (failed(status) ? u : folded).toUTF8String(out);
    return out;
}

}  // namespace

std::string icuLocaleFromPosix(const std::string& posixLocale)
{
    std::string name = posixLocale.substr(0, posixLocale.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") {
        return {};
    }
    return name;
}

Collator::Collator(const std::string& posixLocale)
    : m_impl(std::make_unique<Impl>())
    , m_icuLocale(icuLocaleFromPosix(posixLocale))
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale =
        m_icuLocale.empty() ? icu::Locale::getRoot() : icu::Locale(m_icuLocale.c_str());
    m_impl->coll.reset(icu::Collator::createInstance(locale, status));
    if (failed(status) || !m_impl->coll) {
        status = U_ZERO_ERROR;
        m_impl->coll.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    if (failed(status) || !m_impl->coll) {
        throw Error("Sortierung für die Sprache " + posixLocale + " nicht verfügbar");
    }
    // Secondary strength ignores case only; punctuation stays significant because the
    // alternate handling is forced to non-ignorable whatever the locale's default is.
    m_impl->coll->setStrength(icu::Collator::SECONDARY);
    m_impl->coll->setAttribute(UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, status);
    m_impl->coll->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
    if (failed(status)) {
        throw Error("Sortierung für die Sprache " + posixLocale + " nicht verfügbar");
    }
    m_impl->fold = icu::Normalizer2::getNFKCCasefoldInstance(status);
    if (failed(status) || m_impl->fold == nullptr) {
        throw Error("Sortierung für die Sprache " + posixLocale + " nicht verfügbar");
    }
    m_asciiCaseOnly = tailorsNoAscii(*m_impl->coll);
}

Collator::~Collator() = default;

const Collator& Collator::user()
{
    static const Collator instance(userCollationLocale());
    return instance;
}

std::string userCollationLocale()
{
    for (const char* var : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* v = std::getenv(var);
        if (v != nullptr && *v != '\0') {
            return {v};
        }
    }
    return {};
}

int Collator::compare(std::string_view a, std::string_view b) const
{
    // Valid UTF-8 goes to ICU as it stands; only other bytes need a converted copy.
    std::string ca;
    std::string cb;
    const std::string_view ua = isValidUtf8(a) ? a : std::string_view(ca = textToUtf8(a));
    const std::string_view ub = isValidUtf8(b) ? b : std::string_view(cb = textToUtf8(b));
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult r =
        m_impl->coll->compareUTF8(icu::StringPiece(ua.data(), static_cast<int32_t>(ua.size())),
                                  icu::StringPiece(ub.data(), static_cast<int32_t>(ub.size())),
                                  status);
    if (r != UCOL_EQUAL) {
        return static_cast<int>(r);
    }
    const int tie = foldedUtf8(*m_impl->fold, ua).compare(foldedUtf8(*m_impl->fold, ub));
    return tie < 0 ? -1 : (tie > 0 ? 1 : 0);
}

bool Collator::equal(std::string_view a, std::string_view b) const
{
    // Without tailoring, printable ASCII characters all carry distinct primary weights, so for
    // such texts equality at secondary strength is exactly equality with ASCII case ignored.
    if (m_asciiCaseOnly && isPrintableAscii(a) && isPrintableAscii(b)) {
        return equalIgnoringAsciiCase(a, b);
    }
    return compare(a, b) == 0;
}

std::string Collator::sortKey(std::string_view text) const
{
    const std::string utf8 = textToUtf8(text);
    const icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    std::vector<uint8_t> buf(static_cast<std::size_t>(u.length()) * 4 + 16);
    int32_t len = m_impl->coll->getSortKey(u, buf.data(), static_cast<int32_t>(buf.size()));
    if (static_cast<std::size_t>(len) > buf.size()) {
        buf.resize(static_cast<std::size_t>(len));
        len = m_impl->coll->getSortKey(u, buf.data(), len);
    }
    // ICU keys hold no zero byte but their terminator. Keeping that zero as the separator before
    // the folded text orders keys with equal ICU parts by the tiebreak of compare(), and a key
    // whose ICU part is a prefix of another's still sorts first, as in ICU.
    std::string key(reinterpret_cast<const char*>(buf.data()), static_cast<std::size_t>(len));
    if (key.empty() || key.back() != '\0') {
        key += '\0';
    }
    key += foldedUtf8(*m_impl->fold, utf8);
    return key;
}

}  // namespace dsl
