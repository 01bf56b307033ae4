/*
 * Holds the table of encoding parameters and the table of encoding methods, and turns a set of
 * named numbers into a call of an encoder. A TMethodValues starts from the defaults of its method,
 * takes changes through set and setTarget, and has to pass check before the method's encoding
 * lambda runs, because the lambda narrows the doubles to small integers without testing them
 * again. Both tables are built on first use and stay constant, so lookups can return pointers into
 * them. For the RD methods the values convert to a parameter struct and back.
 */
#include "uMethodRegistry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "image/uErrors.h"
#include "image/uNumeric.h"
#include "uFractalCompression.h"
#include "uLevelTables.h"

namespace vortanex {

namespace {

// As an upper bound, Infinite lets an infinite value through while LargestFinite refuses it.
// describeRange and checkParameterValue compare maxValue with these exact constants to choose
// their wording.
constexpr double Infinite = std::numeric_limits<double>::infinity();
constexpr double LargestFinite = std::numeric_limits<double>::max();
// 2^63: every byte count an int64 holds (read back as a double, rounded above 2^53,
// beyond any file).
constexpr double Int64Bound = 9223372036854775808.0;
// The quadtree files (types 3) keep the lattice in four bits.
constexpr int MaxQuadTreeLattice = 15;

// Casting a double outside the int64 range is undefined in C++, so the ends are tested first. 2^63
// itself is one too large and becomes the int64 maximum, while -2^63 is representable and goes
// through the cast, hence >= on one side and < on the other. The cast drops a fraction toward
// zero: 2.9 gives 2.
std::int64_t saturated(double value) {
    if (std::isnan(value)) return 0;
    if (value >= Int64Bound) return std::numeric_limits<std::int64_t>::max();
    if (value < -Int64Bound) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

// Narrowed as the encoders' integer arguments were always narrowed from an int; a byte
// target beyond 2^63 (more than any file) saturates.
std::int64_t whole(const TMethodValues& v, const char* name) { return saturated(v.value(name)); }
// Keeps the low 16 bits only, so 65537 would become 1. The ranges in methodParameters rule that
// out once the values have passed check.
std::uint16_t u16(const TMethodValues& v, const char* name) { return static_cast<std::uint16_t>(whole(v, name)); }
// Keeps the low 8 bits only: 256 would become 0. It serves the quadtree levels, which the table
// limits to 0 .. 14.
std::uint8_t u8(const TMethodValues& v, const char* name) { return static_cast<std::uint8_t>(whole(v, name)); }

// A simple method's range blocks need a domain block of twice their side inside the
// range grid's area.
void checkSimpleRangeSize(const TMethodValues& v, std::uint16_t width, std::uint16_t height) {
    TFractalCompression::checkSimpleRangeFits(u16(v, "range-size"), width, height);
}

// Two parameters are compared here, which the single ranges of the table cannot express. Equal
// levels pass. It runs before the calls that raise their own error for levels out of order, so the
// message names the options.
void checkLevelOrder(const TMethodValues& v) {
    if (whole(v, "quad-min") > whole(v, "quad-max"))
        throw EParameterError("--quad-min " + std::to_string(whole(v, "quad-min")) + " is above --quad-max " +
                              std::to_string(whole(v, "quad-max")) + ": the smallest level cannot exceed the largest");
}

// The quadtree's levels and lattice against the picture, naming the option to change.
void checkQuadTree(const TMethodValues& v, std::uint16_t width, std::uint16_t height) {
    // The level order comes first. The shift below also relies on quad-max being within 0 .. 14,
    // which TMethodValues::check has established before it calls this function.
    checkLevelOrder(v);
    const auto lattice = whole(v, "lattice");
    const auto quadMax = whole(v, "quad-max");
    if (lattice > MaxQuadTreeLattice)
        throw EParameterError("--lattice " + std::to_string(lattice) + " is outside the range 0.." +
                              std::to_string(MaxQuadTreeLattice) + " the quadtree file keeps in four bits");
    // Lattice 0 spaces domains 2s - 1 apart, so the grid can count one whose side 2s does not fit.
    const std::uint32_t domainSide = 2u << quadMax;
    // Example: quad-max 7 gives a domain side of 256 but, with lattice 0, a spacing of 255. A
    // picture 255 wide then counts 255 div 255 = 1 column although no block of 256 fits. From
    // lattice 1 on the spacing is at least the side, so a counted column has room for its block.
    if (lattice == 0 && (domainSide > width || domainSide > height))
        throw EParameterError("--quad-max " + std::to_string(quadMax) + " with lattice 0: no domain block of side " +
                              std::to_string(domainSide) + " fits the picture of " + std::to_string(width) + " x " +
                              std::to_string(height));
    try {
        // The tables are thrown away: the call is made for its errors, which it raises when a
        // level has no domain column or row.
        makeLevelTables(width, height, u8(v, "quad-min"), u8(v, "quad-max"), u16(v, "lattice"));
    } catch (const VortanexError& e) {
        // Callers get one error type for a bad option value, with the text of the original error.
        throw EParameterError(e.what());
    }
}

// The encoder's own checks, in its order, with its errors: a picture too small to encode
// is left to the encoder's refusal.
// Every refusal here is of an option's value, named as the command line names it.
void checkQuadTreeRD(const TMethodValues& v, std::uint16_t width, std::uint16_t height) {
    checkLevelOrder(v);
    const auto lattice = whole(v, "lattice");
    if (lattice > MaxQuadTreeLattice)
        throw EParameterError("--lattice " + std::to_string(lattice) + " is outside the range 0.." +
                              std::to_string(MaxQuadTreeLattice) + " the quadtree file keeps in four bits");
    const TQuadTreeRDParams p = quadTreeRDParams(v);
    try {
        // Checks the same struct the encoder will receive, built by quadTreeRDParams, so both
        // judge the same narrowed values.
        checkQuadTreeRDParams(p);
        if (width >= 2 && height >= 2) makeLevelTables(width, height, p.quadMin, p.quadMax, p.lattice);
    } catch (const EParameterError&) {
        // This handler has to stand before the general one, so that an error already of the right
        // type passes on unchanged instead of being rebuilt from its text.
        throw;
    } catch (const VortanexError& e) {
        throw EParameterError(e.what());
    }
}

// What an RD encoding reached: its multiplier, and its PSNR when it aimed at one.
TMethodOutcome rdOutcome(TRDTarget target, const TQuadTreeRDResult& result) {
    TMethodOutcome outcome;
    outcome.lambda = result.lambda;
    if (target == TRDTarget::Psnr) outcome.psnr = result.psnr;
    return outcome;
}

// Adaptive RD codes every picture of at least one pixel whatever its levels: only the
// levels' order and the target can be refused.
void checkAdaptiveRD(const TMethodValues& v, std::uint16_t, std::uint16_t) {
    checkLevelOrder(v);
    try {
        // Width and height play no part here, but the signature has to match the check field that
        // the method table fills.
        checkAdaptiveRDParams(adaptiveRDParams(v));
    } catch (const EParameterError&) {
        throw;
    } catch (const VortanexError& e) {
        throw EParameterError(e.what());
    }
}

// The separator goes in front of an item once the text is no longer empty: "a", "b" with ", "
// gives "a, b", and an empty list gives an empty text.
std::string joined(const std::vector<std::string>& items, const char* separator) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
    return text;
}

} // namespace

// The table is a function-local static: it is built once, on the first call, and lives until the
// program ends, so the addresses findMethodParameter hands out stay valid. The names are the keys
// that the method table and the value lookups use, so a renamed parameter has to change in all of
// them.
const std::vector<TMethodParameter>& methodParameters() {
    using enum TParameterType;
    static const std::vector<TMethodParameter> parameters = {
        {"range-size", "Range block side", Integer, 4, 1, 255, false, true, false},
        {"attempts", "Domain blocks tried per range block", Integer, 1024, 1, 2147483647, false, false, false},
        {"lattice", "Gap between domain blocks: their spacing is 2 * side + lattice - 1", Integer, 1, 0, 65535, false,
         true, false},
        {"max-error", "Mean squared error that ends a range block's search", Real, 8, -Infinite, Infinite, false, false,
         false},
        // The domain side 2^(level + 1) must fit in 16 bits.
        {"quad-min", "Smallest range side as a power of two", Integer, 2, 0, 14, false, false, false},
        {"quad-max", "Largest range side as a power of two", Integer, 7, 0, 14, false, true, false},
        {"rmse", "Mean squared error a block is coded with unsplit", Real, 8, -Infinite, Infinite, false, false, false},
        {"block-rmse", "Mean squared error above which every class is searched", Real, 256, -Infinite, Infinite, false,
         false, false},
        {"lambda", "Squared error traded for one bit", Real, 100, 0, LargestFinite, false, false, true},
        {"target-bytes", "Best quality whose .fci file fits this size", Integer, 16384, 1, Int64Bound, false, false,
         true},
        {"target-psnr", "Smallest file whose decoded picture reaches this PSNR in dB", Real, 32, 0, LargestFinite, true,
         false, true},
    };
    return parameters;
}

// Each entry ties a method's name to the parameters it reads, its own defaults, its targets, its
// check and its encoding call. The first target listed is the one aimed at until setTarget chooses
// another, so both RD methods start with target-bytes.
const std::vector<TMethodDescriptor>& methodRegistry() {
    static const std::vector<TMethodDescriptor> methods = {
        {"quadtree",
         "Quadtree",
         {"quad-min", "quad-max", "rmse", "block-rmse", "lattice"},
         {},
         {},
         checkQuadTree,
         [](TFractalCompression& c, const TMethodValues& v) {
             // The lambda may read only names in this entry's parameter list; value throws
             // ERangeError for others.
             c.encodeQuadTree(u8(v, "quad-min"), u8(v, "quad-max"), v.value("rmse"), v.value("block-rmse"),
                              u16(v, "lattice"));
             return TMethodOutcome{};
         },
         false,
         quadTreeCoverage},
        {"random-simple",
         "Random Simple",
         {"range-size", "attempts", "lattice"},
         {},
         {},
         checkSimpleRangeSize,
         [](TFractalCompression& c, const TMethodValues& v) {
             // The table's upper limit for attempts, 2147483647, is the largest int32, so this
             // cast loses nothing after check.
             c.encodeRandomSimple(u16(v, "range-size"), static_cast<std::int32_t>(whole(v, "attempts")),
                                  u16(v, "lattice"));
             return TMethodOutcome{};
         },
         true,
         simpleCoverage},
        {"all-simple",
         "All Simple",
         {"range-size", "lattice", "max-error"},
         {},
         {},
         checkSimpleRangeSize,
         [](TFractalCompression& c, const TMethodValues& v) {
             c.encodeAllSimple(u16(v, "range-size"), u16(v, "lattice"), v.value("max-error"));
             return TMethodOutcome{};
         },
         false,
         simpleCoverage},
        {"quadtree-rd",
         "Quadtree RD",
         {"quad-min", "quad-max", "lattice", "lambda", "target-bytes", "target-psnr"},
         {{"lattice", RDDefaultLattice}},
         {"target-bytes", "lambda", "target-psnr"},
         checkQuadTreeRD,
         [](TFractalCompression& c, const TMethodValues& v) {
             // The struct is kept in a variable because its target also decides whether rdOutcome
             // reports a PSNR.
             const TQuadTreeRDParams p = quadTreeRDParams(v);
             return rdOutcome(p.target, c.encodeQuadTreeRD(p));
         },
         false,
         quadTreeCoverage},
        {"adaptive-rd",
         "Adaptive RD",
         {"quad-min", "quad-max", "lambda", "target-bytes", "target-psnr"},
         {{"quad-min", TAdaptiveRDParams{}.quadMin}, {"quad-max", TAdaptiveRDParams{}.quadMax}},
         {"target-bytes", "lambda", "target-psnr"},
         checkAdaptiveRD,
         [](TFractalCompression& c, const TMethodValues& v) {
             const TAdaptiveRDParams p = adaptiveRDParams(v);
             return rdOutcome(p.target, c.encodeAdaptiveRD(p));
         }}, // every pixel coded: blocks cut at the picture's border
    };
    return methods;
}

bool TMethodDescriptor::reads(const std::string& parameter) const {
    return std::find(parameters.begin(), parameters.end(), parameter) != parameters.end();
}

bool TMethodDescriptor::hasTarget(const std::string& parameter) const {
    return std::find(targets.begin(), targets.end(), parameter) != targets.end();
}

// Returns null for an unknown name. The pointer leads into the static table and must not be
// deleted.
const TMethodParameter* findMethodParameter(const std::string& name) {
    for (const TMethodParameter& p : methodParameters())
        if (p.name == name) return &p;
    return nullptr;
}

const TMethodDescriptor* findMethod(const std::string& name) {
    for (const TMethodDescriptor& m : methodRegistry())
        if (m.name == name) return &m;
    return nullptr;
}

// These are the table's general defaults. A method's own, such as the lattice of quadtree-rd, are
// applied by the constructor of TMethodValues and not here.
TParameterValues defaultParameterValues() {
    TParameterValues values;
    for (const TMethodParameter& p : methodParameters()) values[p.name] = p.defaultValue;
    return values;
}

std::string describeRange(const TMethodParameter& p) {
    if (p.maxValue == LargestFinite)
        return std::string("a finite number ") + (p.minExclusive ? "above " : "of at least ") +
               formatGeneral(p.minValue);
    if (p.minValue == -Infinite && p.maxValue == Infinite) return "any number";
    // saturated makes the bound 2^63 of target-bytes printable: it appears as 9223372036854775807.
    if (p.integer()) return std::to_string(saturated(p.minValue)) + " .. " + std::to_string(saturated(p.maxValue));
    return formatGeneral(p.minValue) + " .. " + formatGeneral(p.maxValue);
}

// Throws EParameterError for the first rule broken and returns silently otherwise.
void checkParameterValue(const TMethodParameter& p, double value) {
    const auto refuse = [&](const std::string& message) { throw EParameterError(message); };
    const std::string named = p.name + " " + formatGeneral(value);
    // NaN has to be caught first: for a real parameter the range comparisons below are all false
    // with NaN, so it would pass as valid.
    if (std::isnan(value)) refuse(p.name + ": NaN is not allowed");
    // An infinite value passes this line, since floor leaves it as it is, and is refused by the
    // range test below.
    if (p.integer() && value != std::floor(value)) refuse(named + " is not a whole number");
    // With an exclusive minimum the bound itself is refused: target-psnr 0 fails, while lambda 0
    // is accepted.
    const bool below = p.minExclusive ? value <= p.minValue : value < p.minValue;
    if (below || value > p.maxValue) {
        if (p.maxValue == LargestFinite) refuse(named + " must be " + describeRange(p));
        refuse(named + " is outside " + describeRange(p));
    }
}

std::string parameterHelp(const TMethodParameter& p) {
    std::vector<std::string> readers, ownDefaults;
    for (const TMethodDescriptor& m : methodRegistry()) {
        if (!m.reads(p.name)) continue;
        std::string own;
        if (const auto found = m.defaults.find(p.name); found != m.defaults.end())
            own = m.name + ": " + formatGeneral(found->second) + " unless given";
        readers.push_back(own.empty() ? m.name : own);
        if (!own.empty()) ownDefaults.push_back(own);
    }
    // A parameter that some method does not read gets the list of its readers, with a reader's own
    // default written beside its name. For lattice that list is quadtree, random-simple,
    // all-simple and quadtree-rd, the last with its default. A parameter read by every method
    // would show only the differing defaults.
    if (readers.size() < methodRegistry().size()) return p.help + " (" + joined(readers, ", ") + ")";
    return ownDefaults.empty() ? p.help : p.help + " (" + joined(ownDefaults, ", ") + ")";
}

// Stores the address of the descriptor, so the descriptor has to outlive the values; entries of
// methodRegistry do.
TMethodValues::TMethodValues(const TMethodDescriptor& method) : m_Method(&method) {
    for (const std::string& name : method.parameters) {
        const auto own = method.defaults.find(name);
        // The method's own default wins over the table's. Every name in a method's parameter list
        // has to exist in methodParameters, as the looked-up entry is used directly.
        m_Values[name] = own != method.defaults.end() ? own->second : findMethodParameter(name)->defaultValue;
    }
    if (!method.targets.empty()) m_Target = method.targets.front();
}

// Replaces a value the constructor created and never adds a name. The range is not tested until
// check. Setting a target's value this way does not make it the target aimed at.
TMethodValues& TMethodValues::set(const std::string& name, double value) {
    const auto found = m_Values.find(name);
    if (found == m_Values.end()) throw ERangeError("the method " + m_Method->name + " does not read '" + name + "'");
    found->second = value;
    return *this;
}

TMethodValues& TMethodValues::setTarget(const std::string& name, double value) {
    if (!m_Method->hasTarget(name)) throw ERangeError("the method " + m_Method->name + " has no target '" + name + "'");
    set(name, value);
    // Changed only after set has succeeded, so a refused name leaves the former target in place.
    // The values of the other targets are kept.
    m_Target = name;
    return *this;
}

double TMethodValues::value(const std::string& name) const {
    const auto found = m_Values.find(name);
    if (found == m_Values.end()) throw ERangeError("the method " + m_Method->name + " does not read '" + name + "'");
    return found->second;
}

// Tests each value against its own range first and the combination afterwards. Example: while
// aiming at lambda, a target-psnr of 0 is not refused.
void TMethodValues::check(std::uint16_t width, std::uint16_t height) const {
    // Only the target aimed at counts: the others are not read.
    for (const auto& [name, value] : m_Values)
        if (!m_Method->hasTarget(name) || name == m_Target) checkParameterValue(*findMethodParameter(name), value);
    // Has to follow the loop: the method checks narrow the values and shift by quad-max, which is
    // sound only within the table's ranges.
    if (m_Method->check) m_Method->check(*this, width, height);
}

namespace {

// The fields both RD methods read alike: their levels and their one target.
template <class TParams>
TParams rdParams(const TMethodValues& v) {
    // Fields not assigned below keep the struct's own defaults. The lattice is left to
    // quadTreeRDParams, because adaptive-rd does not read that parameter and asking for it would
    // throw.
    TParams p;
    p.quadMin = u8(v, "quad-min");
    p.quadMax = u8(v, "quad-max");
    p.lambda = v.value("lambda");
    p.targetBytes = whole(v, "target-bytes");
    p.targetPsnr = v.value("target-psnr");
    // All three target values are copied above, and this field tells which one counts. A name
    // other than the two tested means a size target.
    p.target = v.target() == "lambda"        ? TRDTarget::Lambda
               : v.target() == "target-psnr" ? TRDTarget::Psnr
                                             : TRDTarget::Bytes;
    return p;
}

} // namespace

TQuadTreeRDParams quadTreeRDParams(const TMethodValues& v) {
    auto p = rdParams<TQuadTreeRDParams>(v);
    p.lattice = u16(v, "lattice");
    return p;
}

TAdaptiveRDParams adaptiveRDParams(const TMethodValues& v) { return rdParams<TAdaptiveRDParams>(v); }

namespace {

// Names the target of a multiplier, a size or a quality and sets its value.
TMethodValues& withRDTarget(TMethodValues& values, TRDTarget target) {
    const char* name = target == TRDTarget::Lambda ? "lambda"
                       : target == TRDTarget::Psnr ? "target-psnr"
                                                   : "target-bytes";
    // Sets the target to the value it already holds, so only the choice of target changes. The
    // values therefore have to be filled in before this call.
    return values.setTarget(name, values.value(name));
}

} // namespace

// The reverse of adaptiveRDParams. A byte target above 2^53 may be rounded as a double; the int64
// maximum becomes 2^63 here and saturates back to the same maximum when it is read. No range is
// tested, so the result still needs check.
TMethodValues adaptiveRDValues(const TAdaptiveRDParams& p) {
    TMethodValues values(*findMethod("adaptive-rd"));
    values.set("quad-min", p.quadMin).set("quad-max", p.quadMax);
    values.set("lambda", p.lambda).set("target-bytes", static_cast<double>(p.targetBytes));
    values.set("target-psnr", p.targetPsnr);
    return withRDTarget(values, p.target);
}

// The reverse of quadTreeRDParams, like adaptiveRDValues but with the lattice, which this method
// does read. The target is chosen last because withRDTarget reads back the value set just before.
TMethodValues quadTreeRDValues(const TQuadTreeRDParams& p) {
    TMethodValues values(*findMethod("quadtree-rd"));
    values.set("quad-min", p.quadMin).set("quad-max", p.quadMax).set("lattice", p.lattice);
    values.set("lambda", p.lambda).set("target-bytes", static_cast<double>(p.targetBytes));
    values.set("target-psnr", p.targetPsnr);
    return withRDTarget(values, p.target);
}

} // namespace vortanex
