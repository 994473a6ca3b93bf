// Catalogs built in process while one allocation fails: an entry that cannot be made ends the
// catalog there, and the catalog keeps the entries found before it. The refused allocation is
// each allocation of the entry object's size in turn; others of that size may fail elsewhere
// (the catalog is then null or ends early), but none may leave a gap or a null catalog after an
// entry could not be made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "catalog.h"
#include "keel/ids.h"
#include "vel/com/bstr.h"
#include "vel/com/variant.h"
#include "vel/registry.h"
#include "vel/testing/temp_installation.h"

#if defined(__SANITIZE_ADDRESS__)
#define VEL_OWN_ALLOCATOR 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEL_OWN_ALLOCATOR 0
#endif
#endif
#ifndef VEL_OWN_ALLOCATOR
#define VEL_OWN_ALLOCATOR 1
#endif

namespace {

// The allocation to refuse: the nth (from 0) of exactly `size` bytes after arming; `seen` counts
// the allocations of that size since arming.
size_t failSize = 0;
int failCountdown = -1;
int seen = 0;

void arm(size_t size, int nth) {
    failSize = size;
    failCountdown = nth;
    seen = 0;
}
void disarm() { failCountdown = -1; }

}  // namespace

#if VEL_OWN_ALLOCATOR
// Out of line, so that no caller sees the malloc and free beneath them.
__attribute__((noinline)) void* operator new(std::size_t n) {
    if (failCountdown >= 0 && n == failSize) {
        ++seen;
        if (failCountdown-- == 0) throw std::bad_alloc();
    }
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace {

const char* const kClasses[] = {
    "{0000000A-0000-0000-0000-000000000000}",
    "{0000000B-0000-0000-0000-000000000000}",
    "{0000000C-0000-0000-0000-000000000000}",
};
const char* const kNames[] = {"First", "Second", "Third"};

class CatalogBuild : public ::testing::Test {
protected:
    void SetUp() override {
        if (!VEL_OWN_ALLOCATOR) GTEST_SKIP() << "the sanitizer owns the allocator";
        for (int i = 0; i < 3; ++i) {
            const std::string cls = std::string("CLSID\\") + kClasses[i];
            vel::RegKey key;
            ASSERT_EQ(vel::RegKey::create(vel::RegRoot::HKCR,
                                          cls + "\\Implemented Categories\\" +
                                              vel::guidToString(keel::CATID_KeelControllerComponents),
                                          key),
                      ERROR_SUCCESS);
            ASSERT_EQ(vel::RegKey::create(vel::RegRoot::HKCR, cls + "\\KEEL Catalog Info", key), ERROR_SUCCESS);
            ASSERT_EQ(key.setString("Name", kNames[i]), ERROR_SUCCESS);
            ASSERT_EQ(key.setString("Title", "T"), ERROR_SUCCESS);
            ASSERT_EQ(vel::RegKey::create(vel::RegRoot::HKLM, std::string("SOFTWARE\\Orvex\\KEEL\\Programmers\\") + kClasses[i],
                                          key),
                      ERROR_SUCCESS);
            ASSERT_EQ(key.setString("", kNames[i]), ERROR_SUCCESS);
            ASSERT_EQ(key.setString("Title", "T"), ERROR_SUCCESS);
        }
    }

    static std::vector<std::string> names(keel::Catalog& catalog) {
        std::vector<std::string> out;
        LONG count = 0;
        catalog.get_Count(&count);
        for (LONG i = 0; i < count; ++i) {
            vel::Variant index(static_cast<int32_t>(i));
            VARIANT v = index.get();
            vel::ComPtr<ICatalogEntry> entry;
            if (FAILED(catalog.get_Item(&v, entry.put()))) break;
            vel::BStr name;
            entry->get_Name(name.put());
            out.push_back(name.utf8());
        }
        return out;
    }

    vel::testing::TempInstallation installation;
    std::shared_ptr<keel::CoreLink> link = std::make_shared<keel::CoreLink>();
};

TEST_F(CatalogBuild, AnEntryThatCannotBeMadeEndsTheCatalogAndKeepsTheEntriesBefore) {
    using Builder = vel::ComPtr<keel::Catalog> (*)(const std::shared_ptr<const keel::CoreLink>&);
    const std::pair<const char*, Builder> builders[] = {
        {"category", [](const std::shared_ptr<const keel::CoreLink>& l) {
             return keel::buildCategoryCatalog(keel::CATID_KeelControllerComponents, l);
         }},
        {"mirror keys", [](const std::shared_ptr<const keel::CoreLink>& l) {
             return keel::buildMirrorCatalog("Programmers", l);
         }},
    };
    const std::vector<std::string> all = {"First", "Second", "Third"};
    for (const auto& [label, build] : builders) {
        SCOPED_TRACE(label);
        arm(sizeof(keel::CatalogEntry), 1 << 30);
        ASSERT_EQ(names(*build(link)), all);
        const int candidates = seen;
        disarm();
        std::vector<size_t> partial;
        for (int failing = 0; failing < candidates; ++failing) {
            SCOPED_TRACE(failing);
            arm(sizeof(keel::CatalogEntry), failing);
            vel::ComPtr<keel::Catalog> catalog = build(link);
            disarm();
            if (!catalog) continue;  // the refusal came before any entry
            const std::vector<std::string> got = names(*catalog);
            ASSERT_LE(got.size(), all.size());
            EXPECT_EQ(got, std::vector<std::string>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(got.size())))
                << "the entries found before the failure, in order";
            if (!got.empty() && got.size() < all.size()) partial.push_back(got.size());
        }
        // Refusing the second and the third entry keeps one and two entries.
        EXPECT_NE(std::find(partial.begin(), partial.end(), 1u), partial.end());
        EXPECT_NE(std::find(partial.begin(), partial.end(), 2u), partial.end());
    }
}

}  // namespace
