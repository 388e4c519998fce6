#include "ui/DatenbankEintrag/edit_entry_flow.h"

#include "index/library_index.h"
#include "platform/error.h"
#include "ui/DatenbankEintrag/form_datenbankeintrag.h"
#include "ui/common/error_box.h"

#include <QLabel>

namespace dsl::ui {

void EditEntry(TFormDatenbankeintrag& dialog,
               const LibraryIndex& index,
               FoundLine line,
               const EntrySaver& save)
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
    dialog.setSave([&](const EntryDialogValues& values) {
        // Only what the user changed is written: another user may have changed other keys of
        // the entry meanwhile.
        const EntrySaveAnswer answer = save(values, initial);
        if (answer.error.empty()) {
            return;
        }
        if (answer.savedAnyway) {
            showErrorBox(&dialog, answer.error);
            return;
        }
        throw Error(answer.error);
    });
    dialog.exec();
    dialog.setSave(nullptr);
}

void EditEntry(TFormDatenbankeintrag& dialog, LibraryIndex& index, FoundLine line)
{
    TdbEintrag* entry = line.entry;
    EditEntry(dialog, index, line, [&](const EntryDialogValues& values, const EntryDialogValues& shown) {
        EntrySaveAnswer answer;
        const std::size_t entriesBefore = index.Entries.size();
        try {
            saveForLine(index, entry, values, &shown);
        } catch (const Error& e) {
            answer.error = e.what();
            answer.savedAnyway = entry == nullptr && index.Entries.size() > entriesBefore;
        }
        return answer;
    });
}

}  // namespace dsl::ui
