#pragma once

#include <ctime>
#include <functional>
#include <string>

namespace dsl {

// The user's short date, a blank and the long time (LC_TIME's %x and %X); at exactly 00:00:00
// only the date. Bytes as strftime gives them for the user's LC_TIME (LC_ALL, LC_TIME or LANG of
// the environment, "C" when that locale is not installed), whatever the program's C locale is.
std::string dateTimeText(const std::tm& local);

// dateTimeText of the current local time.
std::string currentDateTimeText();

// Where the core asks for "now" as text; tests pass their own.
using NowText = std::function<std::string()>;

}  // namespace dsl
