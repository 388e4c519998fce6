#include "platform/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <new>
#include <stdexcept>

namespace dsl {
namespace {

TEST(Error, MessagesNameThePath)
{
    EXPECT_EQ(msgCannotOpen("/lib/a_k.ini"), "Datei /lib/a_k.ini kann nicht geöffnet werden");
    EXPECT_EQ(msgCannotCreate("/lib/filelist.txt"), "Datei /lib/filelist.txt kann nicht erstellt werden");
    EXPECT_EQ(msgCannotWrite("/lib/c.ini"), "nach /lib/c.ini kann nicht geschrieben werden");
}

TEST(Error, FileErrorMessagesByErrorNumber)
{
    struct Case
    {
        int err;
        const char* message;
    };

    const Case cases[] = {
        {ENOENT, "Datei nicht gefunden"},
        {ENAMETOOLONG, "Ungültiger Dateiname"},
        {ENOTDIR, "Ungültiger Dateiname"},
        {ELOOP, "Ungültiger Dateiname"},
        {EMFILE, "Zu viele geöffnete Dateien"},
        {ENFILE, "Zu viele geöffnete Dateien"},
        {EACCES, "Dateizugriff verweigert"},
        {EPERM, "Dateizugriff verweigert"},
        {EROFS, "Dateizugriff verweigert"},
        {EISDIR, "Dateizugriff verweigert"},
        {ENOSPC, "Zu wenig Speicherplatz"},
        {EDQUOT, "Zu wenig Speicherplatz"},
        {EIO, "E/A-Fehler 5"},
        {0, "E/A-Fehler 0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fileErrorMessage(c.err), c.message) << c.err;
    }
}

TEST(Error, BoxTextAddsFullStopAfterCharactersAboveTheFullStop)
{
    struct Case
    {
        const char* message;
        const char* shown;
    };

    const Case cases[] = {
        {"", ""},
        {"abc", "abc."},
        {"Fehler 7", "Fehler 7."},
        {"abc.", "abc."},
        {"abc!", "abc!"},
        {"abc)", "abc)"},
        {"abc,", "abc,"},
        {"abc ", "abc "},
        {"abc-", "abc-"},         // "-" comes before "."
        {"abc/", "abc/."},        // "/" comes after it
        {"Größe ä", "Größe ä."},  // the last byte of a UTF-8 umlaut is above 127
        {"Gr\xF6\xDF"
         "e \xE4",
         "Gr\xF6\xDF"
         "e \xE4."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(errorBoxText(c.message), c.shown);
    }
}

// Fault seen: running out of memory showed the library's "std::bad_alloc." in an English word.
TEST(Error, UserMessageIsGermanForLackOfMemory)
{
    EXPECT_EQ(userMessage(std::bad_alloc()), "Zu wenig Arbeitsspeicher; der Vorgang wurde abgebrochen");
    EXPECT_EQ(userMessage(std::length_error("basic_string::_M_create")),
              "Zu wenig Arbeitsspeicher; der Vorgang wurde abgebrochen");
    EXPECT_EQ(userMessage(Error("Datei x kann nicht geöffnet werden")), "Datei x kann nicht geöffnet werden");
}

}  // namespace
}  // namespace dsl
