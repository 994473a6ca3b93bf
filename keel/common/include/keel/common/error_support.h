// ISupportErrorInfo for the interfaces of a class's row.
#pragma once

#include "vel/com/errorinfo.h"

namespace keel {

template <class... Interfaces>
class SupportErrorInfo : public ISupportErrorInfo {
public:
    HRESULT InterfaceSupportsErrorInfo(REFIID riid) noexcept override {
        return ((riid == Interfaces::iid) || ...) ? S_OK : S_FALSE;
    }
};

}  // namespace keel
