/*
 * Gives data log entries plain get and put properties and lets the data log hold entries in a
 * collection. Each put stores the value as given through store, which never fails, and each get
 * copies it out through copyValue. DataLog forwards Count, Item and enumeration to its collection,
 * and Clear empties it.
 */
#include "data_log.h"

#include "out_params.h"
#include "vel/com/errorinfo.h"

namespace keel {

namespace {
template <class T>
HRESULT store(T& field, T value) noexcept {
    // There is no range check: any value, including a negative one, is kept.
    field = value;
    return S_OK;
}
}  // namespace

HRESULT DataLogEntry::get_TimeStamp(LONG* result) noexcept { return copyValue(timeStamp_, result); }
HRESULT DataLogEntry::put_TimeStamp(LONG value) noexcept { return store(timeStamp_, value); }
HRESULT DataLogEntry::get_LogBattLevel(LONG* result) noexcept { return copyValue(battLevel_, result); }
HRESULT DataLogEntry::put_LogBattLevel(LONG value) noexcept { return store(battLevel_, value); }
HRESULT DataLogEntry::get_LogMemory(INT* result) noexcept { return copyValue(memory_, result); }
HRESULT DataLogEntry::put_LogMemory(INT value) noexcept { return store(memory_, value); }
HRESULT DataLogEntry::get_LogVC(double* result) noexcept { return copyValue(vc_, result); }
HRESULT DataLogEntry::put_LogVC(double value) noexcept { return store(vc_, value); }
HRESULT DataLogEntry::get_LogLEQ(LONG* result) noexcept { return copyValue(leq_, result); }
HRESULT DataLogEntry::put_LogLEQ(LONG value) noexcept { return store(leq_, value); }

HRESULT DataLog::Add(IDataLogEntry* req) noexcept {
    // A null entry is refused before the collection is touched.
    if (!req) return E_POINTER;
    // Adding can allocate; a throw there becomes E_OUTOFMEMORY.
    return vel::safecall(E_OUTOFMEMORY, [&] { entries_.add(req); });
}

HRESULT DataLog::Clear() noexcept {
    // Clear always reports S_OK.
    entries_.clear();
    return S_OK;
}

HRESULT DataLog::get_Count(LONG* result) noexcept { return entries_.count(result); }
// Item takes a plain numeric position, unlike Catalog::get_Item, which takes a VARIANT.
HRESULT DataLog::get_Item(LONG index, IDataLogEntry** result) noexcept { return entries_.itemAt(index, result); }
HRESULT DataLog::get__NewEnum(IUnknown** result) noexcept { return entries_.newEnum(result); }

}  // namespace keel
