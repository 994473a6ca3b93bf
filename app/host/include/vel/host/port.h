// TVelControllerPort: one side's way to its device (asked from the host on every call), the
// bound controls it refreshes, and the operations of the main window and the product scripts.
// IParameterBoundControl, TDSP_ParameterUpdater (the cells of the gain and compression tables)
// and TVBADynList (numbers for scripts) belong with it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DSPDriverFramework_TLB.h"
#include "vel/components/component.h"
#include "vel/text/number.h"

namespace vel::host {

class TVelControllerProvider;
class TVelControllerPort;

// What every bound control, table, chart, diagram and parameter updater offers its port, in
// this order. Implementations do not count references.
class IParameterBoundControl {
public:
    virtual std::string GetParameterName() = 0;
    virtual void SetParameterName(const std::string& name) = 0;
    // A control the user is operating; the port does not update it.
    virtual bool GetBusy() = 0;
    virtual void SetBusy(bool busy) = 0;
    virtual void UpdateComponent(TVelControllerPort& port) = 0;
    virtual void SaveDesignState() = 0;
    virtual void RestoreDesignState() = 0;
    virtual void Invalidate() = 0;

protected:
    ~IParameterBoundControl() = default;
};

// A bound control that stores the memory a moment after the user's last change (the gain and
// compression tables' write-behind). The port runs such a pending write at once on request.
class IPendingWrite {
public:
    // Runs the write now when one is pending; nothing otherwise.
    virtual void FlushPendingWrite() = 0;

protected:
    ~IPendingWrite() = default;
};

// A growable list of numbers handed to scripts.
class TVBADynList : public components::Persistent {
    VEL_OBJECT(TVBADynList)
public:
    void AddItem(double value) { items_.push_back(value); }
    // 0 for an index outside 0 .. Count-1.
    double Item(int32_t index) const;
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }

private:
    std::vector<double> items_;
};

class TVelControllerPort : public components::Component {
    VEL_OBJECT(TVelControllerPort)
public:
    explicit TVelControllerPort(components::Component* owner);
    ~TVelControllerPort() override;

    // ---- published
    // The device identifier of the port's side from the host's detection result.
    std::u16string ProductIdentifer() const;
    TVelControllerProvider* provider() const;
    // Registers the port with the host (and leaves the previous one).
    void setProvider(TVelControllerProvider* provider);
    components::ComponentRef& providerRef() { return provider_; }
    // Without a function, the handler named in the layout (the published event) runs.
    std::function<void()> OnAfterUpdateControls;

    // ---- device access; checked calls that fail raise vel::OleError where noted
    // IDevices.Get_Device(side) of the host's collection; nil when there is none or it fails.
    ComPtr<IDevice> GetDevice() const;
    int32_t GetParameterValues(const std::u16string& name);               // 0 on failure
    void SetParameterValues(const std::u16string& name, int32_t value);   // raises
    void UpdateAllChildComponents();
    double GetFrequencyResponse(double dbLevel, double frequency);
    std::unique_ptr<TVBADynList> ParameterRealValueList(const std::u16string& name);
    // Index of the nearest value-list entry (the lower one on a tie); raises on failure and,
    // without a device, HostError.
    int32_t RealValueToIndex(const std::u16string& name, double realValue);
    // With ImmediateWrite: WriteMemory(current memory); a failure ends in the host's
    // CommunicationAborted.
    void WriteCurrentMemory();
    bool FastModifyString(const std::string& modify);
    double Lys1CalcVCLevel();                     // 0 on failure
    void Test();                                  // raises
    std::string ParamNamesAsCSV();                // raises
    double ReadVCLevel();                         // 0 on failure
    void Autofit2(int32_t level1, const TTargetList& t1, int32_t level2, const TTargetList& t2, int32_t level3,
                  const TTargetList& t3, const TTargetList& ucl);  // raises
    std::vector<std::u16string> GetParamNames();  // raises
    bool ParameterExists(const std::u16string& name);
    bool SetParamValueAndRefresh(const std::u16string& name, int32_t value);
    static bool IsValidIndex(IDSP_Parameter* parameter, int32_t index);
    int32_t GetMemoryPage();  // -1 without device; raises
    // The following attempt each side as their description says, refresh the controls, and
    // then raise the first failure (naming the side).
    void SetMemoryPageBothSides(int32_t memory);
    void ChangeMemoryPage(int32_t memory);
    void ReadAllMemories();
    void SetDeviceDumps(const std::u16string& leftDump, const std::u16string& rightDump);
    void SetDeviceMute(bool mute);
    void SetMute(bool mute);
    void SwitchSide(int32_t side);
    void SetSide(int32_t side) { side_ = side; }
    int32_t GetSide() const { return side_; }
    // Switches the other side to this side's current memory and, when both sides are connected,
    // writes this side's memory dump (lines ending in CR LF) to the other side. A failure raises,
    // naming its side; after a failed switch nothing is copied. The side is always restored.
    void CopyMemoryToOtherSide();
    std::u16string GetDeviceDump(int32_t side);
    void SetMemToDefault(int32_t memory);  // raises
    bool GetMute();
    int32_t GetSessionType() const;
    // -1 (not read) for a side other than 0 and 1; writing one is ignored.
    int32_t GetLevelDetectorValue(int32_t side) const;
    void SetLevelDetectorValue(int32_t side, int32_t value);
    // <Ini folder><identifier>.ini; empty without host or for an identifier that is not a plain
    // file name.
    std::string GetProductIniFileName() const;
    void InvalidateGraph();
    void RefreshChildComponents();

    // Runs the pending write of every bound control that has one (IPendingWrite), so that no
    // step is lost when the side, the device or the program changes.
    void FlushPendingWrites();

    void AddBoundControl(components::Component* object, IParameterBoundControl* control);
    void RemoveBoundControl(components::Component* object);
    const std::vector<IParameterBoundControl*>& boundControls() const { return bound_; }

private:
    // The device of a side from the host's collection, or nil.
    ComPtr<IDevice> sideDevice(int side) const;
    bool sideConnected(int side) const;

    components::ComponentRef provider_;
    int32_t side_ = 0;
    std::vector<components::Component*> boundObjects_;
    std::vector<IParameterBoundControl*> bound_;
    int32_t levelDetector_[2] = {-1, -1};
    TVelControllerProvider* registeredWith_ = nullptr;
};

// The table a parameter updater writes into (the gain and compression tables implement it).
class ParameterTable {
public:
    virtual ~ParameterTable() = default;
    virtual bool isGainTable() const = 0;
    // The cell of a band column (0..3) and row selector (1: 80 dB row, 0: 50 dB row of the gain
    // table; the compression table has one row).
    virtual void setCell(int column, int rowSelector, const std::string& text) = 0;
    // The compression-ratio cell of a band (gain table).
    virtual void setRatioCell(int column, const std::string& text) = 0;
    virtual bool tableVisible() const = 0;
    virtual void setTableVisible(bool on) = 0;
    virtual bool tableEnabled() const = 0;
    virtual void setTableEnabled(bool on) = 0;
    virtual int32_t tableTop() const = 0;
    virtual void setTableTop(int32_t v) = 0;
    virtual int32_t tableLeft() const = 0;
    virtual void setTableLeft(int32_t v) = 0;
    virtual void repaint() = 0;
};

// The user's number format (decimal separator of the current locale).
FormatSettings userFormatSettings();
// "%0.1f" with the user's separator.
std::string formatCellValue(double value);
// "1:1" is not returned: the ratio text of a computed compression ("infinite:1", "2,5:1",
// "Error 0").
std::string formatCompressionRatio(double compression);

class TDSP_ParameterUpdater : public components::Component, public IParameterBoundControl {
    VEL_OBJECT(TDSP_ParameterUpdater)
public:
    TDSP_ParameterUpdater(components::Component* owner, ParameterTable* table, int rowSelector, int column);
    explicit TDSP_ParameterUpdater(components::Component* owner) : TDSP_ParameterUpdater(owner, nullptr, 0, 0) {}
    ~TDSP_ParameterUpdater() override;

    TVelControllerPort* controllerPort() const;
    // Registers with the port and repaints the table; nil unregisters.
    void setControllerPort(TVelControllerPort* port);
    components::ComponentRef& portRef() { return port_; }
    int column() const { return column_; }
    int rowSelector() const { return rowSelector_; }

    int32_t GetStepCount();
    int32_t GetValueIndex();
    void SetValueChecked(int32_t index);
    // The compression-ratio cell of the updater's band: "1:1", then "UNDEF" without a port, else
    // the ratio text or "ERROR!".
    void UpdateRatioCell();

    std::string GetParameterName() override { return name_; }
    void SetParameterName(const std::string& name) override { name_ = name; }
    bool GetBusy() override { return busy_; }
    void SetBusy(bool busy) override { busy_ = busy; }
    void UpdateComponent(TVelControllerPort& port) override;
    void SaveDesignState() override;
    void RestoreDesignState() override;
    void Invalidate() override;

private:
    ParameterTable* table_;
    int rowSelector_;
    int column_;
    components::ComponentRef port_;
    TVelControllerPort* registeredWith_ = nullptr;
    std::string name_;
    bool busy_ = false;
    struct DesignState {
        std::string name;
        bool visible = true;
        bool enabled = true;
        int32_t top = 0;
        int32_t left = 0;
    } design_;
};

}  // namespace vel::host
