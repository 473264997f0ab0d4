/*
 * qzvaudio: PCM capture and playback through a small C API.
 *
 * Every function is safe to call from any thread, but a handle is used by one
 * caller thread at a time; the library takes no lock of its own. Every function
 * runs on its caller's thread; only the capture callback runs elsewhere, on the
 * library's worker thread. Status codes: 0 is success and -1 is failure, except
 * where a function says otherwise. Audio is raw interleaved linear PCM in the
 * format named at init. A host that unloads the library destroys every handle
 * first; the library then holds nothing and leaves no thread behind.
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
 * __stdcall). A host that declares pointers to them of its own, for
 * GetProcAddress, declares them QZVAUDIO_CALL, and its callback too. A pointer
 * or callback of another convention is refused when assigned from these
 * declarations (an error in C++, a warning in C); one cast from GetProcAddress
 * is not, and a call through it corrupts the caller's stack.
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
 * Receives captured audio. Called on the library's capture worker thread, never
 * on the caller's thread, once per piece of captured data: whole chunks of
 * min(1/8 s, 1600 bytes) rounded down to whole frames; a region that wraps
 * round the capture buffer arrives as two calls, its older part first.
 *   userData: the pointer given to QZVAudioCapture_init.
 *   data:     the captured bytes, valid only until the callback returns.
 *   bytes:    the number of bytes at data.
 * The worker handles the next chunk only after the callback returns; a callback
 * that blocks for longer than sixteen chunks' worth of audio loses audio.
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
 * thread initialises COM first; capture works the same in either.
 */
QZVAUDIO_API QZVAudioCapture* QZVAUDIO_CALL QZVAudioCapture_create(void);

/*
 * Opens the default capture device for the format and starts delivering to
 * callback(userData, ...) on a worker thread. A callback of NULL drops every
 * chunk. userData is passed back untouched; it and the callback must stay valid
 * until deinit, another init or destroy of this handle has returned. Returns 0
 * also when the device is absent or refuses the format: the worker retries once
 * every silent second, and data flows once the device opens. Calling init again
 * on a running handle first stops the old capture and waits for its worker (up
 * to a second), so the old callback is not called once this returns. Returns -1
 * for a NULL handle, one that could not get its device, or when called from
 * within the handle's own callback (nothing is done then).
 */
QZVAUDIO_API int32_t QZVAUDIO_CALL QZVAudioCapture_init(QZVAudioCapture* handle, int32_t channels,
                                                        int32_t samplesPerSec,
                                                        int32_t bitsPerSample,
                                                        QZVAudioCaptureCallback callback,
                                                        void* userData);

/* Pulling captured data is not offered: always returns -1. */
QZVAUDIO_API int32_t QZVAUDIO_CALL QZVAudioCapture_getData(QZVAudioCapture* handle, void* buffer,
                                                           int32_t bytes);

/*
 * Stops capture and closes the device. When it returns 0 the worker has ended
 * and the callback will not be called again; this may take up to a second.
 * Returns 0, or -1 for a NULL handle or one without a device. Called from within
 * the handle's own callback it cannot wait for the worker: it then clears the
 * callback, asks the worker to stop and returns -1; a later deinit or destroy
 * from another thread finishes the job.
 */
QZVAUDIO_API int32_t QZVAUDIO_CALL QZVAudioCapture_deinit(QZVAudioCapture* handle);

/*
 * Destroys a handle of either kind (the same function as QZVAudioPlay_destroy),
 * closing its device first; for a capture handle it returns once the worker has
 * ended (up to a second). Returns 0, also for NULL. Called from within a capture
 * handle's own callback it cannot wait for the worker: it then frees nothing,
 * clears the callback, asks the worker to stop and returns -1; destroy the
 * handle again from another thread. Once it returns 0 the handle is gone.
 */
QZVAUDIO_API int32_t QZVAUDIO_CALL QZVAudioCapture_destroy(void* handle);

/* ---- Playback -------------------------------------------------------------- */

/*
 * Creates a playback handle for the default output device. Touches no device
 * yet. Returns the handle, or NULL when memory runs out.
 */
QZVAUDIO_API QZVAudioPlay* QZVAUDIO_CALL QZVAudioPlay_create(void);

/*
 * Opens the default output device for the format (more than 2 channels become 2;
 * a refused format is retried once with 16-bit samples, without converting the
 * data) and readies the ring of eight 4096-byte blocks. Calling init again
 * reopens the device and drops what was queued. A device that does not answer
 * (a stopped sound server) is given up after about two seconds. A device lost
 * later while playing is opened again by itself; until it is back, the ring
 * keeps being taken at the format's real-time rate. Returns 0, or -1 when no
 * device would open, when the ring cannot be allocated, for a NULL handle, or
 * one without a device.
 */
QZVAUDIO_API int32_t QZVAUDIO_CALL QZVAudioPlay_init(QZVAudioPlay* handle, int32_t channels,
                                                     int32_t samplesPerSec, int32_t bitsPerSample);

/*
 * Copies bytes from data into the ring and queues them; never waits.
 * Returns bytes when every byte was queued (0 for bytes == 0, and a negative
 * bytes is returned as given, queuing nothing); 0 when the ring filled first: the
 * bytes queued so far still play, so a push of at most 4096 bytes that returns 0
 * queued nothing and may simply be repeated later; -1 when the handle is not
 * initialised, data is NULL with bytes > 0, or the handle is NULL or deviceless.
 * data need only stay valid during the call.
 */
QZVAUDIO_API int32_t QZVAUDIO_CALL QZVAudioPlay_playData(QZVAudioPlay* handle, const void* data,
                                                         int32_t bytes);

/*
 * Stops playback at once, dropping what is still queued, and closes the device.
 * Returns within about a quarter of a second whatever the device does; one that
 * does not answer is closed once it does. Returns 0, or -1 for a NULL handle or
 * one without a device.
 */
QZVAUDIO_API int32_t QZVAUDIO_CALL QZVAudioPlay_deinit(QZVAudioPlay* handle);

/*
 * The same function as QZVAudioCapture_destroy. Returns 0, also for NULL; -1 only
 * for a capture handle destroyed from within its own callback.
 */
QZVAUDIO_API int32_t QZVAUDIO_CALL QZVAudioPlay_destroy(void* handle);

#ifdef __cplusplus
}
#endif

#endif /* QZVAUDIO_H */
