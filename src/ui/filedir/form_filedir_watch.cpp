// The window follows the library through its session: files created, removed or renamed come
// into (or leave) the results; here what the window says when the library folder itself goes.

#include "platform/error.h"
#include "ui/common/error_box.h"
#include "ui/common/qt_text.h"
#include "ui/filedir/form_filedir.h"

#include <QPushButton>

namespace dsl::ui {

void TFormFiledir::libraryWentAway(const std::string& newPlace)
{
    // The session has stopped its watch and writes nothing more into a folder that is not
    // there, nor where its name now leads.
    showLibraryState();
    const std::string folder = index().AppDir.substr(0, index().AppDir.size() - 1);
    if (!newPlace.empty()) {
        const std::string place = newPlace.substr(0, newPlace.size() - 1);
        if (askYesNo(this,
                     "Der Ordner der Bibliothek " + folder + " heißt jetzt " + place
                         + ". Die Bibliothek dort öffnen?")) {
            emit openLibraryElsewhere(pathToQt(newPlace));
            return;
        }
    }
    runGuarded(this, [&] {
        throw Error("Der Ordner der Bibliothek " + folder
                    + (newPlace.empty()
                           ? std::string(" ist nicht mehr da (umbenannt, verschoben oder gelöscht)")
                           : " heißt jetzt " + newPlace.substr(0, newPlace.size() - 1))
                    + ". Öffnen, Bearbeiten und Refresh gehen erst wieder, wenn die Bibliothek neu geöffnet "
                      "wird");
    });
}

}  // namespace dsl::ui
