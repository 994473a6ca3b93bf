// The binding of the DSL prescription library DSL32V4: DSL32V4.so in the program folder (else the
// system folder), found and checked as any library loaded by name, with its three entry points.
#pragma once

#include <string>

#include "dsl32v4.h"

namespace vel::prescriptions {

struct DslEntryPoints {
    DslCalcThreshold* CalcThreshold = nullptr;
    DslCalcUpperLimit* CalcUpperLimit = nullptr;
    DslCalcOutput* CalcOutput = nullptr;
};

// The bound entry points of the process (tests may fill them with their own functions). The
// library counts as loaded exactly while all three are set.
DslEntryPoints& dslEntryPoints();
bool DslLibraryLoaded();

// Loads the library once and binds its entry points; a second call while it is loaded does
// nothing. False (with the reason) when the library is missing, unsafe or lacks an entry point;
// then nothing is bound.
bool LoadDslLibrary(std::string* reason = nullptr);
// Forgets the entry points: the library counts as unloaded.
void UnloadDslLibrary();

}  // namespace vel::prescriptions
