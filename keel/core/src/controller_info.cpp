/*
 * Read-only accessors: each call returns a new BSTR copy of the name, or the stored memory count.
 */
#include "controller_info.h"

#include "out_params.h"

namespace keel {

HRESULT ControllerInfo::get_Name(BSTR* result) noexcept { return copyText(name_, result); }
HRESULT ControllerInfo::get_MemoryCount(SHORT* result) noexcept { return copyValue(memoryCount_, result); }

}  // namespace keel
