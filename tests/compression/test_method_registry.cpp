// The method registry: every descriptor's defaults pass its own checks, each parameter's
// range is exactly what check() accepts, picture-size limits name the fix, and the
// descriptor's encoder call gives the code the encoder gives when called directly.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "compression/uFractalCompression.h"
#include "compression/uMethodRegistry.h"
#include "image/uErrors.h"
#include "support/testPictures.h"

using namespace vortanex;
using vortanex::test::makePicture;

namespace {

// Values of `method` with one parameter changed (aimed at when it is a target).
TMethodValues with(const TMethodDescriptor& method, const std::string& name, double value) {
    TMethodValues values(method);
    if (method.hasTarget(name))
        values.setTarget(name, value);
    else
        values.set(name, value);
    return values;
}

// The nearest value outside the range on each side that a parameter of its type can hold.
double below(const TMethodParameter& p) {
    if (p.minExclusive) return p.minValue;
    return p.integer() ? p.minValue - 1 : std::nextafter(p.minValue, -std::numeric_limits<double>::infinity());
}
double above(const TMethodParameter& p) {
    return p.integer() ? p.maxValue * 2 + 1 : std::nextafter(p.maxValue, std::numeric_limits<double>::infinity());
}

// The shared picture size every default fits (a 256 x 256 picture holds level 7).
constexpr std::uint16_t Side = 256;

} // namespace

TEST(MethodRegistry, EveryMethodsDefaultsPassItsChecks) {
    for (const TMethodDescriptor& method : methodRegistry()) {
        SCOPED_TRACE(method.name);
        EXPECT_FALSE(method.title.empty());
        ASSERT_TRUE(method.check && method.encode);
        for (const std::string& name : method.parameters) EXPECT_NE(findMethodParameter(name), nullptr) << name;
        for (const std::string& target : method.targets) EXPECT_TRUE(method.reads(target)) << target;
        EXPECT_NO_THROW(TMethodValues(method).check(Side, Side));
        // Every target's default is a valid aim too.
        for (const std::string& target : method.targets)
            EXPECT_NO_THROW(with(method, target, findMethodParameter(target)->defaultValue).check(Side, Side))
                << target;
    }
    for (const TMethodParameter& p : methodParameters()) {
        EXPECT_NO_THROW(checkParameterValue(p, p.defaultValue)) << p.name;
        EXPECT_FALSE(p.help.empty()) << p.name;
    }
    EXPECT_EQ(findMethod("jpeg"), nullptr);
    EXPECT_EQ(findMethodParameter("quality"), nullptr);
}

// The range a parameter declares (what the command line offers and sweeps accept) is the
// range check() enforces: its ends pass, the values just beyond fail, for every method
// that reads it, naming the parameter.
TEST(MethodRegistry, DeclaredRangesAreTheRangesCheckEnforces) {
    for (const TMethodDescriptor& method : methodRegistry()) {
        for (const std::string& name : method.parameters) {
            const TMethodParameter& p = *findMethodParameter(name);
            SCOPED_TRACE(method.name + " " + name);
            // The ends the picture's size or the method's own limits leave alone.
            if (!p.dependsOnPicture && !(name == "lattice" && method.name.rfind("quadtree", 0) == 0)) {
                if (!p.minExclusive && std::isfinite(p.minValue)) {
                    EXPECT_NO_THROW(with(method, name, p.minValue).check(Side, Side));
                }
                if (std::isfinite(p.maxValue) && name != "quad-min") {
                    EXPECT_NO_THROW(with(method, name, p.maxValue).check(Side, Side));
                }
            }
            for (double refused : {below(p), above(p), std::numeric_limits<double>::quiet_NaN()}) {
                if (std::isinf(refused)) continue;
                try {
                    with(method, name, refused).check(Side, Side);
                    ADD_FAILURE() << refused << " was accepted";
                } catch (const ERangeError& e) {
                    EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
                    // Every value out of range is bad usage, targets included.
                    EXPECT_NE(dynamic_cast<const EParameterError*>(&e), nullptr) << e.what();
                }
            }
            if (p.integer()) {
                EXPECT_THROW(with(method, name, p.minValue + 0.5).check(Side, Side), ERangeError);
            }
        }
    }
}

// Values in range that the picture or the method's file refuses, as encode refuses them.
TEST(MethodRegistry, PictureSizeAndFileLimitsAreRefusedWithTheFix) {
    struct Case {
        const char* method;
        const char* parameter;
        double value;
        std::uint16_t width, height;
        const char* message;
        bool usage; // EParameterError (bad usage): every refused value is one
    };
    const Case cases[] = {
        {"random-simple", "range-size", 40, 64, 64, "largest range size that fits is 32", true},
        {"all-simple", "range-size", 33, 64, 80, "no domain block of side 66", true},
        {"quadtree", "quad-max", 8, 256, 256, "the largest level that fits is 7", true},
        {"quadtree", "quad-max", 7, 256, 100, "the largest level that fits is 5", true},
        {"quadtree", "lattice", 16, 256, 256, "four bits", true},
        {"quadtree", "quad-min", 8, 256, 256, "is above --quad-max 7", true},
        {"quadtree-rd", "quad-max", 8, 256, 256, "the largest level that fits is 7", true},
        {"quadtree-rd", "lattice", 16, 256, 256, "four bits", true},
        {"quadtree-rd", "quad-min", 8, 256, 256, "is above --quad-max 7", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.parameter);
        const TMethodValues values = with(*findMethod(c.method), c.parameter, c.value);
        try {
            values.check(c.width, c.height);
            ADD_FAILURE() << "accepted";
        } catch (const VortanexError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_EQ(dynamic_cast<const EParameterError*>(&e) != nullptr, c.usage) << e.what();
        }
        // The same values fit a picture large enough (the lattice and levels limits aside).
        if (std::string(c.parameter) != "lattice" && std::string(c.parameter) != "quad-min") {
            EXPECT_NO_THROW(values.check(1024, 1024));
        }
    }
    // Parameters marked as depending on the picture are those these limits read.
    std::vector<std::string> dependent;
    for (const TMethodParameter& p : methodParameters())
        if (p.dependsOnPicture) dependent.push_back(p.name);
    EXPECT_EQ(dependent, (std::vector<std::string>{"range-size", "lattice", "quad-max"}));
}

TEST(MethodRegistry, ValuesKnowTheirMethodAndTarget) {
    const TMethodDescriptor& rd = *findMethod("quadtree-rd");
    TMethodValues values(rd);
    EXPECT_EQ(values.target(), "target-bytes");
    EXPECT_EQ(values.value("lattice"), RDDefaultLattice); // its own default, not the shared 1
    EXPECT_EQ(TMethodValues(*findMethod("quadtree")).value("lattice"), 1);
    EXPECT_THROW(values.set("rmse", 3), ERangeError);
    EXPECT_THROW(values.setTarget("quad-max", 3), ERangeError);
    EXPECT_THROW(TMethodValues(*findMethod("quadtree")).setTarget("lambda", 3), ERangeError);

    // Quadtree RD's parameters round-trip through the values, target included.
    TQuadTreeRDParams p;
    p.quadMin = 3;
    p.quadMax = 6;
    p.lattice = 2;
    p.target = TRDTarget::Psnr;
    p.targetPsnr = 31.5;
    p.lambda = 7;
    p.targetBytes = 5000;
    const TQuadTreeRDParams back = quadTreeRDParams(quadTreeRDValues(p));
    EXPECT_EQ(back.quadMin, 3);
    EXPECT_EQ(back.quadMax, 6);
    EXPECT_EQ(back.lattice, 2);
    EXPECT_EQ(back.target, TRDTarget::Psnr);
    EXPECT_EQ(back.targetPsnr, 31.5);
    EXPECT_EQ(back.lambda, 7);
    EXPECT_EQ(back.targetBytes, 5000);
    p.targetBytes = std::numeric_limits<std::int64_t>::max(); // saturates instead of wrapping
    EXPECT_EQ(quadTreeRDParams(quadTreeRDValues(p)).targetBytes, std::numeric_limits<std::int64_t>::max());

    // Adaptive RD's (the window's tab) the same way, every target.
    for (const TRDTarget target : {TRDTarget::Bytes, TRDTarget::Psnr, TRDTarget::Lambda}) {
        TAdaptiveRDParams a;
        a.quadMin = 0;
        a.quadMax = 5;
        a.target = target;
        a.targetPsnr = 33.25;
        a.lambda = 12;
        a.targetBytes = 9000;
        const TAdaptiveRDParams again = adaptiveRDParams(adaptiveRDValues(a));
        EXPECT_EQ(std::make_tuple(again.quadMin, again.quadMax, again.target, again.targetPsnr, again.lambda,
                                  again.targetBytes),
                  std::make_tuple(0, 5, target, 33.25, 12.0, std::int64_t{9000}));
    }
}

// Help lists the methods that read a parameter, or the ones with a default of their own.
TEST(MethodRegistry, HelpNamesTheMethodsThatReadAParameter) {
    EXPECT_EQ(parameterHelp(*findMethodParameter("range-size")), "Range block side (random-simple, all-simple)");
    EXPECT_EQ(parameterHelp(*findMethodParameter("quad-min")),
              "Smallest range side as a power of two (quadtree, quadtree-rd, adaptive-rd: 1 unless given)");
    EXPECT_EQ(parameterHelp(*findMethodParameter("lattice")),
              "Gap between domain blocks: their spacing is 2 * side + lattice - 1 (quadtree, random-simple, "
              "all-simple, quadtree-rd: 0 unless given)");
    EXPECT_EQ(parameterHelp(*findMethodParameter("quad-max")),
              "Largest range side as a power of two (quadtree, quadtree-rd, adaptive-rd: 6 unless given)");
    EXPECT_EQ(describeRange(*findMethodParameter("quad-max")), "0 .. 14");
    EXPECT_EQ(describeRange(*findMethodParameter("target-psnr")), "a finite number above 0");
}

// The descriptor's call is the encoder's own call: the same code on the same picture.
TEST(MethodRegistry, DescriptorsEncodeAsTheEncodersDo) {
    const TPixels picture = makePicture(
        64, 64, [](std::size_t x, std::size_t y) { return static_cast<int>((x * 7 + y * 13 + x * y) % 256); });
    struct Case {
        const char* method;
        void (*direct)(TFractalCompression&);
    };
    const Case cases[] = {
        {"quadtree", [](TFractalCompression& c) { c.encodeQuadTree(2, 5, 8, 256, 1); }},
        {"all-simple", [](TFractalCompression& c) { c.encodeAllSimple(4, 1, 8); }},
        {"quadtree-rd",
         [](TFractalCompression& c) {
             c.encodeQuadTreeRD(TQuadTreeRDParams{2, 5, 0});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        const TMethodDescriptor& method = *findMethod(c.method);
        TMethodValues values(method);
        if (method.reads("quad-max")) values.set("quad-max", 5);
        TFractalCompression viaRegistry, direct;
        viaRegistry.setPicture(picture.copy());
        direct.setPicture(picture.copy());
        const TMethodOutcome outcome = method.encode(viaRegistry, values);
        c.direct(direct);
        EXPECT_EQ(viaRegistry.fciBytes("a.fci"), direct.fciBytes("a.fci"));
        EXPECT_EQ(outcome.lambda.has_value(), !method.targets.empty());
        EXPECT_FALSE(outcome.psnr.has_value());
    }
}
