// Rate-distortion sweeps: one encoding method over a list of values of one of its
// parameters, and the comparison codecs over lists of their settings, each file measured
// as compare measures it. Each row is also a function of its own, which studies share.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "codecs/uCodec.h"
#include "compression/uFractalCompression.h"
#include "compression/uMethodRegistry.h"

namespace vortanex {

// Parse "NAME=V1,V2,..." into the parameter and its values, checking each value against
// the parameter's range; an unknown name, a name the method does not read, an empty list
// or a refused value is an ERangeError with a message naming it.
struct TSweepVary {
    std::string name;
    std::vector<double> values;
};
TSweepVary parseVary(const std::string& text, const TMethodDescriptor& method);
// "75,50,10" as JPEG qualities 1..100 (ERangeError for anything else or an empty list).
std::vector<int> parseQualities(const std::string& text);

// A comparison codec and the settings it codes a picture at.
struct TCodecSeries {
    std::string codec; // its registry name
    std::vector<double> settings;
};
// Parse "NAME=V1,V2,..." ("jp2=10,20,40") into a codec and its settings, each checked as the
// codec checks it; an unknown codec (naming the known ones), an empty list or a refused
// value is an ERangeError.
TCodecSeries parseCodecSeries(const std::string& text);

struct TSweepSettings {
    std::string input; // the source picture file (BMP, or anything the bitmap reader takes)
    std::string method = "quadtree";
    TParameterValues values = defaultParameterValues(); // the fixed parameters
    TSweepVary vary;                                    // the parameter that changes
    // The target a method with alternative targets aims at when no target is varied
    // (its value in `values`); empty: the method's default target.
    std::string target;
    std::vector<int> jpegQualities;   // empty: no JPEG rows
    std::vector<TCodecSeries> codecs; // rows of the comparison codecs
    unsigned threads = 0;             // rows encoded at once; 0 = every core
};

// One encoded file measured against the source.
struct TSweepRow {
    std::string codec;   // the method's name, or "jpeg"
    std::string setting; // "NAME=VALUE", or "quality=Q"
    double value = 0.0;  // the varied value or the quality
    std::int64_t bytes = 0;
    double bpp = 0.0;
    std::optional<double> ratio; // source file size / encoded size
    double psnr = 0.0;
    std::optional<double> ssim;
    std::int64_t encodeMs = 0;
    std::int64_t decodeMs = 0; // .fci decoded with 8 iterations at zoom 1; a codec's file read back
};

// How one row runs among others: the threads of its encoding, the flag that stops it, and
// a driver's view of its encoder (called with running = true when the encoding starts and
// false when it has ended), for progress and for passing a stop on.
struct TRowContext {
    unsigned encoderThreads = 1;
    const std::atomic<bool>* stop = nullptr;
    std::function<void(TFractalCompression& encoder, bool running)> track;
};

// The values a fractal row encodes with: the fixed values of `settings` for the method's
// parameters, and `value` of the varied one (aimed at, for a method with targets).
TMethodValues sweepRowValues(const TSweepSettings& settings, const TMethodDescriptor& method, double value);

// Refuse, before any work (ERangeError or EParameterError naming the value): an unknown
// method, fixed or varied values outside their parameters' ranges, a target the method
// lacks; values the method refuses for the picture (the message names the varied value);
// unknown codecs or settings they refuse, and codecs whose library cannot be loaded.
void checkSweepMethod(const TSweepSettings& settings);
void checkSweepPicture(const TSweepSettings& settings, const TPixels& picture);
void checkCodecSeries(const std::vector<TCodecSeries>& codecs);

// One fractal row: `source` encoded by the settings' method with `value` of the varied
// parameter, its .fci bytes read back, decoded with 8 iterations at zoom 1 and measured
// against the source as encode + compare would; `sourceBytes` is the source file's size
// and `name` names the picture in messages. nullopt when the context's flag stopped it.
// The method's own refusals are thrown.
std::optional<TSweepRow> fractalSweepRow(const TSweepSettings& settings, double value, const TPixels& source,
                                         std::int64_t sourceBytes, const std::string& name,
                                         const TRowContext& context = {});

// One codec row: `source` coded by `codec` at `setting`, read back and measured.
TSweepRow codecSweepRow(const TCodec& codec, double setting, const TPixels& source, std::int64_t sourceBytes,
                        const std::string& name);

// Runs a sweep; progress and stop may be used from another thread while run() works.
class TSweep {
public:
    explicit TSweep(TSweepSettings settings);

    // Sweep a picture already in memory instead of reading `input` (which then only names
    // it in messages); `bytes` stands for the source file's size in every row's ratio.
    // Call before prepare().
    void useSource(TPixels picture, std::int64_t bytes);

    // Check the settings and read the source: every refusal (unknown method, missing or
    // unreadable source, no rows, values the method refuses for the picture, as encode
    // refuses them) happens here, before any encoding. Called by run() too.
    void prepare();
    // Encode and measure every row on `threads` workers (fractal rows first, in the order
    // of the values, then the JPEG qualities, then each codec's settings). Rows are exactly
    // those of encode (or codec) + compare.
    // After a stop the rows finished so far are returned, in the same order.
    std::vector<TSweepRow> run();

    // Ends the sweep: running encodings stop, no further row starts; run() returns the
    // rows finished before.
    void requestStop();
    [[nodiscard]] bool stopRequested() const { return m_Stop.load(); }
    // 0..1: finished rows plus the running encodings' own progress.
    [[nodiscard]] double progress() const;
    [[nodiscard]] std::string status() const;
    [[nodiscard]] std::size_t rowCount() const;

private:
    TSweepSettings m_Settings;
    bool m_Prepared = false;
    bool m_SourceGiven = false;
    TPixels m_Source;
    std::int64_t m_SourceBytes = 0;
    std::atomic<bool> m_Stop{false};
    std::atomic<std::size_t> m_Done{0};
    mutable std::mutex m_Mutex;
    std::string m_Status;
    std::vector<TFractalCompression*> m_Running; // encodings in flight, for progress
};

// Rows as CSV: a header of the column names, then one line per row ("" for a missing value,
// reals in the shortest form that reads back to the same double).
std::string sweepCsv(const std::vector<TSweepRow>& rows);

} // namespace vortanex
