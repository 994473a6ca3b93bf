// Binding the driver's functions by name into a Mcard32Table (C++ callers), and the table of
// placeholders that stands for a driver that is not loaded.
//
//   Mcard32Table table = mcard32::Placeholders();
//   if (const char* missing = mcard32::Bind(handle, table, kNamesIUse)) ...  // a name is missing
#pragma once

#include <span>

#include "mcard32/mcard32.h"
#include "vel/function_table.h"

namespace mcard32 {

// The exported name of each function: "microcard" and its name in MCARD32_FUNCTIONS.
inline constexpr vel::TableEntry<Mcard32Table> kBindings[] = {
#define MCARD32_BINDING(fn, params) \
    {"microcard" #fn, [](Mcard32Table& t, void* symbol) { t.fn = reinterpret_cast<Mcard##fn##Fn>(symbol); }},
    MCARD32_FUNCTIONS(MCARD32_BINDING)
#undef MCARD32_BINDING
};

// Binds each of names ("microcardInit") from the loaded library into table, in order. Gives the
// first name the library lacks (or that is not a driver function), leaving the entries bound so
// far; null when every name is bound.
inline const char* Bind(void* handle, Mcard32Table& table, std::span<const char* const> names) {
    return vel::BindByName<Mcard32Table>(handle, table, kBindings, names);
}

// A driver that is not there: Close does nothing, GetVersion gives an empty text, every other
// call answers MCARD_ERR_NOT_INITIALIZED.
inline Mcard32Table Placeholders() {
    Mcard32Table t{};
#define MCARD32_PLACEHOLDER(name, params) t.name = [](auto...) -> int32_t { return MCARD_ERR_NOT_INITIALIZED; };
    MCARD32_FUNCTIONS(MCARD32_PLACEHOLDER)
#undef MCARD32_PLACEHOLDER
    t.Close = []() -> int32_t { return MCARD_OK; };
    t.GetVersion = [](char* text) -> int32_t {
        if (text) text[0] = '\0';
        return MCARD_OK;
    };
    return t;
}

}  // namespace mcard32
