/*
 * Fixture for the product-library tests: it registers the product libraries once per test and
 * fetches a product by library and product name. connect must run before tests use prg or chip. It
 * sets up a simulated chip on the left side and an opened, initialised programmer. The free
 * helpers read and write named parameters and return -1 or false instead of failing.
 */
#include "product_library_fixture.h"

#include "vel/com/variant.h"

namespace keel::test {

ProductLibraryFixture::ProductLibraryFixture() { rig.registerProductLibraries(); }

vel::ComPtr<IProduct2> ProductLibraryFixture::product(std::u16string_view library, std::u16string_view name) {
    vel::ComPtr<IProducts> products;
    vel::OleCheck(rig.library(library)->get_Products(products.put()));
    vel::ComPtr<IProduct> p;
    vel::OleCheck(products->get_Item(vel::Variant(name).ptr(), p.put()));
    return p.as<IProduct2>();
}

// Any earlier programmer is closed and the box renewed before a new chip is made. The chip has
// ManID 110, serial 4321 and the given library and product ids. Open, WhichChip and InitEx then
// run in that order.
void ProductLibraryFixture::connect(std::uint32_t libraryId, std::uint32_t productId) {
    if (prg) prg->Close();
    rig.box().renew();
    chip = rig.chipFor(fLeft, {.manId = 110, .libraryId = libraryId, .productId = productId, .serial = 4321});
    prg = rig.programmer();
    vel::OleCheck(prg->Open(1));
    vel::ComPtr<IControllerInfo> info;
    vel::OleCheck(prg->WhichChip(fLeft, nullptr, info.put()));
    IMemory* control = nullptr;
    LONG timing = 0;
    vel::OleCheck(prg->InitEx(fLeft, &control, &timing));
    // InitEx returns a control-memory reference that the fixture does not keep, so it is released
    // here.
    if (control) control->Release();
    // Clearing the log last means tests see only the chip commands they cause themselves.
    chip->clearLog();
}

// Returns -1 for a null collection, a failed lookup or an empty result. It also returns -1 when
// get_Value leaves v untouched.
LONG ValueOf(IParameters* params, std::u16string_view name) {
    vel::ComPtr<IParameter> p;
    if (!params || FAILED(params->get_Item(vel::Variant(name).ptr(), p.put())) || !p) return -1;
    LONG v = -1;
    p->get_Value(&v);
    return v;
}

bool SetValue(IParameters* params, std::u16string_view name, LONG value) {
    vel::ComPtr<IParameter> p;
    if (!params || FAILED(params->get_Item(vel::Variant(name).ptr(), p.put())) || !p) return false;
    return SUCCEEDED(p->put_Value(value));
}

// Returns an empty pointer when product is null. The get_IntParameters result is not checked.
vel::ComPtr<IParameters> IntParameters(IProduct* product) {
    vel::ComPtr<IParameters> params;
    if (product) product->get_IntParameters(params.put());
    return params;
}

}  // namespace keel::test
