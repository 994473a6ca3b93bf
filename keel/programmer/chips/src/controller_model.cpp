/*
 * Gives a per-instance view of one ChipModel. Each accessor reads the model's kTraits row through
 * Traits, and GetMemoryDescriptor forwards to the free function, so an instance holds no state
 * beyond model_.
 */
#include "keel/chips/controller_model.h"

namespace keel::chips {

const char16_t* ControllerModel::Name() const noexcept { return Traits(model_).name; }
int16_t ControllerModel::MemoryCount() const noexcept { return Traits(model_).memoryCount; }
int16_t ControllerModel::DescriptorVersion() const noexcept { return Traits(model_).descriptorVersion; }
int32_t ControllerModel::TypeCode() const noexcept { return Traits(model_).typeCode; }

HRESULT ControllerModel::GetMemoryDescriptor(int16_t memory, int32_t version, MemoryDescriptor* out) const noexcept {
    return chips::GetMemoryDescriptor(model_, memory, version, out);
}

uint32_t ControllerModel::AccessInterval() const noexcept { return Traits(model_).accessIntervalMs; }
uint32_t ControllerModel::SideSwitchDelay() const noexcept { return Traits(model_).sideSwitchDelayMs; }

}  // namespace keel::chips
