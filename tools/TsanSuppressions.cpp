// Built into the tool only under ThreadSanitizer. The sound server's client library (loaded
// by ALSA's plugin, built without instrumentation) locks in ways the sanitizer cannot see, so
// its own mutexes show as races; stacks through those libraries are silenced, ours are not.
extern "C" const char* __tsan_default_suppressions();

extern "C" const char* __tsan_default_suppressions() {
    return "race:libpulsecommon-*.so\n"
           "race:libpulse.so*\n"
           "race:libasound_module_pcm_pulse.so\n";
}
