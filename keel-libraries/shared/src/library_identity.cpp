/*
 * Assembles a library's LibraryData from its identity, two list tables, its product entries and
 * its product data. The identity fills the catalog component as a Library entry with ManID
 * kMakerManId, plus version and generation. The spans pass through as views, so their arrays must
 * outlive the result.
 */
#include "keel/ids.h"
#include "keel/libraries/shared_data.h"

namespace keel::libraries {

LibraryData MakeLibrary(const LibraryIdentity& id, SharedListTables productLists, SharedListTables controlLists,
                        std::span<const ProductEntry> products, std::span<const AlderProductData* const> data) {
    return {
        .definition =
            {
                .component = {.kind = CatalogKind::Library,
                              .clsid = id.clsid,
                              .typeLib = id.typeLib,
                              .appId = id.appId,
                              .name = id.name,
                              .title = id.title,
                              .manId = kMakerManId,
                              .libraryId = id.libraryId},
                .version = id.version,
                .productLists = productLists,
                .controlLists = controlLists,
                .products = products,
                .generation = id.generation,
            },
        .products = data,
    };
}

}  // namespace keel::libraries
