// usb-open-probe TOKEN [--hold] [--no-close]: opens a simulated USB box with UsbTransport in the
// registry folder of VEL_REGISTRY_DIR and prints "open 0x<HRESULT> <text>". With --hold it keeps
// the box until its standard input closes; with --no-close it exits without Close.
// Exit code: 0 opened, 2 refused because the box is in use, 1 any other failure.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "keel/transports/usb/usb_transport.h"
#include "vel/com/errorinfo.h"
#include "vel/sim/usb_box_bus.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: usb-open-probe TOKEN [--hold] [--no-close]\n");
        return 1;
    }
    const auto token = static_cast<int32_t>(std::strtol(argv[1], nullptr, 0));
    bool hold = false, close = true;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--hold") hold = true;
        if (a == "--no-close") close = false;
    }
    auto bus = std::make_shared<vel::sim::UsbBoxBus>();
    bus->addBox(2, 0x50524F42, 1);
    int rc = 1;
    {
        keel::UsbTransport transport(bus);
        const HRESULT hr = transport.Open(token);
        std::string text;
        if (FAILED(hr)) {
            try {
                vel::OleCheck(hr);
            } catch (const vel::OleError& e) {
                text = e.description;
            }
        }
        std::printf("open 0x%08X %s\n", static_cast<unsigned>(hr), text.c_str());
        std::fflush(stdout);
        if (SUCCEEDED(hr)) rc = 0;
        else if (text == keel::UsbMessageText(keel::kUsbInUse)) rc = 2;
        if (hold) {
            char c;
            while (::read(STDIN_FILENO, &c, 1) > 0) {
            }
        }
        if (!close) std::_Exit(rc);
        transport.Close();
    }
    return rc;
}
