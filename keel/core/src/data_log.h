// The data log: DataLogEntry (one usage record, all fields 0 when made) and DataLog (entries in
// insertion order, not copied).
#pragma once

#include "keel/common/collection.h"
#include "keel/common/error_support.h"
#include "keel/data.h"
#include "vel/module/com_object.h"

namespace keel {

// Every property is a plain read-write field with no validation, so an entry holds exactly what
// was last put.
class DataLogEntry final
    : public vel::ComObject<DataLogEntry, vel::DispatchStub<IDataLogEntry>, SupportErrorInfo<IDataLogEntry>> {
public:
    HRESULT get_TimeStamp(LONG* result) noexcept override;
    HRESULT put_TimeStamp(LONG value) noexcept override;
    HRESULT get_LogBattLevel(LONG* result) noexcept override;
    HRESULT put_LogBattLevel(LONG value) noexcept override;
    HRESULT get_LogMemory(INT* result) noexcept override;
    HRESULT put_LogMemory(INT value) noexcept override;
    HRESULT get_LogVC(double* result) noexcept override;
    HRESULT put_LogVC(double value) noexcept override;
    HRESULT get_LogLEQ(LONG* result) noexcept override;
    HRESULT put_LogLEQ(LONG value) noexcept override;

private:
    LONG timeStamp_ = 0;
    LONG battLevel_ = 0;
    INT memory_ = 0;
    // LogVC is the only floating-point field; the rest are integers.
    double vc_ = 0.0;
    LONG leq_ = 0;
};

// Listed in the module's class table, so clients can create it directly and not only through the
// core.
class DataLog final : public vel::ComObject<DataLog, vel::DispatchStub<IDataLog>, SupportErrorInfo<IDataLog>> {
public:
    HRESULT Add(IDataLogEntry* req) noexcept override;
    HRESULT Clear() noexcept override;
    HRESULT get_Count(LONG* result) noexcept override;
    HRESULT get_Item(LONG index, IDataLogEntry** result) noexcept override;
    HRESULT get__NewEnum(IUnknown** result) noexcept override;

private:
    // Holds references to the entries added, so a later put on an entry shows through the log.
    Collection<IDataLogEntry> entries_;
};

}  // namespace keel
