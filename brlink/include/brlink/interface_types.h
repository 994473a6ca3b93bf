// Interface type codes of BrInitCom and BrGetComInterface.
#pragma once

namespace brlink {

enum InterfaceType : int {
    kRs232 = 1,
    kHiPro = 2,
    kMicrocard = 3,
    kIsolatedRs232 = 6,
    kAvrRs232 = 7,
    kNoahlink = 8,
};

}  // namespace brlink
