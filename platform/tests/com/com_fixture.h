// A fresh temporary registry per test and COM initialised on the test thread.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "vel/com/activation.h"
#include "vel/com/errorinfo.h"
#include "vel/testing/shared_objects.h"

namespace vel::comtest {

namespace fs = std::filesystem;

class ComTest : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/vel-comtest-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        dir_ = templ;
        fs::create_directories(dir_ / "registry");
        ::setenv("VEL_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        clearErrorInfo();
    }
    void TearDown() override {
        CoUninitialize();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // The description of the thread's error info (taking it), "" when there is none.
    static std::string takeErrorDescription() {
        ComPtr<IErrorInfo> info;
        if (GetErrorInfo(0, info.put()) != S_OK) return {};
        BStr text;
        info->GetDescription(text.put());
        return text.utf8();
    }

    fs::path dir_;
};

using vel::testing::isLoaded;

}  // namespace vel::comtest
