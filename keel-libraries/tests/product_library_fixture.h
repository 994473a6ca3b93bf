// ProductLibraryFixture: the Keel test stack (OrvUSB over a simulated box, a ManualClock) with the
// four product libraries registered, a simulated KC7302 at the left ear and an opened programmer
// that has identified and initialised it.
#pragma once

#include <memory>
#include <string_view>

#include "keel/testing/keel_library_fixture.h"
#include "products.h"
#include "vel/sim/kc7302_chips.h"

namespace keel::test {

class ProductLibraryFixture : public keel::testing::KeelLibraryFixture {
protected:
    ProductLibraryFixture();

    // A product of a library made through Keel.Core2's Libraries catalog (a new library object).
    vel::ComPtr<IProduct2> product(std::u16string_view library, std::u16string_view name);
    vel::ComPtr<IProduct2> product(const ProductRef& p) { return product(p.library, p.product); }

    // A fresh box and chip (ManID 110 and the given library and product), identified and
    // initialised; the chip's log is cleared afterwards.
    void connect(std::uint32_t libraryId = 13, std::uint32_t productId = 0);

    std::shared_ptr<vel::sim::SimKc7302> chip;
    vel::ComPtr<IProgrammer2> prg;
};

// The value of a parameter of a collection by name (-1 when missing).
LONG ValueOf(IParameters* params, std::u16string_view name);
// Sets it (false when missing).
bool SetValue(IParameters* params, std::u16string_view name, LONG value);
vel::ComPtr<IParameters> IntParameters(IProduct* product);

}  // namespace keel::test
