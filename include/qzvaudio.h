/*
 * qzvaudio: PCM capture and playback through a small C API.
 *
 * Threads: every function is safe to call from any thread, but a handle is used
 * by one caller thread at a time; the library takes no lock of its own. Every
 * function runs on its caller's thread; only the capture callback runs
 * elsewhere, on the library's worker thread.
 *
 * Status codes: 0 is success and -1 is failure, except where a function says
 * otherwise. Every function but the two creates and destroy returns -1 for a
 * NULL handle and for a handle whose device could not be allocated.
 *
 * Audio is raw interleaved linear PCM in the format named at init, without a
 * header: a frame holds one sample of each channel in turn (stereo: left, then
 * right), channels * bitsPerSample / 8 bytes. A sample of
 *   8 bits  is unsigned, silence being 0x80;
 *   16 bits is signed, little-endian;
 *   24 bits is signed, little-endian, packed in three bytes (no padding byte);
 *   32 bits is a signed integer (not floating point), little-endian.
 * The library never converts, resamples or mixes: the bytes go to and come from
 * the device as they are. Other depths: see QZVAudioPlay_init and
 * QZVAudioCapture_init.
 *
 * Devices: the library opens only the system's default output and capture
 * devices and has no setting of its own. On Windows they are the defaults of
 * the system's sound settings. On Linux, with a sound server (PulseAudio or
 * PipeWire's), they are the server's default sink and source, unless the
 * process has PULSE_SINK or PULSE_SOURCE in its environment, which name
 * others of the server's (PULSE_SINK=name ./host); without a server, ALSA's
 * default PCM.
 *
 * Full duplex: a capture callback may push what it receives to a playback
 * handle with QZVAudioPlay_playData, which never waits and takes no lock, as
 * long as no other thread uses that playback handle while capture runs. Push a
 * prefill of silence first: see QZVAudioPlay_playData.
 *
 * Lifetime: a handle lives from its create to its destroy. A host that destroys
 * every handle before it unloads the library leaves nothing of it behind, no
 * memory and no thread. Unloading with a handle still open does no harm: the
 * library keeps itself loaded while a thread of its own or a device's callback
 * may still run its code, and goes with the last of them (on Linux, once such a
 * thread was left to a device that did not answer, it stays mapped for the life
 * of the process). A handle never
 * destroyed keeps it loaded for good, and an open capture handle goes on calling
 * its callback, whose code must stay loaded. On Windows none of these functions
 * may be called from DllMain: a thread of the library cannot end while the
 * caller holds the loader lock.
 */
#ifndef QZVAUDIO_H
#define QZVAUDIO_H

#include <stdint.h>

/*
 * The version of this header. The shared library's SONAME carries the major version: a host
 * that loads the library at run time passes QZVAUDIO_SONAME to dlopen, and so gets a library
 * whose ten functions match these declarations. On Windows it is the DLL's name, for
 * LoadLibrary; the DLL's version resource carries the full version.
 */
#define QZVAUDIO_VERSION_MAJOR 0
#define QZVAUDIO_VERSION_MINOR 1
#define QZVAUDIO_VERSION_PATCH 0
#ifdef _WIN32
#define QZVAUDIO_SONAME "qzvaudio.dll"
#else
#define QZVAUDIO_SONAME "libqzvaudio.so.0"
#endif

#if defined(QZVAUDIO_BUILDING) && defined(__GNUC__)
#define QZVAUDIO_API __attribute__((visibility("default")))
#else
#define QZVAUDIO_API
#endif

/*
 * On Windows every function here and the capture callback use the C calling
 * convention, __cdecl, whatever the host compiler's default (MSVC /Gz makes it
 * __stdcall). The host's callback is declared QZVAUDIO_CALL; a host that loads
 * the library at run time keeps its pointers in the types at the end of this
 * header, which carry it too (what goes wrong otherwise is said there).
 */
#ifdef _WIN32
#define QZVAUDIO_CALL __cdecl
#else
#define QZVAUDIO_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handles. NULL stands for no handle. */
typedef struct QZVAudioCapture QZVAudioCapture;
typedef struct QZVAudioPlay QZVAudioPlay;

/*
 * Receives captured audio: every captured byte once, in order. Called on the
 * library's capture worker thread, never on the caller's thread.
 *   userData: the pointer given to QZVAudioCapture_init, untouched.
 *   data:     the captured bytes, in place in the library's capture buffer and
 *             valid only until the callback returns: copy what you keep.
 *   bytes:    the number of bytes at data, always whole chunks. A chunk is an
 *             eighth of a second or 1600 bytes, whichever is smaller, rounded
 *             down to whole frames: 1600 bytes from 12,800 bytes a second up
 *             (1599 or 1596 for frames of 3 or 6 bytes); 1000 for 8000 Hz 8-bit
 *             mono. A call usually brings one to three chunks (at 44.1 or
 *             48 kHz 16-bit stereo through a sound server: 1600 and 3200
 *             bytes on Linux; on Windows, measured under Wine, 1600, 3200 and
 *             4800, now and then 8000), but after a late wake-up up to fifteen:
 *             never more than 24,000 bytes, which a host's own buffers must
 *             take. A region that wraps round the capture buffer arrives
 *             as two calls, its older part first.
 * The capture buffer holds sixteen chunks and the worker takes the next only
 * after the callback returns: a callback that stays away longer than sixteen
 * chunks' worth of audio (145 ms at 44.1 kHz 16-bit stereo, 2 s below 12,800
 * bytes a second) loses audio. Keep it short; hand the bytes to a thread of your
 * own. It must not deinit or destroy its own handle (see QZVAudioCapture_deinit).
 */
typedef void(QZVAUDIO_CALL* QZVAudioCaptureCallback)(void* userData, const void* data,
                                                     uint32_t bytes);

/* ---- Capture --------------------------------------------------------------- */

/*
 * Creates a capture handle for the default capture device. Touches no device
 * yet. Returns the handle, or NULL when memory runs out. Release it with
 * QZVAudioCapture_destroy. On Windows it initialises COM on the calling thread
 * (CoInitialize) and leaves it initialised: a thread without COM becomes a
 * single-threaded apartment. A host that needs a multithreaded apartment on that
 * thread initialises COM first; capture works the same in either. Thread: the
 * caller's.
 */
QZVAUDIO_API QZVAudioCapture* QZVAUDIO_CALL QZVAudioCapture_create(void);

/*
 * Opens the default capture device for the format and starts delivering to
 * callback(userData, data, bytes) on a worker thread of the library's.
 *   channels, samplesPerSec, bitsPerSample: the format, used as given (unlike
 *     playback, no clamp to two channels and no 16-bit retry): 8, 16, 24 or 32
 *     bits. A format the device refuses never delivers (some Windows devices
 *     refuse 24-bit capture); the library keeps trying it.
 *   callback: NULL drops every chunk.
 *   userData: passed back untouched.
 * The callback and userData must stay valid until deinit, another init or
 * destroy of this handle has returned. Returns 0 also when the device is absent
 * or refuses the format: the worker retries once every silent second, and data
 * flows once the device opens. A device or audio service that does not answer
 * is given up after about two seconds, with the same result. Calling init again
 * on a running handle first stops the old capture and waits for its worker as
 * deinit does, so the old callback is not called once this returns; releasing
 * an old device that does not answer adds up to a second. Returns -1 for a NULL handle, one
 * that could not get its device, when no worker thread can be started (deinit
 * or destroy then release the device), or when called from within the handle's
 * own callback (nothing is done then). No device call is ever made on the
 * caller's thread: when the process can start no thread for one, a device
 * being opened counts as absent, and one being released is kept and released
 * by the next deinit, init or destroy that can start one (one that still
 * cannot leaves it unreleased rather than wait on it). Thread: the caller's.
 */
QZVAUDIO_API int32_t QZVAUDIO_CALL QZVAudioCapture_init(QZVAudioCapture* handle, int32_t channels,
                                                        int32_t samplesPerSec,
                                                        int32_t bitsPerSample,
                                                        QZVAudioCaptureCallback callback,
                                                        void* userData);

/*
 * Pulling captured data is not offered: data arrives only through the callback.
 * Always returns -1, whatever the handle and arguments; touches nothing.
 */
QZVAUDIO_API int32_t QZVAUDIO_CALL QZVAudioCapture_getData(QZVAudioCapture* handle, void* buffer,
                                                           int32_t bytes);

/*
 * Stops capture and closes the device. When it returns 0 the worker has ended
 * and the callback will not be called again. It waits for a callback that is
 * still running to return, however long that takes: a callback busy for 5 s
 * keeps deinit waiting for the rest of those 5 s. Otherwise it returns within a
 * second, whatever the device does: one that does not answer is closed once it
 * does. Returns 0, also on a handle never initialised, or -1 for a NULL handle
 * or one without a device. Called from within the handle's own callback it
 * cannot wait for the worker: it then clears the callback, asks the worker to
 * stop and returns -1; a later deinit or destroy from another thread finishes
 * the job. Thread: the caller's; the handle may be initialised again after it.
 */
QZVAUDIO_API int32_t QZVAUDIO_CALL QZVAudioCapture_deinit(QZVAudioCapture* handle);

/*
 * Destroys a handle of either kind (the same function as QZVAudioPlay_destroy),
 * closing its device first; for a capture handle it returns once the worker has
 * ended, waiting for a callback still running as deinit does. Returns 0, also
 * for NULL. Called from within a capture handle's own callback it cannot wait
 * for the worker: it then frees nothing, clears the callback, asks the worker to
 * stop and returns -1; destroy the handle again from another thread. Once it
 * returns 0 the handle is gone and its pointer must not be used again. Thread:
 * the caller's.
 */
QZVAUDIO_API int32_t QZVAUDIO_CALL QZVAudioCapture_destroy(void* handle);

/* ---- Playback -------------------------------------------------------------- */

/*
 * Creates a playback handle for the default output device. Touches no device
 * yet. Returns the handle, or NULL when memory runs out. Release it with
 * QZVAudioPlay_destroy. Thread: the caller's.
 */
QZVAUDIO_API QZVAudioPlay* QZVAUDIO_CALL QZVAudioPlay_create(void);

/*
 * Opens the default output device for the format and readies the ring of eight
 * 4096-byte blocks, seven of which may be queued at once (28,672 bytes).
 *   channels: 1 or 2. More than 2 opens 2 channels, and the bytes still play as
 *     they are: 6-channel data plays as stereo frames, garbled and three times as
 *     long. A host with more channels mixes them down to stereo (or mono) before
 *     it pushes, and passes 2 (or 1).
 *   samplesPerSec: the rate, as given.
 *   bitsPerSample: 8, 16, 24 or 32. A format the device refuses is tried once
 *     more with 16-bit samples and init returns 0 if that opens, but the bytes
 *     are never converted and the host is not told: one that is not sure its
 *     device takes its depth pushes 16-bit samples and passes 16.
 * Calling init again reopens the device and drops what was queued. A device or
 * audio service that does not answer is given up after about two seconds, the
 * close of the device already open included.
 * A device lost later while playing is opened again by itself; until it is back,
 * the ring keeps being taken at the format's real-time rate. Returns 0, or -1
 * when no device would open, when the library cannot start the thread of its own
 * that the device's calls run on, when the ring cannot be allocated, for a NULL
 * handle, or one without a device. A -1 is not always final: on Linux, where
 * opening a device can mean connecting to the sound server, a -1 that comes at
 * once while other programs open devices on the same server at the same moment
 * is the server not yet accepting the connection (PulseAudio's backlog is
 * short; the handles of one process share one connection): tried again 10 ms
 * later, most such inits succeeded at once (84 to 89 in 100, 16 processes
 * creating and closing handles) and every one within a dozen tries. A -1
 * after about two seconds (no answer), or one that keeps coming at once while
 * nothing else opens a device, is final for now.
 * Thread: the caller's.
 */
QZVAUDIO_API int32_t QZVAUDIO_CALL QZVAudioPlay_init(QZVAudioPlay* handle, int32_t channels,
                                                     int32_t samplesPerSec, int32_t bitsPerSample);

/*
 * Copies bytes from data into the ring and queues them to play; never waits. The
 * bytes are cut into blocks of 4096, each taking a free block of the ring.
 *   data:  whole frames of the format init opened; copied, so it need only stay
 *          valid during the call.
 *   bytes: how many. Push at most 4096 at a time (see 0 below).
 * Returns
 *   bytes, when every byte was queued; on a running handle 0 for bytes == 0 and
 *     a negative bytes as given, both queuing nothing.
 *   0, when the ring filled first. The blocks queued before it filled still
 *     play and the result does not say how many. A push of at most 4096 bytes
 *     that returns 0 queued nothing: push the same piece again once a block has
 *     played. No call signals that: a playing ring frees a block every
 *     4096 / B seconds (B, the byte rate below: 23 ms at 44.1 kHz 16-bit
 *     stereo, 4096 / 176,400), so wait about that long, or poll more often.
 *     A larger one may have queued its first blocks, and pushing it again
 *     queues them twice (audio played twice); a loop retrying one on a ring
 *     that frees a block at a time never ends, and one of more than 28,672
 *     bytes always returns 0.
 *   -1, when the handle is not running (never initialised, deinitialised, or
 *     its init failed; this wins over the answers for 0 and negative bytes), when
 *     data is NULL with bytes > 0, or for a NULL or deviceless handle.
 * When queued audio has been heard: the device plays the queue in order at the
 * format's byte rate B = channels * bitsPerSample / 8 * samplesPerSec (as
 * opened). When a push returns, at most R + D bytes play before its last byte,
 * so it has been heard (R + D) / B seconds later at the latest. R is what the
 * ring holds: at most 28,672 bytes, and never more than the bytes pushed since
 * the ring last ran empty. D is what the system holds beyond the ring: on Linux
 * with a sound server, the 8,192 bytes the library asks the server to hold plus
 * the server's own latency (measured with a null sink: 3 to 7 ms more on
 * PulseAudio, 55 to 75 ms more on PipeWire's server); through ALSA alone, its
 * 12,288 bytes; on Windows, where waveOut hands a block back once it has
 * played, what the system mixer holds. A sound card's own delay after that
 * (its hardware FIFO and converter) is not counted. At 44.1 kHz 16-bit stereo
 * on PulseAudio that is 216 ms at most on a full ring. deinit drops what is
 * still queued: wait so long first.
 * Full duplex: it may be called from a capture callback, pushing what was just
 * captured (see the top of this header). Capture comes a call at a time, one
 * to three chunks apart (9 to 27 ms at 44.1 kHz 16-bit stereo), while the
 * device plays on between them: an echo that pushes only what it has just
 * received runs dry between calls and breaks. Push a prefill of silence with
 * the first piece: 8192 bytes (two blocks, 46 ms at 44.1 kHz 16-bit stereo)
 * ran a minute without a break; the echo is then delayed by the prefill and
 * what the devices hold. examples/host/echo.c does so.
 * Thread: the caller's.
 */
QZVAUDIO_API int32_t QZVAUDIO_CALL QZVAudioPlay_playData(QZVAudioPlay* handle, const void* data,
                                                         int32_t bytes);

/*
 * Stops playback at once, dropping what is still queued (to hear it all, wait as
 * QZVAudioPlay_playData says first), and closes the device. Returns within about
 * a quarter of a second whatever the device does; one that does not answer is
 * closed once it does. Returns 0, also on a handle never initialised, or -1 for
 * a NULL handle or one without a device. Thread: the caller's; the handle may be
 * initialised again after it.
 */
QZVAUDIO_API int32_t QZVAUDIO_CALL QZVAudioPlay_deinit(QZVAudioPlay* handle);

/*
 * The same function as QZVAudioCapture_destroy: stops and closes the device,
 * dropping what is queued, and frees the handle. Returns 0, also for NULL; -1
 * only for a capture handle destroyed from within its own callback. Once it
 * returns 0 the handle is gone. Thread: the caller's.
 */
QZVAUDIO_API int32_t QZVAUDIO_CALL QZVAudioPlay_destroy(void* handle);

/* ---- Loading at run time --------------------------------------------------- */

/*
 * One pointer type per function, for a host that loads the library at run time
 * (dlopen and dlsym, LoadLibrary and GetProcAddress) instead of linking it. Each
 * carries QZVAUDIO_CALL, so a pointer looked up into its type calls with the
 * convention the function was built with:
 *   PFN_QZVAudioPlay_init playInit =
 *       (PFN_QZVAudioPlay_init)GetProcAddress(dll, "QZVAudioPlay_init");
 * (dlsym returns a void*, which ISO C does not convert to a function pointer:
 * copy its bytes into the typed pointer with memcpy.)
 *
 * On 32-bit x86 Windows the convention says who takes the arguments off the
 * stack. A cast from GetProcAddress compiles whatever the convention of the
 * type cast to, with no diagnostic from gcc or clang; a pointer of another
 * convention (__stdcall declared, or the default under MSVC /Gz or gcc -mrtd)
 * then leaves the caller's stack off by the size of the arguments after every
 * call, and a __stdcall callback takes its 12 bytes of arguments off the
 * worker's stack where the worker takes them off too: the capture worker faults
 * and the process dies, or runs on with a corrupted stack. Cast only to these
 * types, and the one convention left to get wrong is the callback's, which is
 * checked where it meets PFN_QZVAudioCapture_init's QZVAudioCaptureCallback
 * parameter: an error in C++, a warning in C (make it one with
 * -Werror=incompatible-pointer-types). On x64 and on Linux there is one
 * convention and QZVAUDIO_CALL changes nothing.
 */
typedef QZVAudioCapture*(QZVAUDIO_CALL* PFN_QZVAudioCapture_create)(void);
typedef int32_t(QZVAUDIO_CALL* PFN_QZVAudioCapture_init)(QZVAudioCapture* handle, int32_t channels,
                                                         int32_t samplesPerSec,
                                                         int32_t bitsPerSample,
                                                         QZVAudioCaptureCallback callback,
                                                         void* userData);
typedef int32_t(QZVAUDIO_CALL* PFN_QZVAudioCapture_getData)(QZVAudioCapture* handle, void* buffer,
                                                            int32_t bytes);
typedef int32_t(QZVAUDIO_CALL* PFN_QZVAudioCapture_deinit)(QZVAudioCapture* handle);
typedef int32_t(QZVAUDIO_CALL* PFN_QZVAudioCapture_destroy)(void* handle);
typedef QZVAudioPlay*(QZVAUDIO_CALL* PFN_QZVAudioPlay_create)(void);
typedef int32_t(QZVAUDIO_CALL* PFN_QZVAudioPlay_init)(QZVAudioPlay* handle, int32_t channels,
                                                      int32_t samplesPerSec, int32_t bitsPerSample);
typedef int32_t(QZVAUDIO_CALL* PFN_QZVAudioPlay_playData)(QZVAudioPlay* handle, const void* data,
                                                          int32_t bytes);
typedef int32_t(QZVAUDIO_CALL* PFN_QZVAudioPlay_deinit)(QZVAudioPlay* handle);
typedef int32_t(QZVAUDIO_CALL* PFN_QZVAudioPlay_destroy)(void* handle);

#ifdef __cplusplus
}
#endif

#endif /* QZVAUDIO_H */
