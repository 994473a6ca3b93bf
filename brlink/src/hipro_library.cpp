/*
 * Provides the HI-PRO driver table: one process-wide driver loaded from HIP32225.DLL, and a
 * placeholder table in which each function listed by HIP32225_FUNCTIONS returns 0, except
 * GetLastHiProError, which returns 205.
 */
#include "brlink/hipro_library.h"

#include "brlink/errors.h"
#include "hip32225/binding.h"
#include "src/process_driver.h"

namespace brlink {

namespace {

constexpr int kPlaceholderLastError = 205;

const DriverFile<Hip32225Table> kDriver{"HIP32225.DLL", &HiProPlaceholders, &hip32225::Bind, kErrHiProMissing,
                                        kErrHiProDriverVersion};

}  // namespace

Hip32225Table HiProPlaceholders() {
    Hip32225Table t{};
#define BRLINK_PLACEHOLDER(name, params) t.name = [](auto...) { return 0; };
    HIP32225_FUNCTIONS(BRLINK_PLACEHOLDER)
#undef BRLINK_PLACEHOLDER
    t.GetLastHiProError = [] { return kPlaceholderLastError; };
    return t;
}

HiProLibrary& ProcessHiProLibrary() {
    static ProcessDriver<Hip32225Table> library(kDriver);
    return library;
}

}  // namespace brlink
