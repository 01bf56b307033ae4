// The compressor: one picture, its sub-sampled domain pictures, the code built for it
// (range pool with transformations), the encoders, the .fci file coder and the decoder.
//
// Implementation files by concern:
//   uFractalCompression.cpp  construction, picture loading, sub-sampling, block layouts
//   uBlockMatching.cpp       matchBlocks (least squares, quantisation, error)
//   uSimpleEncoders.cpp      encodeRandomSimple, encodeAllSimple
//   uQuadTreeEncoder.cpp     encodeQuadTree, createQuadDomainBlocks, matchIsometric
//   uQuadTreeRDEncoder.cpp   encodeQuadTreeRD (rate-distortion optimised type 3 codes)
//   uAdaptiveRDEncoder.cpp   encodeAdaptiveRD (rate-distortion optimised type 4 codes)
//   uFciFile.cpp             saveFCI, loadFCI, computeLevelTables (format: uFciFormat.h,
//                            type 4: uFciAdaptive.h)
//   uDecoder.cpp             decode, transformValue
//   uAdaptiveDecoder.cpp     decode of type 4 codes
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "image/uMatrix.h"
#include "model/uBlock.h"
#include "model/uDomainPool.h"
#include "model/uRangePool.h"
#include "uAdaptiveRD.h"
#include "uFciAdaptive.h"
#include "uQuadTreeRD.h"

namespace vortanex {

class TWorkerTeam;

// Compression type codes, also the second byte of an .fci body.
enum : std::uint8_t {
    ctNone = 0,
    ctRandomSimple = 1,
    ctAllSimple = 2,
    ctQuadTree = 3,
    ctAdaptive = 4, // Adaptive RD, beyond the three classic file types
};

// A type 4 leaf keeps its contrast code k (-31..31) as the scale code k + this.
inline constexpr int AdaptiveScaleBias = 31;
inline int adaptiveContrastCode(const TTransformation& t) { return int{t.m_ScaleCode} - AdaptiveScaleBias; }
// A type 4 node as a range block of the compressor's pool: its width in m_Size, its
// height in m_SizeY, a leaf's fields in its transformation.
std::unique_ptr<TRangeBlock> adaptiveRangeBlock(const TFciAdaptiveNode& node);

// Search start value of every transformation's error.
inline constexpr double StartError = 1e99;

class TFractalCompression {
public:
    TFractalCompression() = default;
    ~TFractalCompression() = default;
    TFractalCompression(const TFractalCompression&) = delete;
    TFractalCompression& operator=(const TFractalCompression&) = delete;

    // --- picture and set-up (uFractalCompression.cpp) ---

    // True when a picture of m_Width x m_Height is held in m_Pixels.
    [[nodiscard]] bool isImageLoaded() const;
    // True when the range pool holds at least one block (needed to save and decode).
    [[nodiscard]] bool hasRangeBlocks() const { return !m_RangePool.m_Blocks.empty(); }
    // Read a picture file (gray = blue channel) into m_Pixels. A file that cannot be
    // read, or a picture of width or height 0 or above 65535, is an EFileError and
    // leaves the compressor unchanged.
    void loadBitmap(const std::string& fileName);
    // Replace the picture by a matrix already in memory (tests, benchmarks, tools).
    void setPicture(TPixels pixels);
    // Fill m_SubPixels: element [i][j] of picture 2px+py is the mean of the 2 x 2
    // pixels whose top-left pixel is (2i+px, 2j+py), where that group fits the picture.
    void buildSubSampledImages();
    // Uniform range blocks of side `size`, row-major, whole blocks only.
    void createRangeBlocks(std::uint16_t size);
    // Top-level quadtree grid: uniform range blocks of side 2^level.
    void createQuadRangeBlocks(std::uint8_t level);
    // Uniform domain blocks of side 2*size spaced 2*size + lattice - 1 apart.
    void createDomainBlocks(std::uint16_t size, std::uint16_t lattice);
    // Ask the running encoder to stop before its next range block.
    void requestStop() { m_StopRequested.store(true); }

    // Thread-safe view of the encoding's progress channel.
    [[nodiscard]] std::string status() const;
    void setStatus(const std::string& text);
    [[nodiscard]] double progress() const { return m_Progress.load(); }

    // --- block matching (uBlockMatching.cpp) ---

    // Least-squares map from the domain's sub-sampled samples to the range's pixels,
    // quantised to the stored codes; error is the mean squared error of the quantised
    // map. Fills the blocks' cached sums on first use.
    void matchBlocks(TRangeBlock& range, TDomainBlock& domain, std::uint8_t& scaleCode, std::uint8_t& offsetCode,
                     double& error) const;

    // --- encoders (uSimpleEncoders.cpp, uQuadTreeEncoder.cpp) ---

    void encodeRandomSimple(std::uint16_t rSize, std::int32_t searchAttempts, std::uint16_t lattice);
    // EParameterError when no domain block of side 2 * rSize fits the picture's range
    // grid: such an encoding would give a code no file can hold. The front ends ask
    // this before a simple encoding; the encoders themselves still run such codes.
    void checkSimpleRangeSize(std::uint16_t rSize) const { checkSimpleRangeFits(rSize, m_Width, m_Height); }
    // The same check for a picture of width x height, before any picture is held.
    static void checkSimpleRangeFits(std::uint16_t rSize, std::uint16_t width, std::uint16_t height);
    void encodeAllSimple(std::uint16_t rSize, std::uint16_t lattice, double maxError);
    void encodeQuadTree(std::uint8_t quadMin, std::uint8_t quadMax, double rmse, double blockRmse,
                        std::uint16_t lattice);
    // Threads the encoders search with: 0 (the default) = every core. The code, the
    // progress values and the random draws are the same for every count. Set it only
    // while no encoding runs.
    void setEncoderThreads(unsigned threads) { m_EncoderThreads = threads; }
    [[nodiscard]] unsigned encoderThreads() const { return m_EncoderThreads; }
    // Type 3 code chosen by squared error + lambda x bits over the full tree, for a
    // fixed lambda, a largest file size or a smallest decoded PSNR. Unreachable targets
    // and bad parameters raise ERangeError and leave the held code as it was.
    TQuadTreeRDResult encodeQuadTreeRD(const TQuadTreeRDParams& params);
    // Type 4 code chosen by squared error + lambda x bits of the adaptive coder; the same
    // targets and refusals as encodeQuadTreeRD. Every pixel of the picture is coded.
    TQuadTreeRDResult encodeAdaptiveRD(const TAdaptiveRDParams& params);
    void createQuadDomainBlocks(std::uint8_t quadMin, std::uint8_t quadMax, std::uint16_t lattice);
    void matchIsometric(const TRangeBlock& range, const TDomainBlock& domain, std::uint8_t isometry,
                        std::uint8_t& scaleCode, std::uint8_t& offsetCode, double& error) const;

    // --- .fci file (uFciFile.cpp) ---

    // Writes atomically: a failed save keeps the previous file (see writeFileAtomically).
    void saveFCI(const std::string& fileName) const;
    // The bytes saveFCI writes (empty without a code); `fileName` names it in messages.
    std::vector<std::uint8_t> fciBytes(const std::string& fileName) const;
    // Random Simple and All Simple codes with a lattice above 1 in short records store a
    // domain position as position div lattice, so it reads back rounded down to a multiple
    // of the lattice: the number of coded blocks whose domain the file moves that way.
    [[nodiscard]] std::int64_t fciRoundedDomains() const;
    void loadFCI(const std::string& fileName);
    // loadFCI of a file already in memory; `name` stands for the file in messages.
    void loadFCIBytes(const std::uint8_t* data, std::size_t size, const std::string& name);
    void computeLevelTables(std::uint8_t quadMin, std::uint8_t quadMax, std::uint16_t lattice);

    // --- decoder (uDecoder.cpp) ---

    // Called after each decoding pass (0 .. iterations) with the matrix as that pass left
    // it; returning false ends the decoding there (`pixels` then holds that pass).
    using TPassCallback = std::function<bool(int pass, const TPixels& pixels)>;

    // Called after each pass by a caller that follows the passes (their progress, a stop)
    // but not their pixels: a type 4 code with an edge filter then filters the last pass
    // only, instead of a copy of every pass.
    using TPassProgress = std::function<bool(int pass)>;

    // Decode the held code into `pixels` (round(W*zoom)+1 x round(H*zoom)+1) with
    // iterations + 1 passes from black. False, and `pixels` untouched, without a code.
    bool decode(TPixels& pixels, std::uint8_t iterations, double zoom, const TPassCallback& afterPass = {}) const;
    bool decode(TPixels& pixels, std::uint8_t iterations, double zoom, const TPassProgress& afterPass) const;
    // Type 4: the edge filter of `strength` (as the header's filter field) applied to a
    // picture this code decoded at `zoom` without its own filter.
    void filterAdaptive(TPixels& pixels, double zoom, int strength) const;
    // The block's intensity map applied to one domain mean, clamped to 0..255, not rounded.
    [[nodiscard]] double transformValue(const TRangeBlock& block, double mean) const;

    // --- fields ---

    std::uint16_t m_Width = 0;   // picture width; 0 = no picture
    std::uint16_t m_Height = 0;  // picture height; 0 = no picture
    TPixels m_Pixels;            // the picture, [x][y]
    TExtPixelsArray m_SubPixels; // the four sub-sampled pictures, index 2*px + py
    TRangePool m_RangePool;
    TDomainPool m_DomainPool;
    std::uint8_t m_CompressionType = ctNone;
    std::uint8_t m_QuadMin = 0;
    std::uint8_t m_QuadMax = 0;
    std::atomic<bool> m_StopRequested{false};
    std::atomic<double> m_Progress{0.0};
    std::uint16_t m_Lattice = 0;
    std::vector<std::uint8_t> m_DomainIndexBits; // per level index: bits of a domain index
    std::vector<std::int32_t> m_DomainCols;      // per level index: domain grid columns
    std::vector<std::int32_t> m_DomainRows;      // per level index: domain grid rows
    // Type 4: the header of the code (its levels are also in m_QuadMin, m_QuadMax); the
    // range pool holds the tree's nodes in file order, split nodes without a
    // transformation, every block with its width in m_Size and its height in m_SizeY.
    TFciAdaptiveHeader m_Adaptive;

private:
    // Start of every encoding: progress 0 and the method's name as status.
    void beginEncoding(const char* methodName);
    // End of every encoding: "Prerusene uzivatelom" after a stop, else progress 0 and "Hotovo".
    void finishEncoding();
    // Take over a completely read code (loadFCI's last step).
    void adoptCode(TFractalCompression& code);
    // Refuse a picture the encoders cannot sub-sample (narrower or lower than 2 pixels).
    void checkEncodablePicture() const;
    // Before a simple encoding changes anything: refuse a layout above the memory budget.
    void checkSimpleEncoding(std::uint16_t rSize, std::uint16_t lattice) const;
    // The same budget check for a quadtree encoding, from its level tables.
    void checkQuadTreeEncoding(const std::vector<std::int32_t>& cols, const std::vector<std::int32_t>& rows) const;
    // decode, with `passesRead` false when afterPass does not look at the pixels.
    bool decodeWith(TPixels& pixels, std::uint8_t iterations, double zoom, const TPassCallback& afterPass,
                    bool passesRead) const;
    // Type 4 decoding (uAdaptiveDecoder.cpp).
    bool decodeAdaptive(TPixels& pixels, std::uint8_t iterations, double zoom, const TPassCallback& afterPass,
                        bool passesRead) const;
    // Replace the code by the tree that `decisions` cut from `tree`.
    void adoptRDCode(const TRDTree& tree, const TRDDecisions& decisions);
    // The tree with its leaves re-coded against decoded pictures while that raises the
    // decoded PSNR (and, for a size target, keeps the file within it, by `fileBytes`: the
    // size of a tree's file with the cut of `decisions`). Decodes in `trial`, which then
    // holds the code of the tree returned, or no code when it was not needed.
    TRDTree refined(const TRDTree& tree, const TRDDecisions& decisions, const TQuadTreeRDParams& params,
                    TFractalCompression& trial, TWorkerTeam& team,
                    const std::function<std::int64_t(const TRDTree&)>& fileBytes) const;
    // createQuadDomainBlocks on the threads of an encoding's team.
    void createQuadDomainBlocks(std::uint8_t quadMin, std::uint8_t quadMax, std::uint16_t lattice, TWorkerTeam& team);

    mutable std::mutex m_StatusMutex;
    std::string m_Status;
    unsigned m_EncoderThreads = 0;
};

// Status texts of the encoding frame.
inline constexpr const char* StatusSubSampling = "Inicializujem pomocne bitmapy pre sub-sampling";
inline constexpr const char* StatusRangeBlocks = "Inicializujem range bloky";
inline constexpr const char* StatusQuadRangeBlocks = "Inicializujem range bloky (quadMax)";
inline constexpr const char* StatusDomainBlocks = "Inicializujem domain bloky";
inline constexpr const char* StatusSearching = "Hladam vhodne transformacie";
inline constexpr const char* StatusRDTarget = "Hladam lambda pre ciel";
inline constexpr const char* StatusDone = "Hotovo";
inline constexpr const char* StatusStopped = "Prerusene uzivatelom";

} // namespace vortanex
