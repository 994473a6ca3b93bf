/*
 * Implements what the gain and compression tables share: band headers painted in their colors,
 * click selection, stepping of the selected values and a delayed write of the controller port's
 * current memory. A step changes updater indexes, asks the port to refresh its child components
 * and restarts the timer. When the timer runs out, writeBehind stops it and calls
 * WriteCurrentMemory on the bound port. Leaving a port, or FlushPendingWrite, runs that write
 * early, but only while the timer is still active.
 */
#include <QPainter>
#include <QTimer>

#include "vel/controls/dsp_tables.h"
#include "vel/controls/event_guard.h"

namespace vel::controls {

using components::toQColor;

namespace {
// Row 0 headers; index 0 is the fixed column, and 1..4 are the bands painted with colors_.
const char* const kBandHeaders[] = {"Alle", "Tiefen", "Mitten1", "Mitten2", "Höhen"};
}

// rows is 4 for the gain table and 2 for the compression table; setBounds keeps the current
// position and only sets the size.
BandTable::BandTable(components::Component* owner, int32_t rows)
    : TStringGrid(owner), BoundToPort(*this, *this), timer_(std::make_unique<QTimer>()) {
    setBorderStyle(0);
    setColCount(5);
    setRowCount(rows);
    setScrollBars(0);
    setBounds(left(), top(), 329, 102);
    setDefaultRowHeight(24);
    // Qualified so that the grid's cell setter runs, not the setCell(column, rowSelector, text)
    // that the subclasses override.
    for (int32_t col = 0; col < 5; ++col) TStringGrid::setCell(col, 0, kBandHeaders[col]);
    // 1000 ms is the default delay before the write, which the gain table exposes as Delay.
    timer_->setInterval(1000);
    // The timer is the connection's context object, so the connection ends when the timer is
    // destroyed; writeBehind runs inside guardEvent.
    QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] { guardEvent([this] { writeBehind(); }); });
    // Before the table moves to another port, a waiting write goes to the old port, so steps made
    // there are stored there.
    binding_.leaving = [this](host::TVelControllerPort& old) { flushTo(old); };
    // The updaters follow the table to the new port; now is null when the table is unbound.
    binding_.joining = [this](host::TVelControllerPort* now) {
        for (auto& updater : updaters_) updater->setControllerPort(now);
    };
    binding_.changed = [this] { repaint(); };
}

BandTable::~BandTable() {
    // A pending write still reaches the port; then the updaters leave it.
    binding_.release();
    timer_->stop();
}

void BandTable::repaint() { TStringGrid::repaint(); }

void BandTable::setBandColor(int band, int32_t color) { colors_.at(static_cast<size_t>(band - 1)) = color; }

void BandTable::drawCell(QPainter& p, int32_t col, int32_t row, const QRect& r) {
    // Only the four band headers are painted here; the fixed column and every value cell use the
    // grid's drawing.
    if (row != 0 || col < 1 || col > 4) {
        TStringGrid::drawCell(p, col, row, r);
        return;
    }
    p.fillRect(r, toQColor(bandColor(col)));
    p.setPen(toQColor(static_cast<int32_t>(0xFF000008)));  // clWindowText
    p.drawText(r, Qt::AlignCenter, QString::fromStdString(cell(col, row)));
}

void BandTable::MouseDown(Qt::MouseButton button, QPoint at) {
    TStringGrid::MouseDown(button, at);
    // The grid's selection runs for every button; the table's click selection applies only to left
    // clicks and replaces whatever the grid selected.
    if (button != Qt::LeftButton) return;
    const auto [col, row] = cellAt(at);
    // Outside the cells, cellAt gives (-1, -1), which both clickSelection versions turn into
    // nullopt, so the grid's selection stays.
    if (std::optional<GridSelection> cells = clickSelection(col, row)) setSelection(std::move(*cells));
}

void BandTable::StepUp() { step(1); }

void BandTable::StepDown() { step(-1); }

void BandTable::step(int direction) {
    // Column by column; within a column from the top row down, or for a step up from the bottom up.
    std::vector<GridCell> cells(selection().begin(), selection().end());
    // Example: with selection {(1,1),(1,2),(2,1)}, a step down visits (1,1),(1,2),(2,1) and a step
    // up visits (1,2),(1,1),(2,1).
    std::stable_sort(cells.begin(), cells.end(), [direction](const GridCell& a, const GridCell& b) {
        if (a.first != b.first) return a.first < b.first;
        return direction < 0 ? a.second < b.second : a.second > b.second;
    });
    for (const auto& [col, row] : cells) {
        host::TDSP_ParameterUpdater* updater = updaterAt(col, row);
        // Cells without an updater, such as the gain table's CR row, are skipped.
        if (!updater) continue;
        const int32_t index = updater->GetValueIndex();
        // The index stays within 0 and GetStepCount()-1. At a limit the updater is left alone, but
        // the port still refreshes and the timer still restarts.
        if (direction < 0) {
            if (index > 0) updater->SetValueChecked(index - 1);
        } else if (index < updater->GetStepCount() - 1) {
            updater->SetValueChecked(index + 1);
        }
    }
    host::TVelControllerPort* port = controllerPort();
    // Without a bound port, nothing is refreshed and no write is scheduled.
    if (!port) return;
    try {
        port->UpdateAllChildComponents();
        timer_->setInterval(timer_->interval());
        // start() on a running timer restarts it, so the write comes one full interval after the
        // last step.
        timer_->start();
    } catch (...) {
        // A step never reports.
    }
}

// The write goes to whichever port is bound when the timer runs out.
void BandTable::writeBehind() {
    timer_->stop();
    if (host::TVelControllerPort* port = controllerPort()) port->WriteCurrentMemory();
}

void BandTable::flushTo(host::TVelControllerPort& port) {
    // An active timer is the only record that a write is waiting; with none, nothing is written.
    if (!timer_->isActive()) return;
    timer_->stop();
    port.WriteCurrentMemory();
}

// With no port, the waiting write is dropped by stopping the timer.
void BandTable::FlushPendingWrite() {
    if (host::TVelControllerPort* port = controllerPort())
        flushTo(*port);
    else
        timer_->stop();
}

void BandTable::UpdateComponent(host::TVelControllerPort& port) {
    // Hidden tables and tables without a session dependency keep their enabled state; otherwise
    // sessionEnabled decides from the port's session type and side, given the current state.
    if (!visible() || sessionDepency_ == CSD_None) return;
    setEnabled(sessionEnabled(port.GetSessionType(), port.GetSide(), sessionDepency_, enabled()));
    // Both step buttons copy the table's new enabled state; a reference to anything other than a
    // TControl is ignored.
    for (components::ComponentRef* ref : {&buttonUp_, &buttonDown_})
        if (auto* control = dynamic_cast<components::TControl*>(ref->get())) control->setEnabled(enabled());
}

}  // namespace vel::controls
