#include "ui/filedir/pinout_view.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace dsl::ui {

namespace {

// Between the hint and the view's lower left corner.
constexpr int kHintMargin = 8;

}  // namespace

PinoutView::PinoutView(QWidget* parent)
    : QWidget(parent)
    , m_backHint(new QLabel(QStringLiteral("Zurück zur Liste: Esc oder Klick auf das Bild"), this))
{
    // The window's keys (Escape) reach it while it is shown; it is never tabbed into.
    setFocusPolicy(Qt::ClickFocus);
    m_backHint->setObjectName(QStringLiteral("LabelZurueck"));
    // A click on the hint is a click on the picture.
    m_backHint->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_backHint->adjustSize();
}

void PinoutView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_backHint->move(kHintMargin, height() - kHintMargin - m_backHint->height());
}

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
