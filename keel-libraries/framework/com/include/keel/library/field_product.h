// FieldProduct: the field edition of an Alder-platform product. It adjusts a configured device
// through its eight trimmer-compatible parameters and names its configuration library and product
// (OtherLibraryID, OtherProductID); it has no configuration descriptor, so the members that
// would program one answer E_NOTIMPL.
//
// Its StoredConfig starts from the product's field defaults when the PAL is made and is the
// record its graphs work on: Prepare applies the parameters to StoredConfig itself. Its Type 0
// memory carries the eight values as the trimmer parameters R1..R8 (no register blocks); a read
// memory with register blocks is decoded into StoredConfig.
#pragma once

#include "keel/library/alder_product.h"

namespace keel {

class FieldProduct final : public AlderProduct {
public:
    explicit FieldProduct(const AlderProductData& data);

    // Type 0 only (E_INVALIDARG otherwise): R1..R8 from the eight parameters, no requests;
    // location and since are not used.
    HRESULT GetControllerMemoryEx(LocationConstants location, MemoryConstants Type, IMemory** since,
                                  IMemory** result) noexcept override;
    // With requests: decoded into StoredConfig (Type 0; kept only when the decode succeeded) or
    // into a scratch record; the parameters stay. Without requests and Type 0: the parameters
    // from R1..R8 (E_INVALIDARG when one is missing, nothing changed).
    HRESULT SetControllerMemoryEx(IMemory* mem) noexcept override;

    HRESULT NumberOfMemories(SHORT* result) noexcept override;

    // The product's StoredConfig (a copy).
    pal::SystemConfig StoredConfig();

protected:
    HRESULT CreatePal() override;
    HRESULT GraphConfig(pal::SystemConfig& s) override;
};

}  // namespace keel
