#include "ui/filedir/result_list.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>

namespace dsl::ui {

ResultList::ResultList(QWidget* parent)
    : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(true);
    // The hint labels count pointer movements over the list, buttons held or not.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
}

int ResultList::selectedLine() const
{
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void ResultList::selectLine(int row)
{
    selectionModel()->setCurrentIndex(model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
}

int ResultList::lineAt(const QPoint& pos) const
{
    const QModelIndex index = indexAt(pos);
    return index.isValid() && visualRect(index).contains(pos) ? index.row() : -1;
}

QString ResultList::lineToolTip(int row) const
{
    const QListWidgetItem* line = item(row);
    if (line == nullptr) {
        return QString();
    }
    const QString text = line->text();
    // A tool tip that looks like markup is shown as markup: a file name such as "<b>.pdf" must
    // show as it is.
    if (Qt::mightBeRichText(text)) {
        return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped()
               + QStringLiteral("</p>");
    }
    return text;
}

bool ResultList::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const int row = lineAt(help->pos());
        if (row >= 0) {
            const QRect line = visualRect(model()->index(row, 0));
            QToolTip::showText(help->globalPos(), lineToolTip(row), viewport(), line);
            return true;
        }
    }
    return QListWidget::viewportEvent(event);
}

void ResultList::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        QListWidget::mousePressEvent(event);
    }
    if (onMouseDown) {
        onMouseDown(event);
    }
}

void ResultList::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        QListWidget::mouseReleaseEvent(event);
    }
    if (onMouseUp) {
        onMouseUp(event);
    }
}

void ResultList::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click is a press like the first; its release comes as an
    // ordinary release.
    ResultList::mousePressEvent(event);
}

void ResultList::mouseMoveEvent(QMouseEvent* event)
{
    QListWidget::mouseMoveEvent(event);
    if (onMouseMove) {
        onMouseMove(event);
    }
}

void ResultList::focusOutEvent(QFocusEvent* event)
{
    QListWidget::focusOutEvent(event);
    // Another window taking the focus, or a menu opening, is no exit from the list.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason && onExit) {
        onExit();
    }
}

void ResultList::contextMenuEvent(QContextMenuEvent* event)
{
    // The mouse's menu opens at the release of the right button (the window's MouseUp).
    event->accept();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        m_menuKeyPending = false;
        if (onKeyboardMenu) {
            onKeyboardMenu();
        }
    }
}

void ResultList::keyPressEvent(QKeyEvent* event)
{
    const bool shiftF10 =
        event->key() == Qt::Key_F10 && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier;
    if (event->key() == Qt::Key_Menu || shiftF10) {
        // Some platforms turn these keys into a keyboard context-menu event of their own, queued
        // right behind the key; others do not. The menu opens for whichever comes first, once.
        event->accept();
        m_menuKeyPending = true;
        QTimer::singleShot(0, this, [this] {
            if (m_menuKeyPending) {
                m_menuKeyPending = false;
                if (onKeyboardMenu) {
                    onKeyboardMenu();
                }
            }
        });
        return;
    }
    if (onKeyDown && onKeyDown(*event)) {
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

QItemSelectionModel::SelectionFlags ResultList::selectionCommand(const QModelIndex& index,
                                                                 const QEvent* event) const
{
    // Qt's single selection lets Ctrl + click deselect the selected line; here Ctrl + click is
    // the pinout action on that line, so a press or drag always selects.
    if (index.isValid() && event != nullptr
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    }
    if (event != nullptr && event->type() == QEvent::MouseMove
        && (static_cast<const QMouseEvent*>(event)->buttons() & Qt::LeftButton) == 0) {
        return QItemSelectionModel::NoUpdate;
    }
    return QListWidget::selectionCommand(index, event);
}

}  // namespace dsl::ui
