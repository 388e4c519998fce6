#include "ui/DatenbankEintrag/edit_entry_flow.h"

#include "edit/edit_entry.h"
#include "ui/DatenbankEintrag/form_datenbankeintrag.h"

#include <QLabel>

namespace dsl::ui {

void EditEntry(TFormDatenbankeintrag& dialog, LibraryIndex& index, const FoundLine& selected)
{
    // A copy: the caller's result list must not be needed once the modal loop has run.
    const FoundLine line = selected;
    // The values come from the core, so the command line's edit fills exactly what the dialog
    // shows; an error here (a vanished folder, an unreadable INI file) shows no dialog.
    const EntryDialogValues initial =
        line.entry != nullptr ? valuesForEntry(*line.entry) : valuesForFile(index, line.text);
    dialog.setValues(initial);
    if (initial.previewPicture.empty()) {
        dialog.Image1->hide();
    } else {
        // A preview that cannot be loaded is reported and the dialog is not shown.
        dialog.showPreview(initial.previewPicture);
    }
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    const EntryDialogValues edited = dialog.values();
    if (line.entry != nullptr) {
        saveEditedEntry(index, *line.entry, edited);
    } else {
        saveNewEntry(index, edited);
    }
}

}  // namespace dsl::ui
