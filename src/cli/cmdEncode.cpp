// vortanex-cli encode: a picture file to an .fci file with one of the encoding methods.
#include <chrono>
#include <cmath>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "cliCommon.h"
#include "cliProgress.h"
#include "compression/uFractalCompression.h"
#include "compression/uLevelTables.h"
#include "image/uErrors.h"
#include "image/uNumeric.h"
#include "io/uBitmapIO.h"
#include "io/uFileAccess.h"

namespace vortanex::cli {

namespace {

// The window's defaults.
struct TEncodeOptions {
    std::string input;
    std::string output;
    std::string method = "quadtree";
    int rangeSize = 4;
    std::int32_t attempts = 1024;
    int lattice = 1;
    CLI::Option* latticeOption = nullptr; // quadtree-rd has a default lattice of its own
    double maxError = 8;
    int quadMin = 2;
    int quadMax = 7;
    double rmse = 8;
    double blockRmse = 256;
    unsigned threads = 0;  // 0: every core
    // quadtree-rd: exactly one target
    std::optional<double> lambda;
    std::optional<std::int64_t> targetBytes;
    std::optional<double> targetPsnr;
};

// The rate-distortion method's parameters; its target options are checked here so that
// a bad combination is a usage error before any picture is read.
TQuadTreeRDParams rdParams(const TEncodeOptions& o) {
    const int targets = (o.lambda ? 1 : 0) + (o.targetBytes ? 1 : 0) + (o.targetPsnr ? 1 : 0);
    if (targets != 1)
        throw CLI::ValidationError("--method quadtree-rd",
                                   "needs exactly one of --lambda, --target-bytes, --target-psnr");
    TQuadTreeRDParams p;
    p.quadMin = static_cast<std::uint8_t>(o.quadMin);
    p.quadMax = static_cast<std::uint8_t>(o.quadMax);
    p.lattice = o.latticeOption != nullptr && o.latticeOption->count() > 0 ? static_cast<std::uint16_t>(o.lattice)
                                                                            : RDDefaultLattice;
    if (o.lambda) {
        p.target = TRDTarget::Lambda;
        p.lambda = *o.lambda;
    } else if (o.targetBytes) {
        p.target = TRDTarget::Bytes;
        p.targetBytes = *o.targetBytes;
    } else {
        p.target = TRDTarget::Psnr;
        p.targetPsnr = *o.targetPsnr;
    }
    checkQuadTreeRDParams(p);
    return p;
}

// Thresholds are compared with errors: NaN would compare false with every one of them.
const CLI::Validator NotNaN(
    [](const std::string& text) {
        double value = 0;
        return CLI::detail::lexical_cast(text, value) && std::isnan(value) ? std::string("NaN is not allowed")
                                                                            : std::string();
    },
    "NUMBER");

// The quadtree's levels and lattice against the picture, as usage errors naming the fix.
void checkQuadTreeOptions(const TEncodeOptions& o, const TFractalCompression& compression) {
    if (o.lattice > 15)
        throw EParameterError("--lattice " + std::to_string(o.lattice) +
                              " is outside the range 0..15 the quadtree file keeps in four bits");
    // Lattice 0 spaces domains 2s - 1 apart, so the grid can count one whose side 2s does not fit.
    const std::uint32_t domainSide = 2u << o.quadMax;
    if (o.lattice == 0 && (domainSide > compression.m_Width || domainSide > compression.m_Height))
        throw EParameterError("--quad-max " + std::to_string(o.quadMax) + " with lattice 0: no domain block of side " +
                              std::to_string(domainSide) + " fits the picture of " +
                              std::to_string(compression.m_Width) + " x " + std::to_string(compression.m_Height));
    try {
        makeLevelTables(compression.m_Width, compression.m_Height, static_cast<std::uint8_t>(o.quadMin),
                        static_cast<std::uint8_t>(o.quadMax), static_cast<std::uint16_t>(o.lattice));
    } catch (const VortanexError& e) {
        throw EParameterError(e.what());
    }
}

void encode(const TEncodeOptions& o, const GlobalOptions& global) {
    refuseOutputThatIsAnInput(o.output, {o.input});
    const bool rd = o.method == "quadtree-rd";
    if (!rd && (o.lambda || o.targetBytes || o.targetPsnr))
        throw CLI::ValidationError("--lambda, --target-bytes, --target-psnr", "belong to --method quadtree-rd");
    const TQuadTreeRDParams rdParameters = rd ? rdParams(o) : TQuadTreeRDParams{};
    TFractalCompression compression;
    compression.loadBitmap(o.input);
    compression.setEncoderThreads(o.threads);
    if (o.method == "quadtree")
        checkQuadTreeOptions(o, compression);
    else if (!rd)
        compression.checkSimpleRangeSize(static_cast<std::uint16_t>(o.rangeSize));

    const auto lattice = static_cast<std::uint16_t>(o.lattice);
    nlohmann::json parameters;
    std::function<void()> job;
    TQuadTreeRDResult rdResult;
    if (o.method == "random-simple") {
        parameters = {{"rangeSize", o.rangeSize}, {"attempts", o.attempts}, {"lattice", o.lattice}};
        job = [&] { compression.encodeRandomSimple(static_cast<std::uint16_t>(o.rangeSize), o.attempts, lattice); };
    } else if (o.method == "all-simple") {
        parameters = {{"rangeSize", o.rangeSize}, {"lattice", o.lattice}, {"maxError", o.maxError}};
        job = [&] { compression.encodeAllSimple(static_cast<std::uint16_t>(o.rangeSize), lattice, o.maxError); };
    } else if (rd) {
        parameters = {{"quadMin", o.quadMin}, {"quadMax", o.quadMax}, {"lattice", rdParameters.lattice}};
        if (o.lambda) parameters["lambda"] = *o.lambda;
        if (o.targetBytes) parameters["targetBytes"] = *o.targetBytes;
        if (o.targetPsnr) parameters["targetPsnr"] = *o.targetPsnr;
        job = [&] { rdResult = compression.encodeQuadTreeRD(rdParameters); };
    } else {
        parameters = {{"quadMin", o.quadMin},
                      {"quadMax", o.quadMax},
                      {"rmse", o.rmse},
                      {"blockRmse", o.blockRmse},
                      {"lattice", o.lattice}};
        job = [&] {
            compression.encodeQuadTree(static_cast<std::uint8_t>(o.quadMin), static_cast<std::uint8_t>(o.quadMax),
                                       o.rmse, o.blockRmse, lattice);
        };
    }

    const auto start = std::chrono::steady_clock::now();
    runWithProgress(compression, job);
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();

    if (!compression.hasRangeBlocks())
        throw ERangeError("the picture '" + o.input + "' of " + std::to_string(compression.m_Width) + " x " +
                          std::to_string(compression.m_Height) +
                          " pixels holds no whole range block with these parameters; nothing was saved");
    const std::vector<std::uint8_t> file = compression.fciBytes(o.output);
    writeFileAtomically(o.output, file);
    const auto size = static_cast<std::int64_t>(file.size());
    const auto blocks = compression.m_RangePool.m_Blocks.size();
    const std::int32_t coded = compression.m_RangePool.codedCount();
    std::ostream& out = summaryStream({o.output});
    const std::int64_t moved = compression.fciRoundedDomains();
    if (moved > 0)
        std::cerr << "note: with lattice " << o.lattice
                  << " the file stores domain positions rounded down to multiples of " << o.lattice << ": " << moved
                  << " of " << coded
                  << " blocks will decode with a domain the encoder did not choose (see the README)\n";

    if (global.json) {
        nlohmann::json result{{"input", o.input},
                   {"output", o.output},
                   {"method", o.method},
                   {"width", compression.m_Width},
                   {"height", compression.m_Height},
                   {"parameters", parameters},
                   {"blocks", blocks},
                   {"codedBlocks", coded},
                   {"fileSize", size},
                   {"milliseconds", milliseconds},
                   {"roundedDomains", moved}};
        if (rd) {
            result["lambda"] = rdResult.lambda;
            if (rdParameters.target == TRDTarget::Psnr) result["psnr"] = rdResult.psnr;
        }
        printJson(result, out);
        return;
    }
    out << "encoded " << printable(o.input) << " (" << compression.m_Width << " x " << compression.m_Height << ") with "
        << o.method << " into " << printable(o.output) << '\n'
        << "  range blocks: " << blocks << ", coded: " << coded << '\n'
        << "  file size:    " << size << " bytes\n"
        << "  time:         " << milliseconds << " ms\n";
    if (rd) {
        out << "  lambda:       " << formatGeneral(rdResult.lambda) << '\n';
        if (rdParameters.target == TRDTarget::Psnr)
            out << "  decoded PSNR: " << formatGeneral(rdResult.psnr) << " dB\n";
    }
}

} // namespace

void addEncodeCommand(CLI::App& app, const GlobalOptions& options) {
    auto o = std::make_shared<TEncodeOptions>();
    auto* cmd = app.add_subcommand("encode", "Encode a grayscale picture into an .fci file");
    cmd->add_option("IN", o->input, "Picture to encode (BMP)")->required();
    cmd->add_option("OUT", o->output, "The .fci file to write")->required();
    cmd->add_option("--method", o->method, "Encoding method")
        ->check(CLI::IsMember({"quadtree", "random-simple", "all-simple", "quadtree-rd"}))
        ->capture_default_str();
    cmd->add_option("--range-size", o->rangeSize, "Range block side (random-simple, all-simple)")
        ->check(CLI::Range(1, 255))
        ->capture_default_str();
    cmd->add_option("--attempts", o->attempts, "Domain blocks tried per range block (random-simple)")
        ->check(CLI::Range(1, std::numeric_limits<std::int32_t>::max()))
        ->capture_default_str();
    o->latticeOption = cmd->add_option("--lattice", o->lattice,
                                       "Gap between domain blocks: their spacing is 2 * side + lattice - 1 "
                                       "(quadtree-rd: 0 unless given)")
                           ->check(CLI::Range(0, 65535))
                           ->capture_default_str();
    cmd->add_option("--max-error", o->maxError,
                    "Mean squared error that ends a range block's search (all-simple)")
        ->check(NotNaN)
        ->capture_default_str();
    cmd->add_option("--quad-min", o->quadMin, "Smallest range side as a power of two (quadtree, quadtree-rd)")
        ->check(CLI::Range(0, 14))
        ->capture_default_str();
    cmd->add_option("--quad-max", o->quadMax, "Largest range side as a power of two (quadtree, quadtree-rd)")
        ->check(CLI::Range(0, 14))
        ->capture_default_str();
    cmd->add_option("--rmse", o->rmse, "Mean squared error a block is coded with unsplit (quadtree)")
        ->check(NotNaN)
        ->capture_default_str();
    cmd->add_option("--block-rmse", o->blockRmse,
                    "Mean squared error above which every class is searched (quadtree)")
        ->check(NotNaN)
        ->capture_default_str();
    cmd->add_option("--threads", o->threads,
                    "Threads to search with, 0 = every core; the result is the same for every count")
        ->check(CLI::Range(0u, 1024u))
        ->capture_default_str();
    cmd->add_option("--lambda", o->lambda, "Squared error traded for one bit (quadtree-rd)")->check(NotNaN);
    cmd->add_option("--target-bytes", o->targetBytes, "Best quality whose .fci file fits this size (quadtree-rd)");
    cmd->add_option("--target-psnr", o->targetPsnr,
                    "Smallest file whose decoded picture reaches this PSNR in dB (quadtree-rd)")
        ->check(NotNaN);
    cmd->callback([o, &options] { encode(*o, options); });
}

} // namespace vortanex::cli
