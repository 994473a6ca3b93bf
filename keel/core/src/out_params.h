// Helpers for the [out, retval] arguments of the core's members.
#pragma once

#include <string>
#include <string_view>

#include "vel/com/bstr.h"
#include "vel/com/unknown.h"

namespace keel {

// A new BSTR copy of text; E_POINTER for a null slot, E_OUTOFMEMORY when it cannot be made.
inline HRESULT copyText(std::u16string_view text, BSTR* out) noexcept {
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

template <class T>
HRESULT copyValue(T value, T* out) noexcept {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
}

// A new reference to the held object (null when none is held).
template <class I, class Held>
HRESULT copyRef(const vel::ComPtr<Held>& held, I** out) noexcept {
    if (!out) return E_POINTER;
    *out = held.get();
    if (*out) (*out)->AddRef();
    return S_OK;
}

// The same reference as a base interface.
template <class I, class Obj>
vel::ComPtr<I> upcast(vel::ComPtr<Obj> object) noexcept {
    return vel::ComPtr<I>::attach(static_cast<I*>(object.detach()));
}

// Hands over a new object's reference through interface I.
template <class I, class Obj>
HRESULT handOut(vel::ComPtr<Obj> object, I** out) noexcept {
    if (!out) return E_POINTER;
    *out = static_cast<I*>(object.detach());
    return S_OK;
}

}  // namespace keel
