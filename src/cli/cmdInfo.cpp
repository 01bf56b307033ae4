// vortanex-cli info: what an .fci file holds, optionally block by block.
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "analysis/uCodeListing.h"
#include "cliCommon.h"
#include "cliFci.h"
#include "cliOutput.h"
#include "compression/uFractalCompression.h"
#include "image/uMemoryBudget.h"
#include "image/uNumeric.h"
#include "io/uBitmapIO.h"
#include "io/uFileAccess.h"
#include "io/uJpegIO.h"

namespace vortanex::cli {

namespace {

// addInfoCommand lets source and csv be given only together with blocks. info() relies on this: it
// loads the code and fills the records only when blocks is set.
struct TInfoOptions {
    std::string input;
    bool blocks = false;
    std::string source;
    std::string csv;
};

// The columns of the block listing, in JSON and CSV alike; a type 4 listing (blocks of
// any width and height) has a height after the size, its width.
constexpr const char* BlockColumns[] = {"x",        "y",        "size",       "leaf",        "domain_x",
                                        "domain_y", "isometry", "scale_code", "offset_code", "collage_mse"};

// Every row has the same keys, with null where a block has no such value: a block that is not a
// leaf has neither domain nor codes, a flat leaf has codes but no domain. The keys are spelled out
// here, so a change to BlockColumns must be repeated by hand.
nlohmann::json blockJson(const TBlockRecord& r, bool rectangles) {
    nlohmann::json j = {{"x", r.x}, {"y", r.y}, {"size", r.size}};
    if (rectangles) j["height"] = r.height;
    j["leaf"] = r.leaf;
    const auto leafValue = [&](auto value) { return r.leaf ? nlohmann::json(value) : nlohmann::json(nullptr); };
    // A flat type 4 leaf is its mean alone: no domain, no isometry.
    const auto domainValue = [&](auto value) {
        return r.leaf && r.hasDomain ? nlohmann::json(value) : nlohmann::json(nullptr);
    };
    j["domain_x"] = domainValue(r.domainX);
    j["domain_y"] = domainValue(r.domainY);
    j["isometry"] = domainValue(r.isometry);
    j["scale_code"] = leafValue(r.scaleCode);
    j["offset_code"] = leafValue(r.offsetCode);
    // Null when the block has no collage error, which keeps it apart from a true error of 0.
    j["collage_mse"] = r.collageMse ? nlohmann::json(*r.collageMse) : nlohmann::json(nullptr);
    return j;
}

// The header comes from BlockColumns but the rows are put together by hand, so the order of both
// must be changed together: ten columns, or eleven with the height.
std::string blocksCsv(const std::vector<TBlockRecord>& records, bool rectangles) {
    std::string csv;
    for (const char* column : BlockColumns) {
        // The text is empty only before the first column, which therefore gets no comma.
        csv += std::string(csv.empty() ? "" : ",") + column;
        // Compared as std::string, since == on two char pointers would compare addresses.
        if (rectangles && std::string(column) == "size") csv += ",height";
    }
    csv += '\n';
    for (const TBlockRecord& r : records) {
        // A missing value leaves its field empty but keeps its comma, so the columns stay in line.
        // A flat 8 x 8 leaf at 16, 0 with codes 0 and 90 and no error gives
        // "16,0,8,8,true,,,,0,90,".
        const auto leafValue = [&](int value) { return r.leaf ? std::to_string(value) : std::string(); };
        const auto domainValue = [&](int value) {
            return r.leaf && r.hasDomain ? std::to_string(value) : std::string();
        };
        csv += std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.size) + "," +
               (rectangles ? std::to_string(r.height) + "," : std::string()) + (r.leaf ? "true" : "false") + "," +
               domainValue(r.domainX) + "," + domainValue(r.domainY) + "," + domainValue(r.isometry) + "," +
               leafValue(r.scaleCode) + "," + leafValue(r.offsetCode) + "," +
               (r.collageMse ? shortestReal(*r.collageMse) : std::string()) + "\n";
    }
    return csv;
}

// The widths in the heading and in the rows must match for the columns to line up. Contrast and
// brightness are shown here only; the JSON and CSV listings give the codes alone.
void printBlockTable(std::ostream& out, const std::vector<TBlockRecord>& records, bool rectangles) {
    printTo(out, "%7s %5s %5s %5s", "index", "x", "y", "size");
    if (rectangles) printTo(out, " %6s", "height");
    printTo(out, " %4s %8s %8s %3s %5s %5s %9s %11s %12s\n", "leaf", "domain_x", "domain_y", "iso", "scale", "offs",
            "contrast", "brightness", "collage_mse");
    for (const TBlockRecord& r : records) {
        // The braces widen the small integer fields to the unsigned that %u expects, and would not
        // compile for a type that could lose values.
        printTo(out, "%7d %5u %5u %5u", r.index, unsigned{r.x}, unsigned{r.y}, unsigned{r.size});
        if (rectangles) printTo(out, " %6u", unsigned{r.height});
        printTo(out, " %4s", r.leaf ? "yes" : "no");
        // Each of the three branches fills the same seven columns, from domain_x to brightness,
        // with dashes where there is no value, so that collage_mse lands in its place.
        if (r.leaf && r.hasDomain)
            printTo(out, " %8u %8u %3u %5u %5u %9s %11s", unsigned{r.domainX}, unsigned{r.domainY},
                    unsigned{r.isometry}, unsigned{r.scaleCode}, unsigned{r.offsetCode},
                    formatGeneral(r.contrast).c_str(), formatGeneral(r.brightness).c_str());
        else if (r.leaf)
            printTo(out, " %8s %8s %3s %5u %5u %9s %11s", "-", "-", "-", unsigned{r.scaleCode}, unsigned{r.offsetCode},
                    formatGeneral(r.contrast).c_str(), formatGeneral(r.brightness).c_str());
        else
            printTo(out, " %8s %8s %3s %5s %5s %9s %11s", "-", "-", "-", "-", "-", "-", "-");
        // The formatted string is a temporary that lives until the end of this statement, long
        // enough for its c_str() to be printed.
        printTo(out, " %12s\n", r.collageMse ? formatGeneral(*r.collageMse).c_str() : "-");
    }
}

// What the listing costs per row besides its record: the JSON objects or the CSV text
// it is turned into (the table is printed row by row).
constexpr std::uint64_t JsonRowBytes = 1280, CsvRowBytes = 96;

// Without --blocks the description comes from the file's summary alone and c stays empty. With it
// the order is: price the memory, load the code, check the source, list, add errors, write the
// CSV, and only then print.
void info(const TInfoOptions& o, const GlobalOptions& global) {
    checkOutputs({{"--csv", o.csv}}, {{"IN", o.input}, {"--source", o.source}});
    // The counts come from the file itself, without building its blocks; the code is
    // loaded only for a listing, priced with the listing before it is loaded.
    const TFciSummary summary = summarizeCode(o.input);
    const TCodeStatistics stats = codeStatistics(summary, fileSize(o.input));
    TFractalCompression c;
    // Everything that can be refused is refused before the listing is built.
    std::vector<TBlockRecord> records;
    const bool rectangles = summary.type == ctAdaptive;
    TPixels source;
    if (o.blocks) {
        // JSON is priced first even if a CSV is written too: the CSV text is gone before the JSON
        // is built. For 1000 blocks the rates come to 1,280,000 bytes for JSON and 96,000 for CSV.
        const std::uint64_t rowBytes = global.json ? JsonRowBytes : o.csv.empty() ? 0 : CsvRowBytes;
        checkMemory(memorySum(summary.codeMemory, blockListingMemory(summary.blocks, rowBytes)),
                    "listing the " + std::to_string(summary.blocks) + " range blocks of '" + o.input + "'");
        loadCode(c, o.input);
    }
    if (!o.source.empty()) {
        source = readPictureGray(o.source);
        // Compares with the loaded code, which is there because --source needs --blocks.
        checkSourceSize(c, source);
    }
    if (o.blocks) {
        records = listBlocks(c);
        // Must come before the CSV is written, or its collage_mse column would lack the errors
        // measured against the source.
        if (!o.source.empty()) addCollageErrors(c, source, records);
        // Written before anything is printed, so a failure here leaves no summary that names a
        // missing file.
        if (!o.csv.empty()) writeOutputFile(o.csv, blocksCsv(records, rectangles));
    }
    std::ostream& out = summaryStream({o.csv});
    const bool quadTree = stats.type == ctQuadTree;
    // Quadtree and type 4 files are described by a span of levels, the others by a single range
    // size.
    const bool levels = quadTree || rectangles;

    if (global.json) {
        nlohmann::json result = {
            {"file", o.input},
            {"type", stats.type},
            {"method", methodName(stats.type)},
            {"width", stats.width},
            {"height", stats.height},
            {"lattice", stats.lattice},
            {"blocks", stats.blocks},
            {"codedBlocks", stats.coded},
            {"fileSize", stats.fileBytes},
            {"bitsPerPixel", stats.bitsPerPixel ? nlohmann::json(*stats.bitsPerPixel) : nlohmann::json(nullptr)}};
        // Written for every type; for a file without levels it is an empty array, not a missing
        // key.
        nlohmann::json list = nlohmann::json::array();
        for (const TLevelCount& level : stats.levels) {
            nlohmann::json entry = {{"side", level.side}, {"blocks", level.blocks}, {"coded", level.coded}};
            if (rectangles) entry["height"] = level.height;
            list.push_back(entry);
        }
        result["levels"] = list;
        if (rectangles) {
            result["quadMin"] = stats.quadMin;
            result["quadMax"] = stats.quadMax;
        } else if (quadTree) {
            result["quadMin"] = stats.quadMin;
            result["quadMax"] = stats.quadMax;
            // Repeats the side and coded count of each level under a second key, for quadtree
            // files only.
            nlohmann::json sides = nlohmann::json::array();
            for (const TLevelCount& level : stats.levels)
                sides.push_back({{"side", level.side}, {"leaves", level.coded}});
            result["leavesPerSide"] = sides;
        } else if (stats.blocks > 0) {
            // Left out for a file without blocks, which has no range size to report.
            result["rangeSize"] = stats.rangeSide;
        }
        if (o.blocks) {
            // With --blocks, "blocks" is the listing; its length is the count.
            nlohmann::json blockList = nlohmann::json::array();
            for (const TBlockRecord& r : records) blockList.push_back(blockJson(r, rectangles));
            // Replaces the number stored under this key above, so its type depends on --blocks;
            // codedBlocks remains a number.
            result["blocks"] = blockList;
        }
        if (!o.csv.empty()) result["csv"] = o.csv;
        printJson(result, out);
        return;
    }
    out << "file:          " << printable(o.input) << '\n'
        << "type:          " << int{stats.type} << " (" << methodName(stats.type) << ")\n"
        << "picture:       " << stats.width << " x " << stats.height << '\n';
    // Type 4 domains lie at any pixel near their leaf: it has no lattice.
    if (!rectangles) out << "lattice:       " << stats.lattice << '\n';
    // A level is the power of two of the side: levels 2..5 are printed as range sides 4..32.
    if (levels)
        out << "levels:        " << int{stats.quadMin} << ".." << int{stats.quadMax} << " (range sides "
            << (1u << stats.quadMin) << ".." << (1u << stats.quadMax) << ")\n";
    else if (stats.blocks > 0)
        out << "range size:    " << stats.rangeSide << '\n';
    // The bits per pixel may be absent; the text then says N/A where the JSON has null.
    out << "range blocks:  " << stats.blocks << '\n'
        << "coded blocks:  " << stats.coded << '\n'
        << "file size:     " << stats.fileBytes << " bytes ("
        << (stats.bitsPerPixel ? formatGeneral(*stats.bitsPerPixel) : std::string("N/A")) << " bits per pixel)\n";
    if (quadTree) {
        out << "leaves per block side:\n";
        // A line "8: 12 of 40 blocks" means that 12 of the 40 blocks of side 8 are coded.
        for (const TLevelCount& level : stats.levels)
            out << "  " << level.side << ": " << level.coded << " of " << level.blocks << " blocks\n";
    } else if (rectangles) {
        out << "leaves per block shape (width x height):\n";
        // Type 4 blocks need not be square, so they are counted by width and height together.
        for (const TLevelCount& level : stats.levels)
            out << "  " << level.side << " x " << level.height << ": " << level.coded << " of " << level.blocks
                << " blocks\n";
    }
    if (!o.blocks) return;
    // With --csv the table is not printed as well; the count of rows leaves out the file's
    // heading.
    if (!o.csv.empty()) {
        out << "block listing: " << o.csv << " (" << records.size() << " rows)\n";
        return;
    }
    printBlockTable(out, records, rectangles);
}

} // namespace

void addInfoCommand(CLI::App& app, const GlobalOptions& options) {
    // Shared with the callback because the options write into it after this function has returned.
    auto o = std::make_shared<TInfoOptions>();
    auto* cmd = app.add_subcommand("info", "Describe an .fci file");
    cmd->add_option("IN", o->input, "The .fci file")->required()->check(FileName);
    auto* blocks = cmd->add_flag("--blocks", o->blocks, "List every range block: position, domain, isometry, codes");
    // CLI11 refuses --source without --blocks, before info() runs; the same holds for --csv below.
    cmd->add_option("--source", o->source, "The picture the code was made of: adds each block's collage error")
        ->needs(blocks)
        ->check(FileName);
    cmd->add_option("--csv", o->csv, "Write the block listing as CSV to this file")->needs(blocks)->check(FileName);
    cmd->callback([o, &options] { info(*o, options); });
}

} // namespace vortanex::cli
