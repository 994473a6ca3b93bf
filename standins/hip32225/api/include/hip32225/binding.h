// Binding the driver's functions by name into a Hip32225Table (C++ callers).
//
//   Hip32225Table table{};
//   if (const char* missing = hip32225::Bind(handle, table, kNamesIUse)) ...  // a name is missing
#pragma once

#include <span>

#include "hip32225/hip32225.h"
#include "vel/function_table.h"

namespace hip32225 {

inline constexpr vel::TableEntry<Hip32225Table> kBindings[] = {
#define HIP32225_BINDING(fn, params) \
    {#fn, [](Hip32225Table& t, void* symbol) { t.fn = reinterpret_cast<Hip##fn##Fn>(symbol); }},
    HIP32225_FUNCTIONS(HIP32225_BINDING)
#undef HIP32225_BINDING
};

// Binds each of names from the loaded library into table, in order. Gives the first name the
// library lacks (or that is not a driver function), leaving the entries bound so far; null when
// every name is bound.
inline const char* Bind(void* handle, Hip32225Table& table, std::span<const char* const> names) {
    return vel::BindByName<Hip32225Table>(handle, table, kBindings, names);
}

}  // namespace hip32225
