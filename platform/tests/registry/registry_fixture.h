// A fresh registry folder per test (VEL_REGISTRY_DIR), removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "vel/registry.h"

namespace vel::test {

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in the string's own buffer and creates that folder,
        // so base_ is read from tmpl only afterwards; the "registry" folder under it is only named
        // here, not created.
        std::string tmpl = (std::filesystem::temp_directory_path() / "vel-registry-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        base_ = tmpl;
        dir_ = base_ / "registry";
        useFolder(dir_);
    }
    void TearDown() override {
        ::unsetenv("VEL_REGISTRY_DIR");
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing out of TearDown; removing
        // base_ also removes every folder made by switchToCopy.
        std::filesystem::remove_all(base_, ec);
    }

    // The overwrite flag 1 lets a later call replace the folder set earlier, which switchToCopy
    // depends on.
    static void useFolder(const std::filesystem::path& dir) { ::setenv("VEL_REGISTRY_DIR", dir.c_str(), 1); }

    static std::string readFile(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void writeFile(const std::filesystem::path& p, const std::string& text) {
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }

    // A copy of the registry in a new folder, so that the next open parses the files afresh.
    void switchToCopy() {
        // copies_ makes each copy's name distinct: copy1, then copy2, and so on.
        auto copy = base_ / ("copy" + std::to_string(++copies_));
        std::filesystem::copy(dir_, copy);
        dir_ = copy;
        useFolder(dir_);
    }

    static RegKey create(RegRoot root, std::string_view path) {
        RegKey k;
        // EXPECT is used rather than ASSERT because ASSERT cannot return from a function that
        // returns a value; on failure the untouched k is still returned.
        EXPECT_EQ(RegKey::create(root, path, k), ERROR_SUCCESS) << path;
        return k;
    }

    std::filesystem::path base_;
    std::filesystem::path dir_;
    int copies_ = 0;
};

}  // namespace vel::test
