// TDSP_Chart: a three-dimensional picture of one side's output over frequency for a range of
// input levels, drawn by the control itself (series back to front as filled areas with an
// oblique depth offset). It rebuilds from the device shortly after each port refresh.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vel/components/controls.h"
#include "vel/controls/chart_series.h"
#include "vel/controls/port_binding.h"

class QPainter;
class QTimer;

namespace vel::controls {

class TDSP_Chart : public components::TControl, public host::IParameterBoundControl, public BoundToPort {
    VEL_OBJECT(TDSP_Chart)
public:
    explicit TDSP_Chart(components::Component* owner);
    ~TDSP_Chart() override;

    // ---- published; the levels rebuild at once, the colours 10 ms later
    int32_t minInputLevel() const { return minInputLevel_; }
    void setMinInputLevel(int32_t level);
    int32_t maxInputLevel() const { return maxInputLevel_; }
    void setMaxInputLevel(int32_t level);
    int32_t inputSteps() const { return inputSteps_; }
    void setInputSteps(int32_t steps);
    int32_t color1() const { return colors_.color1; }
    void setColor1(int32_t c);
    int32_t color2() const { return colors_.color2; }
    void setColor2(int32_t c);
    int32_t colorSilent() const { return colors_.colorSilent; }
    void setColorSilent(int32_t c);
    int32_t colorDanger() const { return colors_.colorDanger; }
    void setColorDanger(int32_t c);
    // Not used in the picture.
    int32_t colorSaturation() const { return colorSaturation_; }
    void setColorSaturation(int32_t c);

    // The series of the last rebuild, the loudest input level first.
    const std::vector<ChartSeries>& series() const { return series_; }
    // Rebuilds from the device while the chart is visible; a device error ends the rebuild with
    // the series built so far and is raised.
    void Rebuild();
    // The deferred rebuild (250 ms after creation, 10 ms after a refresh or a colour change).
    QTimer& rebuildTimer() const { return *timer_; }

    void paint(QPainter& p);
    // Any button: the chart's own handling (OnMouseDown), then the chart hides.
    void MouseDown(Qt::MouseButton button, QPoint at);

    std::string GetParameterName() override { return {}; }
    void SetParameterName(const std::string&) override {}
    bool GetBusy() override { return false; }
    void SetBusy(bool) override {}
    void UpdateComponent(host::TVelControllerPort& port) override;
    void SaveDesignState() override {}
    void RestoreDesignState() override {}
    void Invalidate() override;

private:
    friend class ChartWidget;
    void rebuildSoon();

    int32_t minInputLevel_ = 35;
    int32_t maxInputLevel_ = 90;
    int32_t inputSteps_ = 5;
    ChartColors colors_;
    int32_t colorSaturation_ = 0x0000FF;
    std::vector<ChartSeries> series_;
    std::unique_ptr<QTimer> timer_;
};

}  // namespace vel::controls
