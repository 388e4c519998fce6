#include "ui/DatenbankEintrag/edit_entry_flow.h"

#include "edit/edit_entry.h"
#include "ui/DatenbankEintrag/form_datenbankeintrag.h"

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
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    // Only what the user changed is written: another user may have changed other keys meanwhile.
    saveForLine(index, line.entry, dialog.values(), &initial);
}

}  // namespace dsl::ui
