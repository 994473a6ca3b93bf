/*
 * Shared plumbing of the analog models: Timing has the transport measure the line and caches the
 * result, and every model frame goes out through ReadFrame (Transfer) or WriteFrame
 * (TransferDuplex, which also gets the burn flag and the model's type code).
 */
#include "keel/chips/analog_models.h"

namespace keel::chips {

HRESULT AnalogModel::Timing(int32_t* timing) noexcept {
    int32_t t = 0;
    HRESULT hr = transport_->MeasureTiming(ear_, &t);
    // The cache changes only on success, but the caller still gets t, which stays 0 when the
    // measurement fails.
    if (SUCCEEDED(hr)) timing_ = t;
    if (timing) *timing = t;
    return hr;
}

HRESULT AnalogModel::SwitchToMemory(int16_t memory, uint8_t) noexcept {
    // Reading a memory makes it the active one.
    return Read(memory, nullptr, nullptr, 0);
}

HRESULT AnalogModel::ReadFrame(const uint8_t* command, int32_t commandBits, uint8_t* reply, int32_t replyBits) noexcept {
    return transport_->Transfer(ear_, command, reply, commandBits, replyBits);
}

HRESULT AnalogModel::WriteFrame(const uint8_t* frame, int32_t headerBits, uint8_t* reply, int32_t totalBits,
                                bool burn) noexcept {
    return transport_->TransferDuplex(ear_, frame, reply, headerBits, totalBits, burn ? 1 : 0, TypeCode());
}

}  // namespace keel::chips
