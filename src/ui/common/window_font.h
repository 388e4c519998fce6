#pragma once

#include <QFont>

namespace dsl::ui {

// The font of the program's windows and all their controls: Tahoma at a character height of
// 11 pixels where it is installed (Debian's fonts-wine ships it outside fontconfig's folders,
// so it is registered with Qt from there), otherwise the platform's sans font at 11 pixels.
QFont windowFont();

// The entry dialog's font: MS Sans Serif at 11 pixels, found the same way, else the sans font.
QFont dialogFont();

}  // namespace dsl::ui
