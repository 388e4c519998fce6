#include "ui/DatenbankEintrag/edit_entry_flow.h"

// Placeholder so the tree builds while the dialog is written.
namespace dsl::ui {
void EditEntry(TFormDatenbankeintrag&, LibraryIndex&, const FoundLine&)
{}
}  // namespace dsl::ui
