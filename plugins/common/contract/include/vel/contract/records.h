// Ownership helpers for the contract's records and WordBool conversion.
#pragma once

#include <utility>

#include "DSPDriverFramework_TLB.h"

namespace vel::contract {

// WordBool writers write -1; any non-zero value reads as true.
constexpr WordBool toWordBool(bool value) noexcept { return value ? WordBool(-1) : WordBool(0); }
constexpr bool fromWordBool(WordBool value) noexcept { return value != 0; }

// Frees the BSTR fields of a record and nulls them; other fields stay.
void FreeRecord(TPortInfo& r) noexcept;
void FreeRecord(TDetectionInfo& r) noexcept;
void FreeRecord(TDetectionInfo2& r) noexcept;
void FreeRecord(TStatusMessage& r) noexcept;
void FreeRecord(TText_Double& r) noexcept;

// A deep copy whose BSTRs the caller owns (throws std::bad_alloc). Null BSTRs stay null.
TPortInfo CopyRecord(const TPortInfo& r);
TDetectionInfo CopyRecord(const TDetectionInfo& r);
TDetectionInfo2 CopyRecord(const TDetectionInfo2& r);
TStatusMessage CopyRecord(const TStatusMessage& r);
TText_Double CopyRecord(const TText_Double& r);

// TDetectionInfo2 is TDetectionInfo followed by WeakEar. Both copy deeply.
TDetectionInfo2 toDetectionInfo2(const TDetectionInfo& r, TOleEnum weakEar);
TDetectionInfo toDetectionInfo(const TDetectionInfo2& r);

// A record that owns its BSTRs: copies deeply, frees on destruction.
template <class T>
class OwnedRecord {
public:
    OwnedRecord() noexcept : r_{} {}
    explicit OwnedRecord(const T& borrowed) : r_(CopyRecord(borrowed)) {}
    static OwnedRecord adopt(const T& owned) noexcept {
        OwnedRecord o;
        o.r_ = owned;
        return o;
    }
    OwnedRecord(const OwnedRecord& o) : r_(CopyRecord(o.r_)) {}
    OwnedRecord(OwnedRecord&& o) noexcept : r_(std::exchange(o.r_, T{})) {}
    OwnedRecord& operator=(OwnedRecord o) noexcept {
        std::swap(r_, o.r_);
        return *this;
    }
    ~OwnedRecord() { FreeRecord(r_); }

    const T& get() const noexcept { return r_; }
    T& get() noexcept { return r_; }
    const T* operator->() const noexcept { return &r_; }
    T* operator->() noexcept { return &r_; }
    // Frees what it holds and gives the record for an out parameter.
    T* put() noexcept {
        FreeRecord(r_);
        r_ = T{};
        return &r_;
    }
    // Hands the record (and its BSTRs) to the caller.
    T release() noexcept { return std::exchange(r_, T{}); }

private:
    T r_;
};

}  // namespace vel::contract
