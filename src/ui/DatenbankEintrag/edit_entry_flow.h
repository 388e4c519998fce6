#pragma once

// EditEntry: the main window's "edit or add the entry of the selected line", run by Alt + click
// and by the context menu. Fills the dialog, shows it modally and saves through the core.

#include "edit/edit_entry.h"
#include "search/found_list.h"

#include <functional>
#include <string>

class QWidget;

namespace dsl {
struct LibraryIndex;
}

namespace dsl::ui {

class TFormDatenbankeintrag;

// What a save of the dialog's values answers.
struct EntrySaveAnswer
{
    std::string error;  // the German message of the refusal or failure; empty when saved
    // A new entry whose INI file was written but not filelist.txt: it is saved, `error` says what
    // failed, and the dialog closes (a second save would add it twice).
    bool savedAnyway = false;
};

// Saves `values` for the line; `shown` is what the dialog was filled with.
using EntrySaver =
    std::function<EntrySaveAnswer(const EntryDialogValues& values, const EntryDialogValues& shown)>;

// Edits line.entry when it is set, otherwise adds an entry for the file line.text: the dialog
// is filled from `index` (the index the line belongs to) and `save` saves. Errors before the
// dialog is shown are thrown (the caller's guard shows them); a refused save keeps the dialog
// open with the user's input; on cancel nothing changes. The line is taken as a copy: the
// caller's result list must not be needed once the modal loop has run.
void EditEntry(TFormDatenbankeintrag& dialog,
               const LibraryIndex& index,
               FoundLine line,
               const EntrySaver& save);

// The same, saving into `index` itself (saveForLine).
void EditEntry(TFormDatenbankeintrag& dialog, LibraryIndex& index, FoundLine line);

}  // namespace dsl::ui
