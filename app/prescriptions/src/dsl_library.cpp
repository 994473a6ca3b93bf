/*
 * Loads the DSL32V4 library by name and keeps its three entry points in one process-wide table.
 * The library counts as loaded exactly when all three are set, and unloading just clears the
 * table.
 */
#include "vel/prescriptions/dsl_library.h"

#include <dlfcn.h>

#include "vel/com/activation.h"

namespace vel::prescriptions {

namespace {

template <typename Fn>
Fn* bind(void* handle, const char* name, std::string& missing) {
    void* symbol = ::dlsym(handle, name);
    // Only the first missing name is kept, so the reason names one entry point.
    if (!symbol && missing.empty()) missing = name;
    return reinterpret_cast<Fn*>(symbol);
}

}  // namespace

DslEntryPoints& dslEntryPoints() {
    static DslEntryPoints entries;
    return entries;
}

bool DslLibraryLoaded() {
    const DslEntryPoints& e = dslEntryPoints();
    return e.CalcThreshold && e.CalcUpperLimit && e.CalcOutput;
}

bool LoadDslLibrary(std::string* reason) {
    if (DslLibraryLoaded()) return true;
    void* handle = nullptr;
    std::string why;
    // A failed load returns before the table is touched, so it stays as it was.
    if (FAILED(loadLibraryByName("DSL32V4.DLL", &handle, &why)) || !handle) {
        if (reason) *reason = "DSL32V4: " + why;
        return false;
    }
    std::string missing;
    DslEntryPoints e;
    e.CalcThreshold = bind<DslCalcThreshold>(handle, "CalcThreshold", missing);
    e.CalcUpperLimit = bind<DslCalcUpperLimit>(handle, "CalcUpperLimit", missing);
    e.CalcOutput = bind<DslCalcOutput>(handle, "CalcOutput", missing);
    if (!missing.empty()) {
        if (reason) *reason = "DSL32V4: the entry point " + missing + " is missing";
        return false;
    }
    // The table is written only after all three entry points resolved, so it is never half set.
    dslEntryPoints() = e;
    return true;
}

void UnloadDslLibrary() { dslEntryPoints() = DslEntryPoints{}; }

}  // namespace vel::prescriptions
