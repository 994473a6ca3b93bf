/*
 * Builds the report's print data by driving the fitting screen. gatherPrintData saves the port's
 * and provider's state, switches to simulation without immediate writing and calls sideData for
 * each connected side. sideData renders the side's audiogram off screen, reads the serial number
 * and memory count from the device, and for at most the first two memories switches the page,
 * refreshes the controls and collects the diagram picture and the printable lines. The restore
 * sequence then runs each step through restoring, so one failing step does not skip the ones after
 * it.
 */
#include "vel/report/print_data.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QPainter>
#include <algorithm>
#include <exception>
#include <memory>

#include "vel/com/bstr.h"
#include "vel/com/errorinfo.h"
#include "vel/controls/audiogram.h"
#include "vel/controls/diagram.h"
#include "vel/fitting/fitting_provider.h"
#include "vel/host/port.h"
#include "vel/host/provider.h"
#include "vel/text/utf.h"

namespace vel::report {

namespace {

// The audiogram picture's size in pixels (it is printed 100 x 100 points).
constexpr int kAudiogramPixels = 400;

void processPendingEvents() { QCoreApplication::processEvents(); }

TPrintData sideData(const GatherSources& s, int32_t side) {
    TPrintData data;
    // Queued events are handled before the port changes side.
    processPendingEvents();
    s.port->SwitchSide(side);
    s.fitting->SetDirection(side);

    {
        // The audiogram is a parentless widget that is never shown; it is drawn at 400 x 400
        // pixels and freed at the end of the block.
        auto audiogram = std::make_unique<controls::TCustomAudiogramm>(nullptr);
        audiogram->setSeite(side == 0 ? controls::fRechts : controls::fLinks);
        audiogram->setBounds(0, 0, kAudiogramPixels, kAudiogramPixels);
        const std::string& text = side == 0 ? s.fitting->AudiogrammRight() : s.fitting->AudiogrammLeft();
        audiogram->SetDataText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
        data.AudiogramPicture = pngBytes(audiogram->CreateBitmap());
    }

    ComPtr<IDevice> device = s.port->GetDevice();
    int32_t memories = 0;
    // Without a device, the serial number stays empty and no memory is visited, so only the
    // audiogram is filled.
    if (device) {
        BStr serial;
        OleCheck(device->Get_SerialNo(serial.put()));
        data.SerialNumber = toUtf8(serial.view());
        OleCheck(device->Get_MemoryCount(&memories));
    }
    const int32_t sessionType = s.port->GetSessionType();
    // At most memories 0 and 1 are visited, so Parameters[2] and Parameters[3] stay empty; each
    // page switch and refresh puts that memory's values into the workspace controls read below.
    for (int32_t memory = 0; memory < std::min(memories, 2); ++memory) {
        s.port->ChangeMemoryPage(memory);
        s.port->UpdateAllChildComponents();
        controls::TVelDiagramm* frequency = findDiagram(*s.workspacePanel, false);
        controls::TVelDiagramm* inputOutput = findDiagram(*s.workspacePanel, true);
        // A picture is added only when both diagram kinds are found, so "Diagramm<i>" can be
        // missing for a memory.
        if (frequency && inputOutput)
            data.Pictures.emplace_back("Diagramm" + std::to_string(memory),
                                       pngBytes(combineDiagrams(frequency->CreateBitmap(), inputOutput->CreateBitmap())));
        for (components::TControl* c : printableControls(*s.workspacePanel, side, sessionType)) {
            std::vector<PrintLine> lines = printLines(*c, *s.translator);
            auto& list = data.Parameters[static_cast<size_t>(memory)];
            list.insert(list.end(), lines.begin(), lines.end());
        }
    }
    return data;
}

// Runs one restoring step; the first failure is kept.
template <class F>
void restoring(std::exception_ptr& failure, F&& step) {
    try {
        step();
    } catch (...) {
        // Later failures are dropped, and the remaining steps still run.
        if (!failure) failure = std::current_exception();
    }
}

}  // namespace

const std::string* TPrintData::picture(const std::string& name) const {
    // Returns the first entry with that name; callers get null, not an empty string, when there is
    // none.
    for (const auto& [n, png] : Pictures)
        if (n == name) return &png;
    return nullptr;
}

QImage combineDiagrams(const QImage& frequency, const QImage& inputOutput) {
    // For diagrams 300 and 200 pixels wide, the result is 510 wide and as high as the frequency
    // diagram; a taller input-output diagram is cut at the bottom.
    QImage out(frequency.width() + 10 + inputOutput.width(), frequency.height(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawImage(0, 0, frequency);
    p.drawImage(frequency.width() + 10, 0, inputOutput);
    return out;
}

std::string pngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The error carries no detail about the image; it reaches the caller's catch like any other
    // failure.
    if (!image.save(&buffer, "PNG")) throw std::runtime_error("A picture of the report cannot be made");
    return bytes.toStdString();
}

std::array<TPrintData, 2> gatherPrintData(const GatherSources& s, bool rightConnected, bool leftConnected) {
    host::TVelControllerProvider& provider = *s.provider;
    host::TVelControllerPort& port = *s.port;
    const bool immediateWrite = provider.immediateWrite();
    const bool simulation = provider.simulation();
    const int32_t side = port.GetSide();
    // -1 marks that the page was never read, so the page is not set back at the end.
    int32_t memory = -1;
    std::u16string dumpRight, dumpLeft;
    bool dumpsTaken = false;
    std::array<TPrintData, 2> data;
    std::exception_ptr failure;
    try {
        memory = port.GetMemoryPage();
        provider.setImmediateWrite(false);
        provider.setSimulation(true);
        dumpRight = port.GetDeviceDump(0);
        dumpLeft = port.GetDeviceDump(1);
        // Set only once both dumps are read, so a failure before that point does not write back
        // dumps that were never taken.
        dumpsTaken = true;
        if (rightConnected) data[0] = sideData(s, 0);
        if (leftConnected) data[1] = sideData(s, 1);
    } catch (...) {
        failure = std::current_exception();
    }
    // Everything is put back on every path, so later changes keep reaching the instruments.
    std::exception_ptr restoreFailure;
    // The dumps are written back before and again after the side and direction are restored, and
    // the memory page is set only after the second write.
    if (dumpsTaken) restoring(restoreFailure, [&] { port.SetDeviceDumps(dumpLeft, dumpRight); });
    processPendingEvents();
    restoring(restoreFailure, [&] { port.SwitchSide(side); });
    restoring(restoreFailure, [&] { s.fitting->SetDirection(side); });
    if (dumpsTaken) restoring(restoreFailure, [&] { port.SetDeviceDumps(dumpLeft, dumpRight); });
    // The page is set through the device, not the port, and this step is skipped when no device is
    // present at that point.
    if (memory >= 0)
        restoring(restoreFailure, [&] {
            if (ComPtr<IDevice> device = port.GetDevice()) OleCheck(device->UserChangeMemoryPage(memory));
        });
    restoring(restoreFailure, [&] { port.UpdateAllChildComponents(); });
    processPendingEvents();
    restoring(restoreFailure, [&] { provider.setSimulation(simulation); });
    provider.setImmediateWrite(immediateWrite);
    // A gathering error takes precedence; a restore error is raised only when gathering succeeded.
    if (failure) std::rethrow_exception(failure);
    if (restoreFailure) std::rethrow_exception(restoreFailure);
    return data;
}

}  // namespace vel::report
