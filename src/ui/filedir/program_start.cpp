#include "ui/filedir/program_start.h"

#include "ui/DatenbankEintrag/form_datenbankeintrag.h"
#include "ui/common/error_box.h"
#include "ui/common/graphics.h"
#include "ui/filedir/form_filedir.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>

#include <unistd.h>

namespace dsl::ui {

void prepareProcess()
{
    if (::geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void prepareApplication()
{
    QApplication::setApplicationName(QString::fromUtf8(kApplicationTitle));
    chooseSceneGraphBackend();
}

void setUpMainWindow(TFormFiledir& form)
{
    auto* dialog = new TFormDatenbankeintrag(&form);
    dialog->hide();
    form.setEntryDialog(dialog);
    form.Timer1->start();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), form.size());
        frame.moveCenter(screen->availableGeometry().center());
        form.move(frame.topLeft());
    }
}

}  // namespace dsl::ui
