/*
 * Implements the gain table. Rows G80 and G50 hold per-band gains owned by eight updaters, and row
 * CR takes ratio text with no updater. The first four updaters are the 80 dB ones and the last
 * four the 50 dB ones; gain80 and gain50 pick from them by band, which updaterAt and the name
 * properties rely on.
 */
#include "vel/controls/dsp_tables.h"

#include <QTimer>

namespace vel::controls {

using host::TDSP_ParameterUpdater;

// Four rows: the header, G80, G50 and CR.
TDSP_GainTable::TDSP_GainTable(components::Component* owner) : BandTable(owner, 4) {
    TStringGrid::setCell(0, 1, "G80");
    TStringGrid::setCell(0, 2, "G50");
    TStringGrid::setCell(0, 3, "CR");
    // Bands 1..4 at 80 dB (row selector 1), then at 50 dB (row selector 0).
    for (int rowSelector : {1, 0})
        for (int column = 0; column < 4; ++column)
            updaters_.push_back(std::make_unique<TDSP_ParameterUpdater>(nullptr, this, rowSelector, column));
}

std::string TDSP_GainTable::fieldGain50(int band) const { return gain50(band).GetParameterName(); }
void TDSP_GainTable::setFieldGain50(int band, const std::string& name) { gain50(band).SetParameterName(name); }
std::string TDSP_GainTable::fieldGain80(int band) const { return gain80(band).GetParameterName(); }
void TDSP_GainTable::setFieldGain80(int band, const std::string& name) { gain80(band).SetParameterName(name); }

// Delay is the interval of the timer that delays the write, so a change applies to the next step.
int32_t TDSP_GainTable::delay() const { return writeBehindTimer().interval(); }
void TDSP_GainTable::setDelay(int32_t ms) { writeBehindTimer().setInterval(ms); }

TDSP_ParameterUpdater* TDSP_GainTable::updaterAt(int32_t col, int32_t row) const {
    // Row 3 (CR) has no updater, so steps skip it even when it is selected.
    if (col < 1 || col > 4) return nullptr;
    if (row == 1) return &gain80(col);
    if (row == 2) return &gain50(col);
    return nullptr;
}

void TDSP_GainTable::setCell(int column, int rowSelector, const std::string& text) {
    // Row selector 1 goes to row 1 and any other selector to row 2; column 0 lands in grid column
    // 1.
    TStringGrid::setCell(column + 1, rowSelector == 1 ? 1 : 2, text);
}

void TDSP_GainTable::setRatioCell(int column, const std::string& text) { TStringGrid::setCell(column + 1, 3, text); }

std::optional<GridSelection> TDSP_GainTable::clickSelection(int32_t col, int32_t row) const {
    // Example: a click on G50 at (0,2) selects (1..4, 2); a click on Alle at (0,0) selects both
    // gain rows, eight cells.
    if (col == 0 && row >= 0 && row <= 2) {
        GridSelection cells;
        for (int32_t band = 1; band <= 4; ++band) {
            if (row != 2) cells.insert({band, 1});
            if (row != 1) cells.insert({band, 2});
        }
        return cells;
    }
    if (col < 1 || col > 4) return std::nullopt;
    // A band header selects that band's G80 and G50 cells, never CR.
    if (row == 0) return GridSelection{{col, 1}, {col, 2}};
    if (row == 1 || row == 2) return GridSelection{{col, row}};
    return std::nullopt;
}

}  // namespace vel::controls
