// The encoding methods, each described once: its parameters (name, help, type, default,
// range), the checks its values must pass on a picture of a given size, and the call that
// runs its encoder. The command line, sweeps and the encoding worker read this table, so
// a new method is its search file plus one descriptor here.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "uAdaptiveRD.h"
#include "uCoverage.h"
#include "uQuadTreeRD.h"

namespace vortanex {

class TFractalCompression;

enum class TParameterType : std::uint8_t { Integer, Real };

// One encode parameter, named as the command line names its option without the dashes
// ("quad-min"); a window's tab shows its own caption for it.
struct TMethodParameter {
    std::string name;
    std::string help; // without the methods that read it (parameterHelp adds them)
    TParameterType type = TParameterType::Integer;
    double defaultValue = 0.0; // the window's default
    // Allowed values whatever the picture and method; a method may narrow them in its
    // check (the quadtree's file keeps the lattice in four bits). Reals are never NaN.
    double minValue = 0.0;
    double maxValue = 0.0;
    bool minExclusive = false; // the range is (minValue, maxValue]
    // Whether a value in range can still be refused for the picture's size (a range
    // block or domain block that does not fit).
    bool dependsOnPicture = false;
    // One of a method's alternative targets, exactly one of which an encoding aims at.
    // A target out of its range is a parameter error like any refused value; a target in
    // range that the encoding cannot reach is a range error (exit status 1 on the
    // command line).
    bool target = false;

    [[nodiscard]] bool integer() const { return type == TParameterType::Integer; }
};

// Parameter values by name (integers held exactly: every range lies within 2^53).
using TParameterValues = std::map<std::string, double>;

struct TMethodDescriptor;

// What an encoding reached beyond its code, for the methods that report it.
struct TMethodOutcome {
    std::optional<double> lambda; // Quadtree RD: the multiplier of the code kept
    std::optional<double> psnr;   // Quadtree RD aiming at a PSNR: the decoded PSNR reached
};

// The values one encoding runs with: every parameter its method reads, and the target
// it aims at when the method has alternative targets.
class TMethodValues {
public:
    // The method's defaults (its own where it has them) and its default target.
    explicit TMethodValues(const TMethodDescriptor& method);

    [[nodiscard]] const TMethodDescriptor& method() const { return *m_Method; }
    // ERangeError for a name the method does not read.
    TMethodValues& set(const std::string& name, double value);
    // Aim at `name` (one of the method's targets) with `value`.
    TMethodValues& setTarget(const std::string& name, double value);
    [[nodiscard]] double value(const std::string& name) const;
    [[nodiscard]] const TParameterValues& values() const { return m_Values; }
    // The target aimed at, or empty for a method without targets.
    [[nodiscard]] const std::string& target() const { return m_Target; }

    // Refuse values this method cannot encode a picture of width x height with, before
    // anything runs: each value against its parameter's range, then the method's own
    // limits and the picture's size. EParameterError naming the parameter, the value and
    // what is allowed.
    void check(std::uint16_t width, std::uint16_t height) const;

private:
    const TMethodDescriptor* m_Method;
    TParameterValues m_Values;
    std::string m_Target;
};

struct TMethodDescriptor {
    std::string name;  // the command line's --method value
    std::string title; // the window's tab caption
    // Parameters it reads, in the order a study lists them, targets included.
    std::vector<std::string> parameters;
    // Defaults of its own, replacing the shared ones.
    TParameterValues defaults = {};
    // Alternative targets (names among `parameters`), the first one the default.
    std::vector<std::string> targets = {};
    // The method's own limits beyond the parameters' ranges, and the picture's size.
    std::function<void(const TMethodValues&, std::uint16_t width, std::uint16_t height)> check;
    // Encode the compressor's picture with these values (narrowed as the encoder takes
    // them). The encoder itself refuses what it cannot run; check() does that earlier.
    std::function<TMethodOutcome(TFractalCompression&, const TMethodValues&)> encode;
    // Draws from the program-wide random sequence: two of its encodings at once would
    // take each other's draws, so they run one after another.
    bool drawsSharedRandom = false;
    // The columns and rows of a width x height picture its range grid leaves uncoded, and
    // what would cover them (uCoverage.h); empty: every pixel is covered.
    std::function<TCoverage(const TMethodValues&, std::uint16_t width, std::uint16_t height)> coverage = {};

    [[nodiscard]] bool reads(const std::string& parameter) const;
    [[nodiscard]] bool hasTarget(const std::string& parameter) const;
};

// Every parameter, in the order help texts list them.
const std::vector<TMethodParameter>& methodParameters();
// Every method: quadtree, random-simple, all-simple, quadtree-rd, adaptive-rd.
const std::vector<TMethodDescriptor>& methodRegistry();
// The entries named so, or nullptr.
const TMethodParameter* findMethodParameter(const std::string& name);
const TMethodDescriptor* findMethod(const std::string& name);

// The shared default of every parameter.
TParameterValues defaultParameterValues();

// Refuse a value outside the parameter's range, NaN, or a fraction for an integer
// parameter with an EParameterError naming the parameter, the value and the range.
void checkParameterValue(const TMethodParameter& parameter, double value);
// "0 .. 14", "a finite number of at least 0", ...: the values the parameter allows.
std::string describeRange(const TMethodParameter& parameter);
// The help text with the methods that read the parameter: "(quadtree, quadtree-rd)", or
// for one every method reads, the methods with a default of their own ("(quadtree-rd: 0
// unless given)").
std::string parameterHelp(const TMethodParameter& parameter);

// Adaptive RD's values as its encoder takes them, and back.
TAdaptiveRDParams adaptiveRDParams(const TMethodValues& values);
TMethodValues adaptiveRDValues(const TAdaptiveRDParams& params);

// Quadtree RD's values as its encoder takes them, and back.
TQuadTreeRDParams quadTreeRDParams(const TMethodValues& values);
TMethodValues quadTreeRDValues(const TQuadTreeRDParams& params);

} // namespace vortanex
