// The benchmark's one measuring wrapper, and the table it makes of what it measured.
//
//   qzv_bench_measure run LABEL AUDIO_SECONDS SERVER_PID -- PROGRAM ARGS...
//       runs the program and prints one tab-separated line: label, audio seconds, user+system
//       CPU ms (wait4), voluntary and involuntary switches, peak RSS KiB, peak threads, the
//       sound server's CPU ms over the same span (SERVER_PID 0: none), wall ms, exit status.
//   qzv_bench_measure table FILE
//       prints, for each label in order of first appearance, the medians of those lines with
//       the CPU's spread, and the CPU's and the voluntary switches' ratios to the first label
//       of the same kind (the text before the first ':' of the label: "play", "capture").
//   qzv_bench_measure median FILE LABEL FIELD
//       prints the median of one field over the label's good runs: cpu, voluntary or server
//       (per audio-second), rss (KiB), threads, or wall (seconds of wall time per audio-second);
//       nothing, and exit status 1, when the label has no good run.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// utime + stime of a process in milliseconds, or -1 when it cannot be read.
double processCpuMs(long pid) {
    // Pid 0 means no server was named.
    if (pid <= 0) {
        return -1;
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The second field of stat is the command name in parentheses, which may itself hold spaces or
    // parentheses. Searching for the last one finds its true end, and skipping two characters from
    // there lands on field 3.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    // Counting starts at 3 so that the index matches the field numbers of proc(5), where 14 is
    // user time and 15 is system time.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) {
            utime = std::strtoull(field.c_str(), nullptr, 10);
        } else if (i == 15) {
            stime = std::strtoull(field.c_str(), nullptr, 10);
        }
    }
    // The kernel gives these times in clock ticks: at 100 ticks a second, 250 ticks are 2500 ms.
    return static_cast<double>(utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Gives 0 when the process is gone or its status has no such line, which leaves the caller's
// running maximum unchanged.
int threadsOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 8, "Threads:") == 0) {
            return std::atoi(line.c_str() + 8);
        }
    }
    return 0;
}

// Forks the program, polls it until it ends, then prints its figures as one line in the field
// order that readResults expects. The label goes out unescaped, so a tab inside it would shift the
// fields.
int run(int argc, char** argv) {
    if (argc < 7 || std::strcmp(argv[5], "--") != 0) {
        std::fprintf(stderr, "usage: %s run LABEL AUDIO_SECONDS SERVER_PID -- PROGRAM ARGS...\n",
                     argv[0]);
        return 2;
    }
    const char* label = argv[2];
    const double audioSeconds = std::atof(argv[3]);
    const long server = std::atol(argv[4]);
    // Read before the fork so that the server's share of the program's start-up is counted. The
    // figure is the whole server's, so work it does for other clients in that span is included.
    const double serverBefore = processCpuMs(server);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        execvp(argv[6], argv + 6);
        std::perror(argv[6]);
        // Leaves without running the parent's exit handlers or flushing its copied stdio buffers.
        // 127 is the shell's code for a command that could not be run.
        _exit(127);
    }
    int peakThreads = 0;
    int status = 0;
    struct rusage usage;
    std::memset(&usage, 0, sizeof usage);
    for (;;) {
        // Does not block, so that threads can be sampled while the child runs. The usage is filled
        // in when the child is reaped, and includes descendants it has itself waited for.
        const pid_t done = wait4(child, &status, WNOHANG, &usage);
        if (done == child) {
            break;
        }
        // Sampled about every 5 ms, so threads that come and go between two looks are missed. The
        // same sleep can add up to about that much to the wall time.
        peakThreads = std::max(peakThreads, threadsOf(child));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double serverMs = server > 0 ? processCpuMs(server) - serverBefore : 0.0;
    const double cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    // A program killed by a signal is reported as a shell would: SIGKILL, 9, becomes 137.
    const int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::printf("%s\t%.3f\t%.3f\t%ld\t%ld\t%ld\t%d\t%.1f\t%.1f\t%d\n", label, audioSeconds, cpuMs,
                usage.ru_nvcsw, usage.ru_nivcsw, usage.ru_maxrss, peakThreads, serverMs, wallMs,
                exitCode);
    // The program's own code is in the printed line; the wrapper's status says just whether it was
    // zero.
    return exitCode == 0 ? 0 : 1;
}

// One good run. Counts are held as doubles too, so that one pointer-to-member type reaches every
// field.
struct Sample {
    double audioSeconds, cpuMs, voluntary, involuntary, rssKiB, threads, serverMs, wallMs;
};

// Takes a copy, so sorting leaves the caller's values in order. 3, 1, 2 give 2; 1, 2, 3, 4 give
// 2.5; an empty list gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0.0 : (n % 2 != 0 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0);
}

// Field is anything callable on a Sample: medianOf passes function pointers, table passes lambdas.
template <typename Field>
std::vector<double> column(const std::vector<Sample>& samples, Field field) {
    std::vector<double> out;
    for (const Sample& s : samples) {
        out.push_back(field(s));
    }
    return out;
}

// A label appears once in order whether its runs succeeded or not; byLabel gets the good runs from
// readResults and failures counts the rest.
struct Results {
    std::vector<std::string> order;  // labels in order of first appearance
    std::map<std::string, std::vector<Sample>> byLabel;
    std::map<std::string, int> failures;
};

Results readResults(const char* path) {
    std::ifstream in(path);
    Results r;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string label;
        Sample s;
        int exitCode = 0;
        // The label is read up to the tab, so it may contain spaces. A line with a missing or
        // unreadable field is skipped and not counted as a failure.
        if (!std::getline(fields, label, '\t') ||
            !(fields >> s.audioSeconds >> s.cpuMs >> s.voluntary >> s.involuntary >> s.rssKiB >>
              s.threads >> s.serverMs >> s.wallMs >> exitCode)) {
            continue;
        }
        // Tested before either map is touched, so a label whose first run failed still keeps its
        // place.
        if (r.byLabel.count(label) == 0 && r.failures.count(label) == 0) {
            r.order.push_back(label);
        }
        // A run without positive audio time is counted as failed as well, because the figures
        // later divide by it.
        if (exitCode != 0 || s.audioSeconds <= 0) {
            ++r.failures[label];
            continue;
        }
        r.byLabel[label].push_back(s);
    }
    return r;
}

// Returns 1 without output when the label has no good run, and 2 for an unknown field name.
int medianOf(const char* path, const std::string& label, const std::string& field) {
    const Results r = readResults(path);
    const auto found = r.byLabel.find(label);
    if (found == r.byLabel.end() || found->second.empty()) {
        return 1;
    }
    // Lambdas without captures convert to plain function pointers, so one map can hold them all.
    // Ratios are taken per run and the median afterwards: 2500 ms of wall time for 2 s of audio
    // counts as 1.25.
    const std::map<std::string, double (*)(const Sample&)> fields = {
        {"cpu", [](const Sample& s) { return s.cpuMs / s.audioSeconds; }},
        {"voluntary", [](const Sample& s) { return s.voluntary / s.audioSeconds; }},
        {"server", [](const Sample& s) { return s.serverMs / s.audioSeconds; }},
        {"rss", [](const Sample& s) { return s.rssKiB; }},
        {"threads", [](const Sample& s) { return s.threads; }},
        {"wall", [](const Sample& s) { return s.wallMs / 1000.0 / s.audioSeconds; }},
    };
    const auto pick = fields.find(field);
    if (pick == fields.end()) {
        std::fprintf(stderr, "qzv_bench_measure: no field %s\n", field.c_str());
        return 2;
    }
    std::printf("%.4f\n", median(column(found->second, pick->second)));
    return 0;
}

// Prints a new heading whenever the kind differs from the previous label's, so labels of one kind
// should stand together in the file. If they don't, the heading is repeated but the kind's first
// baseline still holds.
int table(const char* path) {
    Results results = readResults(path);
    const std::vector<std::string>& order = results.order;
    std::map<std::string, std::vector<Sample>>& byLabel = results.byLabel;
    std::map<std::string, int>& failures = results.failures;
    std::map<std::string, double> baseline;     // kind -> median CPU per audio-second
    std::map<std::string, double> baseWakeups;  // kind -> median voluntary switches a second
    std::string kind;
    for (const std::string& label : order) {
        // Without a colon the whole label is the kind. The name below is then the whole label too,
        // since npos + 1 wraps to 0.
        const std::string thisKind = label.substr(0, label.find(':'));
        if (thisKind != kind) {
            kind = thisKind;
            std::printf(
                "\n| %s | runs | CPU ms/audio-s, median [min..max] | / first row | "
                "voluntary switches/s | / first row | involuntary/s | peak RSS MiB | peak threads "
                "| wall s/audio-s | server CPU ms/audio-s "
                "|\n|---|---|---|---|---|---|---|---|---|---|---|\n",
                kind.c_str());
        }
        // Indexing adds an empty list for a label that has nothing but failures, which is why the
        // map is not const.
        const std::vector<Sample>& samples = byLabel[label];
        const std::string name = label.substr(label.find(':') + 1);
        // Such a row gets no figures and sets no baseline; the next label of its kind with a good
        // run does.
        if (samples.empty()) {
            std::printf("| %s | 0 (%d failed) | | | | | | | | | |\n", name.c_str(),
                        failures[label]);
            continue;
        }
        // The inner lambda copies the member pointer, because it outlives the call that made it.
        const auto perSecond = [](double Sample::*field) {
            return [field](const Sample& s) { return s.*field / s.audioSeconds; };
        };
        const std::vector<double> cpu = column(samples, perSecond(&Sample::cpuMs));
        const double cpuMedian = median(cpu);
        const double wakeups = median(column(samples, perSecond(&Sample::voluntary)));
        // The first label of a kind with good runs is measured against itself and shows 1.00. With
        // a baseline of 8 ms, a later 12 ms shows 1.50.
        if (baseline.count(kind) == 0) {
            baseline[kind] = cpuMedian;
            baseWakeups[kind] = wakeups;
        }
        std::string runs = std::to_string(samples.size());
        if (failures[label] > 0) {
            runs += " (" + std::to_string(failures[label]) + " failed)";
        }
        // A ratio is printed as 0.00 when its baseline is zero, instead of dividing by it. Memory
        // goes from KiB to MiB here.
        std::printf(
            "| %s | %s | %.2f [%.2f..%.2f] | %.2f | %.0f | %.2f | %.0f | %.1f | %.0f | %.2f | %.2f "
            "|\n",
            name.c_str(), runs.c_str(), cpuMedian, *std::min_element(cpu.begin(), cpu.end()),
            *std::max_element(cpu.begin(), cpu.end()),
            baseline[kind] > 0 ? cpuMedian / baseline[kind] : 0.0, wakeups,
            baseWakeups[kind] > 0 ? wakeups / baseWakeups[kind] : 0.0,
            median(column(samples, perSecond(&Sample::involuntary))),
            median(column(samples, [](const Sample& s) { return s.rssKiB; })) / 1024.0,
            median(column(samples, [](const Sample& s) { return s.threads; })),
            median(column(samples,
                          [](const Sample& s) { return s.wallMs / 1000.0 / s.audioSeconds; })),
            median(column(samples, perSecond(&Sample::serverMs))));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Checks no exact count here, since the program's arguments may be of any number; run tests
    // its own minimum.
    if (argc >= 2 && std::strcmp(argv[1], "run") == 0) {
        return run(argc, argv);
    }
    if (argc == 3 && std::strcmp(argv[1], "table") == 0) {
        return table(argv[2]);
    }
    if (argc == 5 && std::strcmp(argv[1], "median") == 0) {
        return medianOf(argv[2], argv[3], argv[4]);
    }
    std::fprintf(stderr,
                 "usage: %s run LABEL AUDIO_SECONDS SERVER_PID -- PROGRAM ARGS...\n"
                 "       %s table FILE\n"
                 "       %s median FILE LABEL cpu|voluntary|server|rss|threads|wall\n",
                 argv[0], argv[0], argv[0]);
    return 2;
}
