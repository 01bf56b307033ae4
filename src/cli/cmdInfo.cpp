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
#include "image/uNumeric.h"
#include "io/uBitmapIO.h"
#include "io/uFileAccess.h"
#include "io/uJpegIO.h"

namespace vortanex::cli {

namespace {

struct TInfoOptions {
    std::string input;
    bool blocks = false;
    std::string source;
    std::string csv;
};

// The columns of the block listing, in JSON and CSV alike.
constexpr const char* BlockColumns[] = {"x",        "y",         "size",        "leaf",       "domain_x",
                                        "domain_y", "isometry",  "scale_code",  "offset_code", "collage_mse"};

nlohmann::json blockJson(const TBlockRecord& r) {
    nlohmann::json j = {{"x", r.x}, {"y", r.y}, {"size", r.size}, {"leaf", r.leaf}};
    const auto leafValue = [&](auto value) { return r.leaf ? nlohmann::json(value) : nlohmann::json(nullptr); };
    j["domain_x"] = leafValue(r.domainX);
    j["domain_y"] = leafValue(r.domainY);
    j["isometry"] = leafValue(r.isometry);
    j["scale_code"] = leafValue(r.scaleCode);
    j["offset_code"] = leafValue(r.offsetCode);
    j["collage_mse"] = r.collageMse ? nlohmann::json(*r.collageMse) : nlohmann::json(nullptr);
    return j;
}

std::string blocksCsv(const std::vector<TBlockRecord>& records) {
    std::string csv;
    for (const char* column : BlockColumns) csv += std::string(csv.empty() ? "" : ",") + column;
    csv += '\n';
    for (const TBlockRecord& r : records) {
        const auto leafValue = [&](int value) { return r.leaf ? std::to_string(value) : std::string(); };
        csv += std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.size) + "," +
               (r.leaf ? "true" : "false") + "," + leafValue(r.domainX) + "," + leafValue(r.domainY) + "," +
               leafValue(r.isometry) + "," + leafValue(r.scaleCode) + "," + leafValue(r.offsetCode) + "," +
               (r.collageMse ? shortestReal(*r.collageMse) : std::string()) + "\n";
    }
    return csv;
}

void printBlockTable(std::ostream& out, const std::vector<TBlockRecord>& records) {
    printTo(out, "%7s %5s %5s %5s %4s %8s %8s %3s %5s %5s %9s %11s %12s\n", "index", "x", "y", "size", "leaf",
            "domain_x", "domain_y", "iso", "scale", "offs", "contrast", "brightness", "collage_mse");
    for (const TBlockRecord& r : records) {
        printTo(out, "%7d %5u %5u %5u %4s", r.index, unsigned{r.x}, unsigned{r.y}, unsigned{r.size},
                r.leaf ? "yes" : "no");
        if (r.leaf)
            printTo(out, " %8u %8u %3u %5u %5u %9s %11s", unsigned{r.domainX}, unsigned{r.domainY},
                    unsigned{r.isometry}, unsigned{r.scaleCode}, unsigned{r.offsetCode},
                    formatGeneral(r.contrast).c_str(), formatGeneral(r.brightness).c_str());
        else
            printTo(out, " %8s %8s %3s %5s %5s %9s %11s", "-", "-", "-", "-", "-", "-", "-");
        printTo(out, " %12s\n", r.collageMse ? formatGeneral(*r.collageMse).c_str() : "-");
    }
}

void info(const TInfoOptions& o, const GlobalOptions& global) {
    checkOutputs({{"--csv", o.csv}}, {{"IN", o.input}, {"--source", o.source}});
    TFractalCompression c;
    loadCode(c, o.input);
    const TCodeStatistics stats = codeStatistics(c, fileSize(o.input));
    // Everything that can be refused is refused before the listing is built.
    std::vector<TBlockRecord> records;
    TPixels source;
    if (!o.source.empty()) {
        source = readPictureGray(o.source);
        checkSourceSize(c, source);
    }
    if (o.blocks) {
        records = listBlocks(c);
        if (!o.source.empty()) addCollageErrors(c, source, records);
        if (!o.csv.empty()) writeOutputFile(o.csv, blocksCsv(records));
    }
    std::ostream& out = summaryStream({o.csv});
    const bool quadTree = c.m_CompressionType == ctQuadTree;
    const auto& blocks = c.m_RangePool.m_Blocks;

    if (global.json) {
        nlohmann::json result = {{"file", o.input},
                                 {"type", c.m_CompressionType},
                                 {"method", methodName(c.m_CompressionType)},
                                 {"width", c.m_Width},
                                 {"height", c.m_Height},
                                 {"lattice", c.m_Lattice},
                                 {"blocks", blocks.size()},
                                 {"codedBlocks", stats.coded},
                                 {"fileSize", stats.fileBytes},
                                 {"bitsPerPixel", stats.bitsPerPixel ? nlohmann::json(*stats.bitsPerPixel)
                                                                     : nlohmann::json(nullptr)}};
        nlohmann::json levels = nlohmann::json::array();
        for (const TLevelCount& level : stats.levels)
            levels.push_back({{"side", level.side}, {"blocks", level.blocks}, {"coded", level.coded}});
        result["levels"] = levels;
        if (quadTree) {
            result["quadMin"] = c.m_QuadMin;
            result["quadMax"] = c.m_QuadMax;
            nlohmann::json sides = nlohmann::json::array();
            for (const TLevelCount& level : stats.levels)
                sides.push_back({{"side", level.side}, {"leaves", level.coded}});
            result["leavesPerSide"] = sides;
        } else if (!blocks.empty()) {
            result["rangeSize"] = blocks.front()->m_Size;
        }
        if (o.blocks) {
            // With --blocks, "blocks" is the listing; its length is the count.
            nlohmann::json list = nlohmann::json::array();
            for (const TBlockRecord& r : records) list.push_back(blockJson(r));
            result["blocks"] = list;
        }
        if (!o.csv.empty()) result["csv"] = o.csv;
        printJson(result, out);
        return;
    }
    out << "file:          " << printable(o.input) << '\n'
        << "type:          " << int{c.m_CompressionType} << " (" << methodName(c.m_CompressionType) << ")\n"
        << "picture:       " << c.m_Width << " x " << c.m_Height << '\n'
        << "lattice:       " << c.m_Lattice << '\n';
    if (quadTree)
        out << "levels:        " << int{c.m_QuadMin} << ".." << int{c.m_QuadMax} << " (range sides "
            << (1u << c.m_QuadMin) << ".." << (1u << c.m_QuadMax) << ")\n";
    else if (!blocks.empty())
        out << "range size:    " << blocks.front()->m_Size << '\n';
    out << "range blocks:  " << blocks.size() << '\n'
        << "coded blocks:  " << stats.coded << '\n'
        << "file size:     " << stats.fileBytes << " bytes ("
        << (stats.bitsPerPixel ? formatGeneral(*stats.bitsPerPixel) : std::string("N/A")) << " bits per pixel)\n";
    if (quadTree) {
        out << "leaves per block side:\n";
        for (const TLevelCount& level : stats.levels)
            out << "  " << level.side << ": " << level.coded << " of " << level.blocks << " blocks\n";
    }
    if (!o.blocks) return;
    if (!o.csv.empty()) {
        out << "block listing: " << o.csv << " (" << records.size() << " rows)\n";
        return;
    }
    printBlockTable(out, records);
}

} // namespace

void addInfoCommand(CLI::App& app, const GlobalOptions& options) {
    auto o = std::make_shared<TInfoOptions>();
    auto* cmd = app.add_subcommand("info", "Describe an .fci file");
    cmd->add_option("IN", o->input, "The .fci file")->required()->check(FileName);
    auto* blocks = cmd->add_flag("--blocks", o->blocks, "List every range block: position, domain, isometry, codes");
    cmd->add_option("--source", o->source, "The picture the code was made of: adds each block's collage error")
        ->needs(blocks)
        ->check(FileName);
    cmd->add_option("--csv", o->csv, "Write the block listing as CSV to this file")->needs(blocks)->check(FileName);
    cmd->callback([o, &options] { info(*o, options); });
}

} // namespace vortanex::cli
