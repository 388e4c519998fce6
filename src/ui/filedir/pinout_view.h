#pragma once

// ImagePinout's kind: one picture, centred and never scaled; a picture larger than the view is
// cut at its edges. The view paints no background of its own, so the window's colour shows
// around the picture. A line at its foot tells how to go back to the list.

#include <QImage>
#include <QWidget>

class QLabel;

namespace dsl::ui {

class PinoutView : public QWidget
{
    Q_OBJECT

public:
    explicit PinoutView(QWidget* parent);

    void setImage(QImage image);
    void clear();

    const QImage& image() const { return m_image; }

    // The line that tells how to go back ("LabelZurueck").
    QLabel* backHint() const { return m_backHint; }

signals:
    // A left click: press and release inside the view.
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QImage m_image;
    QLabel* m_backHint;
    bool m_pressed = false;
};

}  // namespace dsl::ui
