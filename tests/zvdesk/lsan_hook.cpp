// Leaks inside system libraries (the same list as tests/support/lsan.supp),
// built in so that they hold however the test is started.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\nleak:libdbus\nleak:libX11\nleak:libxcb\nleak:libQt5Gui\n"
           "leak:libQt5Widgets\nleak:libQt5Core\nleak:libgobject\nleak:libglib\n";
}

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig, as Qt drives it, loses a few patterns in every process that
// lays out text. Suppressed by name they still cost the leak check at exit
// about half a second: matching them makes the sanitizer symbolize, which
// reads the debug info of every loaded library. So what fontconfig allocates
// inside the calls Qt makes is not tracked as a leak in the first place; the
// suppression above still covers any other call. The program exports these
// names (see CMakeLists.txt), so the platform plugin's calls land here.
#include <dlfcn.h>
#include <sanitizer/lsan_interface.h>

#include <cstdio>
#include <cstdlib>

namespace {
template <typename F>
F nextDefinition(const char* name)
{
    void* f = dlsym(RTLD_NEXT, name);
    if (!f) {
        // Loaded only as the dependency of a plugin: look it up there.
        if (void* lib = dlopen("libfontconfig.so.1", RTLD_LAZY | RTLD_NOLOAD))
            f = dlsym(lib, name);
    }
    if (!f) {
        std::fprintf(stderr, "leak hook: no definition of %s to forward to\n", name);
        std::abort();
    }
    return reinterpret_cast<F>(f);
}
}  // namespace

#define ZV_UNTRACKED(ret, name, params, args)                                         \
    extern "C" ret name params                                                         \
    {                                                                                  \
        static const auto real = nextDefinition<ret(*) params>(#name);                 \
        __lsan::ScopedDisabler untracked;                                              \
        return real args;                                                              \
    }

ZV_UNTRACKED(int, FcInit, (), ())
ZV_UNTRACKED(void*, FcConfigGetCurrent, (), ())
ZV_UNTRACKED(int, FcConfigSubstitute, (void* config, void* pattern, int kind), (config, pattern, kind))
ZV_UNTRACKED(void*, FcFontMatch, (void* config, void* pattern, void* result), (config, pattern, result))
ZV_UNTRACKED(void*, FcFontSort,
             (void* config, void* pattern, int trim, void* charsets, void* result),
             (config, pattern, trim, charsets, result))
ZV_UNTRACKED(void*, FcFontList, (void* config, void* pattern, void* objects), (config, pattern, objects))
#endif
