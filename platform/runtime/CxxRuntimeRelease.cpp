// Built into the shared library only when it carries its own copy of the C++ runtime. That copy
// allocates its emergency exception buffer when it is loaded and never frees it, so a host that
// loads and unloads the library would lose that much each time: it is freed at unload instead,
// when none of the library's code runs any more (a library a thread of its may still run stays
// loaded until the process exits).
namespace __gnu_cxx {
void __freeres() noexcept;
}

namespace {

__attribute__((destructor)) void releaseCxxRuntime() {
    __gnu_cxx::__freeres();
}

}  // namespace
