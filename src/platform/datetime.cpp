#include "platform/datetime.h"

#include <array>
#include <clocale>

namespace dsl {

namespace {

// The user's LC_TIME (from LC_ALL, LC_TIME or LANG), made once. A locale object of our own
// rather than setlocale(): the program's global C locale stays as it is, and no other thread's
// formatting or parsing changes under it. A locale that is not installed falls back to "C".
locale_t userTimeLocale()
{
    static const locale_t loc = [] {
        locale_t l = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
        if (l == static_cast<locale_t>(nullptr)) {
            l = ::newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
        }
        return l;
    }();
    return loc;
}

}  // namespace

std::string dateTimeText(const std::tm& local)
{
    // Each of %x and %X gives at most a few dozen bytes in any locale.
    std::array<char, 256> buf{};
    const locale_t loc = userTimeLocale();
    std::string text(buf.data(), ::strftime_l(buf.data(), buf.size(), "%x", &local, loc));
    if (local.tm_hour != 0 || local.tm_min != 0 || local.tm_sec != 0) {
        text += ' ';
        text.append(buf.data(), ::strftime_l(buf.data(), buf.size(), "%X", &local, loc));
    }
    return text;
}

std::string currentDateTimeText()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return dateTimeText(local);
}

}  // namespace dsl
