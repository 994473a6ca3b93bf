// A vendor driver library of the chip link library (the HI-PRO and Microcard drivers): loaded by
// name and bound into one table of functions for the process. While it is not loaded, or when a
// name is missing, every entry is a placeholder that fails. Freeing puts the placeholders back; the
// module itself stays mapped, and the next load binds again.
#pragma once

#include <span>

namespace brlink {

template <class Table>
class DriverLibrary {
public:
    virtual ~DriverLibrary() = default;
    // Nothing when loaded; else loads and binds names: 0 on success, else the driver's error
    // number for a library not found or for a missing name.
    virtual int Load(const char* const* names, int count) = 0;
    // Placeholders back (only when loaded).
    virtual void Free() = 0;
    virtual bool Loaded() const = 0;
    virtual const Table& Functions() const = 0;
};

// What the process's DriverLibrary of one driver needs to know.
template <class Table>
struct DriverFile {
    const char* name;  // as the driver is named on Windows ("HIP32225.DLL")
    Table (*placeholders)();
    const char* (*bind)(void* handle, Table& table, std::span<const char* const> names);
    int notFound;    // error number: the library is found nowhere (or refused)
    int incomplete;  // error number: a name is missing
};

}  // namespace brlink
