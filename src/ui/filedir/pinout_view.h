#pragma once

// ImagePinout's kind: one picture, centred and never scaled; a picture larger than the view is
// cut at its edges. The view paints no background of its own, so the window's colour shows
// around the picture.

#include <QImage>
#include <QWidget>

namespace dsl::ui {

class PinoutView : public QWidget
{
    Q_OBJECT

public:
    explicit PinoutView(QWidget* parent);

    void setImage(QImage image);
    void clear();

    const QImage& image() const { return m_image; }

signals:
    // A left click: press and release inside the view.
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage m_image;
    bool m_pressed = false;
};

}  // namespace dsl::ui
