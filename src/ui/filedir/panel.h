#pragma once

// A panel in the manner of the window's design: a raised bevel and a caption drawn centred,
// which the panel's children normally cover.

#include <QFrame>
#include <QString>

namespace dsl::ui {

class Panel : public QFrame
{
public:
    Panel(const QString& caption, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_caption;
};

}  // namespace dsl::ui
