#pragma once

// EditEntry: the main window's "edit or add the entry of the selected line", run by Alt + click
// and by the context menu. Fills the dialog, shows it modally and saves through the core.

#include "search/found_list.h"

class QWidget;

namespace dsl {
struct LibraryIndex;
}

namespace dsl::ui {

class TFormDatenbankeintrag;

// Edits line.entry when it is set, otherwise adds an entry for the file line.text. Errors are
// thrown (the caller's guard shows them); on cancel nothing changes. The line is taken as a
// copy: the caller's result list must not be needed once the modal loop has run.
void EditEntry(TFormDatenbankeintrag& dialog, LibraryIndex& index, FoundLine line);

}  // namespace dsl::ui
