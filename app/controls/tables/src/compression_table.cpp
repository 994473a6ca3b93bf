/*
 * Implements the compression table: a single value row labelled dBSPL whose four cells belong to
 * one updater per band, and click rules that select rows from 1 or 2 down to bottomLine_. Both the
 * cell text and the stepping use row 1 only.
 */
#include "vel/controls/dsp_tables.h"

namespace vel::controls {

using host::TDSP_ParameterUpdater;

// Two rows: the header and dBSPL. Each updater gets row selector 0 and its zero-based band column.
TDSP_CompressionTable::TDSP_CompressionTable(components::Component* owner) : BandTable(owner, 2) {
    setDefaultColWidth(50);
    TStringGrid::setCell(0, 1, "dBSPL");
    for (int column = 0; column < 4; ++column)
        updaters_.push_back(std::make_unique<TDSP_ParameterUpdater>(nullptr, this, 0, column));
}

std::string TDSP_CompressionTable::infCThreshold(int band) const {
    return updaters_.at(static_cast<size_t>(band - 1))->GetParameterName();
}

void TDSP_CompressionTable::setInfCThreshold(int band, const std::string& name) {
    updaters_.at(static_cast<size_t>(band - 1))->SetParameterName(name);
}

void TDSP_CompressionTable::setBandColor(int band, int32_t color) {
    BandTable::setBandColor(band, color);
    repaint();
}

TDSP_ParameterUpdater* TDSP_CompressionTable::updaterAt(int32_t col, int32_t row) const {
    // Only row 1 has updaters; columns 1..4 map to updaters 0..3.
    if (col < 1 || col > 4 || row != 1) return nullptr;
    return updaters_.at(static_cast<size_t>(col - 1)).get();
}

// The row selector is ignored; each value goes to row 1, with the column shifted past the fixed
// column.
void TDSP_CompressionTable::setCell(int column, int, const std::string& text) { TStringGrid::setCell(column + 1, 1, text); }

std::optional<GridSelection> TDSP_CompressionTable::clickSelection(int32_t col, int32_t row) const {
    GridSelection cells;
    auto rows = [&](int32_t band, int32_t first, int32_t last) {
        for (int32_t r = first; r <= last; ++r) cells.insert({band, r});
    };
    if (col == 0 && row >= 0 && row <= 2) {
        // Example with bottomLine_ 2: row 0 selects (b,1) and (b,2) for b 1..4, row 1 selects only
        // (b,1), and row 2 selects only (b,2).
        for (int32_t band = 1; band <= 4; ++band) rows(band, row == 2 ? 2 : 1, row == 1 ? 1 : bottomLine_);
        return cells;
    }
    if (col < 1 || col > 4) return std::nullopt;
    if (row == 0) {
        rows(col, 1, bottomLine_);
        return cells;
    }
    if (row == 1 || row == 2) return GridSelection{{col, row}};
    return std::nullopt;
}

}  // namespace vel::controls
