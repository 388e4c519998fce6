#include "platform/collate.h"

#include "platform/error.h"
#include "platform/text.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace dsl {

struct Collator::Impl
{
    std::unique_ptr<icu::Collator> coll;
};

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
    if (U_FAILURE(status) || !m_impl->coll) {
        status = U_ZERO_ERROR;
        m_impl->coll.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    if (U_FAILURE(status) || !m_impl->coll) {
        throw Error("Sortierung für die Sprache " + posixLocale + " nicht verfügbar");
    }
    // Secondary strength ignores case only; punctuation stays significant because the
    // alternate handling is forced to non-ignorable whatever the locale's default is.
    m_impl->coll->setStrength(icu::Collator::SECONDARY);
    m_impl->coll->setAttribute(UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, status);
    m_impl->coll->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
}

Collator::~Collator() = default;

const Collator& Collator::user()
{
    static const Collator instance([] {
        for (const char* var : {"LC_ALL", "LC_COLLATE", "LANG"}) {
            const char* v = std::getenv(var);
            if (v != nullptr && *v != '\0') {
                return std::string(v);
            }
        }
        return std::string();
    }());
    return instance;
}

static bool isPrintableAscii(std::string_view s)
{
    for (char c : s) {
        if (c < 0x20 || c > 0x7E) {
            return false;
        }
    }
    return true;
}

int Collator::compare(std::string_view a, std::string_view b) const
{
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult r = UCOL_EQUAL;
    if (isValidUtf8(a) && isValidUtf8(b)) {
        r = m_impl->coll->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                      icu::StringPiece(b.data(), static_cast<int32_t>(b.size())),
                                      status);
    } else {
        const std::string ua = textToUtf8(a);
        const std::string ub = textToUtf8(b);
        r = m_impl->coll->compareUTF8(icu::StringPiece(ua), icu::StringPiece(ub), status);
    }
    return static_cast<int>(r);
}

bool Collator::equal(std::string_view a, std::string_view b) const
{
    // Printable ASCII characters all carry distinct primary weights, so for such texts
    // equality at secondary strength is exactly equality with ASCII case ignored.
    if (isPrintableAscii(a) && isPrintableAscii(b)) {
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (toLowerAscii(a[i]) != toLowerAscii(b[i])) {
                return false;
            }
        }
        return true;
    }
    return compare(a, b) == 0;
}

std::string Collator::sortKey(std::string_view text) const
{
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(isValidUtf8(text) ? std::string(text) : textToUtf8(text)));
    std::vector<uint8_t> buf(static_cast<std::size_t>(u.length()) * 4 + 16);
    int32_t len = m_impl->coll->getSortKey(u, buf.data(), static_cast<int32_t>(buf.size()));
    if (static_cast<std::size_t>(len) > buf.size()) {
        buf.resize(static_cast<std::size_t>(len));
        len = m_impl->coll->getSortKey(u, buf.data(), len);
    }
    // The key ends in a terminating zero byte, which memcmp order does not need.
    std::size_t n = static_cast<std::size_t>(len);
    if (n > 0 && buf[n - 1] == 0) {
        --n;
    }
    return std::string(reinterpret_cast<const char*>(buf.data()), n);
}

}  // namespace dsl
