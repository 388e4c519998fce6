#pragma once

// ListBoxGefunden's kind: a list of result lines that hands its mouse, focus and menu-key
// events to the window's handlers, keeping one selected line at most, as a plain list box does.

#include <QListWidget>

#include <functional>

namespace dsl::ui {

class ResultList : public QListWidget
{
public:
    explicit ResultList(QWidget* parent);

    // The handlers the window installs; event positions are in the list's client (viewport)
    // coordinates.
    std::function<void(QMouseEvent*)> onMouseDown;
    std::function<void(QMouseEvent*)> onMouseUp;
    std::function<void(QMouseEvent*)> onMouseMove;
    std::function<void()> onExit;          // the focus moved to another control of the window
    std::function<void()> onKeyboardMenu;  // the keyboard's menu key or Shift+F10
    // A key pressed while the list has the focus; returns true when the window took it, so the
    // list's own handling (moving the selection, jumping to a typed letter) is skipped.
    std::function<bool(const QKeyEvent&)> onKeyDown;

    // Index of the selected line, -1 when none is selected.
    int selectedLine() const;
    // Makes `row` the one selected line.
    void selectLine(int row);
    // Index of the line whose rectangle contains `pos`, -1 for none (below the last line).
    int lineAt(const QPoint& pos) const;
    // The tool tip over line `row`: the whole line, which the drawing may have shortened.
    QString lineToolTip(int row) const;

protected:
    // A left press selects the line under the pointer (Ctrl included: it never deselects); the
    // right button selects through the window's handler; the middle button selects nothing.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Over a line its whole text; where there is none, the list's own hint.
    bool viewportEvent(QEvent* event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;

private:
    // The menu key was pressed and its menu has not opened yet (see keyPressEvent).
    bool m_menuKeyPending = false;
};

}  // namespace dsl::ui
