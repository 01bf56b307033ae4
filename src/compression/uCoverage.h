// How much of a picture an encoding's range grid covers. The grid holds whole blocks
// only (the file layouts of types 1-3 have no partial block), so the rightmost
// width mod side columns and the bottom height mod side rows belong to no block and
// decode black. The window, the command line and the Python module all read this.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vortanex {

class TFractalCompression;
class TMethodValues;

struct TCoverage {
    // The parameter whose value sets the grid's block side ("range-size", "quad-max").
    std::string parameter;
    std::uint32_t side = 0;             // the grid's block side in pixels
    std::uint32_t uncoveredColumns = 0; // rightmost columns no block covers
    std::uint32_t uncoveredRows = 0;    // bottom rows no block covers
    // A value of `parameter` whose grid covers the whole picture (for the quadtree the
    // largest level up to the one given whose side divides both sides; for the simple
    // methods the side dividing both that lies nearest the one given), if there is one.
    std::optional<std::int64_t> coveringValue;
    // Quadtree levels: the smallest level must come down to the covering level too.
    bool coveringNeedsLowerMin = false;

    [[nodiscard]] bool complete() const { return uncoveredColumns == 0 && uncoveredRows == 0; }
};

// The coverage of an encoding with these values of a width x height picture: a pure
// function of the values and the size, laid as the method's descriptor says (a method
// without a coverage function covers every pixel).
TCoverage methodCoverage(const TMethodValues& values, std::uint16_t width, std::uint16_t height);

// The grids of the registry's methods: the quadtree's top level of side 2^quad-max, and
// the simple methods' blocks of side range-size.
TCoverage quadTreeCoverage(const TMethodValues& values, std::uint16_t width, std::uint16_t height);
TCoverage simpleCoverage(const TMethodValues& values, std::uint16_t width, std::uint16_t height);

// The grid of `side` over a width x height picture; `parameter` names what sets the side.
TCoverage gridCoverage(const std::string& parameter, std::uint32_t side, std::uint16_t width, std::uint16_t height);

// The leaves of the held code (blocks that are not split into four) and how many of them
// carry a transformation: fewer after an encoding that was stopped.
struct TCodedLeaves {
    std::int64_t leaves = 0;
    std::int64_t coded = 0;
    [[nodiscard]] bool complete() const { return coded == leaves; }
};
TCodedLeaves codedLeaves(const TFractalCompression& code);

// Columns and rows of the picture the held code's blocks leave uncovered (its first
// level's blocks, which tile the covered area); both 0 without a code.
TCoverage codeCoverage(const TFractalCompression& code);

} // namespace vortanex
