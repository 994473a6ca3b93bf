// MakeControllerModel: the model class of each of the nine controller names. Models whose
// device operations are not built yet are base-only objects: name, constants and descriptors
// work; their device operations fail with E_NOTIMPL.
#pragma once

#include <memory>

#include "keel/chips/controller_model.h"

namespace keel {

class ProgrammerEngine;

std::unique_ptr<chips::ControllerModel> MakeControllerModel(chips::ChipModel model, EarConstants ear,
                                                            ProgrammerEngine* engine, ProgrammerTransport* transport);

// The text of a device operation that a base-only model cannot carry out (with E_NOTIMPL).
inline constexpr const char* kModelNotBuiltText = "The operation is not available for this controller model.";

}  // namespace keel
