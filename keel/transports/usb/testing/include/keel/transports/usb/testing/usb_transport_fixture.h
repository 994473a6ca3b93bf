// keel::testing::UsbTransportFixture: a temporary installation (optionally with the Keel core),
// a ManualClock as the process clock, a simulated USB bus and a UsbTransport over it.
//
//   class MyTest : public keel::testing::UsbTransportFixture {};
//   TEST_F(MyTest, X) { int box = addBox(2, 0x1234, 1); openTransport(); ... bus->log() ... }
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "keel/testing/keel_test_env.h"
#include "keel/transports/usb/usb_transport.h"
#include "vel/clock.h"
#include "vel/sim/usb_box_bus.h"

namespace keel::testing {

class UsbTransportFixture : public ::testing::Test {
protected:
    explicit UsbTransportFixture(bool withCore = false) {
        if (withCore) env_.emplace();
        else installation_.emplace();
    }

    // A box with instruments on both sides (ScriptedTargets at 4000 bit/s).
    int addBox(int generation, std::optional<int32_t> identity, uint8_t number = 255) {
        const int id = bus->addBox(generation, identity, number);
        for (int side : {0, 1}) {
            auto t = std::make_shared<vel::sim::ScriptedTarget>();
            bus->attach(id, side, t);
            targets[id][side] = t;
        }
        return id;
    }

    // Connects (with the core when there is one) and opens with token.
    void openTransport(int32_t token = 1) {
        ASSERT_EQ(transport.SetCoreConnection(env_ ? core().get() : nullptr), S_OK);
        ASSERT_EQ(transport.Open(token), S_OK) << lastError();
        bus->clearLog();
    }

    vel::ComPtr<ICore3> core() { return env_ ? env_->core() : nullptr; }

    // The description of the thread's error object (taken).
    static std::string lastError() { return takeErrorObject().description; }
    // Whether hr is the given row of the USB table with that HRESULT.
    static ::testing::AssertionResult isRow(HRESULT hr, UsbMessage row,
                                            HRESULT expected = programmer::kErrDefault) {
        const std::string text = lastError();
        if (hr != expected) return ::testing::AssertionFailure() << "hr 0x" << std::hex << hr << " text " << text;
        if (text != UsbMessageText(row)) return ::testing::AssertionFailure() << "text: " << text;
        return ::testing::AssertionSuccess();
    }

    // The bulk transfers of the log.
    std::vector<vel::sim::UsbTransferRecord> bulk() const {
        std::vector<vel::sim::UsbTransferRecord> out;
        for (auto& r : bus->log()) {
            if (r.kind == vel::sim::UsbTransferRecord::BulkOut || r.kind == vel::sim::UsbTransferRecord::BulkIn) {
                out.push_back(r);
            }
        }
        return out;
    }

    // The 74-byte packets sent (each the concatenation of a 64- and a 10-byte write).
    std::vector<std::vector<uint8_t>> sentPackets() const {
        std::vector<std::vector<uint8_t>> out;
        std::vector<uint8_t> current;
        for (auto& r : bulk()) {
            if (r.kind != vel::sim::UsbTransferRecord::BulkOut || r.endpoint != 0x01) continue;
            current.insert(current.end(), r.data.begin(), r.data.end());
            if (current.size() >= 74) {
                out.push_back(current);
                current.clear();
            }
        }
        return out;
    }

    std::optional<KeelTestEnv> env_;
    std::optional<vel::testing::TempInstallation> installation_;
    vel::ManualClock clock{1000};
    vel::ScopedProcessClock scopedClock{clock};
    std::shared_ptr<vel::sim::UsbBoxBus> bus = std::make_shared<vel::sim::UsbBoxBus>();
    std::shared_ptr<vel::sim::ScriptedTarget> targets[8][2];
    UsbTransport transport{bus};
};

}  // namespace keel::testing
