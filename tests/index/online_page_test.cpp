/*
 * Checks the page that offers a datasheet search on two online services. Settings flow from an
 * IniProfile through onlineServices into an OnlineServices value, onlineSearchPage joins that
 * value with the search term into HTML, and writeOnlineSearchPage puts the text on disk. The tests
 * follow that path: escaping of the term, choice and checking of the services, then the write and
 * its errors. Tests that touch files work in a TempTree of their own, which the cases of one test
 * share, so a file written by one case is still there for the next.
 */
#include "index/online_page.h"

#include "platform/collate.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/ini_profile.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <string>

namespace dsl {
namespace {

TEST(OnlinePage, SearchTermIsTrimmedRaisedAndCannotLeaveTheAttribute)
{
    struct Case
    {
        const char* name;
        const char* text;
        const char* term;
    };

    // The term is raised before it is escaped: "&amp;" first becomes "&AMP;", then its ampersand
    // is replaced, giving "&amp;AMP;". The other order would give "&AMP;AMP;". A hex escape in a
    // C++ literal takes every hex digit after it, so text added behind "\x01" or "\xA4" must not
    // begin with 0-9 or a-f.
    const Case cases[] = {
        {"blanks trimmed, letters raised", " lm317 ", "LM317"},
        {"the initial text", "Bezeichnung", "BEZEICHNUNG"},
        {"letters outside a-z keep their case", "bc547\xC3\xA4", "BC547\xC3\xA4"},
        {"control characters count as blanks", "\t\x01ne555\r\n", "NE555"},
        {"blanks only give an empty term", " \t ", ""},
        {"markup cannot leave the attribute",
         "\"><script>x&y</script>",
         "&quot;&gt;&lt;SCRIPT&gt;X&amp;Y&lt;/SCRIPT&gt;"},
        {"a reference typed by the user is escaped too", "&amp;", "&amp;AMP;"},
        {"quotes of the script are left alone", "a'b", "A'B"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(onlineSearchTerm(c.text), c.term) << c.name;
    }
}

std::string expectedPage(const std::string& url1,
                         const std::string& name1,
                         const std::string& url2,
                         const std::string& name2,
                         const std::string& term)
{
    return "<html><body><form onsubmit=\"this.action='" + url1
           + "/key/'+this.suchwort.value;\" method=\"get\" target=\"_blank\">  <h2>Suche auf " + name1
           + ":</h2><input type=\"text\" size=\"11\" name=\"suchwort\" value=\"" + term
           + "\" ><input type=\"submit\" value=\"Suchen\"></form><br><br><form onsubmit=\"this.action='"
           + url2
           + "/view.jsp?sSearchword='+this.sSearchword.value;\" method=\"post\" target=\"_blank\">  "
             "<h2>Suche "
             "auf "
           + name2 + ":</h2><input type=\"text\" size=\"11\" name=\"sSearchword\" value=\"" + term
           + "\" ><input type=\"submit\" value=\"Suchen\"><input type=\"hidden\" "
             "name=\"sChk\"></form></form></body></html>\r\n";
}

TEST(OnlinePage, ServicesComeFromTheConfigurationKeyByKey)
{
    const test::TempTree tree;
    // Handed to each IniProfile by address, so it is declared outside the loop and outlives them.
    const Collator names("de_DE.UTF-8");

    struct Case
    {
        const char* name;
        const char* config;  // nullptr: no configuration file
        const char* url1;
        const char* name1;
        const char* url2;
        const char* name2;
    };

    // The case without a file must stay first: nothing deletes the configuration between cases, so
    // further down it would read its predecessor's file. In the third case "[online]" and "name2"
    // match despite their case, the blanks around "=" are dropped, and the Url1 under [Form] has
    // no effect.
    const Case cases[] = {
        {"no file: the built-in services",
         nullptr,
         "https://www.datasheetcatalog.com",
         "datasheetcatalog.com",
         "https://www.alldatasheet.com",
         "alldatasheet.com"},
        {"every key given",
         "[Online]\r\nUrl1=http://a.invalid\r\nName1=A\r\nUrl2=http://b.invalid\r\nName2=B\r\n",
         "http://a.invalid",
         "A",
         "http://b.invalid",
         "B"},
        {"a missing key keeps its built-in value",
         "[online]\r\nname2 = Zweiter Dienst\r\n[Form]\r\nUrl1=http://x.invalid\r\n",
         "https://www.datasheetcatalog.com",
         "datasheetcatalog.com",
         "https://www.alldatasheet.com",
         "Zweiter Dienst"},
        {"an empty value is a value",
         "[Online]\r\nName1=\r\n",
         "https://www.datasheetcatalog.com",
         "",
         "https://www.alldatasheet.com",
         "alldatasheet.com"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = tree.path("datasheet_config.ini");
        if (c.config != nullptr) {
            tree.write("datasheet_config.ini", c.config);
        }
        const std::string before = c.config != nullptr ? test::readFile(path) : "";
        const OnlineServices s = onlineServices(IniProfile(path, &names));
        EXPECT_EQ(s.url1, c.url1);
        EXPECT_EQ(s.name1, c.name1);
        EXPECT_EQ(s.url2, c.url2);
        EXPECT_EQ(s.name2, c.name2);
        EXPECT_EQ(onlineSearchPage("LM317", s), expectedPage(c.url1, c.name1, c.url2, c.name2, "LM317"));
        // The settings are read, never written.
        if (c.config != nullptr) {
            EXPECT_EQ(test::readFile(path), before);
        } else {
            // Falling back to the built-in services must not create a configuration file.
            EXPECT_FALSE(isFile(path));
        }
    }
}

// Fault seen: the [Online] values went into the page as they were, so a configuration put script
// into it that sent a local file away; and a "javascript:" or "file:" address was used.
TEST(OnlinePage, ConfigurationValuesCannotPutScriptIntoThePage)
{
    const test::TempTree tree;
    const Collator names("de_DE.UTF-8");
    const std::string path = tree.write("datasheet_config.ini",
                                        "[Online]\r\nName1=<script>fetch('http://x.invalid/')</script>\r\n"
                                        "Url2=https://b.invalid/a?x=1&y='+alert(1)+'\"><script>\r\n"
                                        "Name2=A & B \"Dienst\"\r\n");
    const OnlineServices s = onlineServices(IniProfile(path, &names));
    const std::string page = onlineSearchPage("LM317", s);
    // The page has no script element of its own, so any hit would come from the configuration.
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_NE(page.find("<h2>Suche auf &lt;script&gt;fetch('http://x.invalid/')&lt;/script&gt;:</h2>"),
              std::string::npos);
    // The address sits in a script string inside an HTML attribute and needs both escapes. An
    // apostrophe gets a backslash, because a browser decodes character references before the
    // script runs and would turn one back into a closing quote. Then "&", the double quote and the
    // angle brackets become references.
    EXPECT_NE(page.find("this.action='https://b.invalid/a?x=1&amp;y=\\'+alert(1)+\\'&quot;&gt;&lt;script&gt;"
                        "/view.jsp?sSearchword='+this.sSearchword.value;"),
              std::string::npos);
    EXPECT_NE(page.find("<h2>Suche auf A &amp; B &quot;Dienst&quot;:</h2>"), std::string::npos);

    struct Case
    {
        const char* config;
        std::string message;
    };

    // The last case differs from a missing key: an empty Url1 counts as given, so it is refused
    // instead of replaced by the built-in address. An empty name is accepted.
    const Case cases[] = {
        {"[Online]\r\nUrl1=javascript:fetch('http://x.invalid/')\r\n",
         "Der Wert von Url1 im Abschnitt [Online] von " + path
             + " ist keine http- oder https-Adresse: javascript:fetch('http://x.invalid/')"},
        {"[Online]\r\nUrl2=file:///etc\r\n",
         "Der Wert von Url2 im Abschnitt [Online] von " + path
             + " ist keine http- oder https-Adresse: file:///etc"},
        {"[Online]\r\nUrl1=\r\n",
         "Der Wert von Url1 im Abschnitt [Online] von " + path + " ist keine http- oder https-Adresse: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        tree.write("datasheet_config.ini", c.config);
        try {
            (void)onlineServices(IniProfile(path, &names));
            // Does not leave the test, so the remaining addresses are still tried.
            ADD_FAILURE() << "accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
    // The scheme's case does not matter.
    tree.write("datasheet_config.ini", "[Online]\r\nUrl1=HTTPS://a.invalid\r\n");
    // The address is kept as written, not lowered.
    EXPECT_EQ(onlineServices(IniProfile(path, &names)).url1, "HTTPS://a.invalid");
}

TEST(OnlinePage, WriteOverwritesTheWholeFileOrRaisesTheFileError)
{
    const test::TempTree tree;
    const std::string page = tree.path(kOnlinePageName);
    const std::string small = onlineSearchPage("", OnlineServices{});
    writeOnlineSearchPage(page, onlineSearchPage(std::string(5000, 'X'), OnlineServices{}));
    // A shorter page leaves nothing of the longer one behind.
    writeOnlineSearchPage(page, small);
    EXPECT_EQ(test::readFile(page), small);

    struct Case
    {
        const char* name;
        std::string path;
        const char* message;
    };

    tree.mkdir("ordner.html");
    // Each path fails for a different reason, and each has its own message: the target is a
    // folder, its parent does not exist, or its parent is the regular file written above.
    const Case cases[] = {
        {"a folder in the way", tree.path("ordner.html"), "Dateizugriff verweigert"},
        {"a missing folder", tree.path("fehlt/") + kOnlinePageName, "Datei nicht gefunden"},
        {"below a file", page + "/" + kOnlinePageName, "Ungültiger Dateiname"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            writeOnlineSearchPage(c.path, small);
            // Returns from the test at once, skipping the remaining cases and the final check.
            FAIL() << "no error";
        } catch (const Error& e) {
            // The std::string makes this compare text; two char pointers would be compared by
            // address.
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // The failed writes, including the one that used this file as a folder, must leave its content
    // alone.
    EXPECT_EQ(test::readFile(page), small);
}

}  // namespace
}  // namespace dsl
