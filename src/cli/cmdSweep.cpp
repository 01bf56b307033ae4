// vortanex-cli sweep: one method over a list of values of one encode option, and JPEG and
// the other codecs over lists of their settings; every file measured as compare measures
// it; CSV and R-D charts.
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "analysis/uSweep.h"
#include "cliCharts.h"
#include "cliCommon.h"
#include "cliOutput.h"
#include "cliProgress.h"
#include "cliSweepOptions.h"
#include "codecs/uCodec.h"
#include "image/uErrors.h"
#include "image/uNumeric.h"
#include "io/uFileAccess.h"

namespace vortanex::cli {

namespace {

// An empty jpeg, csv or plot means that the option was not given; sweep tests for emptiness
// instead of keeping separate flags.
struct TSweepOptions {
    std::string input;
    TMethodOptions method;
    std::string jpeg;
    std::string csv;
    std::string plot;
};

// Used for ratio and ssim, which a row may lack: the key stays and its value is null.
nlohmann::json optionalJson(const std::optional<double>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// A picture decoded without error has a PSNR of 1e99: shown as such, not as its digits.
std::string psnrCell(double psnr) {
    // Decided before formatting, since 1e99 has a hundred digits before the decimal point and the
    // buffer below holds 31 characters.
    if (psnr >= 1e99) return "lossless";
    char cell[32];
    std::snprintf(cell, sizeof cell, "%.4f", psnr);
    return cell;
}

// Checks the options, measures all rows, then writes the files, and prints the summary only once
// they are committed. The summary can therefore name the files as existing.
void sweep(const TSweepOptions& o, const GlobalOptions& global) {
    TSweepSettings settings = methodSettings(o.method);
    settings.input = o.input;
    // Without --jpeg the qualities stay as methodSettings left them.
    if (!o.jpeg.empty()) settings.jpegQualities = usage("--jpeg", [&] { return parseQualities(o.jpeg); });
    if (!o.plot.empty()) {
        requireCharts();
        // ValidationError is one of CLI11's parse errors, so main reports it with the usage status
        // although parsing itself is over by now.
        if (!isRdChartFileName(o.plot))
            throw CLI::ValidationError("--plot", "'" + o.plot + "' must end in .svg or .png");
    }
    // Every refusal comes before the first encoding.
    checkOutputs({{"--csv", o.csv}, {"--plot", o.plot}}, {{"IN", o.input}});
    TSweep run(settings);
    run.prepare();
    useHeapPerThread();

    std::vector<TSweepRow> rows;
    // The work callback fills rows by reference; nothing below may run until it has finished.
    runWithProgress([&] { return run.progress(); }, [&] { return run.status(); }, [&] { rows = run.run(); });

    // Both files or neither.
    TOutputSet files;
    // The CSV text and the chart are both produced before commit is reached. If drawing the chart
    // throws, the function is left with the CSV not committed either.
    if (!o.csv.empty()) files.add(o.csv, sweepCsv(rows));
    if (!o.plot.empty()) {
        files.add(o.plot, rdChartFile(rows, o.plot));
    }
    files.commit();
    std::ostream& out = summaryStream({o.csv, o.plot});

    if (global.json) {
        nlohmann::json list = nlohmann::json::array();
        for (const TSweepRow& r : rows)
            list.push_back({{"codec", r.codec},
                            {"setting", r.setting},
                            {"bytes", r.bytes},
                            {"bpp", r.bpp},
                            {"ratio", optionalJson(r.ratio)},
                            {"psnr", r.psnr},
                            {"ssim", optionalJson(r.ssim)},
                            {"encode_ms", r.encodeMs},
                            {"decode_ms", r.decodeMs}});
        // The list is complete when it is placed in the result. The csv and plot keys are added
        // below only for files that were asked for, so their presence tells a script what was
        // written.
        nlohmann::json result = {
            {"input", o.input}, {"method", settings.method}, {"vary", settings.vary.name}, {"rows", list}};
        if (!o.csv.empty()) result["csv"] = o.csv;
        if (!o.plot.empty()) result["plot"] = o.plot;
        printJson(result, out);
        return;
    }
    // The widths here must match those of the row format below, or the headings drift from their
    // columns.
    printTo(out, "%-14s %-18s %9s %9s %9s %9s %9s %9s %9s\n", "codec", "setting", "bytes", "bpp", "ratio", "psnr",
            "ssim", "encode_ms", "decode_ms");
    // Ratio and SSIM are cut, not rounded, to the nine characters of their column: "12.34567890"
    // prints as "12.345678". The casts to long long make the integer arguments match %lld, which a
    // variadic call does not convert by itself.
    for (const TSweepRow& r : rows)
        printTo(out, "%-14s %-18s %9lld %9.4f %9s %9s %9s %9lld %9lld\n", r.codec.c_str(), r.setting.c_str(),
                static_cast<long long>(r.bytes), r.bpp, r.ratio ? formatGeneral(*r.ratio).substr(0, 9).c_str() : "N/A",
                psnrCell(r.psnr).c_str(), r.ssim ? formatGeneral(*r.ssim).substr(0, 9).c_str() : "N/A",
                static_cast<long long>(r.encodeMs), static_cast<long long>(r.decodeMs));
    if (!o.csv.empty()) out << "rows: " << o.csv << '\n';
    if (!o.plot.empty()) out << "chart: " << o.plot << '\n';
}

} // namespace

// Only binds options and registers the callback; no picture is opened until the parser runs that
// callback.
void addSweepCommand(CLI::App& app, const GlobalOptions& options) {
    auto o = std::make_shared<TSweepOptions>();
    auto* cmd = app.add_subcommand(
        "sweep", "Encode with a list of values of one option (and codecs at their settings) and measure every file");
    cmd->add_option("IN", o->input, "Picture to encode (BMP)")->required()->check(FileName);
    // The varied option is mandatory here, because a sweep is defined by its list of values.
    addMethodOptions(cmd, o->method, /*varyRequired=*/true);
    cmd->add_option("--jpeg", o->jpeg, "Q1,Q2,...: JPEG qualities (1..100) to compare with");
    cmd->add_option("--csv", o->csv, "Write the rows as CSV to this file")->check(FileName);
    cmd->add_option("--plot", o->plot, "Write PSNR and SSIM against bits per pixel as a chart (.svg or .png)")
        ->check(FileName);
    cmd->callback([o, &options] { sweep(*o, options); });
}

} // namespace vortanex::cli
