// P1: the response diagrams of both sides redrawn, as the fitting screen does after a change.
// budget_ratio: the time of both pictures against 16 ms. vs_reference: against the same pictures
// drawn straight from responses computed beforehand, measured in the same run, which leaves out
// the machine's own drawing speed.
#include <array>
#include <cmath>

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>
#include <benchmark/benchmark.h>

#include "rig.h"
#include "vel/controls/diagram.h"

namespace vel::controls::bench {
namespace {

// The frame budget in seconds (16 ms). budget_ratio compares the mean time for both pictures
// against it.
constexpr double kBudget = 0.016;

// Fills each target entry with a ramp starting at from and rising by one per index; targets(60)
// gives 60, 61, 62 and so on.
TargetValues targets(double from) {
    TargetValues t;
    for (size_t k = 0; k < t.size(); ++k) t[k] = from + static_cast<double>(k);
    return t;
}

// One side's picture as points: the target areas and the two curves, in plot pixels.
struct Precomputed {
    std::vector<QPolygon> areas;
    std::array<QPolygon, 2> curves;
};

// Works out once what each redraw of the diagram computes: the target areas from the ramps at 60,
// 75 and 90, and two curves at levels 50 and 80. The curves are sampled at the diagram's accuracy
// and mapped to plot pixels with its geometry.
Precomputed precompute(TVelDiagramm& d, host::TVelControllerPort& port) {
    Precomputed p;
    const PlotGeometry g = d.geometry();
    for (const TargetPolygon& area : targetPolygons(targets(60), targets(75), targets(90), 0, g))
        p.areas.emplace_back(QList<QPoint>(area.points.begin(), area.points.end()));
    const int32_t n = curvePointCount(d.accuracy());
    for (size_t c = 0; c < 2; ++c) {
        const double level = c == 0 ? 50 : 80;
        for (int32_t i = 0; i < n; ++i)
            p.curves[c] << QPoint(curveX(i, d.accuracy(), g.width),
                                  g.outputY(port.GetFrequencyResponse(level, curveFrequency(i, d.accuracy()))));
    }
    return p;
}

// The same picture drawn directly: background, areas, grid, curves, frame, copied to the screen.
void drawReference(const Precomputed& p, const QRect& plotRect, QSize size) {
    QImage canvas(size, QImage::Format_RGB32);
    canvas.fill(Qt::lightGray);
    // The plot is drawn in its own image and copied into the canvas at the plot rectangle. The
    // final copy into a QPixmap stands in for putting it on screen.
    QImage plot(plotRect.size(), QImage::Format_RGB32);
    plot.fill(Qt::lightGray);
    {
        QPainter painter(&plot);
        for (const QPolygon& area : p.areas) {
            painter.setPen(Qt::green);
            painter.setBrush(Qt::green);
            painter.drawPolygon(area);
        }
        painter.setPen(Qt::white);
        // Eleven evenly spaced lines in each direction, with positions rounded down to whole
        // pixels.
        for (int i = 0; i < 11; ++i) {
            painter.drawLine(0, i * plot.height() / 11, plot.width(), i * plot.height() / 11);
            painter.drawLine(i * plot.width() / 11, 0, i * plot.width() / 11, plot.height());
        }
        QPen pen(Qt::red);
        pen.setWidth(2);
        for (const QPolygon& curve : p.curves) {
            painter.setPen(pen);
            painter.drawPolyline(curve);
        }
        painter.setPen(Qt::black);
        painter.drawRect(plot.rect().adjusted(0, 0, -1, -1));
    }
    QPainter(&canvas).drawImage(plotRect.topLeft(), plot);
    QPixmap screen(size);
    QPainter(&screen).drawImage(0, 0, canvas);
    // Keeps the compiler from dropping the unused pixmap and the drawing that fills it.
    benchmark::DoNotOptimize(screen);
}

void BM_DiagramBothSides(benchmark::State& state) {
    // Each plug-in row gets its own benchmark, with range(0) as the row index. Both sides get
    // identical diagrams with targets, 50/80 curves and UCL warnings turned on, plus an empty
    // warning handler.
    const PluginRow& row = pluginRows().at(static_cast<size_t>(state.range(0)));
    state.SetLabel(row.name);
    Rig rig;
    row.connect(rig, {}, {});
    std::array<TVelDiagramm*, 2> diagrams{};
    std::array<Precomputed, 2> precomputed;
    for (int side = 0; side < 2; ++side) {
        auto* d = rig.make<TVelDiagramm>("Diagram" + std::to_string(side));
        d->setBounds(0, 0, 359, 335);
        d->setAccuracy(16);
        d->setShow50_80(true);
        d->setShowFittingTargets(true);
        d->SetFittingTargets(targets(60), targets(75), targets(90), targets(100));
        d->setWarnOnUCL_Overshoot(true);
        d->setShowUCL_Limits(true);
        d->OnUCL_OvershootWarning = [](TVelDiagramm&, bool, const std::string&) {};
        d->setControllerPort(rig.side(side));
        diagrams[static_cast<size_t>(side)] = d;
        precomputed[static_cast<size_t>(side)] = precompute(*d, *rig.side(side));
    }
    Clock::duration measured{}, reference{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // Only the grab of both diagram widgets is reported as iteration time through manual
        // timing. The reference drawing is timed alongside it but left out of that time.
        for (TVelDiagramm* d : diagrams) benchmark::DoNotOptimize(d->widget()->grab());
        const auto t1 = Clock::now();
        for (size_t side = 0; side < 2; ++side) drawReference(precomputed[side], diagrams[side]->plotRect(), QSize(359, 335));
        const auto t2 = Clock::now();
        measured += t1 - t0;
        reference += t2 - t1;
        state.SetIterationTime(seconds(t1 - t0));
        // The rig's logs are cleared every iteration, outside both timed spans.
        rig.clearLogs();
    }
    const double n = static_cast<double>(state.iterations());
    // For example, 8 ms per iteration for both pictures gives a budget_ratio of 0.5. vs_reference
    // divides the total measured time by the total reference time.
    state.counters["budget_ratio"] = seconds(measured) / n / kBudget;
    state.counters["vs_reference"] = seconds(measured) / seconds(reference);
}

// DenseRange gives one run for every plug-in row index, from 0 to the last.
BENCHMARK(BM_DiagramBothSides)
    ->DenseRange(0, static_cast<int64_t>(pluginRows().size()) - 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vel::controls::bench
