// vortanex-cli sweep: one method over a list of values of one encode option, and JPEG over
// a list of qualities; every file measured as compare measures it; CSV and R-D charts.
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
#include "image/uErrors.h"
#include "image/uNumeric.h"
#include "io/uFileAccess.h"

namespace vortanex::cli {

namespace {

// Encodes a picture with one method over a list of values of one option, adds JPEG at a list of
// qualities, and reports size and quality per row as a table, JSON, CSV or chart. addSweepCommand
// creates an option for each method parameter and records it in the given map, by which sweep
// tells a typed value from a default. sweep merges both into TSweepSettings, refuses combinations
// that cannot work, and then calls prepare and run on TSweep in that order. The CSV and the chart
// are committed together before the summary is printed.
struct TSweepOptions {
    std::string input;
    std::string method = "quadtree";
    std::string vary;
    std::string jpeg;
    std::string csv;
    std::string plot;
    // The parser writes straight into these entries, so a parameter that was not given still holds
    // its general default here.
    TParameterValues values = defaultParameterValues();
    std::map<std::string, CLI::Option*> given; // each parameter's option, to tell whether it was given
};

nlohmann::json optionalJson(const std::optional<double>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// A picture decoded without error has a PSNR of 1e99: shown as such, not as its digits.
std::string psnrCell(double psnr) {
    if (psnr >= 1e99) return "lossless";
    // snprintf cuts the text to fit, so a very large value cannot overrun the cell. 34.56789
    // becomes "34.5679".
    char cell[32];
    std::snprintf(cell, sizeof cell, "%.4f", psnr);
    return cell;
}

// A target is aimed at when it is varied; the method's first target also when no other is.
std::string sweepHelp(const TMethodParameter& parameter) {
    if (!parameter.target) return parameterHelp(parameter);
    std::vector<std::string> methods;
    // Holds unless the parameter turns out to be some method's first target, which replaces the
    // note below.
    std::string note = ", when varied";
    for (const TMethodDescriptor& m : methodRegistry()) {
        if (!m.hasTarget(parameter.name)) continue;
        methods.push_back(m.name);
        if (m.targets.front() != parameter.name) continue;
        std::string others;
        for (const std::string& other : m.targets)
            if (other != parameter.name) others += (others.empty() ? "" : " or ") + other;
        // For a method with targets a, b and c in that order, the help of a ends ", unless b or c
        // is varied", while b and c keep ", when varied".
        note = ", unless " + others + " is varied";
    }
    std::string help = parameter.help + " (";
    for (std::size_t i = 0; i < methods.size(); ++i) help += (i ? ", " : "") + methods[i];
    return help + note + ")";
}

// A refused --vary or --jpeg is bad usage (exit status 2), like any other refused option.
template <typename Parse>
auto usage(const char* option, Parse&& parse) {
    // Returns whatever parse returns. Just ERangeError is turned into a usage error naming the
    // option; other exceptions pass through unchanged.
    try {
        return parse();
    } catch (const ERangeError& e) {
        throw CLI::ValidationError(option, e.what());
    }
}

void sweep(const TSweepOptions& o, const GlobalOptions& global) {
    const TMethodDescriptor* method = findMethod(o.method);
    // The parser already limits --method to the registry's names; this keeps the pointer from
    // being used when it is null.
    if (!method) throw CLI::ValidationError("--method", "no method is called '" + o.method + "'");
    TSweepSettings settings;
    settings.input = o.input;
    settings.method = o.method;
    settings.values = o.values;
    // Three layers, weakest first: general defaults, the method's own defaults, values typed by
    // the user. A count of 0 means the option was not typed, so the method's default may replace
    // it. at() throws if a method has a default for a parameter without an option.
    for (const auto& [name, value] : method->defaults)
        if (o.given.at(name)->count() == 0) settings.values[name] = value;
    // Parsed before the loop below, which compares each given option with the varied name.
    settings.vary = usage("--vary", [&] { return parseVary(o.vary, *method); });
    // Every option given applies to every row: one the method does not read, or one that
    // is also varied, would be dropped without a word.
    std::vector<std::string> givenTargets;
    for (const TMethodParameter& p : methodParameters()) {
        if (o.given.at(p.name)->count() == 0) continue;
        if (!method->reads(p.name))
            throw CLI::ValidationError("--" + p.name, "the method " + method->name + " does not read it");
        if (p.name == settings.vary.name)
            throw CLI::ValidationError("--" + p.name, "is also varied by --vary; give its values only there");
        if (p.target) givenTargets.push_back(p.name);
    }
    // Refuses a given target when a target is varied too, and two given targets in any case. One
    // given target with a varied option that is no target passes, and is then held for the whole
    // sweep.
    if (!givenTargets.empty() && (method->hasTarget(settings.vary.name) || givenTargets.size() > 1)) {
        std::string named;
        // Builds the list of options for the message, such as "--a, --b".
        for (const std::string& name : givenTargets) named += (named.empty() ? "--" : ", --") + name;
        throw CLI::ValidationError(named, "the method " + method->name + " aims at one target at a time" +
                                              (method->hasTarget(settings.vary.name)
                                                   ? ", and --vary already varies " + settings.vary.name
                                                   : std::string()));
    }
    if (!givenTargets.empty()) settings.target = givenTargets.front();
    if (!o.jpeg.empty()) settings.jpegQualities = usage("--jpeg", [&] { return parseQualities(o.jpeg); });
    if (!o.plot.empty()) {
        // Chart support and the file ending are checked here because the chart itself is made
        // after the encodings, when a refusal would waste them.
        requireCharts();
        if (!isRdChartFileName(o.plot))
            throw CLI::ValidationError("--plot", "'" + o.plot + "' must end in .svg or .png");
    }
    // Every refusal comes before the first encoding.
    checkOutputs({{"--csv", o.csv}, {"--plot", o.plot}}, {{"IN", o.input}});
    TSweep run(settings);
    run.prepare();

    std::vector<TSweepRow> rows;
    // The work and the two progress readers are handed over as separate callables that share run
    // by reference. rows is filled by the third one, so it may be read only after this call
    // returns.
    runWithProgress([&] { return run.progress(); }, [&] { return run.status(); }, [&] { rows = run.run(); });

    // Both files or neither.
    TOutputSet files;
    if (!o.csv.empty()) files.add(o.csv, sweepCsv(rows));
    if (!o.plot.empty()) {
        // The chart is built in full before commit, so an exception while making it leaves the CSV
        // uncommitted as well.
        files.add(o.plot, rdChartFile(rows, o.plot));
    }
    files.commit();
    std::ostream& out = summaryStream({o.csv, o.plot});

    if (global.json) {
        nlohmann::json list = nlohmann::json::array();
        // PSNR goes out as the plain number here: a lossless row has 1e99 or more, where the table
        // shows "lossless". Missing ratio and SSIM values become null.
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
        nlohmann::json result = {
            {"input", o.input}, {"method", o.method}, {"vary", settings.vary.name}, {"rows", list}};
        if (!o.csv.empty()) result["csv"] = o.csv;
        if (!o.plot.empty()) result["plot"] = o.plot;
        printJson(result, out);
        return;
    }
    printTo(out, "%-14s %-18s %9s %9s %9s %9s %9s %9s %9s\n", "codec", "setting", "bytes", "bpp", "ratio", "psnr",
            "ssim", "encode_ms", "decode_ms");
    // Ratio and SSIM are cut to nine characters to keep the columns aligned: "12.3456789" shows as
    // "12.345678", cut and not rounded. The casts give %lld the type it expects.
    for (const TSweepRow& r : rows)
        printTo(out, "%-14s %-18s %9lld %9.4f %9s %9s %9s %9lld %9lld\n", r.codec.c_str(), r.setting.c_str(),
                static_cast<long long>(r.bytes), r.bpp, r.ratio ? formatGeneral(*r.ratio).substr(0, 9).c_str() : "N/A",
                psnrCell(r.psnr).c_str(), r.ssim ? formatGeneral(*r.ssim).substr(0, 9).c_str() : "N/A",
                static_cast<long long>(r.encodeMs), static_cast<long long>(r.decodeMs));
    if (!o.csv.empty()) out << "rows: " << o.csv << '\n';
    if (!o.plot.empty()) out << "chart: " << o.plot << '\n';
}

} // namespace

void addSweepCommand(CLI::App& app, const GlobalOptions& options) {
    // Shared with the callback, which keeps the fields alive that the options below are bound to.
    auto o = std::make_shared<TSweepOptions>();
    auto* cmd = app.add_subcommand(
        "sweep", "Encode with a list of values of one option (and JPEG qualities) and measure every file");
    cmd->add_option("IN", o->input, "Picture to encode (BMP)")->required()->check(FileName);
    std::vector<std::string> names;
    for (const TMethodDescriptor& m : methodRegistry()) names.push_back(m.name);
    cmd->add_option("--method", o->method, "Encoding method")->check(CLI::IsMember(names))->capture_default_str();
    cmd->add_option("--vary", o->vary, "NAME=V1,V2,...: the encode option to vary and its values")->required();
    for (const TMethodParameter& p : methodParameters()) {
        // The validator holds this pointer until the command line is parsed, so methodParameters()
        // must refer to a list that lives at least that long.
        const TMethodParameter* parameter = &p;
        // Binds the option to its entry in values and keeps the option itself in given. sweep
        // looks names up there with at(), so a parameter skipped here would make it throw.
        o->given[p.name] = cmd->add_option("--" + p.name, o->values[p.name], sweepHelp(p))
            ->check(CLI::Validator(
                [parameter](std::string& text) {
                    double value = 0;
                    // CLI11 takes a returned text as the reason for refusal and an empty one as
                    // acceptance. The text is converted here first so that the range check has a
                    // number to work on.
                    if (!CLI::detail::lexical_cast(text, value)) return "'" + text + "' is not a number";
                    try {
                        checkParameterValue(*parameter, value);
                    } catch (const ERangeError& e) {
                        return std::string(e.what());
                    }
                    return std::string();
                },
                "NUMBER"))
            ->capture_default_str();
    }
    // Has no check here: sweep parses the list through usage, which reports a bad value under this
    // option's name.
    cmd->add_option("--jpeg", o->jpeg, "Q1,Q2,...: JPEG qualities (1..100) to compare with");
    cmd->add_option("--csv", o->csv, "Write the rows as CSV to this file")->check(FileName);
    cmd->add_option("--plot", o->plot, "Write PSNR and SSIM against bits per pixel as a chart (.svg or .png)")
        ->check(FileName);
    cmd->callback([o, &options] { sweep(*o, options); });
}

} // namespace vortanex::cli
