#pragma once

// Splitter1's kind: a bar right of a control docked left that resizes it. While the bar is
// dragged a line follows the pointer; the control takes its new width only at the release.

#include <QFrame>

#include <functional>

namespace dsl::ui {

class Splitter : public QFrame
{
    Q_OBJECT

public:
    // The bar's width in pixels.
    static constexpr int kWidth = 9;

    explicit Splitter(QWidget* parent);

    // How the bar reads and sets the width of the control it resizes.
    void setControl(std::function<int()> width, std::function<void(int)> setWidth);

    // The width a drag to `requested` gives inside a parent of inner width `innerWidth`: at most
    // innerWidth - 39 (the bar and a 30-pixel least width of the other side), and 30 or less
    // snaps to 0, so the control collapses; a collapsed control can be dragged open again.
    static int snappedWidth(int requested, int innerWidth);

signals:
    // The button was released and the control's width changed.
    void moved();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int widthAt(const QMouseEvent* event) const;

    std::function<int()> m_width;
    std::function<void(int)> m_setWidth;
    QWidget* m_line;  // the drag feedback, a bar over the parent's children
    bool m_dragging = false;
    int m_pressX = 0;
    int m_startWidth = 0;
};

}  // namespace dsl::ui
