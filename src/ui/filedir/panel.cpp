#include "ui/filedir/panel.h"

#include <QPainter>

namespace dsl::ui {

Panel::Panel(const QString& caption, QWidget* parent)
    : QFrame(parent)
    , m_caption(caption)
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    // Its own background in the button-face colour, so that the window's colour, changed
    // behind the pinout picture, does not show through.
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::Window));
    setPalette(colours);
    setAutoFillBackground(true);
}

void Panel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.drawText(contentsRect(), Qt::AlignCenter, m_caption);
}

}  // namespace dsl::ui
