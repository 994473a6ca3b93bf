/*
 * Provides a link interface for when none is chosen: every operation records kErrNoInterface
 * through fail and returns that result. GetComInterface and LastComInterfaceError first zero their
 * output when the pointer is non-null, so callers reading it get 0 rather than stale data.
 */
#include "brlink/errors.h"
#include "brlink/interfaces.h"

namespace brlink {

int NullInterface::Open(int*) { return fail(kErrNoInterface); }
int NullInterface::Close(int) { return fail(kErrNoInterface); }
int NullInterface::GetComInterface(int* type) {
    if (type) *type = 0;
    return fail(kErrNoInterface);
}
int NullInterface::SetComPort(int) { return fail(kErrNoInterface); }
int NullInterface::SetComSpeed(int) { return fail(kErrNoInterface); }
int NullInterface::SavePreferences() { return fail(kErrNoInterface); }
int NullInterface::SetEar(int) { return fail(kErrNoInterface); }
int NullInterface::WaitForBreak(int, int*) { return fail(kErrNoInterface); }
int NullInterface::LastComInterfaceError(int* code) {
    if (code) *code = 0;
    return fail(kErrNoInterface);
}
int NullInterface::Resync() { return fail(kErrNoInterface); }
int NullInterface::Transfer(int, const byte*, int, byte*, int) { return fail(kErrNoInterface); }
int NullInterface::GetInternalState(const GUID&, intptr_t*) { return fail(kErrNoInterface); }
int NullInterface::CheckForChip(int*) { return fail(kErrNoInterface); }
int NullInterface::GetDeviceIndex(int*) { return fail(kErrNoInterface); }

}  // namespace brlink
