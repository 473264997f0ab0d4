// ThreadSanitizer cannot see the locking inside libpulse (the PulseAudio client that ALSA's
// plugin loads, built without instrumentation) and reports its own mutexes as races. Only
// reports whose stacks run through those libraries are silenced; ours stay checked.
extern "C" const char* __tsan_default_suppressions();

extern "C" const char* __tsan_default_suppressions() {
    return "race:libpulsecommon-*.so\n"
           "race:libpulse.so*\n"
           "race:libasound_module_pcm_pulse.so\n";
}
