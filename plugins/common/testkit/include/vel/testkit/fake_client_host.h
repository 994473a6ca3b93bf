// FakeClientHost: an IClientHost for tests. It answers from values the test sets, records every
// call in order with its arguments deep-copied, and counts any call after detach() as a
// violation. AddRef and Release do nothing and return 0xFFFFFFFF.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "DSPDriverFramework_TLB.h"
#include "vel/contract/records.h"

namespace vel::testkit {

struct HostCall {
    std::string method;
    std::string arguments;  // readable form, UTF-8
    bool afterDetach = false;
};

struct ReceiverChange {
    int32_t receiverId;
    std::u16string receiverName;
    TOleEnum conduction;
    TOleEnum sessionType;
};

class FakeClientHost final : public IClientHost {
public:
    // Answers.
    std::map<int32_t, std::u16string> translations;
    TOleEnum programmerType = ProgrammerType::HiPro;
    std::u16string iniFolder = u"/nonexistent/Ini/";
    std::optional<int32_t> applicationHandle;  // none: Get_ApplicationHandle fails
    bool mayExceedOutputLimit = false;

    // Records, in call order per kind (deep copies).
    std::vector<HostCall> calls;
    std::vector<contract::OwnedRecord<TDetectionInfo>> detectionInfos;
    std::vector<contract::OwnedRecord<TDetectionInfo2>> detectionInfos2;
    std::vector<contract::OwnedRecord<TStatusMessage>> statusMessages;
    std::vector<ReceiverChange> receiverChanges;
    int applicationHandleStored = 0;  // the value the last Get_ApplicationHandle stored

    // From now on every call is a violation (the plug-in should be gone).
    void detach() noexcept { detached_ = true; }
    void attach() noexcept { detached_ = false; }
    int violations() const noexcept { return violations_; }
    size_t callCount(std::string_view method) const;

    HRESULT QueryInterface(REFIID riid, void** ppv) noexcept override;
    ULONG AddRef() noexcept override { return 0xFFFFFFFFu; }
    ULONG Release() noexcept override { return 0xFFFFFFFFu; }

    HRESULT UpdateComponents(TOleEnum ignored) noexcept override;
    HRESULT UpdateParameter(TOleEnum kind, BSTR name) noexcept override;
    HRESULT Get_ApplicationHandle(int32_t* handle) noexcept override;
    HRESULT Get_ProgrammerType(TOleEnum* type) noexcept override;
    HRESULT Set_DetectionInfo(const TDetectionInfo& info) noexcept override;
    HRESULT Get_GetIniFilePath(BSTR* path) noexcept override;
    HRESULT OnStatusMessage(const TStatusMessage& message) noexcept override;
    HRESULT Translate(int32_t textId, WordBool* found, BSTR* text) noexcept override;
    HRESULT DetectionInfo2(const TDetectionInfo2& info) noexcept override;
    HRESULT OnReceiverChanged(int32_t receiverId, BSTR receiverName, TOleEnum conduction,
                              TOleEnum sessionType) noexcept override;
    HRESULT OnRequestFittings(TBinauralTargets* targets) noexcept override;
    HRESULT OnExceedOutputLimit(WordBool* mayExceed) noexcept override;

private:
    void record(std::string method, std::string arguments);

    bool detached_ = false;
    int violations_ = 0;
};

// "Connected=-1 Id=... Serial=... Info=..." for logs and messages.
std::string describe(const TPortInfo& port);
std::string describe(const TDetectionInfo& info);

}  // namespace vel::testkit
