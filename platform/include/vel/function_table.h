// Binding the functions of a loaded library by name into a table of function pointers (a C
// struct of one pointer a function). Each library's interface lists its entries once:
//
//   inline constexpr vel::TableEntry<MyTable> kEntries[] = {
//       {"Open", [](MyTable& t, void* f) { t.Open = reinterpret_cast<MyOpenFn>(f); }}, ...};
//   if (const char* missing = vel::BindByName(handle, table, kEntries, names)) ...
#pragma once

#include <dlfcn.h>

#include <cstring>
#include <span>

namespace vel {

// The table entry of a function name, as a setter from an untyped symbol address.
template <class Table>
struct TableEntry {
    const char* name;
    void (*set)(Table& table, void* symbol);
};

// Binds each of names from the library handle into table, in order. Gives the first name the
// library lacks (or that has no entry), leaving the entries bound so far; null when every name is
// bound. A null handle binds nothing.
template <class Table>
const char* BindByName(void* handle, Table& table, std::span<const TableEntry<Table>> entries,
                       std::span<const char* const> names) {
    for (const char* name : names) {
        const TableEntry<Table>* entry = nullptr;
        for (const TableEntry<Table>& e : entries)
            if (std::strcmp(e.name, name) == 0) entry = &e;
        void* symbol = entry && handle ? ::dlsym(handle, name) : nullptr;
        if (!symbol) return name;
        entry->set(table, symbol);
    }
    return nullptr;
}

}  // namespace vel
