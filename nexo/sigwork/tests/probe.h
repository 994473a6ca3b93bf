// An AlgComp whose protected look-ups and state the tests reach.
#pragma once

#include "sigwork/alg_comp.h"

struct Probe : sigwork::AlgComp {
    using AlgComp::AlgComp;
    using Program::FindDSPVar;
    using Program::FindSegment;
    using Program::GetDSPVarLen;
    using Program::setUpConnection;
    static int comInterface() { return ComInterface; }
};
