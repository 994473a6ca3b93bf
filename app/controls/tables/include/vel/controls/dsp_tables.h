// The gain table (gains at 80 and 50 dB input per band, with the compression ratio) and the
// compression table (limiting thresholds per band). Each cell value belongs to a parameter
// updater the table owns; the user selects cells and steps them up or down, and the table stores
// the memory a moment after the last step (write-behind).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "vel/controls/port_binding.h"
#include "vel/controls/session_dependency.h"
#include "vel/controls/string_grid.h"

class QTimer;

namespace vel::controls {

// What both tables share: four band columns headed "Tiefen" ... "Höhen" in Color1 ... Color4, the
// updaters, the steps, the write-behind timer and the session dependency.
class BandTable : public TStringGrid,
                  public host::IParameterBoundControl,
                  public host::ParameterTable,
                  public host::IPendingWrite,
                  public BoundToPort {
public:
    ~BandTable() override;

    // ---- published
    // ControllerPort binds the updaters to the same port, then the table; none unbinds all of
    // them. Leaving a port runs a pending write first.
    // Band 1..4.
    int32_t bandColor(int band) const { return colors_.at(static_cast<size_t>(band - 1)); }
    virtual void setBandColor(int band, int32_t color);
    TControlSessionDepency sessionDepency() const { return sessionDepency_; }
    void setSessionDepency(TControlSessionDepency dependency) { sessionDepency_ = dependency; }
    // Controls whose enabled state follows the table's.
    components::ComponentRef& buttonUpRef() { return buttonUp_; }
    components::ComponentRef& buttonDownRef() { return buttonDown_; }

    // Every selected value one index step up (within a column from the bottom row up) or down
    // (from the top row down), columns left to right; then the port refreshes its controls and
    // the write-behind timer restarts.
    void StepUp();
    void StepDown();
    // Fires WriteCurrentMemory on the port when it runs out; tests fire and inspect it.
    QTimer& writeBehindTimer() const { return *timer_; }
    // The parameter updater of a cell (null for cells without one).
    virtual host::TDSP_ParameterUpdater* updaterAt(int32_t col, int32_t row) const = 0;
    // The grid's own handling, then the table's selection of the clicked cell.
    void MouseDown(Qt::MouseButton button, QPoint at) override;

    // ---- IParameterBoundControl
    std::string GetParameterName() override { return {}; }
    void SetParameterName(const std::string&) override {}
    // Applies the session dependency and passes the enabled state to the step buttons.
    void UpdateComponent(host::TVelControllerPort& port) override;
    void SaveDesignState() override {}
    void RestoreDesignState() override {}

    // ---- IPendingWrite
    void FlushPendingWrite() override;

    // ---- ParameterTable
    bool tableVisible() const override { return visible(); }
    void setTableVisible(bool on) override { setVisible(on); }
    bool tableEnabled() const override { return enabled(); }
    void setTableEnabled(bool on) override { setEnabled(on); }
    int32_t tableTop() const override { return top(); }
    void setTableTop(int32_t v) override { setTop(v); }
    int32_t tableLeft() const override { return left(); }
    void setTableLeft(int32_t v) override { setLeft(v); }
    void repaint() override;

protected:
    BandTable(components::Component* owner, int32_t rows);
    // The selection a left click on a cell makes; none leaves the selection as it is.
    virtual std::optional<GridSelection> clickSelection(int32_t col, int32_t row) const = 0;
    void drawCell(QPainter& p, int32_t col, int32_t row, const QRect& r) override;
    // Runs the pending write through this port (the one being left, or the bound one).
    void flushTo(host::TVelControllerPort& port);
    void step(int direction);
    // The table's updaters, bound to the table's port with it.
    std::vector<std::unique_ptr<host::TDSP_ParameterUpdater>> updaters_;

private:
    void writeBehind();

    std::array<int32_t, 4> colors_{0x00FF00, 0x0000FF, 0xFF6633, 0x00CCFF};
    TControlSessionDepency sessionDepency_ = CSD_None;
    components::ComponentRef buttonUp_;
    components::ComponentRef buttonDown_;
    std::unique_ptr<QTimer> timer_;
};

// Rows "G80", "G50" and "CR": gain at 80 and 50 dB input ("%0.1f", the user's separator) and the
// band's compression ratio. Clicks select whole rows, columns or both gain rows.
class TDSP_GainTable : public BandTable {
    VEL_OBJECT(TDSP_GainTable)
public:
    explicit TDSP_GainTable(components::Component* owner);

    // The parameter names of the updaters, band 1..4.
    std::string fieldGain50(int band) const;
    void setFieldGain50(int band, const std::string& name);
    std::string fieldGain80(int band) const;
    void setFieldGain80(int band, const std::string& name);
    // The write-behind interval in ms (1000 until written).
    int32_t delay() const;
    void setDelay(int32_t ms);
    int32_t printIndex() const { return printIndex_; }
    void setPrintIndex(int32_t index) { printIndex_ = index; }

    host::TDSP_ParameterUpdater* updaterAt(int32_t col, int32_t row) const override;

    bool GetBusy() override { return busy_; }
    void SetBusy(bool busy) override { busy_ = busy; }
    void Invalidate() override { repaint(); }

    bool isGainTable() const override { return true; }
    // Row selector 1: the 80 dB row, 0: the 50 dB row.
    void setCell(int column, int rowSelector, const std::string& text) override;
    void setRatioCell(int column, const std::string& text) override;

protected:
    // The grid's own selection takes cells of rows 0 and 1 only.
    bool canSelectCell(int32_t, int32_t row) const override { return row == 0 || row == 1; }
    // "Alle": both gain rows of every band; "G80", "G50": that row of every band; a band's header:
    // both its gain rows; a gain cell: itself. The "CR" row is never selected.
    std::optional<GridSelection> clickSelection(int32_t col, int32_t row) const override;

private:
    host::TDSP_ParameterUpdater& gain80(int band) const { return *updaters_.at(static_cast<size_t>(band - 1)); }
    host::TDSP_ParameterUpdater& gain50(int band) const { return *updaters_.at(static_cast<size_t>(band + 3)); }
    int32_t printIndex_ = -1;
    bool busy_ = false;
};

// Row "dBSPL": the band's limiting threshold. A click selects rows 1 to BottomLine of a band or
// of all bands.
class TDSP_CompressionTable : public BandTable {
    VEL_OBJECT(TDSP_CompressionTable)
public:
    explicit TDSP_CompressionTable(components::Component* owner);

    int32_t bottomLine() const { return bottomLine_; }
    void setBottomLine(int32_t row) { bottomLine_ = row; }
    // The parameter names of the updaters, band 1..4.
    std::string infCThreshold(int band) const;
    void setInfCThreshold(int band, const std::string& name);
    void setBandColor(int band, int32_t color) override;

    host::TDSP_ParameterUpdater* updaterAt(int32_t col, int32_t row) const override;

    bool GetBusy() override { return false; }
    void SetBusy(bool) override {}
    void Invalidate() override {}

    bool isGainTable() const override { return false; }
    void setCell(int column, int rowSelector, const std::string& text) override;
    void setRatioCell(int, const std::string&) override {}

protected:
    // Column 0: rows 1 to BottomLine (row 0), row 1 (row 1) or rows 2 to BottomLine (row 2) of
    // every band; a band's header: its rows 1 to BottomLine; a cell of rows 1 or 2: itself.
    std::optional<GridSelection> clickSelection(int32_t col, int32_t row) const override;

private:
    int32_t bottomLine_ = 2;
};

}  // namespace vel::controls
