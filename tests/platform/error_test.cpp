/*
 * Pins down the German texts shown to users: messages built around a path, messages chosen by
 * error number, the text userMessage() finds for a caught exception, and the full stop that
 * errorBoxText() adds. The tests share no state, and most run through a table of inputs and exact
 * expected texts, so a changed wording has to be changed here as well.
 */
#include "platform/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <new>
#include <stdexcept>
#include <system_error>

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

    // Several error numbers share one message; a number without its own message, 0 included, is
    // shown as a figure, as with EIO, which is 5 on Linux.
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

// Fault seen: out of memory, a thread that could not start and the system's error texts reached
// the user in English ("std::bad_alloc", "Resource temporarily unavailable").
TEST(Error, EveryExceptionGetsAGermanMessage)
{
    struct Case
    {
        const char* what;
        // Holds exceptions of unrelated types in one table and keeps the real type of each for the
        // rethrow.
        std::exception_ptr error;
        const char* message;
    };

    // bad_array_new_length derives from bad_alloc and so shares its message. future_error carries
    // an error code but does not derive from system_error, so it counts as an internal error. For
    // 9999 the fallback text "Systemfehler 9999" follows the usual prefix, hence the doubled word.
    const Case cases[] = {
        {"our own error keeps its text",
         std::make_exception_ptr(Error("Datei /a_k.ini kann nicht geöffnet werden")),
         "Datei /a_k.ini kann nicht geöffnet werden"},
        {"out of memory", std::make_exception_ptr(std::bad_alloc()), "Zu wenig Arbeitsspeicher"},
        {"an array too long to allocate",
         std::make_exception_ptr(std::bad_array_new_length()),
         "Zu wenig Arbeitsspeicher"},
        {"a thread that cannot start",
         std::make_exception_ptr(
             std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again))),
         "Systemfehler: Die Ressource ist zur Zeit nicht verfügbar"},
        {"a system number",
         std::make_exception_ptr(std::system_error(ENOSPC, std::system_category(), "write")),
         "Systemfehler: Auf dem Gerät ist kein Speicherplatz mehr verfügbar"},
        {"a number without a text",
         std::make_exception_ptr(std::system_error(9999, std::generic_category())),
         "Systemfehler: Systemfehler 9999"},
        {"another category is a fault of the program",
         std::make_exception_ptr(std::future_error(std::future_errc::no_state)),
         "Interner Fehler: std::future_error: No associated state"},
        {"any other library exception",
         std::make_exception_ptr(std::out_of_range("basic_string::substr")),
         "Interner Fehler: basic_string::substr"},
    };
    for (const Case& c : cases) {
        try {
            std::rethrow_exception(c.error);
        } catch (const std::exception& e) {
            // Caught by reference, so userMessage() still sees the real type; a copy as
            // std::exception would lose both type and text.
            EXPECT_EQ(userMessage(e), c.message) << c.what;
        }
    }
    // The bare text, without the "Systemfehler: " that userMessage() puts before it.
    EXPECT_EQ(systemErrorText(EAGAIN), "Die Ressource ist zur Zeit nicht verfügbar");
    EXPECT_EQ(systemErrorText(ENOMEM), "Nicht genügend Hauptspeicher verfügbar");
}

TEST(Error, BoxTextAddsFullStopAfterCharactersAboveTheFullStop)
{
    struct Case
    {
        const char* message;
        const char* shown;
    };

    // The last byte decides, compared with "." (0x2E): "-" is 0x2D and gets no full stop, "/" is
    // 0x2F and gets one. Bytes above 127 must count as unsigned, for a UTF-8 ä ends in 0xA4 and a
    // Windows-1252 ä is 0xE4, both negative in a signed char. The last literal is split because
    // the hex escape would otherwise take in the "e" after it.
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
    EXPECT_EQ(userMessage(std::bad_alloc()), "Zu wenig Arbeitsspeicher");
    // length_error counts as lack of memory too, while out_of_range, also a logic_error, is
    // reported as an internal error in the table above.
    EXPECT_EQ(userMessage(std::length_error("basic_string::_M_create")), "Zu wenig Arbeitsspeicher");
    EXPECT_EQ(userMessage(Error("Datei x kann nicht geöffnet werden")), "Datei x kann nicht geöffnet werden");
}

}  // namespace
}  // namespace dsl
