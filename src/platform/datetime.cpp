#include "platform/datetime.h"

#include <clocale>

namespace dsl {

static std::string formatTm(const char* format, const std::tm& t)
{
    char buf[256];
    const std::size_t n = std::strftime(buf, sizeof buf, format, &t);
    return std::string(buf, n);
}

// strftime follows the C library's LC_TIME, which stays "C" unless someone calls setlocale;
// take the user's LC_TIME once so dates come out as the user writes them.
static void adoptUserTimeLocale()
{
    static const bool done = [] {
        std::setlocale(LC_TIME, "");
        return true;
    }();
    (void)done;
}

std::string dateTimeText(const std::tm& local)
{
    adoptUserTimeLocale();
    std::string text = formatTm("%x", local);
    if (local.tm_hour != 0 || local.tm_min != 0 || local.tm_sec != 0) {
        text += ' ';
        text += formatTm("%X", local);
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
