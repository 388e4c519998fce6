#include "ui/filedir/result_delegate.h"

#include <QFontMetrics>
#include <QPainter>

namespace dsl::ui {

ResultDelegate::ResultDelegate(DrawLine draw, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_draw(std::move(draw))
{}

void ResultDelegate::paint(QPainter* painter,
                           const QStyleOptionViewItem& option,
                           const QModelIndex& index) const
{
    painter->save();
    // The framework's part: the list's font, and the highlight-text colour for a selected line.
    painter->setFont(option.font);
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    painter->setPen(
        option.palette.color(QPalette::Active, selected ? QPalette::HighlightedText : QPalette::Text));
    m_draw(*painter, index.row(), option.rect, option.state);
    painter->restore();
}

QSize ResultDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    // No width of its own: a line is as wide as the list, and a longer text loses its beginning.
    return QSize(1, kLineHeight);
}

QString
fitResultLine(const QFontMetrics& metrics, const QString& text, qsizetype designationLength, int width)
{
    if (metrics.horizontalAdvance(text) <= width) {
        return text;
    }
    if (designationLength < 0) {
        return metrics.elidedText(text, Qt::ElideLeft, width);
    }
    // The designation is what tells similar entries apart, so it goes before the description.
    const QString head = text.left(designationLength);
    const QString tail = metrics.elidedText(
        text.mid(designationLength), Qt::ElideRight, width - metrics.horizontalAdvance(head));
    // An empty tail: not even the "…" fits beside the head.
    if (tail.isEmpty()) {
        return metrics.elidedText(text, Qt::ElideRight, width);
    }
    return head + tail;
}

}  // namespace dsl::ui
