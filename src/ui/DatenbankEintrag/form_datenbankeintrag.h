#pragma once

#include <QDialog>

namespace dsl::ui {

// The entry dialog (placeholder until the dialog is written).
class TFormDatenbankeintrag : public QDialog
{
    Q_OBJECT

public:
    explicit TFormDatenbankeintrag(QWidget* parent = nullptr);
};

}  // namespace dsl::ui
