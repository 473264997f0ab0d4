/*
 * Holds the help texts and puts together the tool's own page. tool() joins a fixed head, one row
 * for each entry of the command table it is given, and a fixed tail, so a command added to the
 * table shows up there without an edit here. The page of each command is a constant string that
 * nothing here checks against the options really parsed: a changed default, option or exit status
 * has to be changed in its text as well.
 */
#include "terminal/HelpText.h"

#include <algorithm>

namespace {

// Ends right after the "Commands:" line, because tool() appends the rows directly behind it.
const char kToolHead[] =
    "Usage: qzvaudio COMMAND [OPTION]... [FILE]...\n"
    "Play, record and check audio through the qzvaudio library. Options may stand\n"
    "before the command too: qzvaudio -D virtual tone.\n"
    "\n"
    "Commands:\n";

// Starts with an empty line to part it from the last command row. Its descriptions begin after 19
// characters, the same column tool() gives the summaries. Status 130 is 128 + 2, how a shell
// reports a death by SIGINT; interrupt::finish() brings it about by raising the caught signal
// again instead of returning a status.
const char kToolTail[] =
    "\n"
    "Devices (-D, --device):\n"
    "  default          the system's default output and input; when they do not open,\n"
    "                   play and record fail, and tone, loop and latency say so and\n"
    "                   use the virtual cable\n"
    "  virtual[:MS]     a virtual cable in real time: what plays is captured MS\n"
    "                   milliseconds later (at least 2); nothing else\n"
    "  wav:PATH         play into the WAV file PATH, or record from it\n"
    "  NAME             any other name is an ALSA PCM, as aplay takes it: hw:0,\n"
    "                   plughw:0,0, pulse, default:CARD=PCH; -L lists them\n"
    "\n"
    "  -h, --help       show help (also after a command: qzvaudio play --help)\n"
    "  -V, --version    show the version\n"
    "  -l, --list-devices\n"
    "                   list the sound cards' devices, as aplay -l does\n"
    "  -L, --list-pcms  list every device name -D takes, as aplay -L does\n"
    "\n"
    "Exit status: 0 on success, 1 on a failure (no device, unreadable file, refused format,\n"
    "a file cut short, audio lost while the device was away), 2 on a usage error. Ctrl-C\n"
    "ends a command cleanly and then by the signal (status 130).\n";

}  // namespace

namespace help {

// Rows come out in the order of commands. An empty list still gives a valid page, with no rows
// between head and tail.
std::string tool(const std::vector<Command>& commands) {
    std::string text = kToolHead;
    for (const auto& command : commands) {
        // An empty operands string means the command takes none, and then no space is added after
        // the name. The pointer is read without a check, so it must not be null.
        std::string usage =
            std::string(command.name) + (*command.operands ? " " : "") + command.operands;
        // Pads to 17 characters, which with the two leading spaces puts the summary after 19. A
        // longer usage grows by one space instead, so it never runs into its summary: "loop" is
        // padded from 4 to 17, while a usage of 20 characters becomes 21. The size + 1 also means
        // resize() never cuts anything off.
        usage.resize(std::max<std::size_t>(usage.size() + 1, 17), ' ');
        text += "  " + usage + command.summary + "\n";
    }
    return text + kToolTail;
}

// These arrays are const, which alone would make them local to this file; the extern declarations
// in HelpText.h, included above, let the command table link to them. In the mixing rule the
// divisor is the sum of one side's weights: for 5.1 that is 1 + 0.707 + 0.707 = 2.414, so three
// channels at full scale together reach exactly 1.0. The price is level: a front left channel
// sounding alone comes out at 1 / 2.414 = 0.414, about 7.7 dB lower.
const char kPlay[] =
    "Usage: qzvaudio play [OPTION]... FILE...\n"
    "Play sound files one after the other. FILE '-' reads standard input. A pipe or a\n"
    "character device (/dev/zero) plays as it comes, until its end or Ctrl-C; only FLAC\n"
    "and the few types that must seek are read whole first (up to 1 GiB).\n"
    "\n"
    "  -t, --type=raw        the input is headerless PCM (little-endian, 8-bit unsigned)\n"
    "  -r, --rate=HZ         raw input's sample rate (default 44100)\n"
    "  -c, --channels=N      raw input's channels (default 2)\n"
    "  -b, --bits=N          raw input's bits per sample: 8, 16, 24 or 32 (default 16)\n"
    "  -f, --format=FMT      raw input's format as aplay names it: U8, S8, S16_LE,\n"
    "                        S16_BE, S24_3LE, S24_3BE, S32_LE, S32_BE, FLOAT_LE,\n"
    "                        FLOAT_BE, FLOAT64_LE, FLOAT64_BE, cd (S16_LE, 44100 Hz,\n"
    "                        stereo) or dat (48000 Hz)\n"
    "  -d, --duration=SECONDS\n"
    "                        play at most this long of each file\n"
    "  -D, --device=DEV      default, virtual[:MS], wav:PATH or an ALSA name such as\n"
    "                        hw:0 or pulse (see qzvaudio --help)\n"
    "  -l, --list-devices    list the sound cards' playback devices\n"
    "  -L, --list-pcms       list the device names that play\n"
    "      --fast            with -D wav:PATH, write as fast as possible\n"
    "  -y, --force           with -D wav:PATH, replace an existing file\n"
    "  -q, --quiet           no status line and no summary\n"
    "  -v, --verbose         print the device's format and buffer geometry, as aplay -v\n"
    "  -h, --help            show this help\n"
    "\n"
    "Files are read with libsndfile: WAV, FLAC, Ogg and more. A corrupt file is refused;\n"
    "one that ends before its header says plays as far as it goes, with a warning, and\n"
    "the exit status is then 1. Floating-point samples play at their level (1.0 is full\n"
    "scale) as 32-bit; other depths than 8, 16, 24 and 32 bits play as 16-bit.\n"
    "\n"
    "Files of 3 to 8 channels are mixed down to stereo: front left and right as they are,\n"
    "the centre into both sides at 0.707, every other left or right channel into its side\n"
    "at 0.707, the low-frequency channel left out; each side is then divided by the sum of\n"
    "its weights, so the mix cannot clip (5.1: L = (FL + 0.707 C + 0.707 SL) / 2.414).\n"
    "Channels are placed as the file says, else in WAV's standard order.\n";

// Standard output may carry the recording itself, which is why -v is said to print on standard
// error. A WAV states its length in the header, ahead of the samples, and a pipe cannot be rewound
// to fill it in; so the length can be given there when -d tells it beforehand. The same limit
// keeps FLAC and AIFF off pipes. With the defaults, ten seconds are 44100 * 4 * 10 = 1764000 bytes
// of samples.
const char kRecord[] =
    "Usage: qzvaudio record [OPTION]... FILE\n"
    "Record from the input device until the duration is reached or Ctrl-C, into a\n"
    "WAV, FLAC, Ogg Vorbis, AIFF, AU or raw file. The file's ending names its type:\n"
    ".wav, .flac, .ogg, .aiff, .au, or .raw and .pcm for headerless PCM; a name\n"
    "without an ending is a WAV, and an ending of another type is refused. FILE '-'\n"
    "writes a WAV to standard output (raw with -t raw), saying its length when -d\n"
    "gives it. A pipe or device (/dev/null) is written as it is, without -y, in any\n"
    "type but FLAC and AIFF, which are finished in their header.\n"
    "\n"
    "  -d, --duration=SECONDS  stop after this long\n"
    "  -r, --rate=HZ           sample rate (default 44100)\n"
    "  -c, --channels=N        channels (default 2)\n"
    "  -b, --bits=N            bits per sample: 8, 16, 24 or 32 (default 16)\n"
    "  -f, --format=FMT        the format as aplay names it: U8, S16_LE, S24_3LE, S32_LE,\n"
    "                          cd (S16_LE, 44100 Hz, stereo) or dat (48000 Hz); for raw\n"
    "                          output also S8, S16_BE, S24_3BE, S32_BE, FLOAT_LE,\n"
    "                          FLOAT_BE, FLOAT64_LE or FLOAT64_BE\n"
    "  -t, --type=TYPE         the file's type whatever its name: wav, flac, ogg, aiff,\n"
    "                          au or raw (FLAC holds up to 24-bit samples)\n"
    "  -l, --list-devices      list the sound cards' capture devices\n"
    "  -L, --list-pcms         list the device names that capture\n"
    "  -D, --device=DEV        default, virtual[:MS], an ALSA name (hw:0, pulse) or\n"
    "                          wav:PATH, which records what PATH holds, in its format\n"
    "                          unless -f, -r, -c or -b say otherwise\n"
    "  -y, --force             replace an existing FILE\n"
    "  -q, --quiet             no status line and no summary\n"
    "  -v, --verbose           print the device's format and buffer geometry, as arecord\n"
    "                          -v (on standard error)\n"
    "  -h, --help              show this help\n";

// The level of -6 dBFS is about half of full scale. With the defaults, the limits for failing work
// out to a frequency more than 22 Hz away from 440, or less than half a second heard of the one
// second played.
const char kTone[] =
    "Usage: qzvaudio tone [OPTION]...\n"
    "Play a sine tone at -6 dBFS. When the device's input hears its output (the virtual\n"
    "cable, a sound server's monitor), report the level, length and frequency heard, and\n"
    "exit 1 when what came back is not the tone (silence, 5 % off, or under half its length).\n"
    "\n"
    "  -f, --frequency=HZ      the tone's frequency (default 440)\n"
    "  -d, --duration=SECONDS  how long (default 1)\n"
    "  -r, --rate=HZ           sample rate (default 44100)\n"
    "  -c, --channels=N        1 or 2 (default 2)\n"
    "  -b, --bits=N            bits per sample: 8, 16, 24 or 32 (default 16)\n"
    "  -D, --device=DEV        default, virtual[:MS], wav:PATH or an ALSA name\n"
    "      --fast              with -D wav:PATH, write as fast as possible\n"
    "  -y, --force             with -D wav:PATH, replace an existing file\n"
    "  -q, --quiet             no status line and no summary\n"
    "  -h, --help              show this help\n";

// The device list leaves out wav:PATH, which play, record and tone accept, and there is no --fast.
// Without -d the command runs until a signal: the first Ctrl-C sets the flag behind
// interrupt::requested(), and a second one ends the process at once.
const char kLoop[] =
    "Usage: qzvaudio loop [OPTION]...\n"
    "Play what the input captures, until the duration is reached or Ctrl-C.\n"
    "\n"
    "  -d, --duration=SECONDS  stop after this long\n"
    "  -r, --rate=HZ           sample rate (default 44100)\n"
    "  -c, --channels=N        1 or 2 (default 2)\n"
    "  -b, --bits=N            bits per sample: 8, 16, 24 or 32 (default 16)\n"
    "  -D, --device=DEV        default, virtual[:MS] or an ALSA name\n"
    "  -q, --quiet             no status line and no summary\n"
    "  -h, --help              show this help\n";

// The wait for the chunk depends on the format: by the sums in text::setup(), a chunk at the
// defaults is 1600 bytes, or 9.1 ms, so a click can wait up to that long before the callback sees
// it. A median is given because one late click hardly moves it, as it would a mean.
const char kLatency[] =
    "Usage: qzvaudio latency [OPTION]...\n"
    "Play short clicks and find them in the capture: the round trip from handing a click\n"
    "to the library to the capture callback that brings it back, as median and spread.\n"
    "It includes the wait for the capture chunk to fill. Needs an input that hears the\n"
    "output: the virtual cable, or a sound server's monitor.\n"
    "\n"
    "  -n, --count=N       clicks (default 10)\n"
    "  -r, --rate=HZ       sample rate (default 44100)\n"
    "  -c, --channels=N    1 or 2 (default 2)\n"
    "  -b, --bits=N        bits per sample: 8, 16, 24 or 32 (default 16)\n"
    "  -D, --device=DEV    default, virtual[:MS] or an ALSA name\n"
    "  -q, --quiet         no status line\n"
    "  -h, --help          show this help\n";

// Both directions count for the exit status, so a device that plays but cannot capture still gives
// 1. A script that needs just one of them has to read the output rather than the status.
const char kDevices[] =
    "Usage: qzvaudio devices [OPTION]...\n"
    "Show the output and input of a device, whether they open, and for which formats:\n"
    "8 to 32 bits, mono and stereo, at the usual rates from 8000 to 384000 Hz. Exits\n"
    "with 1 when either does not open.\n"
    "\n"
    "  -D, --device=DEV    default, virtual[:MS], wav:PATH or an ALSA name\n"
    "  -l, --list-devices  list the sound cards' devices\n"
    "  -L, --list-pcms     list every device name -D takes\n"
    "  -h, --help          show this help\n";

}  // namespace help
