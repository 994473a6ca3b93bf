// What the report shows of one instrument side, and how it is gathered from the fitting screen:
// the audiogram and response pictures (PNG, in memory), the printable settings per memory and
// the serial number.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <QImage>

namespace vel::components {
class TControl;
}
namespace vel::controls {
class TVelDiagramm;
}
namespace vel::host {
class TVelControllerPort;
class TVelControllerProvider;
}  // namespace vel::host
namespace vel::fitting {
class TVelFittingProvider;
}
namespace vel::settings {
class TTranslator;
}

namespace vel::report {

// A printable setting: its name and value.
using PrintLine = std::pair<std::string, std::string>;

struct TPrintData {
    std::string AudiogramPicture;  // PNG
    // "Diagramm<i>" and the PNG of the diagrams of memory i.
    std::vector<std::pair<std::string, std::string>> Pictures;
    std::array<std::vector<PrintLine>, 4> Parameters;
    std::string SerialNumber;
    // The picture of that name ("" when there is none).
    const std::string* picture(const std::string& name) const;
};

// The first direct child diagram of the panel that is (or is not) in input-output mode.
controls::TVelDiagramm* findDiagram(components::TControl& panel, bool inputOutput);

// The printable controls of the panel, depth first in control order: visible sliders that may be
// printed, gain and compression tables, each when its session dependency admits it on that
// side; controls of the TCustomControl family that were not taken are searched in turn. Sorted
// stably by PrintIndex (compression tables count as -1).
std::vector<components::TControl*> printableControls(components::TControl& panel, int32_t side, int32_t sessionType);

// Whether a control with that dependency is printed on a side in a session of that type.
bool printAdmitted(int32_t dependency, int32_t side, int32_t sessionType);

// The lines of one printable control.
std::vector<PrintLine> printLines(components::TControl& control, const settings::TTranslator& translator);

// The diagram picture: the frequency diagram and the input-output diagram side by side on white,
// 10 pixels apart, as high as the first.
QImage combineDiagrams(const QImage& frequency, const QImage& inputOutput);
// PNG bytes of an image.
std::string pngBytes(const QImage& image);

// What the gathering needs of the fitting screen.
struct GatherSources {
    components::TControl* workspacePanel = nullptr;
    host::TVelControllerProvider* provider = nullptr;
    host::TVelControllerPort* port = nullptr;
    fitting::TVelFittingProvider* fitting = nullptr;
    const settings::TTranslator* translator = nullptr;
};

// The print data of the connected sides (index 0 right, 1 left; a side not connected stays
// empty). While gathering, nothing reaches the instruments: simulation is on and immediate
// writing off. Afterwards the device dumps, side, direction and memory, the controls, the
// simulation and the writing mode are restored on every path; an error raised while gathering
// is raised again after that.
std::array<TPrintData, 2> gatherPrintData(const GatherSources& sources, bool rightConnected, bool leftConnected);

}  // namespace vel::report
