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

// A library's functions named once, in a list macro of the reader's
// (`#define NAMES(F) F(first) F(second) ...`): NAMES(CODEC_FUNCTION) in a
// struct declares a member of each function's own type, and
// `library NAMES(CODEC_BIND)`, with `library` the opened library and `api`
// the struct, is true when every one of them is found.
#define CODEC_FUNCTION(name) decltype(&::name) name = nullptr;
#define CODEC_BIND(name) &&::codec::Bind(library, #name, api.name)
