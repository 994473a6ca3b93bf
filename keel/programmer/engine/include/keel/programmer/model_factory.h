// MakeControllerModel: the model class of each of the nine controller names.
#pragma once

#include <memory>

#include "keel/chips/controller_model.h"

namespace keel {

class ProgrammerEngine;

std::unique_ptr<chips::ControllerModel> MakeControllerModel(chips::ChipModel model, EarConstants ear,
                                                            ProgrammerEngine* engine, ProgrammerTransport* transport);

}  // namespace keel
