/*
 * Runs the customer database dialog for a host component and carries its results back. execute
 * fills TFormDBDialog from the component's fields and shows it modally. Only on acceptance does it
 * copy the customer and session ids, names, device data, audiogram text and air conduction curves
 * into the component; any exception is reported and gives false. The lookup helpers each open
 * their own TData and treat a CustomerDbError as no result, and registerCustomerDbClasses
 * registers the two component classes once.
 */
#include "vel/customerdb/db_components.h"

#include <mutex>

#include "vel/customerdb/data.h"
#include "vel/customerdb/db_dialog.h"
#include "vel/host/error_sink.h"

namespace vel::customerdb {

TVelCustomDBDialog::TVelCustomDBDialog(components::Component* owner) : Component(owner) {}
TVelCustomDBDialog::~TVelCustomDBDialog() = default;

bool TVelCustomDBDialog::execute(bool openMode, int32_t customerId, int32_t sessionId) {
    try {
        TFormDBDialog dialog(openMode ? DbDialogMode::Open : DbDialogMode::Save, parent_);
        dialog.InputMode = inputModeForReceiver(ReceiverType);
        dialog.CustomerID = customerId;
        dialog.SessionID = sessionId;
        // Open mode empties the component's device data first, so it stays empty even if the
        // dialog is cancelled; save mode passes the current data and device names in.
        if (openMode) {
            DeviceDataLeft.clear();
            DeviceDataRight.clear();
        } else {
            dialog.DeviceDataLeft = DeviceDataLeft;
            dialog.DeviceDataRight = DeviceDataRight;
            dialog.DeviceNameLeft = DeviceNameLeft;
            dialog.DeviceNameRight = DeviceNameRight;
        }
        if (dialog.exec() != QDialog::Accepted) return false;
        CustomerID = dialog.CustomerID;
        SessionID = dialog.SessionID;
        LastName = dialog.LastName;
        FirstName = dialog.FirstName;
        DeviceDataLeft = dialog.DeviceDataLeft;
        DeviceDataRight = dialog.DeviceDataRight;
        AudiogramRight = dialog.audiogramRight().GetDataText().toUtf8().toStdString();
        AudiogramLeft = dialog.audiogramLeft().GetDataText().toUtf8().toStdString();
        dialog.audiogramRight().GetAirConductionCurve(AirCurveRight);
        dialog.audiogramLeft().GetAirConductionCurve(AirCurveLeft);
        return true;
    } catch (...) {
        host::reportApplicationError(std::current_exception());
        return false;
    }
}

bool TVelCustomDBDialog::ExecuteOpen(int32_t customerId, int32_t sessionId) { return execute(true, customerId, sessionId); }

bool TVelCustomDBDialog::ExecuteSave(int32_t customerId, int32_t sessionId) { return execute(false, customerId, sessionId); }

// Answers true when the customer is not found and also when the lookup throws CustomerDbError.
bool TVelCustomDBDialog::CustomerMissing(int32_t customerId) {
    try {
        TData data;
        return !data.CustomerExists(customerId);
    } catch (const CustomerDbError&) {
        return true;
    }
}

bool TVelCustomDBDialog::GetCustomerInfo(int32_t customerId, TCustomerInfo& info) {
    try {
        TData data;
        return data.LoadCustomer(customerId, info);
    } catch (const CustomerDbError&) {
        return false;
    }
}

bool TVelCustomDBDialog::GetSessionInfo(int32_t sessionId, TSessionInfo& info) {
    try {
        TData data;
        info = data.LoadSession(sessionId);
    } catch (const CustomerDbError&) {
        info = TSessionInfo{};
    }
    // Success is read from SessionID, not from whether LoadSession threw: after an error info is a
    // default TSessionInfo, and any negative id gives false.
    return info.SessionID >= 0;
}

void registerCustomerDbClasses() {
    // call_once keeps registration to a single run even when called again or from several threads.
    static std::once_flag once;
    std::call_once(once, [] {
        VEL_CLASS(TVelCustomDBDialog, components::Component);
        VEL_CLASS(TVelDBDialog, TVelCustomDBDialog)
            .prop("Dummy", [](TVelDBDialog& d) { return d.Dummy(); }, [](TVelDBDialog& d, const std::string& t) { d.SetDummy(t); });
    });
}

}  // namespace vel::customerdb
