/*
 * Lets the user drag the border between two neighbouring areas. While the button is down only a
 * dark line follows the pointer; the controlled width changes once, at the release. The press
 * records the pointer and the starting width, from which move and release compute the same snapped
 * result.
 */
#include "ui/filedir/splitter.h"

#include <QMouseEvent>

#include <algorithm>

namespace dsl::ui {

namespace {

// The least width the splitter leaves to either side; narrower snaps to 0.
constexpr int kMinSize = 30;

}  // namespace

// The line belongs to the parent, not to the splitter, so it can be drawn outside the splitter's
// narrow area.
Splitter::Splitter(QWidget* parent)
    : QFrame(parent)
    , m_line(new QWidget(parent))
{
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setCursor(Qt::SplitHCursor);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    m_line->setAutoFillBackground(true);
    m_line->setBackgroundRole(QPalette::Dark);
    m_line->hide();
}

void Splitter::setControl(std::function<int()> width, std::function<void(int)> setWidth)
{
    m_width = std::move(width);
    m_setWidth = std::move(setWidth);
}

// The upper limit is applied first, then the snap: 31 stays 31 if there is room, 30 becomes 0, and
// so does any request in a parent too narrow for both sides.
int Splitter::snappedWidth(int requested, int innerWidth)
{
    const int width = std::min(requested, innerWidth - kWidth - kMinSize);
    return width <= kMinSize ? 0 : width;
}

int Splitter::widthAt(const QMouseEvent* event) const
{
    const int dx = qRound(event->globalPosition().x()) - m_pressX;
    const QWidget* parent = parentWidget();
    return snappedWidth(m_startWidth + dx, parent->contentsRect().width());
}

void Splitter::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_width) {
        return;
    }
    m_dragging = true;
    m_pressX = qRound(event->globalPosition().x());
    m_startWidth = m_width();
    m_line->setGeometry(x(), y(), kWidth, height());
    m_line->raise();
    m_line->show();
}

void Splitter::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging) {
        m_line->move(parentWidget()->contentsRect().left() + widthAt(event), y());
    }
}

void Splitter::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_dragging || event->button() != Qt::LeftButton) {
        return;
    }
    m_dragging = false;
    m_line->hide();
    const int width = widthAt(event);
    // The width is set before the signal, so receivers find the new one; an unchanged width emits
    // nothing.
    if (width != m_width()) {
        m_setWidth(width);
        emit moved();
    }
}

}  // namespace dsl::ui
