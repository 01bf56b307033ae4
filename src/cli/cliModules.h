// The modules beside vortanex-cli: what few commands need (Qt's image codec, the charts)
// is loaded on first use, so that the common commands start without Qt.
#pragma once

#include <string>

namespace vortanex::cli {

struct TModule {
    void* handle = nullptr; // null when it could not be loaded
    std::string path;       // where it was looked for
    std::string error;      // the loader's reason when it could not be loaded
};

// Opens `file` from the folder of the executable (its real path), never from a search
// path that the environment or the working folder could change. Stays loaded.
TModule openModule(const char* file);

// The symbol `name` of a loaded module, or null.
void* moduleSymbol(const TModule& module, const char* name);

} // namespace vortanex::cli
