/*
 * Joins configured service addresses and the search text into one HTML string by plain
 * concatenation, then hands it to the file layer; onlineSearchPage inserts its term as it comes,
 * so onlineSearchTerm has to run first.
 */
#include "index/online_page.h"

#include "platform/fs.h"
#include "platform/ini_profile.h"
#include "platform/text.h"

namespace dsl {

namespace {

constexpr const char* kOnline = "Online";

}  // namespace

OnlineServices onlineServices(const IniProfile& config)
{
    OnlineServices s;
    // The member's initial value is passed as the fallback, so the defaults stand only in the
    // struct.
    s.url1 = config.readString(kOnline, "Url1", s.url1);
    s.name1 = config.readString(kOnline, "Name1", s.name1);
    s.url2 = config.readString(kOnline, "Url2", s.url2);
    s.name2 = config.readString(kOnline, "Name2", s.name2);
    return s;
}

std::string onlineSearchTerm(std::string_view searchText)
{
    // Raised before escaping, otherwise the reference names would be raised too: " a<b " gives
    // "A&lt;B".
    const std::string raised = toUpperAscii(trimView(searchText));
    std::string term;
    term.reserve(raised.size());
    for (const char c : raised) {
        switch (c) {
        // Input bytes are visited once, so the & of an inserted reference is not escaped again.
        case '&':
            term += "&amp;";
            break;
        case '<':
            term += "&lt;";
            break;
        case '>':
            term += "&gt;";
            break;
        case '"':
            term += "&quot;";
            break;
        default:
            term += c;
        }
    }
    return term;
}

std::string onlineSearchPage(std::string_view term, const OnlineServices& s)
{
    std::string page = "<html><body>";
    // The script reads the field on submit, so text the user edited is sent, not the pre-filled
    // term.
    page.append(R"(<form onsubmit="this.action=')")
        .append(s.url1)
        .append(R"(/key/'+this.suchwort.value;" method="get" target="_blank">  <h2>Suche auf )")
        .append(s.name1)
        .append(R"(:</h2><input type="text" size="11" name="suchwort" value=")")
        .append(term)
        .append(R"(" ><input type="submit" value="Suchen"></form><br><br>)");
    // With post the query in the action survives; a get form would replace it with its fields.
    page.append(R"(<form onsubmit="this.action=')")
        .append(s.url2)
        .append(R"(/view.jsp?sSearchword='+this.sSearchword.value;" method="post" target="_blank">  )"
                "<h2>Suche auf ")
        .append(s.name2)
        .append(R"(:</h2><input type="text" size="11" name="sSearchword" value=")")
        .append(term)
        .append(R"(" ><input type="submit" value="Suchen"><input type="hidden" name="sChk"></form>)");
    page.append("</form></body></html>\r\n");
    return page;
}

void writeOnlineSearchPage(const std::string& path, std::string_view page)
{
    writeFileReplacing(path, page);
}

}  // namespace dsl
