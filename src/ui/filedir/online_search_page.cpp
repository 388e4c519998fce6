/*
 * Builds a page with two online search forms and writes it to disk. The services' names and
 * addresses come from the configuration, while the search text is trimmed, raised and escaped
 * before it is set into both forms. The pieces are then written in order to one file, and a
 * failing file call ends in an Error with a German message.
 */
#include "ui/filedir/online_search_page.h"

#include "platform/error.h"
#include "platform/ini_profile.h"
#include "platform/text.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace dsl::ui {

namespace {

constexpr const char* kOnline = "Online";

// On failure the descriptor is closed here before the throw, so the caller must not close it
// again.
void writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // write may take fewer bytes than offered; the loop drops those taken and offers the rest.
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // close can overwrite errno, so the cause is kept first.
            const int err = errno;
            ::close(fd);
            throw Error(fileErrorMessage(err));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

OnlineServices onlineServices(const IniProfile& config)
{
    OnlineServices s;
    s.url1 = config.readString(kOnline, "Url1", s.url1);
    s.name1 = config.readString(kOnline, "Name1", s.name1);
    s.url2 = config.readString(kOnline, "Url2", s.url2);
    s.name2 = config.readString(kOnline, "Name2", s.name2);
    return s;
}

std::string onlineSearchTerm(std::string_view searchText)
{
    // Raising comes before escaping, or the entities would be raised as well: " bc&5 " becomes
    // "BC&amp;5".
    const std::string raised = toUpperAscii(trimView(searchText));
    std::string term;
    term.reserve(raised.size());
    for (const char c : raised) {
        switch (c) {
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

// The term goes unchanged into two double-quoted value attributes, so it must already have passed
// through onlineSearchTerm. Each form sets its action on submit, so a word edited in the field is
// the one searched for.
std::vector<std::string> onlineSearchPagePieces(const std::string& term, const OnlineServices& s)
{
    return {
        "<html><body>",
        "<form onsubmit=\"this.action='" + s.url1
            + "/key/'+this.suchwort.value;\" method=\"get\" target=\"_blank\">  <h2>Suche auf " + s.name1
            + ":</h2><input type=\"text\" size=\"11\" name=\"suchwort\" value=\"",
        term,
        "\" ><input type=\"submit\" value=\"Suchen\"></form><br><br>",
        "<form onsubmit=\"this.action='" + s.url2
            + "/view.jsp?sSearchword='+this.sSearchword.value;\" method=\"post\" target=\"_blank\">  "
              "<h2>Suche auf "
            + s.name2 + ":</h2><input type=\"text\" size=\"11\" name=\"sSearchword\" value=\"",
        term,
        "\" ><input type=\"submit\" value=\"Suchen\"><input type=\"hidden\" name=\"sChk\"></form>",
        "</form></body></html>",
        "\r\n",
    };
}

void writeOnlineSearchPage(const std::string& path, const std::vector<std::string>& pieces)
{
    // Written in place, as the page always was: it is generated afresh by every click and holds
    // nothing that a half-written file could lose.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        throw Error(fileErrorMessage(errno));
    }
    for (const std::string& piece : pieces) {
        writeAll(fd, piece);
    }
    // close can report a late write error, so its result counts. EINTR is let pass without a
    // second call, since Linux has released the descriptor by then.
    if (::close(fd) != 0 && errno != EINTR) {
        throw Error(fileErrorMessage(errno));
    }
}

std::string fileErrorMessage(int err)
{
    switch (err) {
    case ENOENT:
        return "Datei nicht gefunden";
    case ENAMETOOLONG:
    case ENOTDIR:
    case EINVAL:
    case ELOOP:
        return "Ungültiger Dateiname";
    case EMFILE:
    case ENFILE:
        return "Zu viele geöffnete Dateien";
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        return "Dateizugriff verweigert";
    case ENOSPC:
    case EDQUOT:
        return "Zu wenig Speicherplatz";
    // EIO, for example, which is 5 on Linux, gives "E/A-Fehler 5".
    default:
        return "E/A-Fehler " + std::to_string(err);
    }
}

}  // namespace dsl::ui
