#include "pulse/PulseContext.h"

namespace platform {

namespace {

// The connection streams share, while anyone holds it; guarded by gLock. Constant-initialised,
// so loading the library creates nothing.
std::mutex gLock;
std::weak_ptr<PulseContext> gCurrent;

bool settled(int state) {
    return state == PA_CONTEXT_READY || state == PA_CONTEXT_FAILED ||
           state == PA_CONTEXT_TERMINATED;
}

}  // namespace

PulseContext::PulseContext(const PulseLib& lib, pa_threaded_mainloop* mainloop, pa_context* context)
    : lib_(lib), mainloop_(mainloop), context_(context) {}

PulseContext::~PulseContext() {
    {
        Lock lock(*this);
        lib_.pa_context_set_state_callback(context_, nullptr, nullptr);
        lib_.pa_context_disconnect(context_);
        lib_.pa_context_unref(context_);
        context_ = nullptr;
    }
    lib_.pa_threaded_mainloop_stop(mainloop_);
    lib_.pa_threaded_mainloop_free(mainloop_);
    mainloop_ = nullptr;
}

std::shared_ptr<PulseContext> PulseContext::create(Result* why) {
    *why = Result::noServer;
    const PulseLib* lib = PulseLib::get();
    if (lib == nullptr) {
        return nullptr;
    }
    pa_threaded_mainloop* mainloop = lib->pa_threaded_mainloop_new();
    if (mainloop == nullptr) {
        return nullptr;
    }
    // The client's name is the program's, as libpulse finds it.
    pa_context* context = lib->pa_context_new_with_proplist(
        lib->pa_threaded_mainloop_get_api(mainloop), nullptr, nullptr);
    if (context == nullptr) {
        lib->pa_threaded_mainloop_free(mainloop);
        return nullptr;
    }
    std::shared_ptr<PulseContext> made(new PulseContext(*lib, mainloop, context));
    lib->pa_context_set_state_callback(context, &PulseContext::onState, made.get());
    // The thread has not started: nothing else touches the context yet. A server is never
    // spawned on our behalf; where none listens the connect fails at once.
    if (lib->pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        lib->pa_threaded_mainloop_start(mainloop) < 0) {
        return nullptr;
    }
    return made;
}

std::shared_ptr<PulseContext> PulseContext::acquire(std::chrono::milliseconds deadline,
                                                    Result* why) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    std::shared_ptr<PulseContext> c;
    {
        std::lock_guard<std::mutex> guard(gLock);
        c = gCurrent.lock();
        if (c == nullptr || c->failed()) {
            c = create(why);
            if (c == nullptr) {
                return nullptr;
            }
            gCurrent = c;
        }
    }
    c->waitUntil(until, [&c] { return settled(c->state_.load()); });
    const int state = c->state_.load();
    if (state == PA_CONTEXT_READY) {
        *why = Result::ready;
        return c;
    }
    *why = Result::noAnswer;
    if (state == PA_CONTEXT_FAILED) {
        Lock lock(*c);
        if (c->lib_.pa_context_errno(c->context_) == PA_ERR_CONNECTIONREFUSED) {
            *why = Result::noServer;
        }
    }
    return nullptr;  // the last one to give up on it closes it
}

bool PulseContext::failed() const {
    const int state = state_.load();
    return state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
}

void PulseContext::notify() {
    { std::lock_guard<std::mutex> guard(waitLock_); }
    changed_.notify_all();
}

void PulseContext::onState(pa_context* context, void* self) {
    auto* c = static_cast<PulseContext*>(self);
    c->state_.store(c->lib_.pa_context_get_state(context));
    c->notify();
}

}  // namespace platform
