// Opening and closing the shared chip link interface, and the connection set-up of one side.
#include "sigwork/program.h"

namespace sigwork {

namespace {
constexpr int kErrCannotSend = 16;
}  // namespace

int Program::OpenCom() {
    int type = 0;
    if (!Br().BrGetComInterface(&type)) {
        TraceBRError();
        type = 0;
    }
    if (type == ComInterface) return 1;
    if (!Br().BrInitCom(ComInterface)) {
        SetBrError();
        return 0;
    }
    return 1;
}

int Program::CloseCom() {
    int type = 0;
    if (!Br().BrGetComInterface(&type)) {
        TraceBRError();
        type = 0;
    }
    if (type == 0) return 1;
    if (!Br().BrCloseCom()) {
        SetBrError();
        return 0;
    }
    return 1;
}

// The left side owns the shared interface: cutting the right side leaves it open.
int Program::cutConnection() {
    if (Ear == 0) CloseCom();
    Connected = 0;
    return 1;
}

// recorded: the failure is already recorded (by OpenCom).
int Program::attachAndLogin(bool& recorded) {
    recorded = false;
    if (!OpenCom()) {
        recorded = true;
        return 0;
    }
    if (ComInterface != kRs232 && !Br().BrSetEar(Ear)) return 0;
    return Br().BrLogin();
}

int Program::setUpConnection() {
    const BrCalls& br = Br();
    if (ComInterface != kRs232 && !br.BrSetEar(Ear)) Connected = 0;
    if (Connected) {
        int stopped = 0;
        if (br.BrIsStopped(&stopped)) {
            // A DSP left stopped (a failed step, a save that found it stopped) takes no mailbox
            // words: the next mailbox access restarts it first.
            if (stopped) RestartPending = true;
            return 1;
        }
        Connected = 0;
    }
    bool recorded = false;
    int ok = attachAndLogin(recorded);
    int err = 0;
    if (!br.BrLastError(&err)) err = 255;
    if (ok) err = 0;
    if (err == kErrCannotSend) {
        CloseCom();
        ok = attachAndLogin(recorded);
        err = 0;
        if (!br.BrLastError(&err)) err = 255;
    }
    if (!ok && !recorded) SetErrorString(err != 0 ? err : kErrLogin);
    if (ok && !runDsp()) {
        SetBrError();
        if (ErrorNr == 0) SetErrorString(kErrRun);
        ok = 0;
    }
    Connected = ok;
    return ok;
}

}  // namespace sigwork
