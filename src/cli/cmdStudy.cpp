// vortanex-cli study PICTURES... --out DIR: every picture coded by the method at each
// varied value and by each codec at its settings, every file measured, each curve summed
// up against a reference by its Bjøntegaard deltas; resumable from the rows DIR holds.
#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "analysis/uStudy.h"
#include "cliCharts.h"
#include "cliCommon.h"
#include "cliOutput.h"
#include "cliProgress.h"
#include "cliSweepOptions.h"
#include "codecs/uCodec.h"
#include "image/uErrors.h"
#include "image/uNumeric.h"

namespace vortanex::cli {

namespace {

// Filled by CLI11 while it parses, through the references bound in addStudyCommand, and only read
// by study afterwards. The initial values double as the defaults that capture_default_str shows in
// the help, so changing one here changes both.
struct TStudyOptions {
    std::vector<std::string> pictures;
    TMethodOptions method;
    std::string reference = "jpeg";
    std::string bd = "classic";
    std::string out;
    bool png = false;
    unsigned threads = 0;
};

// A delta that could not be computed becomes null instead of being left out, so a reader of the
// JSON finds the same keys in every summary row.
nlohmann::json optionalJson(const std::optional<double>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// Text table counterpart of optionalJson: a missing value is "-", 0.5 with "%.3f" is "0.500". The
// format must take exactly one double, since snprintf cannot check it here, and the text is cut at
// 31 characters.
std::string cell(const std::optional<double>& value, const char* format) {
    if (!value) return "-";
    char text[32];
    std::snprintf(text, sizeof text, format, *value);
    return text;
}

// Runs the whole command in a fixed order: settings, prepare, run, output files, summary,
// failures. Problems that concern the whole study throw early; a row that fails is kept in the
// result and reported at the very end, so one bad row does not cost the others their files.
void study(const TStudyOptions& o, const GlobalOptions& global) {
    TStudySettings settings;
    settings.pictures = o.pictures;
    settings.fractal = methodSettings(o.method);
    // methodSettings returns the codecs inside the sweep settings, while the study keeps them
    // beside the method. They are moved to the study's own field, and the explicit clear matters
    // because a moved-from container is valid but its content is unspecified.
    settings.codecs = std::move(settings.fractal.codecs);
    settings.fractal.codecs.clear();
    settings.reference = o.reference;
    settings.fit = parseBdFit(o.bd);
    settings.outDirectory = o.out;
    settings.png = o.png;
    settings.threads = o.threads;
    requireCharts(); // the charts are part of every study: a missing module stops it before any work
    useHeapPerThread();
    TStudy run(settings);
    // The plan is read right after this call, for the skipped pictures and for the emptiness test,
    // so prepare has to come before both and before run.
    run.prepare();
    for (const TStudySkipped& s : run.plan().skipped)
        std::cerr << "skipped: " << printable(s.path) << ": " << printable(s.reason) << '\n';
    // Tested after the skipped pictures are listed, so that the user has already seen the reason
    // for each when the study stops here.
    if (run.plan().pictures.empty()) throw VortanexError("the study has no picture it can read");

    TStudyResult result;
    // The first two callbacks only report, the third does the work and stores its rows in result
    // by reference. The code below reads result at once, so the work must be over when this call
    // returns.
    runWithProgress([&] { return run.progress(); }, [&] { return run.status(); }, [&] { result = run.run(); });
    // The chart drawing is handed in as a callback, so the study itself needs no knowledge of the
    // chart module. The files are written even when some rows failed, because failures are
    // examined only further down.
    run.writeOutputs(result, [](const std::vector<TSweepRow>& rows, const std::string& file, const std::string& title) {
        return rdChartFile(rows, file, title);
    });

    std::ostream& out = std::cout;
    if (global.json) {
        nlohmann::json summary = nlohmann::json::array();
        for (const TStudySummaryRow& s : result.summary) {
            nlohmann::json row = {{"picture", s.picture},
                                  {"codec", s.codec},
                                  {"reference", s.reference},
                                  {"bd_rate_percent", optionalJson(s.bdRatePercent)},
                                  {"bd_psnr_db", optionalJson(s.bdPsnrDb)}};
            // Unlike the deltas, the note is an optional key: it is absent when there is nothing
            // to say.
            if (!s.note.empty()) row["note"] = s.note;
            summary.push_back(row);
        }
        nlohmann::json skipped = nlohmann::json::array();
        for (const TStudySkipped& s : result.plan.skipped) skipped.push_back({{"path", s.path}, {"reason", s.reason}});
        nlohmann::json failed = nlohmann::json::array();
        // A failed row holds its picture as an index into plan.pictures, not as a name. The index
        // is valid only for the plan carried by the same result.
        for (const auto& f : result.failures)
            failed.push_back({{"picture", result.plan.pictures[f.row.picture].name},
                              {"codec", f.row.codec},
                              {"setting", f.row.setting},
                              {"error", f.message}});
        printJson({{"out", o.out},
                   {"fit", bdFitName(settings.fit)},
                   {"pictures", result.plan.pictures.size()},
                   {"rows", result.rows.size()},
                   {"computed", result.computed},
                   {"resumed", result.resumed},
                   {"summary", summary},
                   {"skipped", skipped},
                   {"failed", failed},
                   {"files", result.files}},
                  out);
    } else {
        out << result.plan.pictures.size() << " pictures, " << result.rows.size() << " rows (" << result.computed
            << " computed, " << result.resumed << " from an earlier run); Bjøntegaard deltas ("
            << bdFitName(settings.fit) << ") against " << settings.reference << ":\n";
        printTo(out, "%-24s %-14s %12s %12s  %s\n", "picture", "codec", "BD-rate %", "BD-PSNR dB", "");
        // The c_str() pointers come from temporaries, which live until the end of the full
        // expression, so they are valid during the printTo call but must not be stored.
        for (const TStudySummaryRow& s : result.summary)
            printTo(out, "%-24s %-14s %12s %12s  %s\n", printable(s.picture).c_str(), s.codec.c_str(),
                    cell(s.bdRatePercent, "%.2f").c_str(), cell(s.bdPsnrDb, "%.3f").c_str(), s.note.c_str());
        out << "files: " << printable(o.out) << " (rows.csv, summary.csv, study.json, rd-*.svg"
            << (o.png ? ", rd-*.png" : "") << ")\n";
    }
    // Comes last on purpose: the summary is already on stdout and the files are written, then the
    // exception makes the command end as failed. The details go to stderr, which keeps the JSON on
    // stdout parseable.
    if (!result.failures.empty()) {
        for (const auto& f : result.failures)
            std::cerr << "failed: " << printable(result.plan.pictures[f.row.picture].name) << ", " << f.row.codec << " "
                      << f.row.setting << ": " << printable(f.message) << '\n';
        throw VortanexError(std::to_string(result.failures.size()) +
                            " rows could not be coded (listed above); the others are in " + o.out);
    }
}

} // namespace

// The callback holds a copy of the shared pointer, which keeps the bound option variables alive
// after this function returns; parsing happens later, in main. The global options are held by
// reference and must outlive the parse, as main's local variable does.
void addStudyCommand(CLI::App& app, const GlobalOptions& options) {
    auto o = std::make_shared<TStudyOptions>();
    auto* cmd = app.add_subcommand("study",
                                   "Code a set of pictures with the method and the codecs, measure every file and sum "
                                   "up each curve against a reference by its Bjøntegaard deltas");
    cmd->add_option("PICTURES", o->pictures, "Picture files, and folders whose pictures are all taken")
        ->required()
        ->check(FileName);
    // A study may do without a varied option, whereas the sweep command passes true here.
    addMethodOptions(cmd, o->method, /*varyRequired=*/false);
    cmd->add_option("--reference", o->reference, "The curve every other is compared with (a codec or the method)")
        ->capture_default_str();
    // The parser accepts just these two words, so parseBdFit sees no other text from the command
    // line. A new fit has to be added in both places.
    cmd->add_option("--bd", o->bd, "Bjøntegaard fit: classic (a cubic) or pchip (monotone piecewise cubic)")
        ->check(CLI::IsMember({"classic", "pchip"}))
        ->capture_default_str();
    cmd->add_option("--out", o->out,
                    "Folder of rows.csv, summary.csv, study.json and the charts; a study there is resumed")
        ->required()
        ->check(FileName);
    cmd->add_flag("--png", o->png, "Also write the charts as PNG");
    cmd->add_option("--threads", o->threads, "Rows computed at once (0: every core)")->capture_default_str();
    cmd->callback([o, &options] { study(*o, options); });
}

} // namespace vortanex::cli
