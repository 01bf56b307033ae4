// Sweep settings: what a --vary list and a JPEG list accept and refuse, and the method table.
#include <gtest/gtest.h>

#include "analysis/uSweep.h"
#include "image/uErrors.h"

using namespace vortanex;

// Feeds option texts to the sweep's parsers and checks the parsed values or the words of the
// refusal. A vary list is judged against the descriptor of one method, so that descriptor is
// looked up first and passed along, while codec and quality lists stand alone. The last two tests
// check the method table against the parameter defaults, and that unusable settings are refused
// when a sweep is prepared or run.
TEST(Sweep, VaryListsParseIntoCheckedValues) {
    const TMethodDescriptor& quadtree = *findMethod("quadtree");
    // The space after a comma and the trailing comma are tolerated; neither adds a value.
    const TSweepVary vary = parseVary("rmse=2, 8,32.5,", quadtree);
    EXPECT_EQ(vary.name, "rmse");
    EXPECT_EQ(vary.values, (std::vector<double>{2, 8, 32.5}));
    EXPECT_EQ(parseVary("lattice=0,3", *findMethod("all-simple")).values, (std::vector<double>{0, 3}));
    // Values keep the order they were given in; they are not sorted.
    EXPECT_EQ(parseQualities("90,10"), (std::vector<int>{90, 10}));
}

TEST(Sweep, RefusedVaryListsAndQualitiesNameTheProblem) {
    const TMethodDescriptor& quadtree = *findMethod("quadtree");
    struct Case {
        const char* text;
        const char* message;
    };
    // Two refusals look alike but differ: colour is unknown everywhere, while range-size is a real
    // option that quadtree does not read. An empty item is refused between commas though allowed
    // at the end, and nan gets past number parsing, so it needs a check of its own.
    const Case cases[] = {
        {"rmse", "NAME=V1,V2"},
        {"colour=1,2", "'colour' is no encode option"},
        {"range-size=4,8", "does not read 'range-size'"},
        {"rmse=", "lists no value"},
        {"rmse=,", "lists no value"},
        {"rmse=1,,2", "is not a number"},
        {"rmse=8x", "is not a number"},
        {"quad-min=1.5", "not a whole number"},
        {"quad-max=15", "outside 0 .. 14"},
        {"lattice=-1", "outside 0 .. 65535"},
        {"rmse=nan", "NaN"},
    };
    for (const Case& c : cases) {
        try {
            parseVary(c.text, quadtree);
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const ERangeError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.text << ": " << e.what();
        }
    }
    // 0 and 101 lie just outside the accepted qualities; the others are empty, fractional or not a
    // number.
    for (const char* text : {"", "0", "101", "50.5", "a"}) EXPECT_THROW(parseQualities(text), ERangeError) << text;
    const Case codecCases[] = {
        {"jp2", "NAME=V1,V2"},         {"png=1,2", "there is no codec 'png'; the codecs are jpeg, jpeg-opt"},
        {"jp2=", "lists no setting"},  {"jp2=0.5", "at least 1"},
        {"webp=50,x", "not a number"}, {"jpeg=50.5", "whole number"},
    };
    for (const Case& c : codecCases) {
        try {
            parseCodecSeries(c.text);
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const ERangeError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.text << ": " << e.what();
        }
    }
    const TCodecSeries jp2 = parseCodecSeries("jp2=10, 20.5,");
    EXPECT_EQ(jp2.codec, "jp2");
    EXPECT_EQ(jp2.settings, (std::vector<double>{10, 20.5}));
}

TEST(Sweep, EveryMethodReadsOnlyKnownParametersWithDefaultsInTheirRange) {
    const TParameterValues defaults = defaultParameterValues();
    for (const TMethodParameter& p : methodParameters())
        EXPECT_NO_THROW(checkParameterValue(p, p.defaultValue)) << p.name;
    // A parameter listed by a method but absent from the defaults would leave that method without
    // a value to read.
    for (const TMethodDescriptor& m : methodRegistry())
        for (const std::string& name : m.parameters) EXPECT_TRUE(defaults.count(name)) << m.name << " " << name;
    // Codecs are not in the method table, and an unknown name gives null, so callers must check
    // before dereferencing.
    EXPECT_EQ(findMethod("jpeg"), nullptr);
}

TEST(Sweep, SettingsAreRefusedBeforeAnyWork) {
    TSweepSettings noRows;
    noRows.input = "/nonexistent.bmp";
    // Neither a varied parameter nor a quality is set, so there is no row to compute, and that is
    // reported although the input does not exist either.
    EXPECT_THROW(TSweep(noRows).prepare(), ERangeError);
    TSweepSettings missing = noRows;
    missing.jpegQualities = {50};
    EXPECT_THROW(TSweep(missing).prepare(), VortanexError);
    TSweepSettings method = missing;
    // The input is still missing here, but the unknown method name is what must be reported.
    method.method = "fractal";
    EXPECT_THROW(TSweep(method).run(), ERangeError);
}
