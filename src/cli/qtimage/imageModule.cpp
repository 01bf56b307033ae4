// Qt's image codec for vortanex-cli, built as a module that the command line loads only
// when a picture comes in a format its own readers do not handle, or a PNG is written:
// BMP and JPEG work then starts without Qt. Nothing but the function below is visible.
#include "cli/qtimage/imageModule.h"
#include "io/qt/uQtImageCodec.h"

extern "C" __attribute__((visibility("default"))) const vortanex::TImageCodec* vortanexImageCodec() {
    return &vortanex::qtImageCodec();
}
