/*
 * Opens one shared library when the object is made and looks up its functions by name, turning a
 * loader failure into an EFileError that tells the user which Debian package to install.
 */
#include "uCodecLibrary.h"

#include <dlfcn.h>

namespace vortanex {

TCodecLibrary::TCodecLibrary(const std::string& codec, const std::string& library, const std::string& package)
    : m_Codec(codec), m_Library(library), m_Package(package) {
    // RTLD_LOCAL: the library's names do not leak into later lookups of other modules.
    m_Handle = ::dlopen(m_Library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_Handle == nullptr) {
        const char* reason = ::dlerror();
        throw EFileError("the codec " + m_Codec + " needs " + m_Library + " from the Debian package " + m_Package +
                         " (apt-get install " + m_Package + "): " + (reason != nullptr ? reason : "not loadable"));
    }
}

// A null address counts as a missing symbol and throws, so bind never stores a null pointer and
// its callers need no check.
void* TCodecLibrary::address(const char* symbol) const {
    ::dlerror();
    void* found = ::dlsym(m_Handle, symbol);
    if (found == nullptr)
        throw EFileError("the codec " + m_Codec + ": " + m_Library + " lacks " + symbol +
                         "; it needs the version of the Debian package " + m_Package + " it was built for");
    return found;
}

} // namespace vortanex
