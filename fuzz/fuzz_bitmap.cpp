// The picture reader (BMP and every format Qt reads, JPEG through libjpeg) on any bytes.
// Plain BMPs take a reader of our own: wherever Qt reads the same bytes too, both must
// give the same pixels. The second reading also catches a picture of pixels the file
// never held (memory Qt left as it was), which comes out different each time.
#include <QImage>

#include <cstdint>

#include "fuzzSupport.h"
#include "image/uErrors.h"
#include "io/qt/uGrayImage.h"
#include "io/qt/uQtImageCodec.h"
#include "io/uBitmapIO.h"

using namespace vortanex;

namespace {

bool samePixels(const TPixels& a, const TPixels& b) {
    if (a.outer() != b.outer() || a.inner() != b.inner()) return false;
    for (std::size_t x = 0; x < a.outer(); ++x)
        for (std::size_t y = 0; y < a.inner(); ++y)
            if (a[x][y] != b[x][y]) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (fuzz::useSmallBudget(), useQtImageCodec(), true);
    (void)ready;
    try {
        const TPixels pixels = readBitmapGray(fuzz::scratchFile(data, size, ".bmp"));
        if (pixels.outer() == 0 || pixels.inner() == 0) __builtin_trap();
        if (size >= 2 && data[0] == 'B' && data[1] == 'M') {
            QImage image;
            if (image.loadFromData(data, static_cast<int>(size), "BMP") && !samePixels(grayFromImage(image), pixels))
                __builtin_trap();
        }
    } catch (const VortanexError&) {
    }
    return 0;
}
