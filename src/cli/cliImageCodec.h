// Qt's image codec on the command line, through the image module loaded on first need.
#pragma once

namespace vortanex::cli {

// Makes the picture readers and the PNG writer reach Qt through the module; a missing
// module fails only the action that needs it, with an error naming the module.
void useImageModule();

} // namespace vortanex::cli
