// libpulse, loaded at run time: the library loads and plays through ALSA on a machine without
// it, and a cross build needs only its headers. Every function the endpoints call is a member
// of the one table, looked up once for the life of the process.
#pragma once

#include <pulse/pulseaudio.h>

namespace platform {

#define QZV_PULSE_FUNCTIONS(X)         \
    X(pa_threaded_mainloop_new)        \
    X(pa_threaded_mainloop_free)       \
    X(pa_threaded_mainloop_start)      \
    X(pa_threaded_mainloop_stop)       \
    X(pa_threaded_mainloop_lock)       \
    X(pa_threaded_mainloop_unlock)     \
    X(pa_threaded_mainloop_get_api)    \
    X(pa_threaded_mainloop_in_thread)  \
    X(pa_context_new_with_proplist)    \
    X(pa_context_unref)                \
    X(pa_context_connect)              \
    X(pa_context_disconnect)           \
    X(pa_context_get_state)            \
    X(pa_context_errno)                \
    X(pa_context_set_state_callback)   \
    X(pa_context_get_server_info)      \
    X(pa_context_get_sink_info_list)   \
    X(pa_context_get_source_info_list) \
    X(pa_operation_unref)              \
    X(pa_operation_cancel)             \
    X(pa_channel_map_init_extend)      \
    X(pa_sample_spec_valid)            \
    X(pa_stream_new)                   \
    X(pa_stream_unref)                 \
    X(pa_stream_connect_playback)      \
    X(pa_stream_connect_record)        \
    X(pa_stream_disconnect)            \
    X(pa_stream_get_state)             \
    X(pa_stream_set_state_callback)    \
    X(pa_stream_set_write_callback)    \
    X(pa_stream_set_read_callback)     \
    X(pa_stream_writable_size)         \
    X(pa_stream_write)                 \
    X(pa_stream_readable_size)         \
    X(pa_stream_peek)                  \
    X(pa_stream_drop)                  \
    X(pa_stream_cork)                  \
    X(pa_stream_flush)                 \
    X(pa_stream_get_latency)           \
    X(pa_stream_update_timing_info)    \
    X(pa_stream_get_buffer_attr)

struct PulseLib {
#define QZV_PULSE_MEMBER(name) decltype(&::name) name = nullptr;
    QZV_PULSE_FUNCTIONS(QZV_PULSE_MEMBER)
#undef QZV_PULSE_MEMBER

    // The table, or null when libpulse.so.0 is not installed or lacks one of the functions.
    // Loaded on first call and kept for the life of the process. Any thread.
    static const PulseLib* get();
};

}  // namespace platform
