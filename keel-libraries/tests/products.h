// The six products of the four libraries, for tests that run over all of them.
#pragma once

#include <string>
#include <vector>

#include "keel/libraries/shared_data.h"

namespace keel::test {

struct ProductRef {
    std::u16string library;
    std::u16string product;
    const libraries::LibraryData* libraryData;
    const AlderProductData* data;
    int index;  // in the library's product order

    std::string label() const;
    const ProductEntry& entry() const { return libraryData->definition.products[static_cast<std::size_t>(index)]; }
    bool field() const { return data->descriptor == nullptr; }
};

// KX3_extended, KX5_extended, KX3 and KX3_2502 of Vel_Standard_LibraryCfg, KX3 and KX3_2502 of
// Vel_Standard_Library.
const std::vector<ProductRef>& AllProducts();
const ProductRef& FindProduct(std::u16string_view library, std::u16string_view product);

}  // namespace keel::test
