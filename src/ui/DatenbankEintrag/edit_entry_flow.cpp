#include "ui/DatenbankEintrag/edit_entry_flow.h"

#include "edit/edit_entry.h"
#include "index/library_index.h"
#include "platform/error.h"
#include "ui/DatenbankEintrag/form_datenbankeintrag.h"
#include "ui/common/error_box.h"

#include <QLabel>

namespace dsl::ui {

void EditEntry(TFormDatenbankeintrag& dialog, LibraryIndex& index, FoundLine line)
{
    // The values come from the core, so the command line's edit fills exactly what the dialog
    // shows; an error here (a vanished folder, an unreadable INI file) shows no dialog.
    const EntryDialogValues initial = valuesForLine(index, line.entry, line.text);
    dialog.setValues(initial);
    if (initial.previewPicture.empty()) {
        dialog.Image1->hide();
    } else {
        // A preview that cannot be loaded is reported and the dialog is not shown.
        dialog.showPreview(initial.previewPicture);
    }
    // Saving happens while the dialog is open, so that a refusal or a failed write leaves the
    // user's input in place to mend and save again, or to copy before cancelling.
    TdbEintrag* entry = line.entry;
    dialog.setSave([&](const EntryDialogValues& values) {
        const std::size_t entriesBefore = index.Entries.size();
        try {
            // Only what the user changed is written: another user may have changed other keys
            // of the entry meanwhile.
            saveForLine(index, entry, values, &initial);
        } catch (const Error& e) {
            // A new entry whose INI file was written, but not filelist.txt, is saved: it is in
            // the index and on disk. The dialog says what failed and closes; a second save
            // would add the entry twice.
            if (entry == nullptr && index.Entries.size() > entriesBefore) {
                showErrorBox(&dialog, e.what());
                return;
            }
            throw;
        }
    });
    dialog.exec();
    dialog.setSave(nullptr);
}

}  // namespace dsl::ui
