// The reflection tables of the grid, the tables and the chart.
#include "vel/controls/dsp_chart.h"
#include "vel/controls/dsp_tables.h"
#include "vel/controls/string_grid.h"
#include "vel/host/provider.h"

namespace vel::controls {

using components::colorIdents;
using host::TVelControllerPort;

namespace {

// The system-color value used as the grid's default Color.
constexpr int32_t clWindow = static_cast<int32_t>(0xFF000005);

// Color1 .. Color4 of a table.
template <class T>
void bandColors(components::ClassBuilder<T>& b) {
    // The same values as BandTable::colors_, so the registered defaults match a new table's
    // colors.
    const int32_t defaults[] = {0x00FF00, 0x0000FF, 0xFF6633, 0x00CCFF};
    // Each Color1..Color4 property captures its band and goes through bandColor/setBandColor, so
    // the compression table's override that repaints also runs.
    for (int band = 1; band <= 4; ++band)
        b.idents("Color" + std::to_string(band), colorIdents(), [band](T& t) { return t.bandColor(band); },
                 [band](T& t, int32_t c) { t.setBandColor(band, c); }, defaults[band - 1]);
}

template <class T>
void sessionAndButtons(components::ClassBuilder<T>& b) {
    // Shared by both tables: SessionDepency defaults to CSD_None, and the two references fill the
    // ComponentRefs whose controls UpdateComponent enables or disables.
    b.enumeration("SessionDepency", sessionDepencyNames(), &T::sessionDepency, &T::setSessionDepency, CSD_None)
        .template ref<components::TControl>("ButtonUpControl", &T::buttonUpRef)
        .template ref<components::TControl>("ButtonDownControl", &T::buttonDownRef);
}

}  // namespace

// Registers the grid under TCustomControl, both tables under the grid, and TDSP_Chart under an
// abstract TChart; each entry gives a property name, getter, setter and default.
void registerTableClasses() {
    using G = TStringGrid;
    // Color is stored only when the grid does not take its parent's color.
    VEL_CLASS_UNDER(TStringGrid, "TCustomControl")
        .idents("Color", colorIdents(), &components::TControl::color, &components::TControl::setColor, clWindow)
        .storedWhen([](G& g) { return !g.parentColor(); })
        .enumeration("BorderStyle", {"bsNone", "bsSingle"}, &G::borderStyle, &G::setBorderStyle, 1)
        .prop("ColCount", &G::colCount, &G::setColCount, 5)
        .prop("DefaultColWidth", &G::defaultColWidth, &G::setDefaultColWidth, 64)
        .prop("DefaultRowHeight", &G::defaultRowHeight, &G::setDefaultRowHeight, 24)
        .prop("FixedCols", &G::fixedCols, &G::setFixedCols, 1)
        .prop("FixedRows", &G::fixedRows, &G::setFixedRows, 1)
        .prop("GridLineWidth", &G::gridLineWidth, &G::setGridLineWidth, 1)
        .storedSet("Options",
                   {"goFixedVertLine", "goFixedHorzLine", "goVertLine", "goHorzLine", "goRangeSelect", "goDrawFocusSelected",
                    "goRowSizing", "goColSizing", "goRowMoving", "goColMoving", "goEditing", "goTabs", "goRowSelect",
                    "goAlwaysShowEditor", "goThumbTracking"},
                   0x1F)
        .prop("RowCount", &G::rowCount, &G::setRowCount, 5)
        .enumeration("ScrollBars", {"ssNone", "ssHorizontal", "ssVertical", "ssBoth"}, &G::scrollBars, &G::setScrollBars, 3)
        .events({"OnDrawCell", "OnSelectCell"});

    using T = TDSP_GainTable;
    auto gain = VEL_CLASS(TDSP_GainTable, TStringGrid);
    // ControllerPort binds the table and, through the binding's joining callback, its updaters to
    // a port.
    gain.ref<TVelControllerPort>("ControllerPort", &T::portRef);
    // FieldGain50_1..4 and FieldGain80_1..4 hold the parameter names of the eight updaters; the
    // default is empty.
    for (int band = 1; band <= 4; ++band)
        gain.prop("FieldGain50_" + std::to_string(band), [band](T& t) { return t.fieldGain50(band); },
                  [band](T& t, std::string name) { t.setFieldGain50(band, name); }, "");
    for (int band = 1; band <= 4; ++band)
        gain.prop("FieldGain80_" + std::to_string(band), [band](T& t) { return t.fieldGain80(band); },
                  [band](T& t, std::string name) { t.setFieldGain80(band, name); }, "");
    bandColors(gain);
    // Delay reads and writes the write-behind timer's interval, so its default of 1000 matches
    // what the BandTable constructor sets.
    gain.prop("Delay", &T::delay, &T::setDelay, 1000).prop("PrintIndex", &T::printIndex, &T::setPrintIndex, -1);
    sessionAndButtons(gain);

    using C = TDSP_CompressionTable;
    auto compression = VEL_CLASS(TDSP_CompressionTable, TStringGrid);
    // BottomLine is the last row that a band-header or row-header click selects in the compression
    // table.
    compression.prop("BottomLine", &C::bottomLine, &C::setBottomLine, 2);
    bandColors(compression);
    compression.ref<TVelControllerPort>("ControllerPort", &C::portRef);
    // InfCTresholds1..4 map to the four updaters through setInfCThreshold.
    for (int band = 1; band <= 4; ++band)
        compression.prop("InfCTresholds" + std::to_string(band), [band](C& c) { return c.infCThreshold(band); },
                         [band](C& c, std::string name) { c.setInfCThreshold(band, name); }, "");
    sessionAndButtons(compression);

    using H = TDSP_Chart;
    // TChart is registered as abstract so that TDSP_Chart can be listed under it.
    VEL_ABSTRACT_CLASS("TChart", "TCustomControl", components::TControl);
    VEL_CLASS_UNDER(TDSP_Chart, "TChart")
        .prop("MinInputLevel", &H::minInputLevel, &H::setMinInputLevel, 35)
        .prop("MaxInputLevel", &H::maxInputLevel, &H::setMaxInputLevel, 90)
        .prop("InputSteps", &H::inputSteps, &H::setInputSteps, 5)
        .ref<TVelControllerPort>("ControllerPort", &H::portRef)
        .idents("Color1", colorIdents(), &H::color1, &H::setColor1, 0x00FF00)
        .idents("Color2", colorIdents(), &H::color2, &H::setColor2, 0x00FFFF)
        .idents("ColorSilent", colorIdents(), &H::colorSilent, &H::setColorSilent, 0x800000)
        .idents("ColorDanger", colorIdents(), &H::colorDanger, &H::setColorDanger, 0x0080FF)
        .idents("ColorSaturation", colorIdents(), &H::colorSaturation, &H::setColorSaturation, 0x0000FF);
}

}  // namespace vel::controls
