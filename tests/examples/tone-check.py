"""The tone the echo test plays, and the check of what the echo played back.

  tone-check.py play LIBRARY SECONDS  441 Hz, amplitude 8000, 44.1 kHz 16-bit stereo, played
                                      through the library at LIBRARY on the default output
  tone-check.py check FILE SECONDS    FILE's first SECONDS from the tone's start hold the tone
                                      with no break

441 Hz at 44.1 kHz repeats every 100 frames, so one period written over and over is the tone.
A break is silence cutting in, or a jump: the tone is never quiet for more than one sample round
each zero crossing, and x[n] = 2 cos(w) x[n-1] - x[n-2] predicts each sample from the two before
it to within the rounding, missing by thousands where the wave jumps.
"""
import array
import ctypes
import math
import sys
import time

RATE, FREQUENCY, AMPLITUDE = 44100, 441, 8000


def play(library, seconds):
    """The tone through the library, the ring kept full: its output runs on the same kind of
    stream as the echo's, so the two sinks keep the same clock."""
    lib = ctypes.CDLL(library)
    lib.QZVAudioPlay_create.restype = ctypes.c_void_p
    lib.QZVAudioPlay_init.argtypes = [ctypes.c_void_p] + [ctypes.c_int32] * 3
    lib.QZVAudioPlay_playData.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32]
    lib.QZVAudioPlay_destroy.argtypes = [ctypes.c_void_p]
    period = array.array("h")
    for n in range(RATE // FREQUENCY):
        sample = round(AMPLITUDE * math.sin(2 * math.pi * FREQUENCY * n / RATE))
        period.extend((sample, sample))
    block = period.tobytes() * 10240  # whole periods and whole 4096-byte blocks alike
    handle = lib.QZVAudioPlay_create()
    if lib.QZVAudioPlay_init(handle, 2, RATE, 16) != 0:
        print("tone-check.py: no output device for the tone")
        return 1
    end, offset = time.monotonic() + seconds, 0
    while time.monotonic() < end:
        piece = block[offset : offset + 4096]
        if lib.QZVAudioPlay_playData(handle, piece, len(piece)) == len(piece):
            offset = (offset + 4096) % len(block)
        else:
            time.sleep(0.005)
    lib.QZVAudioPlay_destroy(handle)
    return 0


def check(path, seconds):
    samples = array.array("h")
    with open(path, "rb") as heard:
        samples.frombytes(heard.read())
    left = samples[0::2]
    start = next((n for n, x in enumerate(left) if abs(x) > AMPLITUDE // 4), None)
    if start is None:
        print("echo check: the tone never came back")
        return 1
    end = start + seconds * RATE
    if len(left) < end:
        print(f"echo check: the recording ends {(end - len(left)) / RATE:.3f} s short of the minute")
        return 1
    k = 2 * math.cos(2 * math.pi * FREQUENCY / RATE)
    breaks, last, quiet = [], -RATE, 0
    for n in range(start + 2, end):
        quiet = quiet + 1 if abs(left[n]) < AMPLITUDE / 16 else 0
        if quiet > 3 or abs(left[n] - (k * left[n - 1] - left[n - 2])) > AMPLITUDE / 8:
            if n - last > RATE // 100:  # one break however many samples it spoils
                breaks.append((n - start) / RATE)
            last = n
    if breaks:
        shown = ", ".join(f"{t:.3f}" for t in breaks[:10])
        print(f"echo check: {len(breaks)} breaks after the tone's start, at {shown} s")
        return 1
    print(f"echo check: {seconds} s of the tone with no break (it started {start / RATE:.3f} s in)")
    return 0


if __name__ == "__main__":
    if sys.argv[1] == "play":
        sys.exit(play(sys.argv[2], float(sys.argv[3])))
    sys.exit(check(sys.argv[2], int(sys.argv[3])))
