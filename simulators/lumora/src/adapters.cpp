/*
 * Both adapters keep the modem lines as an atomic bit set that raise and lower change and get
 * reads. The isolated adapter passes the host's bytes to its chip only while powered, and it can
 * refuse a DTR raise. The AVR adapter routes bytes by RTS. Without a plan it uses the current
 * lines. After followWrites it queues each line change at the host's write count and applies it
 * when the received bytes reach that count.
 */
#include "lumora/adapters.h"

#include <sys/ioctl.h>

#include <algorithm>

#include <vel/clock.h>

namespace lumora {

void IsolatedAdapter::receive(std::span<const uint8_t> in, std::vector<uint8_t>& out) {
    // Bytes sent to an unpowered chip are dropped and nothing answers.
    if (powered()) chip_.receive(in, out);
}

bool IsolatedAdapter::powered() const {
    const int l = lines_.load();
    return (l & TIOCM_DTR) && !(l & TIOCM_RTS);
}

int IsolatedAdapter::raise(int, int bits) {
    if (bits & TIOCM_DTR) {
        // A refused DTR raise leaves every line unchanged, including any other bits asked for in
        // the same call.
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

void AvrAdapter::followWrites(std::shared_ptr<vel::PortFaultPlan> plan) {
    std::lock_guard l(switchMutex_);
    plan_ = std::move(plan);
    // The stream starts from the current lines and the plan's current write count, so queued
    // switch positions and received_ count against the same counter.
    streamLines_ = lines_.load();
    received_ = plan_ ? plan_->bytesWritten() : 0;
    switches_.clear();
}

void AvrAdapter::switched(int lines) {
    std::lock_guard l(switchMutex_);
    if (plan_) switches_.emplace_back(plan_->bytesWritten(), lines);
}

void AvrAdapter::receive(std::span<const uint8_t> in, std::vector<uint8_t>& out) {
    std::unique_lock l(switchMutex_);
    if (!plan_) {
        l.unlock();
        (leftSelected() ? left_ : right_).receive(in, out);
        return;
    }
    while (!in.empty()) {
        // Each switch whose position has been reached is applied in order, so only the last of
        // several switches at one position stays in effect.
        while (!switches_.empty() && switches_.front().first <= received_) {
            streamLines_ = switches_.front().second;
            switches_.pop_front();
        }
        size_t n = in.size();
        // Bytes are cut at the next switch. For example, with received_ at 10, a switch queued at
        // 14 and 6 bytes arriving, 4 bytes go to the chip chosen by the old lines and 2 go to the
        // chip the switch selects.
        if (!switches_.empty()) n = std::min<uint64_t>(n, switches_.front().first - received_);
        (streamLines_ & TIOCM_RTS ? left_ : right_).receive(in.first(n), out);
        received_ += n;
        in = in.subspan(n);
    }
}

bool AvrAdapter::leftSelected() const { return lines_.load() & TIOCM_RTS; }

int AvrAdapter::raise(int, int bits) {
    // On the atomic, |= yields the lines after the change, and that value is queued.
    switched(lines_ |= bits);
    return 0;
}

int AvrAdapter::lower(int, int bits) {
    switched(lines_ &= ~bits);
    return 0;
}

int AvrAdapter::get(int, int* bits) {
    {
        std::lock_guard l(readsMutex_);
        dsrReads_.push_back(vel::ProcessClock().nowMs());
    }
    int v = lines_.load();
    // DSR follows the live RTS, not the stream state queued for the bytes.
    if (leftSelected() && !holdDsrOff) v |= TIOCM_DSR;
    *bits = v;
    return 0;
}

std::vector<int64_t> AvrAdapter::dsrReads() {
    std::lock_guard l(readsMutex_);
    return dsrReads_;
}

}  // namespace lumora
