/*
 * Frees and deep-copies the BSTR fields of the contract records, and converts between the two
 * detection-info layouts. A copy starts as a bitwise copy of the source and then replaces each
 * BSTR with a fresh allocation. copyGuarded mirrors every allocation into a zeroed partial record,
 * so a failure frees exactly what was made before it rethrows. Port records are nested in
 * detection records, so the port helpers serve both ports.
 */
#include "vel/contract/records.h"

#include <new>

namespace vel::contract {

namespace {

void freeField(BSTR& s) noexcept {
    // Nulling after freeing makes a second FreeRecord on the same record a no-op.
    SysFreeString(s);
    s = nullptr;
}

// Null stays null; anything else (the empty string included) is copied with its length.
BSTR copyField(BSTR s) {
    if (!s) return nullptr;
    BSTR c = SysAllocStringLen(s, SysStringLen(s));
    if (!c) throw std::bad_alloc();
    return c;
}

// Copies the BSTR fields one by one; on failure frees what was copied so far.
template <class T, class Copy>
T copyGuarded(const T& src, Copy copyFields) {
    // out starts as a bitwise copy, so until copyFields replaces them its BSTRs still point at
    // src's strings and must not be freed on failure; only partial is freed.
    T out = src;
    T partial{};
    try {
        copyFields(out, partial);
    } catch (...) {
        FreeRecord(partial);
        throw;
    }
    return out;
}

void copyPort(const TPortInfo& src, TPortInfo& dst, TPortInfo& partial) {
    dst = src;
    partial.ControllerInfo = dst.ControllerInfo = copyField(src.ControllerInfo);
    // Each copy is stored in partial before the next one is made, so if SerialID's copy throws,
    // partial already holds the two earlier strings to free.
    partial.Device_Identifer = dst.Device_Identifer = copyField(src.Device_Identifer);
    partial.SerialID = dst.SerialID = copyField(src.SerialID);
}

}  // namespace

void FreeRecord(TPortInfo& r) noexcept {
    freeField(r.ControllerInfo);
    freeField(r.Device_Identifer);
    freeField(r.SerialID);
}

void FreeRecord(TDetectionInfo& r) noexcept {
    FreeRecord(r.PortRight);
    FreeRecord(r.PortLeft);
    freeField(r.Drivername);
}

void FreeRecord(TDetectionInfo2& r) noexcept {
    FreeRecord(r.PortRight);
    FreeRecord(r.PortLeft);
    freeField(r.Drivername);
}

void FreeRecord(TStatusMessage& r) noexcept { freeField(r.MessageText); }

void FreeRecord(TText_Double& r) noexcept { freeField(r.Text); }

TPortInfo CopyRecord(const TPortInfo& r) {
    return copyGuarded(r, [&](TPortInfo& out, TPortInfo& partial) { copyPort(r, out, partial); });
}

TDetectionInfo CopyRecord(const TDetectionInfo& r) {
    return copyGuarded(r, [&](TDetectionInfo& out, TDetectionInfo& partial) {
        copyPort(r.PortRight, out.PortRight, partial.PortRight);
        copyPort(r.PortLeft, out.PortLeft, partial.PortLeft);
        partial.Drivername = out.Drivername = copyField(r.Drivername);
    });
}

TDetectionInfo2 CopyRecord(const TDetectionInfo2& r) {
    return copyGuarded(r, [&](TDetectionInfo2& out, TDetectionInfo2& partial) {
        copyPort(r.PortRight, out.PortRight, partial.PortRight);
        copyPort(r.PortLeft, out.PortLeft, partial.PortLeft);
        partial.Drivername = out.Drivername = copyField(r.Drivername);
    });
}

TStatusMessage CopyRecord(const TStatusMessage& r) {
    // With a single BSTR field nothing can be left half copied, so no guard is needed.
    TStatusMessage out = r;
    out.MessageText = copyField(r.MessageText);
    return out;
}

TText_Double CopyRecord(const TText_Double& r) {
    TText_Double out = r;
    out.Text = copyField(r.Text);
    return out;
}

TDetectionInfo2 toDetectionInfo2(const TDetectionInfo& r, TOleEnum weakEar) {
    TDetectionInfo copy = CopyRecord(r);
    // The fresh copy's BSTRs pass into the result, which the caller then owns; copy itself is
    // never freed.
    return TDetectionInfo2{copy.PortRight, copy.PortLeft, copy.Successful, copy.Drivername, weakEar};
}

TDetectionInfo toDetectionInfo(const TDetectionInfo2& r) {
    TDetectionInfo2 copy = CopyRecord(r);
    return TDetectionInfo{copy.PortRight, copy.PortLeft, copy.Successful, copy.Drivername};
}

}  // namespace vel::contract
