#pragma once
// Checks that a function is exported by a shared library under a given
// signature: typed pointers fix the types, the dynamic symbol table the name.
#include <string>

namespace zvtest {

struct Exported {
    void* address;
    const char* signature;  // demangled, as the library's symbol reads
};

template <class F>
Exported exported(F* f, const char* signature) {
    return Exported{reinterpret_cast<void*>(f), signature};
}

// Empty when the address is a symbol of a library whose file name holds
// `library` and whose demangled name is the signature, and dlsym of that
// name finds the same address; otherwise what is wrong.
std::string checkExported(const Exported& e, const char* library);

}  // namespace zvtest
