/*
 * Compares a function's address with what the dynamic loader knows about it, in both directions.
 * The address is first resolved to a library and symbol name, then that name is looked up again in
 * the library and must lead back to the same address.
 */
#include "exported_symbols.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdlib>

namespace zvtest {

namespace {

std::string demangled(const char* name) {
    int status = 0;
    char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string out = status == 0 && d ? d : name;
    // The demangler allocates its result with malloc, so it is freed here after being copied; free
    // accepts null.
    std::free(d);
    return out;
}

}  // namespace

std::string checkExported(const Exported& e, const char* library) {
    Dl_info info{};
    if (dladdr(e.address, &info) == 0 || !info.dli_sname) return std::string("no symbol for ") + e.signature;
    if (std::string(info.dli_fname).find(library) == std::string::npos)
        return std::string(e.signature) + " lives in " + info.dli_fname;
    const std::string name = demangled(info.dli_sname);
    if (name != e.signature) return "symbol reads " + name + ", expected " + e.signature;
    // RTLD_NOLOAD yields a handle only if the library is already loaded, and dlclose gives that
    // reference back.
    void* lib = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (!lib) return std::string("cannot reopen ") + info.dli_fname;
    const bool same = dlsym(lib, info.dli_sname) == e.address;
    dlclose(lib);
    return same ? std::string() : std::string("dlsym finds other code for ") + e.signature;
}

}  // namespace zvtest
