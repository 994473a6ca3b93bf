// Audiogram texts for the prescription tests and a temporary program folder with the NAL-NL1
// table installed.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>

#include "vel/testing/temp_installation.h"

namespace vel::prescriptions::testing {

inline constexpr std::array<int, 11> kPoints = {125, 250, 500, 750, 1000, 1600, 2000, 3000, 4000, 6000, 8000};

// "<prefix><f>=<v>" lines for the eleven audiogram points.
inline std::string curve(const std::string& prefix, const std::array<int, 11>& values) {
    std::string text;
    for (size_t i = 0; i < kPoints.size(); ++i) text += prefix + std::to_string(kPoints[i]) + "=" + std::to_string(values[i]) + "\r\n";
    return text;
}

inline std::array<int, 11> same(int v) {
    std::array<int, 11> a;
    a.fill(v);
    return a;
}

// A flat air curve, and optionally flat bone and UCL curves (-99: absent).
inline std::string flat(int air, int bone = -99, int ucl = -99) {
    return curve("LL", same(air)) + curve("BC", same(bone)) + curve("US", same(ucl));
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A program folder holding Ini/prescriptions/NAL-NL1.ini from the data folder.
class InstalledTable : public ::testing::Test {
protected:
    InstalledTable() { installation.writeFile("Ini/prescriptions/NAL-NL1.ini", readFile(VEL_NAL_TABLE_SOURCE)); }
    vel::testing::TempInstallation installation;
};

}  // namespace vel::prescriptions::testing
