// A codec library opened at run time by its shared object's name: programs that never
// code a JPEG 2000, WebP or JPEG XL file start without those libraries (libjxl alone adds
// four more and about 3 ms to every start), and a library that is missing fails only the
// action that needs it, with the Debian package to install.
#pragma once

#include <string>

#include "image/uErrors.h"

namespace vortanex {

class TCodecLibrary {
public:
    // Opens `library` ("libwebp.so.7") through the system's loader; an EFileError naming
    // the codec, the library and the Debian package that holds it when it cannot be opened.
    TCodecLibrary(const std::string& codec, const std::string& library, const std::string& package);
    // The library stays loaded for the rest of the process: its functions are kept.
    ~TCodecLibrary() = default;
    TCodecLibrary(const TCodecLibrary&) = delete;
    TCodecLibrary& operator=(const TCodecLibrary&) = delete;

    // Point `function` at the library's `symbol`; an EFileError when the library lacks it
    // (another version of the library than the one the codec was written for).
    template <typename Function>
    void bind(Function*& function, const char* symbol) const {
        function = reinterpret_cast<Function*>(address(symbol));
    }

private:
    void* address(const char* symbol) const;

    std::string m_Codec;
    std::string m_Library;
    std::string m_Package;
    void* m_Handle = nullptr;
};

} // namespace vortanex
