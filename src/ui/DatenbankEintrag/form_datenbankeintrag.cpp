#include "ui/DatenbankEintrag/form_datenbankeintrag.h"

namespace dsl::ui {

TFormDatenbankeintrag::TFormDatenbankeintrag(QWidget* parent)
    : QDialog(parent)
{}

}  // namespace dsl::ui
