/*
 * Builds the controller model object for a chip model, handing each one the same ear, engine and
 * transport. Kasp1 and KC7301 share KC7301Model, the only constructor that is also given the model
 * value. The caller owns the returned object.
 */
#include "keel/programmer/model_factory.h"

#include "keel/chips/analog_models.h"
#include "keel/chips/kc7301_model.h"
#include "keel/chips/kc7302_model.h"
#include "keel/chips/kc7303_model.h"
#include "keel/chips/kc7304_model.h"

namespace keel {

std::unique_ptr<chips::ControllerModel> MakeControllerModel(chips::ChipModel model, EarConstants ear,
                                                            ProgrammerEngine* engine, ProgrammerTransport* transport) {
    using chips::ChipModel;
    switch (model) {
    case ChipModel::KC7304: return std::make_unique<chips::KC7304Model>(ear, engine, transport);
    case ChipModel::KC7303: return std::make_unique<chips::KC7303Model>(ear, engine, transport);
    case ChipModel::KaspFPGA: return std::make_unique<chips::KaspFPGAModel>(ear, engine, transport);
    case ChipModel::KC7302: return std::make_unique<chips::KC7302Model>(ear, engine, transport);
    case ChipModel::Kasp1:
    case ChipModel::KC7301: return std::make_unique<chips::KC7301Model>(model, ear, engine, transport);
    case ChipModel::KP812: return std::make_unique<chips::KP812Model>(ear, engine, transport);
    case ChipModel::KP811: return std::make_unique<chips::KP811Model>(ear, engine, transport);
    case ChipModel::KR930: return std::make_unique<chips::KR930Model>(ear, engine, transport);
    }
    // The switch has no default, so a value outside the listed cases ends here and the caller gets
    // null instead of a model.
    return nullptr;
}

}  // namespace keel
