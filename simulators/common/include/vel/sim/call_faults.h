// vel::sim::CallFaults: the faults planted in the calls of a simulated driver. Calls are numbered
// from 0 over the driver's life; a fault is either "the next n calls of this name fail with code"
// or "the call with number k fails with code". Not locked: the driver's own lock covers it.
//
//   faults.failCall("microcardInit", 1004, 2);
//   if (int code = faults.next("microcardInit")) return code;   // every call asks once
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace vel::sim {

class CallFaults {
public:
    void failCall(const std::string& name, int code, int times = 1) { byName_[name] = {code, times}; }
    void failCallNumber(size_t n, int code) { byNumber_[n] = code; }
    void clear() {
        byName_.clear();
        byNumber_.clear();
    }
    // Counts one call of name; gives the code it must fail with, or 0. A fault by number wins.
    int next(std::string_view name) {
        const size_t number = count_++;
        if (byNumber_.empty() && byName_.empty()) return 0;
        if (auto it = byNumber_.find(number); it != byNumber_.end()) {
            const int code = it->second;
            byNumber_.erase(it);
            return code;
        }
        if (auto it = byName_.find(name); it != byName_.end()) {
            const int code = it->second.first;
            if (--it->second.second <= 0) byName_.erase(it);
            return code;
        }
        return 0;
    }
    // Counts one call that cannot fail.
    void pass() { ++count_; }
    // Calls counted so far.
    size_t count() const { return count_; }

private:
    std::map<std::string, std::pair<int, int>, std::less<>> byName_;  // code, times
    std::map<size_t, int> byNumber_;
    size_t count_ = 0;
};

}  // namespace vel::sim
