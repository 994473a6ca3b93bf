// TStringGrid: a painted grid of text cells with fixed header rows and columns and a selection
// of any set of cells. The gain and compression tables are built on it.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QPoint>
#include <QRect>

#include "vel/components/controls.h"

class QPainter;

namespace vel::controls {

// A cell: column, row.
using GridCell = std::pair<int32_t, int32_t>;
// Ordered column by column, then row by row.
using GridSelection = std::set<GridCell>;

class TStringGrid : public components::TControl {
    VEL_OBJECT(TStringGrid)
public:
    explicit TStringGrid(components::Component* owner);
    ~TStringGrid() override;

    // ---- published
    int32_t colCount() const { return colCount_; }
    void setColCount(int32_t n);
    int32_t rowCount() const { return rowCount_; }
    void setRowCount(int32_t n);
    int32_t defaultColWidth() const { return defaultColWidth_; }
    void setDefaultColWidth(int32_t w);
    int32_t defaultRowHeight() const { return defaultRowHeight_; }
    void setDefaultRowHeight(int32_t h);
    int32_t fixedCols() const { return fixedCols_; }
    void setFixedCols(int32_t n);
    int32_t fixedRows() const { return fixedRows_; }
    void setFixedRows(int32_t n);
    int32_t gridLineWidth() const { return gridLineWidth_; }
    void setGridLineWidth(int32_t w);
    int32_t borderStyle() const { return borderStyle_; }  // 0 bsNone, 1 bsSingle
    void setBorderStyle(int32_t s);
    int32_t scrollBars() const { return scrollBars_; }  // 0 ssNone .. 3 ssBoth; the grid never scrolls
    void setScrollBars(int32_t s) { scrollBars_ = s; }

    // ---- cells
    std::string cell(int32_t col, int32_t row) const;
    void setCell(int32_t col, int32_t row, const std::string& text);
    // The cell under a point of the control (-1, -1 outside every cell).
    GridCell cellAt(QPoint at) const;
    QRect cellRect(int32_t col, int32_t row) const;

    // ---- selection
    const GridSelection& selection() const { return selection_; }
    void setSelection(GridSelection cells);
    bool isSelected(int32_t col, int32_t row) const { return selection_.count({col, row}) > 0; }
    // The cell the keyboard moves from.
    GridCell current() const { return current_; }

    // The grid's own handling of a press: the pressed cell becomes the selection when it is not
    // fixed and canSelectCell accepts it. Subclasses extend it.
    virtual void MouseDown(Qt::MouseButton button, QPoint at);
    // Arrow keys move the current cell (within the cells canSelectCell accepts) and select it.
    virtual void KeyDown(int key);
    virtual void paint(QPainter& p);

protected:
    // Which cells the grid's own selection accepts.
    virtual bool canSelectCell(int32_t, int32_t) const { return true; }
    // Paints one cell; the rectangle excludes the grid lines.
    virtual void drawCell(QPainter& p, int32_t col, int32_t row, const QRect& r);
    void repaint();

private:
    friend class GridWidget;
    int32_t colWidth(int32_t col) const;
    int32_t colCount_ = 5;
    int32_t rowCount_ = 5;
    int32_t defaultColWidth_ = 64;
    int32_t defaultRowHeight_ = 24;
    int32_t fixedCols_ = 1;
    int32_t fixedRows_ = 1;
    int32_t gridLineWidth_ = 1;
    int32_t borderStyle_ = 1;
    int32_t scrollBars_ = 3;
    std::vector<std::vector<std::string>> cells_;  // [row][col]
    GridSelection selection_;
    GridCell current_{1, 1};
};

// Registers TStringGrid, the tables and the chart (part of registerBoundControlClasses).
void registerTableClasses();

}  // namespace vel::controls
