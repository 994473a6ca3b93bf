// Lists of texts: TextList (its own copies) and FastTextList (a caller's static array of
// zero-terminated UTF-16 strings, never copied nor changed).
#pragma once

#include <string>
#include <vector>

#include "keel/common/error_support.h"
#include "keel/data.h"
#include "vel/module/com_object.h"

namespace keel {

class TextList final : public vel::ComObject<TextList, vel::DispatchStub<ITextList>, SupportErrorInfo<ITextList>> {
public:
    HRESULT Add(BSTR Value) noexcept override;
    HRESULT Clear() noexcept override;
    HRESULT get_Count(LONG* result) noexcept override;
    HRESULT get_Item(LONG index, BSTR* result) noexcept override;
    HRESULT get__NewEnum(IUnknown** result) noexcept override;

private:
    std::vector<std::u16string> texts_;
};

class FastTextList final
    : public vel::ComObject<FastTextList, vel::DispatchStub<ITextList>, SupportErrorInfo<ITextList>> {
public:
    FastTextList(const OLECHAR* const* data, LONG count) noexcept : data_(data), count_(count) {}

    // Refused: the list cannot change.
    HRESULT Add(BSTR Value) noexcept override;
    HRESULT Clear() noexcept override;
    HRESULT get_Count(LONG* result) noexcept override;
    HRESULT get_Item(LONG index, BSTR* result) noexcept override;
    HRESULT get__NewEnum(IUnknown** result) noexcept override;

private:
    // Element i up to its terminator (a null element reads as "").
    std::u16string_view at(LONG i) const noexcept;

    const OLECHAR* const* data_;
    LONG count_;
};

}  // namespace keel
