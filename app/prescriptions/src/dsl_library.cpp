#include "vel/prescriptions/dsl_library.h"

namespace vel::prescriptions {

DslEntryPoints& dslEntryPoints() {
    static DslEntryPoints entries;
    return entries;
}

bool DslLibraryLoaded() {
    const DslEntryPoints& e = dslEntryPoints();
    return e.CalcThreshold && e.CalcUpperLimit && e.CalcOutput;
}

void UnloadDslLibrary() { dslEntryPoints() = DslEntryPoints{}; }

}  // namespace vel::prescriptions
