// TVelCustomDBDialog and TVelDBDialog: the windowless components through which the main window
// opens and saves sessions and the report reads customer and session data. Each call opens the
// database (and, for ExecuteOpen and ExecuteSave, the customer dialog) for its own duration.
#pragma once

#include <cstdint>
#include <string>

#include "vel/controls/audiogram_text.h"
#include "vel/components/component.h"
#include "vel/customerdb/schema.h"

class QWidget;

namespace vel::customerdb {

class TVelCustomDBDialog : public components::Component {
    VEL_OBJECT(TVelCustomDBDialog)
public:
    explicit TVelCustomDBDialog(components::Component* owner);
    ~TVelCustomDBDialog() override;

    // ---- state, in the order the component keeps it
    int32_t CustomerID = -1;
    int32_t SessionID = -1;
    std::string LastName;
    std::string FirstName;
    std::string DeviceDataRight;  // the session's device XML texts
    std::string DeviceDataLeft;
    std::string DeviceNameRight;  // the names written with a saved session
    std::string DeviceNameLeft;
    std::string AudiogramRight;   // audiogram texts
    std::string AudiogramLeft;
    controls::AudiogramCurve AirCurveRight{};
    controls::AudiogramCurve AirCurveLeft{};
    uint8_t ReceiverType = 0;  // 0 bone conduction, 1 air conduction: the curve shown first

    void SetCustomerID(int32_t id) { CustomerID = id; }
    void SetSessionID(int32_t id) { SessionID = id; }
    void SetDeviceDataLeft(std::string xml) { DeviceDataLeft = std::move(xml); }
    void SetDeviceDataRight(std::string xml) { DeviceDataRight = std::move(xml); }
    void SetDeviceNameLeft(std::string name) { DeviceNameLeft = std::move(name); }
    void SetDeviceNameRight(std::string name) { DeviceNameRight = std::move(name); }
    void SetReceiverType(uint8_t type) { ReceiverType = type; }

    // Runs the dialog in open mode for the customer and session (-1: none); on OK takes the
    // customer, session, names, device XML texts, audiogram texts and air curves from it. False
    // when cancelled or when the database could not be used (the error went to the error sink).
    bool ExecuteOpen(int32_t customerId, int32_t sessionId);
    // Hands the dialog the device XML texts and names and runs it in save mode; on OK takes the
    // same values back as ExecuteOpen.
    bool ExecuteSave(int32_t customerId, int32_t sessionId);
    // True when the customer does not exist (also when the database cannot be read).
    bool CustomerMissing(int32_t customerId);
    // The info records; false (customer) or SessionID -1 (session) when there is none.
    bool GetCustomerInfo(int32_t customerId, TCustomerInfo& info);
    bool GetSessionInfo(int32_t sessionId, TSessionInfo& info);

    // The parent of the dialog (none: no parent).
    void setDialogParent(QWidget* parent) { parent_ = parent; }

private:
    bool execute(bool openMode, int32_t customerId, int32_t sessionId);
    QWidget* parent_ = nullptr;
};

class TVelDBDialog : public TVelCustomDBDialog {
    VEL_OBJECT(TVelDBDialog)
public:
    using TVelCustomDBDialog::TVelCustomDBDialog;
    const std::string& Dummy() const { return dummy_; }
    void SetDummy(std::string text) { dummy_ = std::move(text); }

private:
    std::string dummy_;
};

// Enters TVelCustomDBDialog and TVelDBDialog into the reflection tables (idempotent).
void registerCustomerDbClasses();

}  // namespace vel::customerdb
