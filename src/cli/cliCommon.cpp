#include "cliCommon.h"

#include <iostream>

namespace vortanex::cli {

void printJson(const nlohmann::json& object) { printJson(object, std::cout); }

} // namespace vortanex::cli
