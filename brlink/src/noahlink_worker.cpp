// The NOAHlink worker thread: its apartment, its request queue and the posting of requests.
#include "brlink/noahlink_worker.h"

#include <unistd.h>

#include <system_error>

#include "brlink/errors.h"
#include "vel/com/activation.h"

namespace brlink {

// A function-local static, so one NullNoahlinkWorker is shared by the whole process and is built
// on the first call.
NullNoahlinkWorker& NullNoahlinkWorker::instance() {
    static NullNoahlinkWorker worker;
    return worker;
}

NoahlinkThreadWorker::NoahlinkThreadWorker() = default;

// If the thread is still accepting, kNoahlinkClose is posted so the loop handles a close and
// leaves. If the apartment failed, run() has already returned and only the join is needed.
NoahlinkThreadWorker::~NoahlinkThreadWorker() {
    if (!thread_.joinable()) return;
    bool running;
    {
        std::lock_guard lock(m_);
        running = accepting_;
    }
    if (running) Post(kNoahlinkClose, 0);
    thread_.join();
}

HRESULT NoahlinkThreadWorker::JoinApartment() { return CoInitializeEx(nullptr, COINIT_MULTITHREADED); }

void NoahlinkThreadWorker::LeaveApartment() { CoUninitialize(); }

std::thread NoahlinkThreadWorker::StartThread(std::function<void()> body) { return std::thread(std::move(body)); }

// A second Start while the thread is joinable is refused. A thread that cannot be created reports
// kErrNoahlinkCom. Otherwise this blocks until run() has joined the apartment, and it returns that
// HRESULT, so the caller sees a COM start-up failure at once.
HRESULT NoahlinkThreadWorker::Start() {
    if (thread_.joinable()) return E_FAIL;
    try {
        thread_ = StartThread([this] { run(); });
    } catch (const std::system_error&) {
        error_ = kErrNoahlinkCom;
        return E_FAIL;
    }
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return ready_; });
    return apartment_;
}

// apartment_, error_, accepting_ and ready_ are all set under the lock before the notify. Start
// therefore wakes with a final result, and Post cannot queue anything before the loop can take it.
void NoahlinkThreadWorker::run() {
    threadId_ = ::gettid();
    const HRESULT hr = JoinApartment();
    {
        std::lock_guard lock(m_);
        apartment_ = hr;
        if (FAILED(hr))
            error_ = kErrNoahlinkCom;
        else
            accepting_ = true;
        ready_ = true;
    }
    cv_.notify_all();
    if (FAILED(hr)) return;
    // Requests are taken one at a time in FIFO order. Each is handled outside the lock so other
    // posters can queue meanwhile, and its result is stored under the lock. A kNoahlinkClose
    // request ends the loop once it has been handled.
    for (bool last = false; !last;) {
        Request* request;
        {
            std::unique_lock lock(m_);
            cv_.wait(lock, [&] { return !queue_.empty(); });
            request = queue_.front();
            queue_.pop_front();
        }
        const HRESULT result = handle(*request);
        last = request->message == kNoahlinkClose;
        {
            std::lock_guard lock(m_);
            request->result = result;
            request->done = true;
            // After a close, the requests still queued are released without being handled and
            // accepting_ turns false. No poster is left waiting, and later posts fail at once.
            if (last) {
                accepting_ = false;
                for (Request* r : queue_) r->done = true;  // E_FAIL, as a post to an ended loop
                queue_.clear();
            }
        }
        cv_.notify_all();
    }
    // This is reached only on the path where JoinApartment succeeded.
    LeaveApartment();
}

// The Request lives on the caller's stack and only its address is queued. It stays valid because
// Post waits on cv_ until the worker sets done. Each caller blocks until its own request is
// handled. Post returns E_FAIL without queuing whenever accepting_ is false, that is before a
// successful start or after a close.
HRESULT NoahlinkThreadWorker::Post(unsigned message, NoahlinkArguments arguments) {
    Request request{message, arguments};
    std::unique_lock lock(m_);
    if (!accepting_) return E_FAIL;
    queue_.push_back(&request);
    cv_.notify_all();
    cv_.wait(lock, [&] { return request.done; });
    return request.result;
}

// Runs on the worker thread. A message whose variant does not hold the expected alternative, or
// holds a null pointer, gives E_INVALIDARG. Channel operations need selected() to be non-null,
// else E_FAIL. index_ is passed as the device index.
HRESULT NoahlinkThreadWorker::handle(const Request& r) {
    const NoahlinkArguments& a = r.arguments;
    switch (r.message) {
        case kNoahlinkOpen:
            if (auto device = std::get_if<int*>(&a)) return openRequest(*device);
            return E_INVALIDARG;
        case kNoahlinkClose: return closeRequest();
        case kNoahlinkBeginBatch:
            if (INoahlinkChannel* c = selected()) return c->BeginBatch(0);
            return E_FAIL;
        case kNoahlinkEndBatch:
            if (INoahlinkChannel* c = selected()) return endBatchOn(*c, 1);
            return E_FAIL;
        case kNoahlinkReadReply: {
            auto reply = std::get_if<SAFEARRAY**>(&a);
            if (!reply) return E_INVALIDARG;
            if (INoahlinkChannel* c = selected()) return c->FetchReply(index_, *reply);
            return E_FAIL;
        }
        case kNoahlinkSend: {
            auto send = std::get_if<NoahlinkSendArgs*>(&a);
            if (!send || !*send) return E_INVALIDARG;
            const NoahlinkSendArgs& s = **send;
            if (INoahlinkChannel* c = selected())
                return c->Send(index_, s.n, 0, s.nRecv, static_cast<uint8_t>(s.continued), s.data);
            return E_FAIL;
        }
        case kNoahlinkSpeed:
            if (auto code = std::get_if<int>(&a)) return speedRequest(*code);
            return E_INVALIDARG;
        case kNoahlinkLineSequenceA:
        case kNoahlinkLineSequenceB: {
            auto line = std::get_if<NoahlinkLineArgs*>(&a);
            if (!line || !*line) return E_INVALIDARG;
            // Both line-sequence messages share the argument check, and the message chooses the
            // routine.
            return r.message == kNoahlinkLineSequenceA ? lineSequenceA(**line) : lineSequenceB(**line);
        }
        case kNoahlinkParameters: {
            auto p = std::get_if<NoahlinkParameterArgs*>(&a);
            if (!p || !*p) return E_INVALIDARG;
            if (INoahlinkChannel* c = selected()) return c->SetParameters(index_, (*p)->x, 0, 0, (*p)->y, 0, 0, (*p)->z, 0);
            return E_FAIL;
        }
        case kNoahlinkQuery: {
            auto q = std::get_if<NoahlinkQueryArgs*>(&a);
            if (!q || !*q) return E_INVALIDARG;
            if (INoahlinkChannel* c = selected()) return c->Query(index_, (*q)->x, &(*q)->r1, &(*q)->r2, &(*q)->r3);
            return E_FAIL;
        }
        default: return E_FAIL;
    }
}

// Side 0 is left_ and side 1 is right_. Any other value gives null.
INoahlinkChannel* NoahlinkThreadWorker::channel(int side) const {
    if (side == 0) return left_.get();
    if (side == 1) return right_.get();
    return nullptr;
}

HRESULT NoahlinkThreadWorker::OpenDevice(int* device) { return Post(kNoahlinkOpen, device); }
HRESULT NoahlinkThreadWorker::CloseDevice(int arg) { return Post(kNoahlinkClose, arg); }
HRESULT NoahlinkThreadWorker::BeginBatch() { return Post(kNoahlinkBeginBatch, 0); }
HRESULT NoahlinkThreadWorker::EndBatch() { return Post(kNoahlinkEndBatch, 0); }
HRESULT NoahlinkThreadWorker::ReadReply(SAFEARRAY** reply) { return Post(kNoahlinkReadReply, reply); }

// args lives on this stack frame, and Post blocks until the worker has handled it, so the pointer
// stays valid.
HRESULT NoahlinkThreadWorker::Send(int n, int nRecv, int continued, SAFEARRAY** data) {
    NoahlinkSendArgs args{n, nRecv, continued, data};
    return Post(kNoahlinkSend, &args);
}

HRESULT NoahlinkThreadWorker::SetSpeed(int code) { return Post(kNoahlinkSpeed, code); }

// Only side_ is stored, under the lock. Nothing is posted to the worker thread.
HRESULT NoahlinkThreadWorker::SetSide(int side) {
    std::lock_guard lock(m_);
    side_ = side;
    return S_OK;
}

int NoahlinkThreadWorker::GetError() {
    std::lock_guard lock(m_);
    return error_;
}

// Fills id when it is non-null and returns 1 in every case. threadId_ is set by run() on the
// worker thread.
int NoahlinkThreadWorker::GetThreadId(int* id) {
    std::lock_guard lock(m_);
    if (id) *id = threadId_;
    return 1;
}

int NoahlinkThreadWorker::GetDeviceIndex(int* index) {
    std::lock_guard lock(m_);
    if (index) *index = index_;
    return 1;
}

}  // namespace brlink
