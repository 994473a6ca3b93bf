// ControllerModel: the base of the controller-chip classes. The data operations come from the
// model's traits and descriptor tables; the device operations belong to each model class.
#pragma once

#include <cstdint>

#include "keel/chips/chip_models.h"
#include "keel/data.h"
#include "keel/transports/programmer_transport.h"

namespace keel {
class ProgrammerEngine;
}

namespace keel::chips {

// Abstract base of one chip model on one ear. Copying is deleted, and the default destructor
// deletes neither engine_ nor transport_, so both must outlive the object.
class ControllerModel {
public:
    ControllerModel(ChipModel model, EarConstants ear, ProgrammerEngine* engine, ProgrammerTransport* transport)
        : model_(model), ear_(ear), engine_(engine), transport_(transport) {}
    virtual ~ControllerModel() = default;
    ControllerModel(const ControllerModel&) = delete;
    ControllerModel& operator=(const ControllerModel&) = delete;

    virtual const char16_t* Name() const noexcept;
    virtual int16_t MemoryCount() const noexcept;
    virtual int16_t DescriptorVersion() const noexcept;
    virtual int32_t TypeCode() const noexcept;
    virtual HRESULT GetMemoryDescriptor(int16_t memory, int32_t version, MemoryDescriptor* out) const noexcept;
    // Initialises the chip and reads the control memory into params.
    virtual HRESULT Init(IParameters* params, IRequests* requests, int32_t requestCount, int32_t* timing) noexcept = 0;
    virtual HRESULT Timing(int32_t* timing) noexcept = 0;
    virtual HRESULT Read(int16_t memory, IParameters* params, IRequests* requests, int32_t requestCount) noexcept = 0;
    virtual HRESULT Write(int16_t memory, IParameters* params, IRequests* requests, int32_t requestCount, uint8_t burn,
                          uint8_t verify) noexcept = 0;
    // In KC7301Model a nonzero force skips the check that the target memory's marker is valid.
    virtual HRESULT SwitchToMemory(int16_t memory, uint8_t force) noexcept = 0;
    virtual uint32_t AccessInterval() const noexcept;
    virtual uint32_t SideSwitchDelay() const noexcept;

    ChipModel model() const noexcept { return model_; }
    EarConstants ear() const noexcept { return ear_; }
    bool initialized() const noexcept { return initialized_; }

protected:
    ChipModel model_;
    EarConstants ear_;
    // May be null; KC7301Model then treats each engine option it asks for as off.
    ProgrammerEngine* engine_;
    // KC7301Model calls it without a null check, so it must be set.
    ProgrammerTransport* transport_;
    // KC7301Model clears it at the start of Init and IsKasp1 and sets it only when Init completes;
    // until then it refuses Write, SwitchToMemory and any Read but of memory 4.
    bool initialized_ = false;
};

}  // namespace keel::chips
