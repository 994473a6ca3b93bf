// vel::testing::vtableSlot: the vtable slot a pointer to a virtual member function names, read
// from its Itanium C++ ABI form, so that tests can hold an interface's slot order against a
// table written out by hand.
//
//   EXPECT_EQ(vel::testing::vtableSlot(&IDevice::Get_MemoryPage), 7);
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vel::testing {

// The slot (0 = the first entry of the vtable), or -1 for a member that is not virtual.
template <class Member>
std::ptrdiff_t vtableSlot(Member member) {
    struct Representation {
        std::uintptr_t ptr;
        std::ptrdiff_t adj;
    };
    static_assert(sizeof(Member) == sizeof(Representation), "a pointer to member function");
    Representation r;
    std::memcpy(&r, &member, sizeof r);
#if defined(__arm__) || defined(__aarch64__)
    // The ARM variant marks a virtual member in the adjustment and keeps the plain offset.
    if ((r.adj & 1) == 0) return -1;
    return static_cast<std::ptrdiff_t>(r.ptr / sizeof(void*));
#else
    // A virtual member holds 1 + the byte offset of its entry.
    if (r.ptr % sizeof(void*) != 1) return -1;
    return static_cast<std::ptrdiff_t>((r.ptr - 1) / sizeof(void*));
#endif
}

}  // namespace vel::testing
