#include "lumora/adapters.h"

#include <sys/ioctl.h>

#include <vel/clock.h>

namespace lumora {

void IsolatedAdapter::receive(std::span<const uint8_t> in, std::vector<uint8_t>& out) {
    if (powered()) chip_.receive(in, out);
}

bool IsolatedAdapter::powered() const {
    const int l = lines_.load();
    return (l & TIOCM_DTR) && !(l & TIOCM_RTS);
}

int IsolatedAdapter::raise(int, int bits) {
    if (bits & TIOCM_DTR) {
        if (const int e = failDtrRaise.load()) return e;
    }
    lines_ |= bits;
    return 0;
}

int IsolatedAdapter::lower(int, int bits) {
    lines_ &= ~bits;
    return 0;
}

int IsolatedAdapter::get(int, int* bits) {
    *bits = lines_.load();
    return 0;
}

void AvrAdapter::receive(std::span<const uint8_t> in, std::vector<uint8_t>& out) {
    (leftSelected() ? left_ : right_).receive(in, out);
}

bool AvrAdapter::leftSelected() const { return lines_.load() & TIOCM_RTS; }

int AvrAdapter::raise(int, int bits) {
    lines_ |= bits;
    return 0;
}

int AvrAdapter::lower(int, int bits) {
    lines_ &= ~bits;
    return 0;
}

int AvrAdapter::get(int, int* bits) {
    {
        std::lock_guard l(readsMutex_);
        dsrReads_.push_back(vel::ProcessClock().nowMs());
    }
    int v = lines_.load();
    if (leftSelected() && !holdDsrOff) v |= TIOCM_DSR;
    *bits = v;
    return 0;
}

std::vector<int64_t> AvrAdapter::dsrReads() {
    std::lock_guard l(readsMutex_);
    return dsrReads_;
}

}  // namespace lumora
