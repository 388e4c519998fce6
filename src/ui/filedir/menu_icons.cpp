#include "ui/filedir/menu_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace dsl::ui {

namespace {

constexpr int kIconSize = 16;

QPixmap blankIcon()
{
    QPixmap pixmap(kIconSize, kIconSize);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

}  // namespace

QIcon openFolderIcon()
{
    QPixmap pixmap = blankIcon();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor outline(128, 96, 0);
    // The back of the folder with its tab.
    QPainterPath back;
    back.moveTo(1.5, 3.5);
    back.lineTo(5.5, 3.5);
    back.lineTo(7, 5);
    back.lineTo(13.5, 5);
    back.lineTo(13.5, 13.5);
    back.lineTo(1.5, 13.5);
    back.closeSubpath();
    p.setPen(outline);
    p.setBrush(QColor(230, 190, 60));
    p.drawPath(back);
    // The front flap, tilted open.
    QPainterPath front;
    front.moveTo(1.5, 13.5);
    front.lineTo(4, 7.5);
    front.lineTo(15.5, 7.5);
    front.lineTo(13.5, 13.5);
    front.closeSubpath();
    p.setBrush(QColor(255, 224, 96));
    p.drawPath(front);
    return QIcon(pixmap);
}

QIcon editEntryIcon()
{
    QPixmap pixmap = blankIcon();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The sheet with a few lines of writing.
    p.setPen(QColor(96, 96, 96));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(1.5, 1.5, 10, 13));
    p.setPen(QColor(64, 64, 160));
    for (int y = 4; y <= 10; y += 2) {
        p.drawLine(QPointF(3.5, y + 0.5), QPointF(9.5, y + 0.5));
    }
    // The hand holding the pen, at the foot of the sheet.
    p.setPen(QColor(150, 90, 60));
    p.setBrush(QColor(240, 190, 150));
    p.drawEllipse(QRectF(9, 9.5, 6, 5.5));
    p.setPen(QPen(QColor(40, 40, 40), 1.5));
    p.drawLine(QPointF(15, 4), QPointF(8.5, 13));
    return QIcon(pixmap);
}

}  // namespace dsl::ui
