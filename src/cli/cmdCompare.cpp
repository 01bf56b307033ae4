// compare PICTURE1 PICTURE2 [--diff OUT.bmp]: the comparison page's measures on the command line.
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "cliCommon.h"
#include "cliFci.h"
#include "codecs/uCodec.h"
#include "compression/uFractalCompression.h"
#include "image/uErrors.h"
#include "image/uNumeric.h"
#include "io/uBitmapIO.h"
#include "io/uFileAccess.h"
#include "io/uJpegIO.h"
#include "metrics/uMetrics.h"

namespace vortanex::cli {

namespace {

// An empty diff means that no difference picture was asked for.
struct CompareArgs {
    std::string picture1;
    std::string picture2;
    std::string diff;
};

bool isFciFileName(const std::string& fileName) {
    // Without this test, size() - 4 would wrap around for a shorter name and substr would throw.
    if (fileName.size() < 4) return false;
    std::string extension = fileName.substr(fileName.size() - 4);
    // Only ASCII letters are folded, independent of the locale, so "A.FCI" counts as a code just
    // like "a.fci".
    for (char& ch : extension)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return extension == ".fci";
}

// A reproduction as the comparison page sees it: a bitmap, JPEG, JPEG 2000, WebP or JPEG
// XL file as read, or an .fci code decoded with 8 iterations at zoom 1, cut to the code's
// picture size (the decoder's matrix has one column and one row more).
TPixels loadReproduction(const std::string& fileName) {
    if (!isFciFileName(fileName)) return readCodecPicture(fileName);
    TFractalCompression compression;
    loadCode(compression, fileName);
    TPixels decoded;
    if (!compression.decode(decoded, 8, 1.0)) throw VortanexError("'" + fileName + "' holds no code to decode");
    // Without the cut, the code of a 512 x 512 picture would arrive as 513 x 513, and runCompare
    // would refuse it against its own source.
    decoded.resize(compression.m_Width, compression.m_Height);
    return decoded;
}

std::string textOrNA(const std::optional<double>& value) { return value ? formatGeneral(*value) : "N/A"; }

// A measure that does not exist becomes a JSON null, so its key stays present; the text summary
// shows N/A instead.
nlohmann::json jsonOrNull(const std::optional<double>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

void runCompare(const CompareArgs& args, const GlobalOptions& options) {
    // Runs before either picture is read, so a difference picture cannot overwrite one of the two
    // files being compared.
    checkOutputs({{"--diff", args.diff}}, {{"PICTURE1", args.picture1}, {"PICTURE2", args.picture2}});
    requireExtension({"--diff", args.diff}, ".bmp", "BMP");
    const TPixels picture1 = readCodecPicture(args.picture1);
    const TPixels picture2 = loadReproduction(args.picture2);
    // The measures pair pixels by position, so unequal sizes are refused and never scaled or
    // cropped to fit.
    if (picture1.outer() != picture2.outer() || picture1.inner() != picture2.inner())
        throw VortanexError("the pictures differ in size: '" + args.picture1 + "' is " +
                            std::to_string(picture1.outer()) + " x " + std::to_string(picture1.inner()) + ", '" +
                            args.picture2 + "' is " + std::to_string(picture2.outer()) + " x " +
                            std::to_string(picture2.inner()) + " pixels; only pictures of one size compare");
    const auto width = static_cast<std::int64_t>(picture1.outer());
    const auto height = static_cast<std::int64_t>(picture1.inner());
    // These are the sizes of the files on disk, not of the decoded pixels; for an .fci code it is
    // the size of the code, which makes the ratio one of compression.
    const std::int64_t size1 = fileSize(args.picture1);
    const std::int64_t size2 = fileSize(args.picture2);

    // One walk over the pixels yields both the difference picture and the sum of squares from
    // which RMSE, and then PSNR, are derived.
    const TPixelPassResult pass = pixelPass(picture1, picture2);
    // Written before anything is printed: if the write throws, the command fails without having
    // shown a summary.
    if (!args.diff.empty()) writeBitmapGray(args.diff, pass.difference);
    const std::optional<double> ratio = sizeRatio(size1, size2);
    const double rmse = computeRmse(pass.sumSquares, width, height);
    const double psnr = computePsnr(rmse);
    const std::optional<double> ssim = computeSSIM(picture1, picture2);

    // With --diff going to standard output, the summary moves to stderr and leaves the bitmap's
    // bytes alone.
    std::ostream& out = summaryStream({args.diff});
    if (options.json) {
        // The JSON carries both file sizes even when the ratio is null, unlike the text form,
        // which then replaces the sizes by N/A too.
        printJson({{"width", width},
                   {"height", height},
                   {"size1", size1},
                   {"size2", size2},
                   {"ratio", jsonOrNull(ratio)},
                   {"rmse", rmse},
                   {"psnr", psnr},
                   {"ssim", jsonOrNull(ssim)}},
                  out);
        return;
    }
    // The comparison page's labels, one per line.
    out << "Image SIZE (pixels): " << width << " x " << height << '\n';
    if (ratio) {
        out << "Image 1 size (b): " << size1 << '\n' << "Image 2 size (b): " << size2 << '\n';
    } else {
        out << "Image 1 size (b): N/A\nImage 2 size (b): N/A\n";
    }
    out << "Ratio: " << textOrNA(ratio) << '\n'
        << "RMSE : " << formatGeneral(rmse) << '\n'
        << "PSNR : " << formatGeneral(psnr) << " dB\n"
        << "SSIM : " << textOrNA(ssim) << '\n';
    if (!args.diff.empty()) out << "Difference picture: " << printable(args.diff) << '\n';
}

} // namespace

void addCompareCommand(CLI::App& app, const GlobalOptions& options) {
    // Shared with the callback, because the parser fills these fields and runs the callback after
    // this function has returned.
    auto args = std::make_shared<CompareArgs>();
    auto* cmd = app.add_subcommand("compare",
                                   "Measure a reproduction against its source: size ratio, RMSE, PSNR and mean SSIM");
    cmd->add_option("PICTURE1", args->picture1, "Source picture (bitmap)")->required()->check(FileName);
    cmd->add_option("PICTURE2", args->picture2,
                    "Reproduction: a bitmap, a JPEG, JPEG 2000 (.jp2, .j2k), WebP or JPEG XL file, or an .fci code "
                    "(decoded with 8 iterations at zoom 1)")
        ->required()
        ->check(FileName);
    // FileName refuses an explicitly empty name, so an empty diff in runCompare can only mean that
    // the option was left out.
    cmd->add_option("--diff", args->diff,
                    "Write the difference picture (128 where equal, 2 gray levels per unit) as a BMP")
        ->check(FileName);
    cmd->callback([args, &options] { runCompare(*args, options); });
}

} // namespace vortanex::cli
