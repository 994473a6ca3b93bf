// Building the catalogs from the registry: the catalog contract of a component.
#include <optional>
#include <string>
#include <vector>

#include "catalog.h"
#include "vel/com/activation.h"
#include "vel/com/comcat.h"
#include "vel/registry.h"
#include "vel/text/utf.h"

namespace keel {

namespace {

// Name and Title are read as into a 512-byte buffer with its terminator.
constexpr size_t kMaxTextBytes = 511;

// Text longer than 511 bytes is rejected, not truncated, and the caller then skips the entry.
// Accepted text is converted from UTF-8 to UTF-16.
std::optional<std::u16string> readText(const vel::RegKey& key, std::string_view name) {
    std::string text;
    if (key.getString(name, text) != ERROR_SUCCESS || text.size() > kMaxTextBytes) return std::nullopt;
    return vel::toUtf16(text);
}

// The low 16 bits of a DWORD value; 0 when missing or of another type.
SHORT readShort(const vel::RegKey& key, std::string_view name) {
    DWORD value = 0;
    if (key.getDword(name, value) != ERROR_SUCCESS) return 0;
    // Only the low 16 bits are kept: 0x12345 gives 0x2345, and values from 0x8000 up come out
    // negative as a SHORT.
    return static_cast<SHORT>(value & 0xFFFF);
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A class identifier in braces: 38 characters, dashes at 9, 14, 19 and 24, hex digits elsewhere.
bool isBracedGuid(std::string_view s) {
    // For example, "{0C4E9A27-61D5-4B3F-8E2A-7D90B1C6F458}" passes. A name without braces, of
    // another length, or with a dash anywhere else fails.
    if (s.size() != 38 || s.front() != '{' || s.back() != '}') return false;
    for (size_t i = 1; i < 37; ++i) {
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? s[i] != '-' : !isHex(s[i])) return false;
    }
    return true;
}

std::string lowerBracedGuid(const CLSID& clsid) { return vel::asciiToLower(vel::guidToString(clsid)); }

// Adds an entry; false when it cannot be made, which ends the enumeration with the entries found
// so far.
bool addEntry(Catalog& catalog, CatalogEntryFields fields, const std::shared_ptr<const CoreLink>& link) noexcept {
    // Any exception from Catalog::add, an allocation failure for instance, becomes false. The
    // noexcept builders then return the catalog with the entries found so far.
    try {
        catalog.add(std::move(fields), link);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

vel::ComPtr<Catalog> buildCategoryCatalog(const CATID& category, const std::shared_ptr<const CoreLink>& link) noexcept {
    try {
        auto catalog = vel::make<Catalog>();
        vel::ComPtr<ICatInformation> info;
        // Without the categories manager the catalog comes back empty, not null. Null is kept for
        // failures that throw.
        if (FAILED(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                                    ICatInformation::iid, info.putVoid())))
            return catalog;
        vel::ComPtr<IEnumGUID> classes;
        // One category is asked for. A cRequired of ULONG(-1) places no condition on required
        // categories.
        if (FAILED(info->EnumClassesOfCategories(1, &category, static_cast<ULONG>(-1), nullptr, classes.put())) ||
            !classes)
            return catalog;
        // Class IDs are fetched 64 at a time. A short batch that returns S_FALSE is still
        // processed and then ends the loop at the hr != S_OK check, while a failed Next ends it at
        // once.
        std::vector<CLSID> batch(64);
        for (;;) {
            ULONG fetched = 0;
            HRESULT hr = classes->Next(static_cast<ULONG>(batch.size()), batch.data(), &fetched);
            if (FAILED(hr)) break;
            for (ULONG i = 0; i < fetched; ++i) {
                vel::RegKey key;
                // A class without a KEEL Catalog Info key, or without a readable Name or Title, is
                // skipped and does not end the enumeration.
                if (vel::RegKey::open(vel::RegRoot::HKCR, "CLSID\\" + lowerBracedGuid(batch[i]) + "\\KEEL Catalog Info",
                                      key) != ERROR_SUCCESS)
                    continue;
                auto name = readText(key, "Name");
                auto title = readText(key, "Title");
                if (!name || !title) continue;
                // ManID and LibraryID read as 0 when they are absent, so programmer entries carry
                // 0 for both.
                if (!addEntry(*catalog, {std::move(*name), std::move(*title), batch[i], readShort(key, "ManID"),
                                         readShort(key, "LibraryID")},
                              link))
                    return catalog;
            }
            if (hr != S_OK) break;
        }
        return catalog;
    } catch (...) {
        return nullptr;
    }
}

vel::ComPtr<Catalog> buildMirrorCatalog(std::string_view keyName, const std::shared_ptr<const CoreLink>& link) noexcept {
    try {
        auto catalog = vel::make<Catalog>();
        vel::RegKey root;
        // A missing mirror root gives an empty catalog, and so does a failure to list its subkeys.
        if (vel::RegKey::open(vel::RegRoot::HKLM, "SOFTWARE\\Orvex\\KEEL\\" + std::string(keyName), root) !=
            ERROR_SUCCESS)
            return catalog;
        std::vector<std::string> subkeys;
        if (root.enumKeys(subkeys) != ERROR_SUCCESS) return catalog;
        for (const std::string& subkey : subkeys) {
            // A subkey must both have the braced GUID shape and parse with guidFromString. Any
            // other subkey is ignored.
            if (!isBracedGuid(subkey)) continue;
            std::optional<GUID> clsid = vel::guidFromString(subkey);
            vel::RegKey key;
            if (!clsid || root.openSubKey(subkey, key) != ERROR_SUCCESS) continue;
            // In the mirror the Name is the key's default value, while under KEEL Catalog Info it
            // is a value called Name.
            auto name = readText(key, "");
            auto title = readText(key, "Title");
            if (!name || !title) continue;
            if (!addEntry(*catalog, {std::move(*name), std::move(*title), *clsid, readShort(key, "ManID"),
                                     readShort(key, "LibraryID")},
                          link))
                return catalog;
        }
        return catalog;
    } catch (...) {
        return nullptr;
    }
}

}  // namespace keel
