/*
 * Keeps a rectangular table of strings with fixed header rows and columns, lays the cells out on a
 * uniform pitch, paints them, and moves a one-cell selection on a left click or an arrow key. A
 * private QWidget forwards paint, mouse-press and key events to TStringGrid. The grid stores the
 * text in cells_ as [row][col], while callers address cells as (col, row). Every setter that
 * changes layout, text or selection ends in repaint(), which only schedules a widget update; the
 * drawing itself happens in paint(). The destructor detaches the widget so that later Qt events no
 * longer reach the grid.
 */
#include "vel/controls/string_grid.h"

#include <algorithm>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include "vel/controls/event_guard.h"

namespace vel::controls {

using components::toQColor;

namespace {
// Colour codes handed to toQColor for the background, text, fixed-cell face, grid lines, selection
// and border; the code only passes them to that conversion and never compares them.
constexpr int32_t clWindow = static_cast<int32_t>(0xFF000005);
constexpr int32_t clWindowText = static_cast<int32_t>(0xFF000008);
constexpr int32_t clBtnFace = static_cast<int32_t>(0xFF00000F);
constexpr int32_t clHighlight = static_cast<int32_t>(0xFF00000D);
constexpr int32_t clHighlightText = static_cast<int32_t>(0xFF00000E);
constexpr int32_t clBtnShadow = static_cast<int32_t>(0xFF000010);
}  // namespace

// Paints the grid and passes mouse presses and keys to it.
class GridWidget : public QWidget {
public:
    // ClickFocus gives the grid keyboard focus when it is clicked, so the arrow keys that follow
    // reach keyPressEvent.
    explicit GridWidget(TStringGrid* grid) : grid_(grid) { setFocusPolicy(Qt::ClickFocus); }
    // Called from the grid's destructor; after it, every event handler returns early instead of
    // using a destroyed grid.
    void detach() { grid_ = nullptr; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!grid_) return;
        QPainter p(this);
        // Antialiasing is off so that filled cell and line rectangles keep hard pixel edges.
        p.setRenderHint(QPainter::Antialiasing, false);
        guardEvent([&] { grid_->paint(p); });
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (!grid_) return;
        const Qt::MouseButton button = e->button();
        // The position is in widget coordinates, the same space that cellRect and cellAt use.
        const QPoint at = e->position().toPoint();
        guardEvent([&] { grid_->MouseDown(button, at); });
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (!grid_) return;
        const int key = e->key();
        guardEvent([&] { grid_->KeyDown(key); });
    }

private:
    TStringGrid* grid_;
};

TStringGrid::TStringGrid(components::Component* owner) : TControl(owner) {
    setWidget(new GridWidget(this));
    setColor(clWindow);
    // Storage is sized to the starting row and column counts, so cell() and setCell() work before
    // any setter runs.
    cells_.assign(static_cast<size_t>(rowCount_), std::vector<std::string>(static_cast<size_t>(colCount_)));
}

TStringGrid::~TStringGrid() {
    // dynamic_cast yields null when there is no widget or it is of another type, and then there is
    // nothing to detach.
    if (auto* w = dynamic_cast<GridWidget*>(widget())) w->detach();
}

void TStringGrid::repaint() {
    // update() only queues a paint event, so several setters in a row lead to one paint.
    if (widget()) widget()->update();
}

void TStringGrid::setColCount(int32_t n) {
    // At least one column is kept; every row is resized, so new cells start empty and cells past
    // the new count are dropped.
    colCount_ = std::max(n, 1);
    for (auto& row : cells_) row.resize(static_cast<size_t>(colCount_));
    repaint();
}

void TStringGrid::setRowCount(int32_t n) {
    rowCount_ = std::max(n, 1);
    // New rows get colCount_ empty strings so the table stays rectangular; shrinking drops rows
    // from the end.
    cells_.resize(static_cast<size_t>(rowCount_), std::vector<std::string>(static_cast<size_t>(colCount_)));
    repaint();
}

void TStringGrid::setDefaultColWidth(int32_t w) {
    defaultColWidth_ = std::max(w, 0);
    repaint();
}

void TStringGrid::setDefaultRowHeight(int32_t h) {
    defaultRowHeight_ = std::max(h, 0);
    repaint();
}

void TStringGrid::setFixedCols(int32_t n) {
    // Clamped to 0..colCount_; for example, 7 on a 5-column grid gives 5, which makes every column
    // fixed.
    fixedCols_ = std::clamp(n, 0, colCount_);
    repaint();
}

void TStringGrid::setFixedRows(int32_t n) {
    fixedRows_ = std::clamp(n, 0, rowCount_);
    repaint();
}

void TStringGrid::setGridLineWidth(int32_t w) {
    gridLineWidth_ = std::max(w, 0);
    repaint();
}

void TStringGrid::setBorderStyle(int32_t s) {
    borderStyle_ = s;
    repaint();
}

std::string TStringGrid::cell(int32_t col, int32_t row) const {
    // Coordinates outside the table read as an empty string instead of failing.
    if (col < 0 || row < 0 || col >= colCount_ || row >= rowCount_) return {};
    return cells_[static_cast<size_t>(row)][static_cast<size_t>(col)];
}

void TStringGrid::setCell(int32_t col, int32_t row, const std::string& text) {
    // Writes outside the table are ignored without any signal.
    if (col < 0 || row < 0 || col >= colCount_ || row >= rowCount_) return;
    cells_[static_cast<size_t>(row)][static_cast<size_t>(col)] = text;
    repaint();
}

// Every column reports the default width, whatever its index.
int32_t TStringGrid::colWidth(int32_t) const { return defaultColWidth_; }

QRect TStringGrid::cellRect(int32_t col, int32_t row) const {
    // With borderStyle_ 1, all cells shift one pixel right and down, leaving room for the frame
    // that paint() draws last.
    const int border = borderStyle_ == 1 ? 1 : 0;
    int x = border, y = border;
    // x is summed column by column; with width 64, line width 1 and no border, column 2 starts at
    // 65 + 65 = 130.
    for (int32_t c = 0; c < col; ++c) x += colWidth(c) + gridLineWidth_;
    // All rows share one height, so y is a product: height 24 and line width 1 put row 3 at 75.
    y += row * (defaultRowHeight_ + gridLineWidth_);
    return QRect(x, y, colWidth(col), defaultRowHeight_);
}

GridCell TStringGrid::cellAt(QPoint at) const {
    for (int32_t row = 0; row < rowCount_; ++row)
        for (int32_t col = 0; col < colCount_; ++col)
            if (cellRect(col, row).adjusted(0, 0, gridLineWidth_, gridLineWidth_).contains(at)) return {col, row};
    // A point outside every cell gives {-1, -1}; MouseDown rejects it because -1 is below any
    // fixed count, which is clamped to 0 or more.
    return {-1, -1};
}

void TStringGrid::setSelection(GridSelection cells) {
    selection_ = std::move(cells);
    repaint();
}

void TStringGrid::MouseDown(Qt::MouseButton button, QPoint at) {
    // Only the left button selects; any other button leaves the current cell and the selection
    // unchanged.
    if (button != Qt::LeftButton) return;
    const auto [col, row] = cellAt(at);
    // A click on a fixed cell, outside the grid, or on a cell that canSelectCell refuses keeps the
    // old selection.
    if (col < fixedCols_ || row < fixedRows_ || !canSelectCell(col, row)) return;
    // current_ is the start point for later arrow keys, and the selection becomes just this cell.
    current_ = {col, row};
    setSelection({current_});
}

void TStringGrid::KeyDown(int key) {
    int dc = 0, dr = 0;
    switch (key) {
    case Qt::Key_Left: dc = -1; break;
    case Qt::Key_Right: dc = 1; break;
    case Qt::Key_Up: dr = -1; break;
    case Qt::Key_Down: dr = 1; break;
    default: return;
    }
    const int32_t col = current_.first + dc, row = current_.second + dr;
    // A move into a fixed cell, past the last row or column, or onto a refused cell does nothing,
    // so the selection stops at the edges instead of wrapping.
    if (col < fixedCols_ || row < fixedRows_ || col >= colCount_ || row >= rowCount_ || !canSelectCell(col, row)) return;
    current_ = {col, row};
    setSelection({current_});
}

void TStringGrid::drawCell(QPainter& p, int32_t col, int32_t row, const QRect& r) {
    const bool fixed = col < fixedCols_ || row < fixedRows_;
    // Fixed cells are never drawn as selected, even if the selection lists them.
    const bool selected = !fixed && isSelected(col, row);
    p.fillRect(r, toQColor(fixed ? clBtnFace : selected ? clHighlight : color()));
    p.setPen(toQColor(selected ? clHighlightText : clWindowText));
    // The text sits two pixels inside the cell, aligned to its top-left corner.
    p.drawText(r.adjusted(2, 2, -2, -2), Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(cell(col, row)));
}

void TStringGrid::paint(QPainter& p) {
    // The whole widget is cleared first, so the area beyond the last row and column shows the
    // control colour.
    p.fillRect(QRect(0, 0, width(), height()), toQColor(color()));
    p.setFont(widget()->font());
    const QColor lines = toQColor(clBtnFace);
    for (int32_t row = 0; row < rowCount_; ++row)
        for (int32_t col = 0; col < colCount_; ++col) {
            const QRect r = cellRect(col, row);
            if (gridLineWidth_ > 0) {
                // Each cell draws the line to its right and the one below it, each lengthened by
                // the line width so the corner where they meet is filled too.
                p.fillRect(QRect(r.x() + r.width(), r.y(), gridLineWidth_, r.height() + gridLineWidth_), lines);
                p.fillRect(QRect(r.x(), r.y() + r.height(), r.width() + gridLineWidth_, gridLineWidth_), lines);
            }
            drawCell(p, col, row, r);
        }
    // The frame is drawn after the cells so none paints over it; the width() - 1 and height() - 1
    // size keeps the outline inside the widget.
    if (borderStyle_ == 1) {
        p.setPen(toQColor(clBtnShadow));
        p.drawRect(QRect(0, 0, width() - 1, height() - 1));
    }
}

}  // namespace vel::controls
