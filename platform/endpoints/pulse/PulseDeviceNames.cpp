/*
 * Asks the sound server for its name and default devices and for its sink and source lists, and
 * gathers the replies into one ServerDevices. The three requests go out together under the
 * mainloop's lock, and their callbacks fill one Answers object on the mainloop thread. Each
 * request counts pending down once when it is finished, and the calling thread waits for zero.
 * Answers lives on the caller's stack, so requests are cancelled before the function returns.
 */
#include "pulse/PulseDeviceNames.h"

#include <chrono>
#include <mutex>

#include "pulse/PulseContext.h"

namespace platform {

namespace {

constexpr std::chrono::milliseconds kAnswerDeadline{4000};

// What the server's answers fill in, from the mainloop thread; read once all three came.
struct Answers {
    PulseContext* context = nullptr;
    std::mutex lock;
    ServerDevices devices;
    int pending = 3;  // under lock
};

// a->lock is released before notify(), because the woken waiter takes that same lock in its
// predicate while already holding the context's wait lock.
void done(Answers* a) {
    {
        std::lock_guard<std::mutex> guard(a->lock);
        --a->pending;
    }
    a->context->notify();
}

void onServer(pa_context* c, const pa_server_info* info, void* self) {
    (void)c;
    auto* a = static_cast<Answers*>(self);
    // A null info is a failed request; it still counts as an answer below, so the wait does not
    // run to its deadline.
    if (info != nullptr) {
        std::lock_guard<std::mutex> guard(a->lock);
        a->devices.server = std::string(info->server_name ? info->server_name : "") + " " +
                            (info->server_version ? info->server_version : "");
        a->devices.defaultSink = info->default_sink_name ? info->default_sink_name : "";
        a->devices.defaultSource = info->default_source_name ? info->default_source_name : "";
    }
    done(a);
}

// One answer of a sink or a source listing (Info): a sink plays, a source captures.
template <typename Info, bool kPlays>
void onDevice(pa_context* c, const Info* info, int eol, void* self) {
    (void)c;
    auto* a = static_cast<Answers*>(self);
    // libpulse calls once per device with eol 0, then once more with eol non-zero at the end or on
    // an error, when info must not be read. Two sinks make three calls but only one done().
    if (eol != 0) {
        done(a);
        return;
    }
    std::lock_guard<std::mutex> guard(a->lock);
    a->devices.devices.push_back(
        NamedDevice{info->name, info->description ? info->description : "", kPlays, !kPlays});
}

}  // namespace

ServerDevices pulseServerDevices() {
    PulseContext::Result why;
    // Taken before connecting, so both steps share one budget: a connect that takes 3 s leaves
    // about 1 s for the answers.
    const auto deadline = std::chrono::steady_clock::now() + kAnswerDeadline;
    std::shared_ptr<PulseContext> context = PulseContext::acquire(kAnswerDeadline, &why);
    if (context == nullptr) {
        return {};
    }
    const PulseLib& lib = context->lib();
    Answers answers;
    answers.context = context.get();
    pa_operation* asked[3] = {};
    {
        PulseContext::Lock lock(*context);
        asked[0] = lib.pa_context_get_server_info(context->context(), onServer, &answers);
        asked[1] = lib.pa_context_get_sink_info_list(context->context(),
                                                     onDevice<pa_sink_info, true>, &answers);
        asked[2] = lib.pa_context_get_source_info_list(context->context(),
                                                       onDevice<pa_source_info, false>, &answers);
        for (pa_operation* o : asked) {
            // A request that could not be made returns null and will never call back, so it is
            // counted off here.
            if (o == nullptr) {
                std::lock_guard<std::mutex> guard(answers.lock);
                --answers.pending;
            }
        }
    }
    context->waitUntil(deadline, [&answers] {
        std::lock_guard<std::mutex> guard(answers.lock);
        return answers.pending == 0;
    });
    {
        // Whatever has not answered yet never calls back into answers.
        PulseContext::Lock lock(*context);
        for (pa_operation* o : asked) {
            if (o != nullptr) {
                lib.pa_operation_cancel(o);
                lib.pa_operation_unref(o);
            }
        }
    }
    std::lock_guard<std::mutex> guard(answers.lock);
    // After a timeout this is false, yet whatever arrived by then is still returned.
    answers.devices.answers = answers.pending == 0;
    return answers.devices;
}

}  // namespace platform
