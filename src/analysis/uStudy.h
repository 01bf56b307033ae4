// Dataset studies: every picture of a set coded by the fractal method at each value of one
// of its parameters and by the comparison codecs at each of their settings, every file
// measured; then each curve summed up against a reference curve by its Bjøntegaard deltas,
// per picture and over the pictures. The pieces are usable one by one, for drivers of
// their own (a cluster running each row as a task): planning, one row, the summary, the
// files; TStudy runs them all on this machine's cores, resuming from the rows a folder
// already holds.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "uBjontegaard.h"
#include "uSweep.h"

namespace vortanex {

// What decides the rows: equal settings give equal rows (times aside).
struct TStudySettings {
    // Picture files, and folders whose pictures are taken in the order of their names.
    std::vector<std::string> pictures;
    // The fractal curve: the method, its fixed values, the varied parameter and its values
    // (input and the JPEG list are not read). No varied values: no fractal curve.
    TSweepSettings fractal;
    std::vector<TCodecSeries> codecs;
    std::string reference = "jpeg"; // the curve every other is compared with
    TBdFit fit = TBdFit::classic;
    // rows.csv, summary.csv, study.json and the charts; empty: nothing is written (the rows
    // are only returned) and nothing is resumed.
    std::string outDirectory;
    bool png = false;     // the charts also as PNG
    unsigned threads = 0; // rows computed at once; 0 = every core
};

// A picture of the study.
struct TStudyPicture {
    std::string path;                      // empty for a picture given in memory
    std::string name;                      // the rows' `picture`: the file's name unless another was given
    std::shared_ptr<const TPixels> pixels; // a picture given in memory
    std::int64_t fileBytes = 0;            // for a picture in memory, what was given for it
    std::uint64_t width = 0, height = 0;
    std::string fingerprint; // of its gray levels, to tell a changed picture from its rows
};

// A picture left out, and why.
struct TStudySkipped {
    std::string path; // the file, or the name of a picture in memory
    std::string reason;
};

// One of the study's pictures as a driver gives it: a picture file or a folder of them,
// or a picture it holds in memory (an array from Python).
struct TStudyInput {
    std::string path;                      // a file or a folder; empty with pixels
    std::shared_ptr<const TPixels> pixels; // the picture in memory, or null
    // The rows' name of the picture: needed with pixels; for a file, empty keeps the
    // file's name (a folder takes none).
    std::string name;
    std::int64_t bytes = 0; // with pixels: what stands for a file's size in every row's ratio
};

// One row to compute: a picture, a curve and one setting.
struct TStudyRowPlan {
    std::size_t picture = 0; // index into the plan's pictures
    std::string codec;       // a codec's name, or the method's for the fractal curve
    bool fractal = false;
    double value = 0.0;  // the setting or the varied value
    std::string setting; // "quality=75", "rmse=8": the rows' `setting`
};

struct TStudyPlan {
    std::vector<TStudyPicture> pictures;
    std::vector<TStudySkipped> skipped;
    std::vector<std::string> curves; // in the order the rows take them
    std::vector<TStudyRowPlan> rows; // picture by picture, curve by curve, setting by setting
};

// A measured row: the picture's name and the sweep row's columns.
struct TStudyRow {
    std::string picture;
    TSweepRow row;
};

// One line of the summary: a curve against the reference on one picture, or over all
// (picture "mean": the mean over the pictures that give a value).
struct TStudySummaryRow {
    std::string picture;
    std::string codec;
    std::string reference;
    std::optional<double> bdRatePercent;
    std::optional<double> bdPsnrDb;
    std::string note; // why a value is missing
};

// Check the settings (methods, values, codecs, reference, every curve once) and list the
// pictures: each is read once, and one that cannot be read, or that the method refuses
// for its size, is skipped with the reason. EParameterError for refused settings, and for
// pictures whose rows or charts would share a name.
TStudyPlan planStudy(const TStudySettings& settings);
// The same of the pictures `inputs` gives, in its order, in place of settings.pictures.
// A picture in memory is refused or skipped as a file is; one without a name, and a name
// given to a folder, are EParameterErrors.
TStudyPlan planStudy(const TStudySettings& settings, const std::vector<TStudyInput>& inputs);

// The fingerprint of a picture's size and gray levels that the plan keeps (FNV-1a, 16 hex
// digits): a driver that reads a picture again checks it against the plan's.
std::string studyFingerprint(const TPixels& pixels);

// One row, a function of its inputs: `picture` (the plan's picture `name`, of `fileBytes`
// bytes, read as `pixels`) coded by the row's codec or method, read back and measured
// as sweep rows are. Random Simple rows start the program's random sequence afresh, so
// each gives what encode gives for it (they run one at a time). nullopt when stopped.
std::optional<TStudyRow> computeStudyRow(const TStudySettings& settings, const TStudyRowPlan& row,
                                         const std::string& picture, const TPixels& pixels, std::int64_t fileBytes,
                                         const TRowContext& context = {});

// Each curve against the reference, picture by picture in the order of the rows, then the
// mean rows; curves other than the reference in the order they first come.
std::vector<TStudySummaryRow> studySummary(const std::vector<TStudyRow>& rows, const std::string& reference,
                                           TBdFit fit);

// The curves over all pictures, for a chart: for each curve and setting that every
// picture has, the mean bpp, PSNR and SSIM (a lossless PSNR only when all are lossless,
// else the mean of the finite ones).
std::vector<TSweepRow> meanCurves(const std::vector<TStudyRow>& rows);

// rows.csv: picture,codec,setting,bytes,bpp,ratio,psnr,ssim,encode_ms,decode_ms; text
// fields quoted as CSV quotes them when they hold a comma, a quote or a line break.
std::string studyRowsCsv(const std::vector<TStudyRow>& rows);
// Rows read back from rows.csv; an EFileError naming `fileName` and the line for anything
// else than such a file.
std::vector<TStudyRow> parseStudyRowsCsv(const std::string& text, const std::string& fileName);
// summary.csv: picture,codec,reference,bd_rate_percent,bd_psnr_db (empty: no value).
std::string studySummaryCsv(const std::vector<TStudySummaryRow>& summary);

// The chart file names of a picture ("rd-ascent512.svg") and of the mean ("rd-mean.svg").
std::string studyChartName(const std::string& pictureName, const std::string& extension);

// What a run did.
struct TStudyResult {
    TStudyPlan plan;
    std::vector<TStudyRow> rows; // every row there is, in the plan's order
    std::vector<TStudySummaryRow> summary;
    std::size_t computed = 0; // rows computed by this run
    std::size_t resumed = 0;  // rows read from an earlier run
    struct TFailure {
        TStudyRowPlan row;
        std::string message;
    };
    std::vector<TFailure> failures; // rows whose coding failed (the others went on)
    std::vector<std::string> files; // the files written
    bool stopped = false;
};

// Where a running study stands.
struct TStudyProgress {
    double fraction = 0.0;             // 0..1 of the rows to compute, with the running encodings' own progress
    std::string row;                   // the row last started, "picture: codec setting"; empty before the first
    std::size_t done = 0;              // rows computed so far
    std::size_t total = 0;             // rows to compute
    std::optional<double> secondsLeft; // once a row is done, the time the rest will take at this pace
};

// The study on this machine: rows on the engine's worker team, rows.csv rewritten whole
// (atomically) as rows finish, at most four times a second, so a run stopped or killed
// at any point leaves only whole rows, and the next run computes only the rows missing.
class TStudy {
public:
    // The bytes of an R-D chart of `rows` for `fileName` (.svg or .png) with `title`;
    // charts need Qt, which this layer does not link, so the caller lends its writer.
    using TChartWriter = std::function<std::string(const std::vector<TSweepRow>& rows, const std::string& fileName,
                                                   const std::string& title)>;

    explicit TStudy(TStudySettings settings);

    // Study these pictures (files, folders or pictures in memory) in place of the settings'
    // `pictures`. Call before prepare().
    void usePictures(std::vector<TStudyInput> inputs);

    // Plan the study and check the output folder: a folder holding the rows of a study of
    // other parameters or pictures is refused (EParameterError naming what differs), as is
    // a damaged rows.csv; codec libraries are loaded. Nothing is written. Without an output
    // folder only the plan is made. Called by run().
    void prepare();
    [[nodiscard]] const TStudyPlan& plan() const { return m_Plan; }
    // Rows the folder holds already, and rows still to compute (after prepare()).
    [[nodiscard]] std::size_t rowsResumed() const { return m_Resumed; }
    [[nodiscard]] std::size_t rowsToCompute() const;

    // Compute the missing rows (rows.csv kept up to date as they finish, when there is a
    // folder) and sum them up.
    // A stop ends it after the rows in flight; the result then holds the rows so far.
    TStudyResult run();
    // Write summary.csv and, with a writer, the charts (rd-PICTURE.svg per picture and
    // rd-mean.svg, and .png with `png`), all or none, adding them to result.files. Apart
    // from run() so that charts can be drawn on the thread that owns Qt's application. An
    // EParameterError without an output folder.
    void writeOutputs(TStudyResult& result, const TChartWriter& charts = {}) const;

    // Any thread, while run() works.
    void requestStop();
    [[nodiscard]] double progress() const;
    [[nodiscard]] TStudyProgress progressReport() const;
    // The picture and row it is on, the rows done and the time left: "ascent512.bmp:
    // jp2 ratio=20 (37 of 128 rows, about 1 min 10 s left)".
    [[nodiscard]] std::string status() const;
    // "1 min 10 s", "2 h 5 min", "45 s".
    static std::string durationText(double seconds);

private:
    TStudySettings m_Settings;
    std::optional<std::vector<TStudyInput>> m_Inputs; // pictures given in place of m_Settings.pictures
    // Read by progress() from any thread while run() prepares.
    std::atomic<bool> m_Prepared{false};
    TStudyPlan m_Plan;
    std::vector<std::optional<TStudyRow>> m_Rows; // by plan index
    std::size_t m_Resumed = 0;
    std::atomic<bool> m_Stop{false};
    std::atomic<std::size_t> m_Done{0};
    std::atomic<std::size_t> m_ToCompute{0};
    mutable std::mutex m_Mutex;
    std::chrono::steady_clock::time_point m_Start; // under m_Mutex
    std::string m_Current;                         // the row last started
    std::vector<TFractalCompression*> m_Running;
};

} // namespace vortanex
