#include "index/online_page.h"

#include "platform/error.h"
#include "platform/fs.h"
#include "platform/ini_profile.h"
#include "platform/text.h"

namespace dsl {

namespace {

constexpr const char* kOnline = "Online";

// The characters & < > " as HTML references, so that a text stays text inside an element or a
// double-quoted attribute (a text without them is unchanged).
std::string htmlEscaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A text inside a single-quoted script string that stands in a double-quoted attribute: '\'
// and '\'' escaped for the script, then the attribute's references; an address of letters,
// digits and the usual punctuation is unchanged.
std::string scriptStringInAttribute(std::string_view text)
{
    std::string script;
    script.reserve(text.size());
    for (const char c : text) {
        if (c == '\\' || c == '\'') {
            script += '\\';
        }
        script += c;
    }
    return htmlEscaped(script);
}

std::string checkedUrl(const IniProfile& config, const char* key, const std::string& builtIn)
{
    std::string url = config.readString(kOnline, key, builtIn);
    const std::string lower = toLowerAscii(url);
    if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0) {
        throw Error("Der Wert von " + std::string(key) + " im Abschnitt [Online] von " + config.path()
                    + " ist keine http- oder https-Adresse: " + url);
    }
    return url;
}

}  // namespace

OnlineServices onlineServices(const IniProfile& config)
{
    OnlineServices s;
    s.url1 = checkedUrl(config, "Url1", s.url1);
    s.name1 = config.readString(kOnline, "Name1", s.name1);
    s.url2 = checkedUrl(config, "Url2", s.url2);
    s.name2 = config.readString(kOnline, "Name2", s.name2);
    return s;
}

std::string onlineSearchTerm(std::string_view searchText)
{
    return htmlEscaped(toUpperAscii(trimView(searchText)));
}

std::string onlineSearchPage(std::string_view term, const OnlineServices& s)
{
    std::string page = "<html><body>";
    page.append(R"(<form onsubmit="this.action=')")
        .append(scriptStringInAttribute(s.url1))
        .append(R"(/key/'+this.suchwort.value;" method="get" target="_blank">  <h2>Suche auf )")
        .append(htmlEscaped(s.name1))
        .append(R"(:</h2><input type="text" size="11" name="suchwort" value=")")
        .append(term)
        .append(R"(" ><input type="submit" value="Suchen"></form><br><br>)");
    page.append(R"(<form onsubmit="this.action=')")
        .append(scriptStringInAttribute(s.url2))
        .append(R"(/view.jsp?sSearchword='+this.sSearchword.value;" method="post" target="_blank">  )"
                "<h2>Suche auf ")
        .append(htmlEscaped(s.name2))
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
