// Codec libraries opened the first time a picture needs them. The HEIF and
// JPEG XL libraries bring large decoders and encoders whose start-up work
// would otherwise delay every run of the programs, pictures of theirs or
// not. Each reader lists the functions it calls; all of them are found, or
// the library counts as missing.
#pragma once

#include <dlfcn.h>

#include <initializer_list>

namespace codec {

// The first of SONAMES that opens, or nullptr.
inline void* OpenLibrary(std::initializer_list<const char*> sonames) {
    for (const char* name : sonames)
        if (void* library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL))
            return library;
    return nullptr;
}

// FN set to the library's NAME; false when the library or the name is missing.
template <class Fn> bool Bind(void* library, const char* name, Fn& fn) {
    fn = library ? reinterpret_cast<Fn>(::dlsym(library, name)) : nullptr;
    return fn != nullptr;
}

} // namespace codec
