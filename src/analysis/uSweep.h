// Rate-distortion sweeps: one encoding method over a list of values of one of its
// parameters, and JPEG over a list of qualities, each file measured as compare measures it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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

struct TSweepSettings {
    std::string input; // the source picture file (BMP, or anything the bitmap reader takes)
    std::string method = "quadtree";
    TParameterValues values = defaultParameterValues(); // the fixed parameters
    TSweepVary vary;                                    // the parameter that changes
    // The target a method with alternative targets aims at when no target is varied
    // (its value in `values`); empty: the method's default target.
    std::string target;
    std::vector<int> jpegQualities;                     // empty: no JPEG rows
    // Where the encoded files are written while measured (they are removed afterwards);
    // empty = a fresh directory in the system's temporary place.
    std::string workDirectory;
    unsigned threads = 0; // rows encoded at once; 0 = every core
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
    std::int64_t decodeMs = 0; // .fci decoded with 8 iterations at zoom 1; JPEG read back
};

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
    // of the values, then the JPEG qualities). Rows are exactly those of encode + compare.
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
