#include "cliCommon.h"

#include <iostream>

namespace vortanex::cli {

void printJson(const nlohmann::json& object) {
    // nlohmann::json writes doubles with 17 significant digits: a round trip is exact.
    std::cout << object.dump(2) << '\n';
}

} // namespace vortanex::cli
