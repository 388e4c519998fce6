#include "ui/filedir/pinout_view.h"

#include <QMouseEvent>
#include <QPainter>

namespace dsl::ui {

PinoutView::PinoutView(QWidget* parent)
    : QWidget(parent)
{}

void PinoutView::setImage(QImage image)
{
    m_image = std::move(image);
    update();
}

void PinoutView::clear()
{
    m_image = QImage();
    update();
}

void PinoutView::paintEvent(QPaintEvent*)
{
    if (m_image.isNull()) {
        return;
    }
    QPainter painter(this);
    // Integer division centres an odd remainder one pixel to the left.
    const QPoint topLeft((width() - m_image.width()) / 2, (height() - m_image.height()) / 2);
    painter.drawImage(topLeft, m_image);
}

void PinoutView::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
}

void PinoutView::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click =
        m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (click) {
        emit clicked();
    }
}

}  // namespace dsl::ui
