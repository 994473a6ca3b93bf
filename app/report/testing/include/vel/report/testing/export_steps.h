// Steps for the export dialog, for runWithModalSteps (vel_customerdb_testing):
//
//   runWithModalSteps([&] { return ExportWord(context).has_value(); },
//                     {chooseTemplate("VelFit2Report_de.dotx"), printAddress("Shop"), confirmExport()});
#pragma once

#include <functional>
#include <string>

#include "vel/customerdb/testing/modal_steps.h"
#include "vel/report/export_dialog.h"

namespace vel::report::testing {

using customerdb::testing::ModalStep;

ModalStep inExportDialog(std::function<void(TFormExportWord&)> action, std::string description = "export dialog step");
ModalStep chooseTemplate(std::string name);
// Ticks the address box and types the address.
ModalStep printAddress(std::string text);
ModalStep confirmExport();
ModalStep cancelExport();

}  // namespace vel::report::testing
