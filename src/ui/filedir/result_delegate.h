#pragma once

// The owner drawing of the result list: every line is painted by the window's draw handler,
// at a fixed line height.

#include <QStyle>
#include <QStyledItemDelegate>

#include <functional>

class QFontMetrics;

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

// The text of one result line as it is drawn in `width` pixels. A line that fits is returned
// whole. Otherwise an entry line (`designationLength` > 0: its first characters are the
// designation and " : ") keeps that head and as much of the description as fits, ending in "…";
// a file line (`designationLength` -1) keeps its end, the file name, and starts with "…". An
// entry line whose head alone does not fit is cut at its end.
QString
fitResultLine(const QFontMetrics& metrics, const QString& text, qsizetype designationLength, int width);

}  // namespace dsl::ui
