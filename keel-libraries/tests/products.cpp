/*
 * Builds the list of every product in the four product libraries once and finds products in it by
 * library and product name. The list is a function-local static, so the references that callers
 * hold stay valid and every caller shares the same list.
 */
#include "products.h"

#include <stdexcept>

#include "kx3_extended_data.h"
#include "kx5_extended_data.h"
#include "vel_standard_cfg_data.h"
#include "vel_standard_field_data.h"

namespace keel::test {

std::string ProductRef::label() const {
    std::string out(library.begin(), library.end());
    out += '.';
    out.append(product.begin(), product.end());
    return out;
}

const std::vector<ProductRef>& AllProducts() {
    static const std::vector<ProductRef> all = [] {
        std::vector<ProductRef> out;
        // Libraries come in the order of this initializer list. Within a library, products keep
        // their library order, and index records that position. The loop counts lib->products but
        // also reads definition.products at the same index, so both lists must be the same length.
        for (const libraries::LibraryData* lib :
             {&libraries::Kx3ExtendedLibrary(), &libraries::Kx5ExtendedLibrary(), &libraries::VelStandardCfgLibrary(),
              &libraries::VelStandardFieldLibrary()}) {
            const std::string& name = lib->definition.component.name;
            for (std::size_t i = 0; i < lib->products.size(); ++i)
                out.push_back({std::u16string(name.begin(), name.end()), lib->definition.products[i].name, lib,
                               lib->products[i], static_cast<int>(i)});
        }
        return out;
    }();
    return all;
}

const ProductRef& FindProduct(std::u16string_view library, std::u16string_view product) {
    // The search is linear with exact, case-sensitive comparison. An unknown pair throws instead
    // of returning a sentinel.
    for (const ProductRef& p : AllProducts())
        if (p.library == library && p.product == product) return p;
    throw std::invalid_argument("no such product");
}

}  // namespace keel::test
