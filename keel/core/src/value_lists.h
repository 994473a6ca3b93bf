// Lists of floating-point values: `valuelist` (its own growable array) and FastValueList (a
// caller's static array, never copied nor changed).
#pragma once

#include <vector>

#include "keel/common/error_support.h"
#include "keel/data.h"
#include "vel/module/com_object.h"

namespace keel {

class ValueList final
    : public vel::ComObject<ValueList, vel::DispatchStub<IValueList>, SupportErrorInfo<IValueList>> {
public:
    HRESULT Add(double Value) noexcept override;
    HRESULT Clear() noexcept override;
    HRESULT get_Count(LONG* result) noexcept override;
    HRESULT get_Item(LONG index, double* result) noexcept override;
    HRESULT get__NewEnum(IUnknown** result) noexcept override;

private:
    std::vector<double> values_;
};

class FastValueList final
    : public vel::ComObject<FastValueList, vel::DispatchStub<IValueList>, SupportErrorInfo<IValueList>> {
public:
    FastValueList(const double* data, LONG count) noexcept : data_(data), count_(count) {}

    // Refused: the list cannot change.
    HRESULT Add(double Value) noexcept override;
    HRESULT Clear() noexcept override;
    HRESULT get_Count(LONG* result) noexcept override;
    HRESULT get_Item(LONG index, double* result) noexcept override;
    HRESULT get__NewEnum(IUnknown** result) noexcept override;

private:
    const double* data_;
    LONG count_;
};

}  // namespace keel
