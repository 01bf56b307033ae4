// vortanex-cli info: what an .fci file holds.
#include <iostream>
#include <map>
#include <string>

#include "cliCommon.h"
#include "cliFci.h"
#include "compression/uFractalCompression.h"

namespace vortanex::cli {

namespace {

void info(const std::string& input, const GlobalOptions& global) {
    TFractalCompression c;
    loadCode(c, input);
    const bool quadTree = c.m_CompressionType == ctQuadTree;
    const auto& blocks = c.m_RangePool.m_Blocks;
    const std::int32_t coded = c.m_RangePool.codedCount();

    // Quadtree leaves per block side, largest side first.
    std::map<std::uint16_t, std::int64_t, std::greater<>> leaves;
    if (quadTree) {
        for (int level = c.m_QuadMax; level >= c.m_QuadMin; --level) leaves[static_cast<std::uint16_t>(1u << level)] = 0;
        for (const auto& block : blocks)
            if (block->m_HasTransformation) ++leaves[block->m_Size];
    }

    if (global.json) {
        nlohmann::json result = {{"file", input},
                                 {"type", c.m_CompressionType},
                                 {"method", methodName(c.m_CompressionType)},
                                 {"width", c.m_Width},
                                 {"height", c.m_Height},
                                 {"lattice", c.m_Lattice},
                                 {"blocks", blocks.size()},
                                 {"codedBlocks", coded}};
        if (quadTree) {
            result["quadMin"] = c.m_QuadMin;
            result["quadMax"] = c.m_QuadMax;
            nlohmann::json sides = nlohmann::json::array();
            for (const auto& [side, count] : leaves) sides.push_back({{"side", side}, {"leaves", count}});
            result["leavesPerSide"] = sides;
        } else if (!blocks.empty()) {
            result["rangeSize"] = blocks.front()->m_Size;
        }
        printJson(result);
        return;
    }
    std::cout << "file:          " << printable(input) << '\n'
              << "type:          " << int{c.m_CompressionType} << " (" << methodName(c.m_CompressionType) << ")\n"
              << "picture:       " << c.m_Width << " x " << c.m_Height << '\n'
              << "lattice:       " << c.m_Lattice << '\n';
    if (quadTree)
        std::cout << "levels:        " << int{c.m_QuadMin} << ".." << int{c.m_QuadMax} << " (range sides "
                  << (1u << c.m_QuadMin) << ".." << (1u << c.m_QuadMax) << ")\n";
    else if (!blocks.empty())
        std::cout << "range size:    " << blocks.front()->m_Size << '\n';
    std::cout << "range blocks:  " << blocks.size() << '\n' << "coded blocks:  " << coded << '\n';
    if (quadTree) {
        std::cout << "leaves per block side:\n";
        for (const auto& [side, count] : leaves) std::cout << "  " << side << ": " << count << '\n';
    }
}

} // namespace

void addInfoCommand(CLI::App& app, const GlobalOptions& options) {
    auto input = std::make_shared<std::string>();
    auto* cmd = app.add_subcommand("info", "Describe an .fci file");
    cmd->add_option("IN", *input, "The .fci file")->required();
    cmd->callback([input, &options] { info(*input, options); });
}

} // namespace vortanex::cli
