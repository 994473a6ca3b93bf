#include "keel/programmer/model_factory.h"

#include "keel/chips/kc7302_model.h"
#include "keel/programmer/errors.h"

namespace keel {

namespace {

// A model whose device operations belong to a later component version: its name, constants and
// descriptors serve WhichChip, GetEmpty and pacing; its device operations are refused.
class BaseOnlyModel final : public chips::ControllerModel {
public:
    using ControllerModel::ControllerModel;

    HRESULT Init(IParameters*, IRequests*, int32_t, int32_t*) noexcept override { return refuse(); }
    HRESULT Timing(int32_t*) noexcept override { return refuse(); }
    HRESULT Read(int16_t, IParameters*, IRequests*, int32_t) noexcept override { return refuse(); }
    HRESULT Write(int16_t, IParameters*, IRequests*, int32_t, uint8_t, uint8_t) noexcept override { return refuse(); }
    HRESULT SwitchToMemory(int16_t, uint8_t) noexcept override { return refuse(); }

private:
    static HRESULT refuse() noexcept { return programmer::Report(kModelNotBuiltText, E_NOTIMPL); }
};

}  // namespace

std::unique_ptr<chips::ControllerModel> MakeControllerModel(chips::ChipModel model, EarConstants ear,
                                                            ProgrammerEngine* engine, ProgrammerTransport* transport) {
    switch (model) {
    case chips::ChipModel::KC7302: return std::make_unique<chips::KC7302Model>(ear, engine, transport);
    case chips::ChipModel::KaspFPGA: return std::make_unique<chips::KaspFPGAModel>(ear, engine, transport);
    default: return std::make_unique<BaseOnlyModel>(model, ear, engine, transport);
    }
}

}  // namespace keel
