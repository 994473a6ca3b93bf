/*
 * Supplies the process-wide Microcard driver: one function-local static ProcessDriver, built on
 * first use from kDriver's file name, placeholders, binder and two error codes.
 */
#include "brlink/microcard_library.h"

#include "brlink/errors.h"
#include "mcard32/binding.h"
#include "src/process_driver.h"

namespace brlink {

namespace {

const DriverFile<Mcard32Table> kDriver{"MCard32.dll", &mcard32::Placeholders, &mcard32::Bind, kErrMicrocardMissing,
                                       kErrMicrocardVersion};

}  // namespace

MicrocardLibrary& ProcessMicrocardLibrary() {
    static ProcessDriver<Mcard32Table> library(kDriver);
    return library;
}

}  // namespace brlink
