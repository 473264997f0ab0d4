/*
 * Turns the argument vector into an Options value, or throws a usage error that names the command
 * and the bad argument. parse() first has commandFirst() bring the command to the front, because
 * the command's table row decides which options are accepted and what -f means. It then walks the
 * arguments once, looking each option up in kOptions and handing it to apply(), which checks the
 * value and stores it; a later option overwrites an earlier one. Rules that involve several
 * options or the operands wait until the walk is over, so they do not depend on argument order.
 */
#include "cli/Options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "cli/ToolError.h"

namespace {

// Which commands take an option is in their rows of the command table.
struct OptionSpec {
    // findShort() compares this with letters taken from C strings, which never contain 0, so an
    // entry with 0 can be reached by its long name only.
    char shortName;  // 0 for none
    const char* longName;
    bool takesValue;
    // Serves twice: as the bit number tested against the command's allowed options, and as the
    // case apply() switches on.
    OptionKey key;
};

// Two entries share the letter f, and their order matters: when the command takes neither, or is
// not known yet, findShort() falls back to the first.
const OptionSpec kOptions[] = {
    {'h', "help", false, kHelpOption},
    {'q', "quiet", false, kQuietOption},
    {'y', "force", false, kForceOption},
    {0, "fast", false, kFastOption},
    {'r', "rate", true, kRateOption},
    {'c', "channels", true, kChannelsOption},
    {'b', "bits", true, kBitsOption},
    {'f', "format", true, kFormatOption},  // play and record: aplay's -f
    {'d', "duration", true, kDurationOption},
    {'f', "frequency", true, kFrequencyOption},  // tone: -f is the frequency
    {'n', "count", true, kCountOption},
    {'t', "type", true, kTypeOption},
    {'D', "device", true, kDeviceOption},
    {'l', "list-devices", false, kListCardsOption},  // aplay's names for them
    {'L', "list-pcms", false, kListNamesOption},
    {'v', "verbose", false, kVerboseOption},  // aplay's: the device's setup
};

// Starts an error message with the command, as in "tone: ", or with nothing while no command is
// known.
std::string prefix(const std::string& command) {
    return command.empty() ? "" : command + ": ";
}

// Parses a decimal number from low to high, both included, or throws. The range is checked on the
// 64-bit value before it is narrowed, so 4294967297 is refused instead of wrapping round to 1.
std::uint32_t wholeNumber(const std::string& command, const std::string& option,
                          const std::string& text, std::uint32_t low, std::uint32_t high) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so a stale ERANGE would
    // reject a good number.
    errno = 0;
    unsigned long long value = std::strtoull(begin, &end, 10);
    // Empty text needs its own test: strtoull gives 0 and leaves end on the terminator, which
    // would pass where low is 0, as for the cable's delay. Signs are tested because strtoull
    // accepts them and negates a value with a minus.
    if (text.empty() || *end != '\0' || errno == ERANGE || text[0] == '-' || text[0] == '+' ||
        value < low || value > high) {
        throw ToolError::usage(prefix(command) + "bad value '" + text + "' for " + option +
                               ": expected a whole number from " + std::to_string(low) + " to " +
                               std::to_string(high));
    }
    return static_cast<std::uint32_t>(value);
}

// Parses a plain decimal above 0 and up to high, or throws. Zero is refused, so a caller that gets
// a value can divide by it.
double positiveNumber(const std::string& command, const std::string& option,
                      const std::string& text, double high) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    double value = std::strtod(begin, &end);
    // strtod also reads exponents, hexadecimal, inf and nan; allowing digits and dots alone shuts
    // those out. Text such as "1.2.3" passes this test but stops strtod at the second dot, where
    // the check of end catches it.
    bool digitsOnly = !text.empty() && text.find_first_not_of("0123456789.") == std::string::npos;
    if (!digitsOnly || *end != '\0' || errno == ERANGE || !std::isfinite(value) || value <= 0 ||
        value > high) {
        // The limit is printed through an integer so that it reads 86400 and not 86400.000000.
        throw ToolError::usage(prefix(command) + "bad value '" + text + "' for " + option +
                               ": expected a number above 0, at most " +
                               std::to_string(static_cast<long long>(high)));
    }
    return value;
}

// aplay's names for formats: the depth the library carries the samples in, for raw input in
// another layout that layout, and for cd and dat the rate and channels too. Case does not
// matter, as in aplay.
struct FormatName {
    const char* name;
    std::uint32_t bits;
    // When false, parseFormat() records the name in Options::encoding, since the depth alone
    // cannot tell S16_BE from S16_LE.
    bool libraryLayout;  // the library's own: no encoding to note
    std::uint32_t rate;  // 0: left as it is
    std::uint32_t channels;
};

const FormatName kFormatNames[] = {
    {"U8", 8, true, 0, 0},            // 8-bit unsigned
    {"S16_LE", 16, true, 0, 0},       // 16-bit signed, little-endian as every depth
    {"S24_3LE", 24, true, 0, 0},      // 24-bit signed, packed in three bytes
    {"S32_LE", 32, true, 0, 0},       // 32-bit signed
    {"S8", 8, false, 0, 0},           // raw input only, from here on
    {"S16_BE", 16, false, 0, 0},      // big-endian, carried as the library's 16-bit
    {"S24_3BE", 24, false, 0, 0},     //
    {"S32_BE", 32, false, 0, 0},      //
    {"FLOAT_LE", 32, false, 0, 0},    // 32-bit float, 1.0 full scale, carried as 32-bit
    {"FLOAT_BE", 32, false, 0, 0},    //
    {"FLOAT64_LE", 32, false, 0, 0},  // 64-bit float
    {"FLOAT64_BE", 32, false, 0, 0},  //
    {"cd", 16, true, 44100, 2},       // 16-bit stereo at 44.1 kHz
    {"dat", 16, true, 48000, 2},      // 16-bit stereo at 48 kHz
};

bool sameLetters(const std::string& a, const std::string& b) {
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// Sets the depth and encoding together, so that a second -f leaves nothing of the first in either.
// An unknown name changes nothing and throws.
void parseFormat(Options& options, const std::string& name, const std::string& text) {
    for (const auto& known : kFormatNames) {
        if (sameLetters(text, known.name)) {
            options.bits = known.bits;
            // Stores the table's spelling, not the user's: "s16_be" gives bits 16 and encoding
            // "S16_BE", while "s16_le" gives bits 16 and an empty encoding.
            options.encoding = known.libraryLayout ? "" : known.name;
            // Only cd and dat get here. The last option wins: "-r 8000 -f cd" ends at 44100 Hz,
            // "-f cd -r 8000" at 8000 Hz with 2 channels.
            if (known.rate != 0) {
                options.rate = known.rate;
                options.channels = known.channels;
            }
            return;
        }
    }
    throw ToolError::usage(prefix(options.command) + "bad value '" + text + "' for " + name +
                           ": expected U8, S8, S16_LE, S16_BE, S24_3LE, S24_3BE, S32_LE, "
                           "S32_BE, FLOAT_LE, FLOAT_BE, FLOAT64_LE, FLOAT64_BE, cd or dat");
}

// Tries the reserved words and prefixes before the general case, since nearly any text would be
// accepted as a platform name. Such a name is stored unchecked; whether the device exists is not
// decided here.
void parseDevice(Options& options, const std::string& text) {
    if (text == "default") {
        options.device = Options::Device::Default;
    } else if (text == "virtual") {
        options.device = Options::Device::Virtual;
    } else if (text.rfind("virtual:", 0) == 0) {
        options.device = Options::Device::Virtual;
        // "virtual:" is 8 characters long, so "virtual:250" leaves "250". With nothing after the
        // colon the text is empty and wholeNumber() throws; plain "virtual" leaves the delay as it
        // was.
        options.cableDelayMs =
            wholeNumber(options.command, "the cable's delay", text.substr(8), 0, 10000);
    } else if (text.rfind("wav:", 0) == 0 && text.size() > 4) {
        options.device = Options::Device::Wav;
        options.wavPath = text.substr(4);
    } else if (!text.empty() && text != "wav:") {
        // Any other name is the platform's to know: an ALSA PCM (hw:0, plughw:0,0, pulse).
        options.device = Options::Device::Named;
        options.deviceName = text;
    } else {
        throw ToolError::usage(prefix(options.command) + "bad device '" + text +
                               "': expected default, virtual[:DELAY_MS], wav:PATH or a name " +
                               "(qzvaudio -L lists them)");
    }
}

// Stores one option that parse() has already found to be allowed for the command. name is the
// spelling the user chose, "-r" or "--rate", and appears in error messages; value is empty for
// options that take none.
void apply(Options& options, OptionKey key, const std::string& name, const std::string& value) {
    const std::string& command = options.command;
    switch (key) {
        case kHelpOption:
            options.help = true;
            break;
        case kQuietOption:
            options.quiet = true;
            break;
        case kForceOption:
            options.force = true;
            break;
        case kVerboseOption:
            options.verbose = true;
            break;
        case kFastOption:
            options.fast = true;
            break;
        case kRateOption:
            options.rate = wholeNumber(command, name, value, 1000, 768000);
            break;
        case kChannelsOption:
            options.channels = wholeNumber(command, name, value, 1, 8);
            break;
        case kBitsOption: {
            auto bits = wholeNumber(command, name, value, 8, 32);
            // The range check lets through depths such as 12 or 20; this keeps whole bytes only.
            if (bits % 8 != 0) {
                throw ToolError::usage(prefix(command) + "bad value '" + value + "' for " + name +
                                       ": expected 8, 16, 24 or 32");
            }
            options.bits = bits;
            options.encoding.clear();  // -b after -f: the library's layout at that depth
            break;
        }
        case kFormatOption:
            parseFormat(options, name, value);
            break;
        case kDurationOption:
            options.duration = positiveNumber(command, name, value, 86400);
            break;
        case kFrequencyOption:
            options.frequency = positiveNumber(command, name, value, 384000);
            break;
        case kCountOption:
            options.count = wholeNumber(command, name, value, 1, 1000);
            break;
        case kTypeOption: {
            // play reads every type by its content and needs telling only of raw PCM;
            // record writes the types libsndfile writes.
            const bool record = command == "record";
            const std::vector<std::string> types =
                record ? std::vector<std::string>{"wav", "flac", "ogg", "aiff", "au", "raw"}
                       : std::vector<std::string>{"raw", "wav"};
            if (std::find(types.begin(), types.end(), value) == types.end()) {
                throw ToolError::usage(prefix(command) + "bad value '" + value + "' for " + name +
                                       (record ? ": expected wav, flac, ogg, aiff, au or raw"
                                               : ": expected raw or wav"));
            }
            options.type = value;
            break;
        }
        case kDeviceOption:
            parseDevice(options, value);
            break;
        case kListCardsOption:
            options.listCards = true;
            break;
        case kListNamesOption:
            options.listNames = true;
            break;
    }
}

// Matches the whole name, without the dashes; an abbreviation such as "--dur" is not found.
const OptionSpec* findLong(const std::string& name) {
    for (const auto& known : kOptions) {
        if (name == known.longName) {
            return &known;
        }
    }
    return nullptr;
}

// The option a command takes by that letter (-f is one thing to tone, another to record), or
// else the first by it.
const OptionSpec* findShort(char name, unsigned allowed) {
    // Kept as the fallback when no entry with this letter is allowed. The result may therefore be
    // an option the command does not take, so parse() tests the bit again; callers that pass 0
    // only want to know whether the letter exists or takes a value.
    const OptionSpec* first = nullptr;
    for (const auto& known : kOptions) {
        if (known.shortName == name) {
            if (allowed & (1u << known.key)) {
                return &known;
            }
            first = first ? first : &known;
        }
    }
    return first;
}

// Tells a known option from a mistyped one, whatever the command. For a short bundle it looks at
// the first letter only.
bool isOption(const std::string& arg) {
    if (arg.rfind("--", 0) == 0) {
        // For "--rate=8000" the '=' is at 6, so 4 characters are taken: "rate". Without '=' the
        // count is huge and substr stops at the end of the text.
        return findLong(arg.substr(2, arg.find('=') - 2)) != nullptr;
    }
    return arg.size() > 1 && findShort(arg[1], 0) != nullptr;
}

// Whether arg is an option whose value is the next argument (-D virtual, --rate 8000, -qD x).
bool valueFollows(const std::string& arg) {
    if (arg.rfind("--", 0) == 0) {
        // A name with "=value" attached is not found in the table, which gives the right answer:
        // the next argument is not its value.
        const OptionSpec* known = findLong(arg.substr(2));
        return known != nullptr && known->takesValue;
    }
    for (std::size_t k = 1; k < arg.size(); ++k) {
        const OptionSpec* known = findShort(arg[k], 0);
        if (known != nullptr && known->takesValue) {
            // The first letter that takes a value claims the rest of the argument. In "-qD"
            // nothing is left after D, so the value follows; in "-r8000" it is attached.
            return k + 1 == arg.size();
        }
    }
    return false;
}

// Options may stand before the command as well as after it (qzvaudio -D virtual tone): the
// arguments with the command moved to the front, so that every option is read as the
// command's. The command is the first argument that is neither an option nor an option's
// value; a "--" before it ends the options there too. Without a command, as they were.
std::vector<std::string> commandFirst(int argc, const char* const* argv) {
    // Holds the options seen so far with their values, in order. "-D virtual tone -r 8000" becomes
    // "tone -D virtual -r 8000".
    std::vector<std::string> before;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A "--" with nothing after it has no command to introduce and is kept like any other
        // argument.
        bool endOfOptions = arg == "--" && i + 1 < argc;
        if (endOfOptions || arg.empty() || arg[0] != '-' || arg == "-") {
            int command = endOfOptions ? i + 1 : i;
            std::vector<std::string> args{argv[command]};
            args.insert(args.end(), before.begin(), before.end());
            // Put back after the moved options, so they are still read as options and what follows
            // the command as operands: "-q -- play a.wav" becomes "play -q -- a.wav".
            if (endOfOptions) {
                args.emplace_back("--");
            }
            args.insert(args.end(), argv + command + 1, argv + argc);
            return args;
        }
        before.push_back(arg);
        // Steps over the value as well; otherwise "virtual" in "-D virtual tone" would be taken
        // for the command.
        if (valueFollows(arg) && i + 1 < argc) {
            before.emplace_back(argv[++i]);
        }
    }
    return before;
}

// play takes one or more files, record exactly one, and the other commands none.
void checkOperands(const Options& options) {
    const auto& command = options.command;
    std::size_t n = options.operands.size();
    if (command == "play" && n == 0) {
        throw ToolError::usage("play: missing FILE operand");
    }
    if (command == "record" && n == 0) {
        throw ToolError::usage("record: missing FILE operand");
    }
    if (command == "record" && n > 1) {
        throw ToolError::usage("record: one FILE only, got '" + options.operands[1] + "' too");
    }
    if (command != "play" && command != "record" && n > 0) {
        throw ToolError::usage(command + ": unexpected operand '" + options.operands[0] + "'");
    }
}

// Needs the finished options, since each rule weighs one setting against another or against the
// command. Options left unset pass, apart from the rate for tone, which is then taken as 44100.
void checkCombinations(const Options& options) {
    const auto& command = options.command;
    if (options.fast && !options.onWavFile()) {
        throw ToolError::usage(command + ": --fast needs -D wav:PATH");
    }
    if ((command == "loop" || command == "latency") && options.onWavFile()) {
        throw ToolError::usage(command + ": needs a device that plays and captures; -D wav:PATH " +
                               "only does one");
    }
    if ((command == "tone" || command == "loop" || command == "latency") && options.channels &&
        *options.channels > 2) {
        throw ToolError::usage(command + ": at most 2 channels");
    }
    if (command == "tone") {
        double rate = options.rate ? *options.rate : 44100.0;
        // A sampled tone must stay below half the rate: at 44100 Hz, 22049 passes and 22050 is
        // refused.
        if (options.frequency >= rate / 2) {
            throw ToolError::usage("tone: the frequency must be below half the rate");
        }
    }
    bool raw = options.type == "raw";
    // -f needs no test of its own, because parseFormat() always sets bits. Since this runs after
    // the walk, "-r 8000 -t raw" and "-t raw -r 8000" are treated alike.
    if (command == "play" && !raw && (options.rate || options.channels || options.bits)) {
        throw ToolError::usage("play: -f, -r, -c and -b describe raw input; add -t raw");
    }
}

}  // namespace

Options Options::parse(int argc, const char* const* argv, const std::vector<Command>& commands) {
    Options options;
    const std::vector<std::string> args = commandFirst(argc, argv);
    const std::size_t count = args.size();
    std::size_t i = 0;
    unsigned allowed = 0;
    // After commandFirst() a command can only be the first argument. If that is an option, the
    // command stays empty and the loop accepts just the options that stand alone, such as
    // --version.
    if (i < count && (args[i].empty() || args[i][0] != '-' || args[i] == "-")) {
        options.command = args[i++];
        const Command* known = nullptr;
        for (const auto& command : commands) {
            if (options.command == command.name) {
                known = &command;
            }
        }
        if (known == nullptr) {
            throw ToolError::usage("unknown command '" + options.command +
                                   "' (try 'qzvaudio --help')");
        }
        allowed = known->options;
    }
    bool endOfOptions = false;
    std::string help =
        options.command.empty() ? "qzvaudio --help" : "qzvaudio " + options.command + " --help";

    for (; i < count; ++i) {
        const std::string& arg = args[i];
        // A lone "-" counts as an operand, and after "--" so does anything, which lets a file name
        // begin with a dash.
        if (endOfOptions || arg == "-" || arg.empty() || arg[0] != '-') {
            if (options.command.empty()) {
                throw ToolError::usage("unknown command '" + arg + "' (try 'qzvaudio --help')");
            }
            options.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            endOfOptions = true;
            continue;
        }
        if (options.command.empty()) {
            if (arg == "--version" || arg == "-V") {
                options.version = true;
                continue;
            }
            if (arg == "--help" || arg == "-h") {
                options.help = true;
                continue;
            }
            if (arg == "--list-devices" || arg == "-l") {
                options.listCards = true;
                continue;
            }
            if (arg == "--list-pcms" || arg == "-L") {
                options.listNames = true;
                continue;
            }
            // A real option without a command, as in "qzvaudio -r 8000", gets a different message
            // from a misspelt one.
            throw ToolError::usage(isOption(arg)
                                       ? "missing COMMAND after the options (try 'qzvaudio --help')"
                                       : "unknown option '" + arg + "' (try 'qzvaudio --help')");
        }
        if (arg.rfind("--", 0) == 0) {
            std::string name = arg.substr(2);
            std::string value;
            bool hasValue = false;
            // Splits at the first '=', so "--device=wav:a=b.wav" keeps "wav:a=b.wav" whole.
            // hasValue is separate from value because "--rate=" has an empty value, which must be
            // rejected and not replaced by the next argument.
            auto eq = name.find('=');
            if (eq != std::string::npos) {
                value = name.substr(eq + 1);
                name = name.substr(0, eq);
                hasValue = true;
            }
            const OptionSpec* known = findLong(name);
            if (known == nullptr || (allowed & (1u << known->key)) == 0) {
                throw ToolError::usage(options.command + ": unknown option '--" + name +
                                       "' (try '" + help + "')");
            }
            if (known->takesValue && !hasValue) {
                if (i + 1 >= count) {
                    throw ToolError::usage(options.command + ": option '--" + name +
                                           "' needs a value");
                }
                // The next argument is taken whatever it looks like, even with a leading dash;
                // apply() judges it. Advancing i keeps the loop from reading it again as an
                // operand.
                value = args[++i];
            } else if (!known->takesValue && hasValue) {
                throw ToolError::usage(options.command + ": option '--" + name +
                                       "' takes no value");
            }
            apply(options, known->key, "--" + name, value);
            continue;
        }
        // Short options, possibly bundled (-qy) or with the value attached (-r8000).
        for (std::size_t k = 1; k < arg.size(); ++k) {
            // In "-qr8000", q is applied as a flag and the loop goes on; r then takes "8000" as
            // its value and the loop ends.
            const OptionSpec* known = findShort(arg[k], allowed);
            std::string name = std::string("-") + arg[k];
            if (known == nullptr || (allowed & (1u << known->key)) == 0) {
                throw ToolError::usage(options.command + ": unknown option '" + name + "' (try '" +
                                       help + "')");
            }
            if (!known->takesValue) {
                apply(options, known->key, name, "");
                continue;
            }
            std::string value;
            if (k + 1 < arg.size()) {
                value = arg.substr(k + 1);
            } else if (i + 1 < count) {
                value = args[++i];
            } else {
                throw ToolError::usage(options.command + ": option '" + name + "' needs a value");
            }
            apply(options, known->key, name, value);
            // The value has used up the rest of this argument, so its characters must not be read
            // as further options.
            break;
        }
    }
    // Help and the device lists do not need a complete command line, so "play --help" works
    // without a FILE. Bad values have still been refused during the walk.
    if (!options.help && !options.command.empty() && !options.listCards && !options.listNames) {
        checkOperands(options);
        checkCombinations(options);
    }
    return options;
}
