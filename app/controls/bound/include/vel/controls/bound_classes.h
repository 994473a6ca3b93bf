// Registration of the parameter-bound controls in the reflection tables: TDSPSlider,
// TDSPCheckbox, TDSPRadioButton, TDSP_Panel, TDSPAdvancedModeButton, TVelProgrammingModeBox,
// TDSP_MuteButton, TDSP_GainTable, TDSP_CompressionTable, TDSP_Chart and TVelDiagramm, with
// TStringGrid as the tables' ancestor.
#pragma once

namespace vel::controls {

// Idempotent; registers the slider, audiogram, standard and host classes first.
void registerBoundControlClasses();

}  // namespace vel::controls
