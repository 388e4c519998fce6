#pragma once

// The owner drawing of the result list: every line is painted by the window's draw handler,
// at a fixed line height.

#include <QStyle>
#include <QStyledItemDelegate>

#include <functional>

namespace dsl::ui {

class ResultDelegate : public QStyledItemDelegate
{
public:
    // Every line is this many pixels high.
    static constexpr int kLineHeight = 13;

    using DrawLine =
        std::function<void(QPainter& painter, int index, const QRect& rect, QStyle::State state)>;

    ResultDelegate(DrawLine draw, QObject* parent);

    void
    paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    DrawLine m_draw;
};

}  // namespace dsl::ui
