#pragma once

// The online search page "alldatasheet.html": two search forms of online datasheet services,
// pre-filled with the search text. The window writes it into the program folder and shows it.
//
// The two services can be changed in datasheet_config.ini, section [Online] (read only, never
// written; a missing key keeps the built-in value):
//   Url1=   base address of the first service, scheme and host, no trailing "/"; its form
//           sends to Url1 + "/key/" + the field's value
//   Name1=  its name in the page's heading
//   Url2=   base address of the second service; its form sends to
//           Url2 + "/view.jsp?sSearchword=" + the field's value
//   Name2=  its name in the page's heading

#include <string>
#include <string_view>

namespace dsl {

class IniProfile;

inline constexpr const char* kOnlinePageName = "alldatasheet.html";

struct OnlineServices
{
    std::string url1 = "https://www.datasheetcatalog.com";
    std::string name1 = "datasheetcatalog.com";
    std::string url2 = "https://www.alldatasheet.com";
    std::string name2 = "alldatasheet.com";
};

// The built-in services with every key of [Online] that `config` holds put over them. Throws
// Error naming the key and the file when Url1 or Url2 is no http or https address ("javascript:",
// "file:", ...): the page would send the search there.
OnlineServices onlineServices(const IniProfile& config);

// The search text as the page's fields show it: trimmed of bytes up to 32, ASCII a-z raised,
// and the characters & < > " written as HTML references, so that no search text can end the
// attribute and put markup or script into the page (a text without them is unchanged).
std::string onlineSearchTerm(std::string_view searchText);

// The whole page for a term made by onlineSearchTerm, ended by CR LF. The services' names and
// addresses are escaped where they stand (text, a script string in an attribute), so no value of
// the configuration puts markup or script into the page; ordinary values are written as they are.
std::string onlineSearchPage(std::string_view term, const OnlineServices& services);

// Creates or replaces `path` with `page` (writeFileReplacing): a failure leaves the page that was
// there, which the browser may still show, whole. It throws Error with the file error's message
// for the system's error number (fileErrorMessage).
void writeOnlineSearchPage(const std::string& path, std::string_view page);

}  // namespace dsl
