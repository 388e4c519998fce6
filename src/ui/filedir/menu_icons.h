#pragma once

// The context menu's two 16 x 16 icons, drawn here rather than shipped as pictures.

#include <QIcon>

namespace dsl::ui {

// An open yellow folder ("Verzeichnis öffnen").
QIcon openFolderIcon();
// A hand with a pen writing on a sheet ("Datenbankeintrag editieren").
QIcon editEntryIcon();

}  // namespace dsl::ui
