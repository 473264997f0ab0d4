"""A Python host of qzvaudio through ctypes: plays a one-second 440 Hz tone on the default output
and records the default capture device while it plays, as examples/host/tone_and_record.c does.

    LD_LIBRARY_PATH=<prefix>/lib python3 tone_and_record.py [--require-device]

What Python needs to know:
  - Give every function its argtypes and restype. A handle is a pointer: with ctypes' default
    restype, int, a 64-bit handle is cut to 32 bits and the next call crashes. Declare the
    creates' restype c_void_p, and c_void_p for every handle argument.
  - The callback is a CFUNCTYPE object (the library's convention is cdecl on Windows too: load
    it with ctypes.CDLL, not WinDLL). Keep that object alive until deinit or destroy has
    returned: ctypes frees the code the library calls when the object is collected.
  - The callback runs on the library's worker thread, a thread Python did not start: ctypes takes
    the GIL for it. It must be quick, copying the bytes out (ctypes.string_at) and returning; one
    held up for longer than sixteen chunks' worth of audio (0.8 s of the 16 kHz mono here, 145 ms
    of 44.1 kHz stereo), by its own work or by a thread that keeps the GIL, loses audio.
  - data is valid only during the call: copy it, never keep the pointer.

It exits 0 also on a machine without sound devices, after saying so; with --require-device it
exits 1 unless the tone was played and half a second of audio was recorded. It exits 2 when the
library cannot be loaded or answers outside its documented results.
"""
import array
import ctypes
import math
import sys
import time

RATE, CHANNELS, BITS, BLOCK = 44100, 2, 16, 4096
OK, NO_DEVICE, BROKEN = 0, 1, 2

CaptureCallback = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint32)


def load():
    """The library by its SONAME (QZVAUDIO_SONAME in the header), every function typed."""
    name = "qzvaudio.dll" if sys.platform == "win32" else "libqzvaudio.so.0"
    lib = ctypes.CDLL(name)
    handle, i32 = ctypes.c_void_p, ctypes.c_int32
    signatures = {
        "QZVAudioPlay_create": (handle, []),
        "QZVAudioPlay_init": (i32, [handle, i32, i32, i32]),
        "QZVAudioPlay_playData": (i32, [handle, ctypes.c_void_p, i32]),
        "QZVAudioPlay_deinit": (i32, [handle]),
        "QZVAudioPlay_destroy": (i32, [handle]),
        "QZVAudioCapture_create": (handle, []),
        "QZVAudioCapture_init": (i32, [handle, i32, i32, i32, CaptureCallback, ctypes.c_void_p]),
        "QZVAudioCapture_getData": (i32, [handle, ctypes.c_void_p, i32]),
        "QZVAudioCapture_deinit": (i32, [handle]),
        "QZVAudioCapture_destroy": (i32, [handle]),
    }
    for function, (restype, argtypes) in signatures.items():
        getattr(lib, function).restype = restype
        getattr(lib, function).argtypes = argtypes
    return lib


class Recording:
    """What the callback keeps: bytes copied out on the worker thread, read after deinit."""

    def __init__(self):
        self.pieces = []
        # The one object the library calls: it lives as long as this recording.
        self.callback = CaptureCallback(self.on_captured)

    def on_captured(self, user_data, data, count):
        self.pieces.append(ctypes.string_at(data, count))  # quick: copy and return

    def peak(self):
        samples = array.array("h", b"".join(self.pieces))
        return max((abs(s) for s in samples), default=0)


def play_tone(lib):
    tone = array.array("h")
    for n in range(RATE):
        sample = int(8000 * math.sin(2 * math.pi * 440 * n / RATE))
        tone.extend((sample, sample))
    data = tone.tobytes()
    play = lib.QZVAudioPlay_create()
    if not play:
        print("QZVAudioPlay_create: out of memory", file=sys.stderr)
        return BROKEN
    if lib.QZVAudioPlay_init(play, CHANNELS, RATE, BITS) != 0:
        print("playback: no output device could be opened")
        lib.QZVAudioPlay_destroy(play)
        return NO_DEVICE
    buffer = ctypes.create_string_buffer(data, len(data))
    result, offset, waited = OK, 0, 0.0
    # A block at a time; 0 means the ring is full: the ring frees a block every 4096 / B
    # seconds (23 ms here), so wait 10 ms and push the same block again.
    while offset < len(data) and result == OK:
        count = min(BLOCK, len(data) - offset)
        queued = lib.QZVAudioPlay_playData(play, ctypes.byref(buffer, offset), count)
        if queued == count:
            offset, waited = offset + count, 0.0
        elif queued == 0 and waited < 2.0:
            time.sleep(0.01)
            waited += 0.01
        elif queued == 0:
            print("playback: the output device stopped taking audio")
            result = NO_DEVICE
        else:
            print(f"QZVAudioPlay_playData returned {queued}", file=sys.stderr)
            result = BROKEN
    if result == OK:
        # deinit drops what is still queued: wait until the ring and the device's buffer
        # have played, (7 + 3) blocks at 176,400 bytes a second, and a little more.
        time.sleep((7 + 3) * BLOCK / (RATE * CHANNELS * BITS // 8) + 0.02)
        print("playback: played one second of a 440 Hz tone")
    if lib.QZVAudioPlay_deinit(play) != 0 or lib.QZVAudioPlay_destroy(play) != 0:
        print("QZVAudioPlay_deinit or _destroy failed", file=sys.stderr)
        result = BROKEN
    return result


def main():
    require_device = "--require-device" in sys.argv[1:]
    try:
        lib = load()
    except OSError as error:
        print(f"cannot load qzvaudio: {error}", file=sys.stderr)
        return BROKEN
    recording = Recording()
    capture = lib.QZVAudioCapture_create()
    # 16-bit mono at 16 kHz; init returns 0 also without a device: the library keeps trying.
    if not capture or lib.QZVAudioCapture_init(capture, 1, 16000, 16, recording.callback, None) != 0:
        print("QZVAudioCapture_create or _init failed", file=sys.stderr)
        return BROKEN
    played = play_tone(lib)
    if played != OK:
        time.sleep(1.1)
    # Once deinit has returned the callback is not called again: the recording is ours.
    recorded = OK
    if lib.QZVAudioCapture_deinit(capture) != 0 or lib.QZVAudioCapture_destroy(capture) != 0:
        print("QZVAudioCapture_deinit or _destroy failed", file=sys.stderr)
        recorded = BROKEN
    heard = sum(len(piece) for piece in recording.pieces)
    if recorded == OK and heard < 16000:
        print(f"capture: recorded {heard} bytes, less than half a second")
        recorded = NO_DEVICE
    elif recorded == OK:
        print(f"capture: recorded {heard} bytes, peak level {recording.peak()} of 32767")
    if BROKEN in (played, recorded):
        return BROKEN
    if require_device and (played, recorded) != (OK, OK):
        return NO_DEVICE
    return OK


if __name__ == "__main__":
    sys.exit(main())
