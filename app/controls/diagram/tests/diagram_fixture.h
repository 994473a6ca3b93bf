// The fixture of the diagram tests: a bound diagram on the test form and its plot area rendered.
#pragma once

#include "vel/controls/diagram.h"
#include "vel/controls/testing/bound_fixture.h"

namespace vel::controls::testing {

class DiagramFixture : public BoundControlFixture {
protected:
    // A 359 x 335 diagram bound to the side-0 port.
    TVelDiagramm* diagram() {
        auto* d = make<TVelDiagramm>("Diagram1");
        d->setControllerPort(port);
        return d;
    }
    // The plot area of a rendered diagram.
    static QImage plotOf(TVelDiagramm& d) { return render(d).copy(d.plotRect()); }
};

}  // namespace vel::controls::testing
