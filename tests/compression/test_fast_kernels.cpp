// The encoders compare blocks with exact integer kernels, in batches, behind an exact
// screen; the decoder applies blocks as precomputed walks. All of it must give exactly
// what the literal loops give: the same code, errors and pixels, on every edge the
// kernels have (range side 1, odd sides, the largest side, blocks at the border, all
// eight isometries, flat areas) and for 1, 2 and 5 threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "compression/uAdaptiveKernels.h"
#include "compression/uBlockKernels.h"
#include "compression/uDecoderKernels.h"
#include "compression/uFractalCompression.h"
#include "compression/uQuantisation.h"
#include "compression/uRDKernels.h"
#include "compression/uRandom.h"
#include "image/uNumeric.h"
#include "image/uSimd.h"
#include "model/uClassification.h"
#include "support/quadTreeSupport.h"

using namespace vortanex;
using namespace vortanex::test;

namespace {

// Per range block: position, side, leaf flag, and the transformation's fields and error.
using TBlockResult = std::tuple<int, int, int, bool, int, int, int, int, int, int, int, double>;

// A block without a transformation reports the fields of a default TTransformation and the error
// -1.0. The tuples keep the pool's order and are later compared with ==, so a list matches only if
// the blocks stand in the same order and the error doubles are equal without any tolerance.
std::vector<TBlockResult> resultOf(const TFractalCompression& c) {
    std::vector<TBlockResult> out;
    for (const auto& b : c.m_RangePool.m_Blocks) {
        const TTransformation t = b->m_Transformation ? *b->m_Transformation : TTransformation{};
        out.emplace_back(b->m_X, b->m_Y, b->m_Size, b->m_HasTransformation, t.m_DomainX, t.m_DomainY, t.m_DomainCol,
                         t.m_DomainRow, t.m_ScaleCode, t.m_OffsetCode, t.m_Isometry,
                         b->m_Transformation ? t.m_Error : -1.0);
    }
    return out;
}

// Flat areas with steps between them: many range blocks and domain blocks of zero
// spread, whose trials all take the contrast code 16 path.
TPixels terraces(std::size_t w, std::size_t h) {
    // The integer divisions make plateaus 9 wide and 7 high. Pixel (20, 15) gives 2 * 40 + 2 * 25
    // = 130. At x = 63 the first term is already 280, which wraps to 24, so steps go down as well
    // as up.
    return makePicture(w, h, [](std::size_t x, std::size_t y) { return int(x / 9 * 40 + y / 7 * 25) % 256; });
}

// The standard fixes the output of mt19937 for a given seed, so every call with the same arguments
// draws the same values, and the literal search and the encoders can work on one picture.
TPixels noise(std::size_t w, std::size_t h, unsigned seed) {
    std::mt19937 gen(seed);
    return makePicture(w, h, [&](std::size_t, std::size_t) { return int(gen() % 256); });
}

// All Simple and Random Simple, one trial after the other through matchBlocks.
std::vector<TBlockResult> literalSimple(const TPixels& picture, std::uint16_t rSize, std::uint16_t lattice,
                                        double maxError, std::int32_t attempts) {
    // The picture comes in by const reference and is copied, because the caller hands the same one
    // to the encoder runs afterwards.
    auto c = withPicture(picture.copy());
    c->buildSubSampledImages();
    c->createRangeBlocks(rSize);
    c->createDomainBlocks(rSize, lattice);
    auto& domains = c->m_DomainPool.m_Blocks;
    // expectEveryThreadCount resets the generator to the same seed before each encoding. Both
    // sides thus start at the same point of the random sequence, without which Random Simple would
    // try other domains.
    resetRandomSeedForTesting(0);
    for (auto& range : c->m_RangePool.m_Blocks) {
        // The best starts afresh for every range block, at StartError, so nothing found for one
        // block can stop or steer the search of the next.
        TTransformation best;
        best.m_Error = StartError;
        const auto trial = [&](TDomainBlock& d) {
            std::uint8_t scale = 0, offset = 0;
            double error = 0;
            c->matchBlocks(*range, d, scale, offset, error);
            keepIfBetter(best, d, scale, offset, error);
        };
        // With attempts above 0 the domains are drawn block after block, in pool order, attempts
        // draws for each. The test for an empty pool comes before the draw, so Random is not asked
        // for a number below 0. maxError plays no part in this branch.
        if (attempts > 0) {
            for (std::int32_t a = 0; a < attempts && !domains.empty(); ++a)
                trial(*domains[Random(static_cast<std::uint32_t>(domains.size()))]);
        } else {
            // The limit is tested before each trial. With maxError 8 the walk ends after the first
            // domain that brings the best down to 8 or less, and the domains behind it are not
            // tried. The exhaustive cases pass -1.0, which an error of 0 or more does not reach.
            for (std::size_t k = 0; k < domains.size() && best.m_Error > maxError; ++k) trial(*domains[k]);
        }
        // The assignment is unconditional: a block for which no trial was kept still gets a
        // transformation, with StartError as its error.
        range->m_Transformation = std::make_unique<TTransformation>(best);
    }
    return resultOf(*c);
}

// The Quadtree encoder's search and decisions, one trial after the other through matchIsometric.
std::vector<TBlockResult> literalQuadTree(const TPixels& picture, std::uint8_t quadMin, std::uint8_t quadMax,
                                          double rmse, double blockRmse, std::uint16_t lattice) {
    auto c = withPicture(picture.copy());
    // The setup is spelled out step by step here, so m_QuadMax is set by hand, before the blocks
    // are made and before levelIndexOf is asked for a level.
    c->m_QuadMax = quadMax;
    c->buildSubSampledImages();
    c->createQuadRangeBlocks(quadMax);
    c->createQuadDomainBlocks(quadMin, quadMax, lattice);
    auto& blocks = c->m_RangePool.m_Blocks;
    // The loop goes by index and reads size() anew each time, because splitting a block adds its
    // children to this same pool and they must be searched too. An iterator might not survive that
    // growth. The reference r names the block itself, not its slot in the pool.
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        TRangeBlock& r = *blocks[i];
        const int level = levelIndexOf(*c, r);
        const TBlockClass cls = classifyBlock(r, bkRange, c->m_Pixels, c->m_SubPixels);
        TTransformation best;
        best.m_Error = StartError;
        // The stop is tested before every trial. Once the best is at or below rmse, this walk
        // returns, and so does each later one at its first domain, which ends the whole search
        // without a flag. The order of lists and domains therefore decides which transformation is
        // kept.
        const auto walk = [&](const TDomainList& list, std::uint8_t wanted) {
            for (const auto& d : list) {
                if (best.m_Error <= rmse) return;
                const std::uint8_t isometry = composeOrientations(wanted, d->m_Orientation);
                std::uint8_t scale = 0, offset = 0;
                double error = 0;
                c->matchIsometric(r, *d, isometry, scale, offset, error);
                keepIfBetter(best, *d, scale, offset, error, isometry);
            }
        };
        // Each class pair stands for two lists: its own, tried with the range's orientation, and
        // the one InvClassMap names, tried with an orientation from InvOrientationMap. The first
        // table is selected by the k being visited, the second by the range's own class1, and the
        // two differ during the full search.
        const auto visit = [&](int k, int l) {
            const auto& grid =
                c->m_DomainPool.m_ClassLists[static_cast<std::size_t>(level)][static_cast<std::size_t>(k)];
            walk(grid[static_cast<std::size_t>(l)], r.m_Orientation);
            walk(grid[InvClassMap[k == 2 ? 1 : 0][l]], InvOrientationMap[cls.class1 == 2 ? 1 : 0][r.m_Orientation]);
        };
        visit(cls.class1, cls.class2);
        // The full search over 3 * 24 = 72 class pairs runs only while the best is above
        // blockRmse. With rmse 4 and blockRmse 64, a best of 30 from the range's own class is
        // accepted as it is, while a best of 70 sends the block through every pair until an error
        // of 4 or less turns up.
        if (best.m_Error > blockRmse)
            for (int k = 0; k < 3; ++k)
                for (int l = 0; l < 24; ++l) visit(k, l);
        // A block is split only while a smaller level remains. With quadMin 2 and quadMax 7 the
        // levels 0 to 4 may split and level 5 keeps its best, however poor. With rmse -1, an error
        // of 0 or more leads to a split on every level but the last.
        if (best.m_Error > rmse && level < quadMax - quadMin) {
            // The split block stays in the pool with the flag cleared and no transformation stored
            // here, and resultOf lists it with its children. The comparison thus covers the shape
            // of the tree, not just its leaves.
            r.m_HasTransformation = false;
            c->m_RangePool.appendChildren(r);
        } else {
            r.m_Transformation = std::make_unique<TTransformation>(best);
            r.m_HasTransformation = true;
        }
    }
    return resultOf(*c);
}

// Every instruction set the kernels have, widest first: each must give the same results
// (on a processor without the wider ones, the narrower run instead).
const std::vector<std::pair<TSimdLevel, const char*>> SimdLevels = {
    {TSimdLevel::Avx512, "AVX-512"}, {TSimdLevel::Avx2, "AVX2"}, {TSimdLevel::Baseline, "baseline"}};

// Runs body() once per SIMD level, and restores the full width afterwards.
template <typename Body>
void forEverySimdLevel(Body body) {
    // The SIMD limit outlives this function, so a destructor puts it back, which also happens if
    // body throws. Without that, later tests would run at whatever width was set last.
    struct TRestore {
        ~TRestore() { limitSimdLevel(TSimdLevel::Avx512); }
    } restore;
    // A failed ASSERT inside body returns from that one call only, so the remaining levels still
    // run.
    for (const auto& [level, name] : SimdLevels) {
        SCOPED_TRACE(name);
        limitSimdLevel(level);
        body();
    }
}

// The literal result is worked out once by the caller and compared with nine encodings, three SIMD
// levels times three thread counts. Encode is any callable that takes the TFractalCompression to
// run on.
template <typename Encode>
void expectEveryThreadCount(const TPixels& picture, const std::vector<TBlockResult>& literal, Encode encode) {
    forEverySimdLevel([&] {
        for (const unsigned threads : {1u, 2u, 5u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            // Every run gets a new object with its own copy of the picture, so no blocks or
            // transformations are left over from the run before.
            auto c = withPicture(picture.copy());
            c->setEncoderThreads(threads);
            resetRandomSeedForTesting(0);
            encode(*c);
            EXPECT_EQ(c->status(), "Hotovo");
            // EXPECT_TRUE around == keeps a failure from printing both lists, which can hold
            // thousands of tuples.
            EXPECT_TRUE(resultOf(*c) == literal);
        }
    });
}

} // namespace

// Domain samples are sums of four pixels, 0 to 1020, so the integer kernels return sums in
// quarters and the caller divides by 4. Quarters are exact in a double and the sums stay far below
// 2^53, so the literal loop does not round either and the results can be compared with EXPECT_EQ.
TEST(FastKernels, IntegerCrossSumEqualsTheDoubleLoopAtEverySideUpToTheLargest) {
    std::mt19937 gen(7);
    // 90 x 90 products still fit one int32 lane; 91 and above go by chunks; 255 is the
    // largest range side, with every value at its maximum.
    for (const std::size_t n : {1u, 2u, 3u, 4u, 7u, 8u, 15u, 16u, 17u, 90u, 91u, 128u, 255u}) {
        // With maximal values each product is 255 * 1020 = 260100. The 8100 samples of side 90 add
        // up to 2106810000, just below 2^31 = 2147483648, while the 8281 of side 91 give
        // 2153888100, which no longer fits. Random values alone would hardly come near this edge.
        for (const bool extreme : {false, true}) {
            SCOPED_TRACE("side " + std::to_string(n) + (extreme ? ", maximal values" : ""));
            const std::size_t count = n * n;
            std::vector<std::int16_t> range(count), domain(count);
            double literal = 0.0;
            for (std::size_t k = 0; k < count; ++k) {
                range[k] = static_cast<std::int16_t>(extreme ? 255 : gen() % 256);
                domain[k] = static_cast<std::int16_t>(extreme ? 1020 : gen() % 1021);
                literal += range[k] * (domain[k] / 4.0);
            }
            EXPECT_EQ(dotQuarter(range.data(), domain.data(), count) / 4.0, literal);
            // Batches of every length around the vector width, pairs in any order.
            std::vector<std::int16_t> reversed(range.rbegin(), range.rend()), flipped(domain.rbegin(), domain.rend());
            // Reversing both blocks leaves the sum of products unchanged, so one literal value
            // serves every trial. A kernel that paired the left block of one trial with the right
            // block of another would, for random values, give a different sum.
            for (std::size_t m = 1; m <= 9; ++m) {
                std::vector<const std::int16_t*> left, right;
                for (std::size_t j = 0; j < m; ++j) {
                    // The left and right choices must use the same condition, since only matching
                    // pairs have the literal's sum. Trials 1, 4 and 7 take the reversed pair.
                    left.push_back(j % 3 == 1 ? reversed.data() : range.data());
                    right.push_back(j % 3 == 1 ? flipped.data() : domain.data());
                }
                std::vector<double> batch(m);
                dotQuarterMany(left.data(), right.data(), count, m, batch.data());
                for (std::size_t j = 0; j < m; ++j) EXPECT_EQ(batch[j] / 4.0, literal) << "trial " << j << " of " << m;
            }
        }
    }
}

// The reference is dotQuarter, which the test before this one holds against the double loop. Here
// the same sums must come out of the lane layout, where one call serves LaneGroup blocks at once.
TEST(FastKernels, LaneKernelEqualsTheDotProductForEveryBlockOfEveryGroup) {
    std::mt19937 gen(11);
    // Odd counts pad a zero sample; 90 x 90 is the largest count laid out in lanes; 37
    // blocks leave a partial last group; batches of 1 to 5 groups from any group.
    for (const std::size_t n : {1u, 3u, 4u, 5u, 8u, 90u, 91u}) {
        SCOPED_TRACE("side " + std::to_string(n));
        TDomainRows rows;
        const std::size_t blocks = 5 * TDomainRows::LaneGroup + 5;
        rows.resize(blocks, n);
        // At least one sample in six is the largest value, 1020, and at least one range value in
        // four is 255, so large products are common among the random ones.
        for (auto& v : rows.samples) v = static_cast<std::int16_t>(gen() % 6 == 0 ? 1020 : gen() % 1021);
        std::vector<std::int16_t> range(rows.count);
        for (auto& v : range) v = static_cast<std::int16_t>(gen() % 4 == 0 ? 255 : gen() % 256);
        // The lanes are made from the samples, so this has to come after they are filled in.
        // Changing a sample later would leave the lanes with the old value.
        rows.buildLanes();
        if (n > 90) {
            EXPECT_TRUE(rows.lanes.empty()) << "int32 lanes would overflow";
            continue;
        }
        std::vector<std::int32_t> pairs;
        // A pair takes two neighbouring range samples. The nine samples of side 3 need five pairs,
        // the last one completed with a zero, which adds nothing to the sum.
        rangePairs(range.data(), rows.count, pairs);
        const std::size_t groups = (blocks + TDomainRows::LaneGroup - 1) / TDomainRows::LaneGroup;
        forEverySimdLevel([&] {
            // Each start takes every group that remains, so the batch shrinks from all the groups
            // down to the partial last one alone, and each batch ends in that partial group.
            for (std::size_t first = 0; first < groups; ++first) {
                const std::size_t take = groups - first;
                // The true sums are 0 or more, so a lane that the kernel failed to write would
                // show up as -1.
                std::vector<double> out(take * TDomainRows::LaneGroup, -1.0);
                dotQuarterLanes(pairs.data(), rows, first, take, out.data());
                for (std::size_t k = 0; k < out.size(); ++k) {
                    // k counts lanes from the first group of the batch, b counts blocks from the
                    // start of the rows. Where b runs past the last block there is no row to read,
                    // and the padding lanes must come out as exactly 0.
                    const std::size_t b = first * TDomainRows::LaneGroup + k;
                    const double expected = b < blocks ? dotQuarter(range.data(), rows.row(b), rows.count) : 0.0;
                    ASSERT_EQ(out[k], expected) << "block " << b << " from group " << first;
                }
            }
        });
    }
}

// The test works in three stages that build on each other: quantiseMatch gives the reference
// errors and codes one trial at a time, the list matcher must repeat them at each width, and the
// screen is then judged by those errors. It may let a losing trial through but must not drop a
// winning one.
TEST(FastKernels, EveryVectorWidthScreensAndMatchesTheSameTrials) {
    // Trials of random blocks against one range, including flat domains (zero spread, the
    // contrast code 16 path), matched, then screened against bests from loose to tight,
    // over spans with every tail length, and the picks screened again after a tighter best.
    std::mt19937 gen(5);
    // 2003 leaves a remainder of 3 when divided by 8 or by 16, so the list over all trials also
    // passes through the code that handles a tail.
    const std::size_t n = 4, count = n * n, trials = 2003;
    std::vector<std::int16_t> range(count);
    double sr = 0, srr = 0;
    for (auto& v : range) {
        v = static_cast<std::int16_t>(gen() % 256);
        sr += v;
        srr += double(v) * v;
    }
    // Domains of every kind for this range: flat (contrast code 16), its negative and a
    // faint copy of it (contrasts clamped to the first and last codes), close copies
    // (small errors) and noise.
    TDomainRows rows;
    rows.resize(trials, n);
    for (std::size_t j = 0; j < trials; ++j) {
        const int level = static_cast<int>(gen() % 1021);
        for (std::size_t k = 0; k < count; ++k) {
            const int r = range[k], noise = static_cast<int>(gen() % 1021);
            // The kinds are chosen by the contrast they need. The negative, 1020 - 3r, falls by
            // 0.75 of a grey level per level of the range, so the fit wants about -1.33. The faint
            // copy, 400 + r / 2, rises by an eighth and wants about 8. The close copy adds at most
            // 51 quarters to 4r, so its contrast is near 1. Every formula stays within 0..1020.
            const int v = j % 7 == 3   ? level
                          : j % 7 == 5 ? 1020 - 3 * r
                          : j % 7 == 6 ? 400 + r / 2
                          : j % 7 == 1 ? std::min(1020, 4 * r + noise / 20)
                                       : noise;
            rows.samples[j * count + k] = static_cast<std::int16_t>(v);
        }
        // The sums are taken in 64-bit integers, so a flat domain gets a spread of exactly 0. With
        // 16 samples of 100 the sum is 1600 and the sum of squares 160000, and 16 * 160000 - 1600
        // * 1600 = 0.
        std::int64_t sum = 0, sumSq = 0;
        for (std::size_t k = 0; k < count; ++k) {
            sum += rows.samples[j * count + k];
            sumSq += std::int64_t{rows.samples[j * count + k]} * rows.samples[j * count + k];
        }
        rows.sumQ[j] = static_cast<double>(sum);
        rows.spreadQ[j] = static_cast<double>(static_cast<std::int64_t>(count) * sumSq - sum * sum);
    }
    std::vector<double> cross(trials);
    dotQuarterRows(range.data(), rows.samples.data(), count, trials, cross.data());
    // The matcher one trial at a time, and for the whole list at every vector width:
    // the same errors and codes, bit for bit.
    std::vector<double> errors, sum(trials), sumSq(trials);
    std::vector<std::uint8_t> scales, offsets;
    for (std::size_t j = 0; j < trials; ++j) {
        // sumQ counts quarters and spreadQ sixteenths, while the matcher takes the sums in grey
        // levels. Both forms are kept, because the batch below carries both.
        sum[j] = rows.sumQ[j] / 4.0;
        for (std::size_t k = 0; k < count; ++k)
            sumSq[j] += rows.samples[j * count + k] / 4.0 * (rows.samples[j * count + k] / 4.0);
        std::uint8_t scale = 0, offset = 0;
        double error = 0;
        quantiseMatch(double(count), sr, srr, sum[j], sumSq[j], cross[j] / 4.0, scale, offset, error);
        errors.push_back(error);
        scales.push_back(scale);
        offsets.push_back(offset);
    }
    // The batch holds bare pointers, so these vectors must neither be resized nor go out of scope
    // while it is in use.
    const TTrialBatch batch{cross.data(), rows.sumQ.data(), rows.spreadQ.data(), sum.data(), sumSq.data()};
    // The matcher works on a list of trial numbers. Listing each trial once, in order, lets its
    // output be compared with the reference arrays place by place.
    std::vector<std::uint32_t> all(trials);
    for (std::uint32_t j = 0; j < trials; ++j) all[j] = j;
    std::set<int> scaleCodes;
    forEverySimdLevel([&] {
        std::vector<double> e(trials);
        std::vector<std::uint8_t> sc(trials), oc(trials);
        quantiseMatchList(double(count), sr, srr, batch, all.data(), trials, e.data(), sc.data(), oc.data());
        EXPECT_EQ(e, errors);
        EXPECT_EQ(sc, scales);
        EXPECT_EQ(oc, offsets);
    });
    scaleCodes.insert(scales.begin(), scales.end());
    EXPECT_TRUE(scaleCodes.count(16) && scaleCodes.count(0) && scaleCodes.count(31)) << "zero and clamped contrasts";
    // A copy is sorted, since errors itself must stay in trial order for the check of the winners
    // below.
    std::vector<double> sorted = errors;
    std::sort(sorted.begin(), sorted.end());
    TMatchScreen screen(double(count), sr, srr, true);
    // The bests tighten from StartError through the median and the best tenth to the smallest
    // error of all. At that last value no trial lies strictly below the best, so the screen then
    // has nothing it must keep.
    for (const double best : {StartError, sorted[trials / 2], sorted[trials / 10], sorted[2], sorted[0]}) {
        SCOPED_TRACE("best " + std::to_string(best));
        std::vector<std::vector<std::uint32_t>> picks;
        forEverySimdLevel([&] {
            std::vector<std::uint32_t> all;
            for (const auto& [from, to] : {std::pair<std::size_t, std::size_t>{0, trials}, {5, 6}, {9, 16}, {17, 42}}) {
                // The buffer has PickSlack more entries than the span has trials, and is cut
                // afterwards to the number pick returns. A buffer of just the span's length would
                // break that rule of the kernel.
                std::vector<std::uint32_t> picked(to - from + TMatchScreen::PickSlack);
                screen.setBest(best);
                picked.resize(
                    screen.pick(cross.data(), rows.sumQ.data(), rows.spreadQ.data(), from, to, picked.data()));
                // The picks are saved before pickAgain, which works in place and overwrites them
                // with the shorter list for the tighter best.
                all.insert(all.end(), picked.begin(), picked.end());
                // Again after a tighter best: exactly what pick gives for the same span.
                screen.setBest(best / 3.0);
                std::vector<std::uint32_t> fresh(to - from + TMatchScreen::PickSlack);
                fresh.resize(screen.pick(cross.data(), rows.sumQ.data(), rows.spreadQ.data(), from, to, fresh.data()));
                const std::size_t kept = picked.size();
                // The list was cut to its length after pick, so it needs its slack back before it
                // can be screened in place. Its true length is kept apart and passed along,
                // because size() now counts the slack too.
                picked.resize(kept + TMatchScreen::PickSlack);
                picked.resize(
                    screen.pickAgain(cross.data(), rows.sumQ.data(), rows.spreadQ.data(), picked.data(), kept));
                EXPECT_EQ(picked, fresh) << "span " << from << ".." << to;
            }
            picks.push_back(all);
        });
        // The lists are compared in order, so the widths must agree on every pick, including the
        // losing trials they let through, and not only on the winners.
        for (std::size_t level = 1; level < picks.size(); ++level) EXPECT_EQ(picks[level], picks[0]);
        // The first span covers every trial: each one whose error is below the best is
        // picked, and below the loosest best some are not.
        const std::set<std::uint32_t> picked(picks[0].begin(), picks[0].end());
        std::size_t winners = 0;
        for (std::uint32_t j = 0; j < trials; ++j)
            if (errors[j] < best) {
                ++winners;
                EXPECT_EQ(picked.count(j), 1u) << "trial " << j;
            }
        // A screen that let everything through would pass the check above, so below StartError at
        // least one trial must be rejected.
        if (best < StartError) {
            EXPECT_LT(picked.size(), trials);
        }
        // This makes sure the loop above has checked something: whenever the best is above the
        // smallest error, at least one trial is a winner.
        if (best > sorted[0]) {
            EXPECT_GT(winners, 0u);
        }
    }
}

// The same parameters go to literalSimple and to the encoder. The pictures are small in most cases
// because the literal search compares pixel by pixel and, in the exhaustive cases, tries each
// domain for each range.
TEST(FastKernels, SimpleEncodersGiveTheLiteralSearchsCodeAndErrors) {
    struct TCase {
        const char* name;
        TPixels picture;
        std::uint16_t rSize, lattice;
        // An error of 0 or more does not reach a limit of -1, which makes such a case exhaustive.
        // The random cases pass 0.0, which neither side reads.
        double maxError;
        std::int32_t attempts; // Random Simple when above 0
    };
    std::vector<TCase> cases;
    cases.push_back({"side 1, exhaustive", photoCrop("camera256.bmp", 23, 17), 1, 1, -1.0, 0});
    cases.push_back({"side 3, lattice 0, odd picture", photoCrop("camera256.bmp", 75, 53), 3, 0, -1.0, 0});
    cases.push_back({"side 5, lattice 2, limit 8", photoCrop("ascent256.bmp", 67, 41), 5, 2, 8.0, 0});
    cases.push_back({"side 4, terraces, exhaustive", terraces(64, 48), 4, 1, -1.0, 0});
    cases.push_back({"side 4, noise, limit 100", noise(40, 40, 3), 4, 1, 100.0, 0});
    cases.push_back({"side 16, exhaustive", photoCrop("ascent256.bmp", 128, 96), 16, 1, -1.0, 0});
    // A domain is twice as wide as its range, so side 255 needs 510 pixels and a 512 picture only
    // just holds one. Each range block has 65025 samples, far past the 8100 that one int32 sum can
    // hold.
    cases.push_back({"largest side 255", photoCrop("ascent512.bmp", 512, 512), 255, 1, -1.0, 0});
    cases.push_back({"random, side 1", photoCrop("camera256.bmp", 21, 19), 1, 0, 0.0, 37});
    cases.push_back({"random, side 3, terraces", terraces(50, 47), 3, 1, 0.0, 600});
    cases.push_back({"random, side 4", photoCrop("ascent256.bmp", 64, 64), 4, 1, 0.0, 300});
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        const auto literal = literalSimple(tc.picture, tc.rSize, tc.lattice, tc.maxError, tc.attempts);
        // Two empty lists would compare equal, so a case that yields no blocks must fail here
        // instead of passing without a check.
        ASSERT_FALSE(literal.empty());
        // Mind the order of the arguments: the random encoder takes attempts before lattice, the
        // exhaustive one takes lattice second and the limit last. They are all numbers, so the
        // compiler would accept a swap.
        expectEveryThreadCount(tc.picture, literal, [&](TFractalCompression& c) {
            if (tc.attempts > 0)
                c.encodeRandomSimple(tc.rSize, tc.attempts, tc.lattice);
            else
                c.encodeAllSimple(tc.rSize, tc.lattice, tc.maxError);
        });
    }
}

// The sides are powers of two, so quadMin 2 and quadMax 5 mean 4 to 32. The literal search covers
// both the search and the decision to split, so a single different choice in the encoder changes
// the list of blocks and not merely one entry.
TEST(FastKernels, QuadTreeGivesTheLiteralSearchsCodeAndErrorsUnderEveryIsometry) {
    struct TCase {
        const char* name;
        TPixels picture;
        std::uint8_t quadMin, quadMax;
        // The search stops as soon as the best is at or below rmse, and a block still above it is
        // split if it can be. blockRmse decides whether the search goes beyond the range's own
        // class. A value of -1 for both gives the widest search.
        double rmse, blockRmse;
        std::uint16_t lattice;
    };
    std::vector<TCase> cases;
    cases.push_back({"sides 1..8, exhaustive", photoCrop("camera256.bmp", 37, 29), 0, 3, -1, -1, 0});
    cases.push_back({"sides 2..16, odd picture", photoCrop("camera256.bmp", 75, 53), 1, 4, 4, 64, 1});
    cases.push_back({"sides 4..32, exhaustive", photoCrop("ascent256.bmp", 64, 64), 2, 5, -1, -1, 1});
    cases.push_back({"terraces", terraces(96, 80), 2, 4, 8, 256, 2});
    cases.push_back({"defaults", photoCrop("camera256.bmp", 256, 256), 2, 7, 8, 256, 1});
    cases.push_back({"largest sides of a 512 picture", photoCrop("ascent512.bmp", 512, 512), 6, 8, 8, 256, 1});
    // The set gathers isometries over all the cases together, since a single small picture need
    // not use each of the eight.
    std::set<int> isometries;
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        const auto literal = literalQuadTree(tc.picture, tc.quadMin, tc.quadMax, tc.rmse, tc.blockRmse, tc.lattice);
        // Field 3 is the leaf flag and field 10 the isometry. Split blocks are passed over,
        // because they report the isometry of a default transformation, which no search has
        // chosen.
        for (const auto& block : literal)
            if (std::get<3>(block)) isometries.insert(std::get<10>(block));
        expectEveryThreadCount(tc.picture, literal, [&](TFractalCompression& c) {
            c.encodeQuadTree(tc.quadMin, tc.quadMax, tc.rmse, tc.blockRmse, tc.lattice);
        });
    }
    EXPECT_EQ(isometries.size(), 8u) << "the cases must exercise every isometry";
}

namespace {

// The decoder as written, one pixel after the other with its rounding and clamping.
TPixels literalDecode(const TFractalCompression& c, int iterations, double zoom) {
    // Halves go to the even neighbour, which matters at zoom 1.5 and 0.5. The picture gets one
    // column and one row more than the rounded size, as the mean reads one pixel to the right and
    // one below: a width of 75 at zoom 1.5 is 112.5, rounds to 112 and gives 113 columns.
    const auto at = [](double v) { return static_cast<std::int64_t>(roundHalfEven(v)); };
    TPixels p(static_cast<std::size_t>(at(c.m_RangePool.m_Width * zoom) + 1),
              static_cast<std::size_t>(at(c.m_RangePool.m_Height * zoom) + 1));
    // The mean reads the very picture the loops write to. A block whose domain overlaps it sees
    // pixels it has just changed, so the order of the pixels is part of the result and the fast
    // walks have to keep to it.
    const auto mean = [&](std::int64_t x, std::int64_t y) {
        return (p[x][y] + p[x + 1][y] + p[x][y + 1] + p[x + 1][y + 1]) / 4.0;
    };
    // The bound is inclusive, so 4 iterations make 5 passes over the blocks.
    for (int pass = 0; pass <= iterations; ++pass) {
        for (const auto& bp : c.m_RangePool.m_Blocks) {
            const TRangeBlock& b = *bp;
            if (!b.m_Transformation) continue;
            const TTransformation& t = *b.m_Transformation;
            // The mean goes in with its quarters, for example 10.75, and the value is rounded
            // once, after the transformation. Rounding the mean first could change the pixel.
            const auto put = [&](std::int64_t x, std::int64_t y, double m) {
                p[x][y] = static_cast<std::uint8_t>(roundHalfEven(c.transformValue(b, m)));
            };
            // Codes of the other encoders use no isometry here, and every pixel position is
            // rounded by itself. With m_X 3 and zoom 1.5 the block starts at 4.5, and i = 0, 1, 2,
            // 3 lands on 4, 6, 6, 8. Rounding the start once and adding i would give other pixels.
            if (c.m_CompressionType != ctQuadTree) {
                const std::int64_t n = at(b.m_Size * zoom);
                for (std::int64_t j = 0; j < n; ++j)
                    for (std::int64_t i = 0; i < n; ++i)
                        put(at(b.m_X * zoom + i), at(b.m_Y * zoom + j),
                            mean(at(t.m_DomainX * zoom + 2 * i), at(t.m_DomainY * zoom + 2 * j)));
                continue;
            }
            // A quadtree block rounds its two edges instead, so neighbours share an edge and leave
            // no gap. At zoom 1.5 a block of side 1 at 2 covers 3 up to 4, and the one at 3 covers
            // 4 up to 6. Blocks of one side can thus differ in width, and w can differ from h.
            const std::int64_t x0 = at(b.m_X * zoom), y0 = at(b.m_Y * zoom);
            const std::int64_t x1 = at(b.m_X * zoom + b.m_Size * zoom), y1 = at(b.m_Y * zoom + b.m_Size * zoom);
            const std::int64_t dx = at(t.m_DomainX * zoom), dy = at(t.m_DomainY * zoom);
            const std::int64_t w = x1 - x0, h = y1 - y0;
            // Isometries 0 and 2 take the width as the outer count and the other six take the
            // height. Since each pixel may be read again after it is written, the order of the
            // loops belongs to the result and is not a matter of taste.
            const bool rowsOuter = t.m_Isometry % 2 == 1 || t.m_Isometry == 4 || t.m_Isometry == 6;
            const std::int64_t outer = rowsOuter ? h : w, inner = rowsOuter ? w : h;
            for (std::int64_t i = 0; i < outer; ++i)
                for (std::int64_t j = 0; j < inner; ++j) {
                    // The domain is read in the same order under each isometry, i across and j
                    // down in steps of two pixels. The isometry only decides where the value is
                    // put.
                    const double m = mean(dx + 2 * i, dy + 2 * j);
                    // The edges x1 and y1 are exclusive, so mirrored positions start at x1 - 1 or
                    // y1 - 1. For isometry 1 on a block from 0 to 4, sample (0, 0) goes to (3, 0),
                    // (0, 1) to (2, 0) and (1, 0) to (3, 1).
                    switch (t.m_Isometry) {
                        case 0:
                            put(x0 + i, y0 + j, m);
                            break;
                        case 1:
                            put(x1 - 1 - j, y0 + i, m);
                            break;
                        case 2:
                            put(x1 - 1 - i, y1 - 1 - j, m);
                            break;
                        case 3:
                            put(x0 + j, y1 - 1 - i, m);
                            break;
                        case 4:
                            put(x0 + j, y0 + i, m);
                            break;
                        case 5:
                            put(x0 + i, y1 - 1 - j, m);
                            break;
                        case 6:
                            put(x1 - 1 - j, y1 - 1 - i, m);
                            break;
                        default:
                            put(x1 - 1 - i, y0 + j, m);
                            break;
                    }
                }
        }
    }
    return p;
}

} // namespace

// The encoders only supply plausible codes here. The test then changes the quadtree's
// transformations freely, since both decoders read the same blocks and need not reproduce the
// original picture.
TEST(FastKernels, DecoderWalksGiveTheLiteralLoopsPixels) {
    // Codes found by the encoders, then every quadtree block given each isometry in
    // turn and some domains moved onto their own range, so that blocks read what they
    // have just written.
    auto quad = withPicture(photoCrop("camera256.bmp", 75, 53));
    quad->encodeQuadTree(1, 4, 4, 64, 1);
    auto simple = withPicture(photoCrop("ascent256.bmp", 67, 41));
    simple->encodeAllSimple(3, 0, 8.0);
    // k counts only the blocks that carry a transformation. As 5 and 8 have no common factor, the
    // multiples of 5 go through all eight isometries, so moved domains are not tied to one of
    // them.
    std::size_t k = 0;
    for (auto& b : quad->m_RangePool.m_Blocks) {
        if (!b->m_Transformation) continue;
        b->m_Transformation->m_Isometry = static_cast<std::uint8_t>(k % 8);
        // A domain is twice the side of its range. The bounds keep a moved one within the first 64
        // by 48 pixels of the 75 by 53 picture, so it does not read past the border.
        if (k % 5 == 0 && b->m_X + 2 * b->m_Size <= 64 && b->m_Y + 2 * b->m_Size <= 48) {
            b->m_Transformation->m_DomainX = b->m_X;
            b->m_Transformation->m_DomainY = b->m_Y;
        }
        ++k;
    }
    for (const TFractalCompression* c : {quad.get(), simple.get()}) {
        // At the whole zooms positions need no rounding. 1.5 and 0.5 bring in halves: a range of
        // side 3 is 1.5 pixels wide at zoom 0.5 and is drawn as 2, so neighbouring blocks
        // overwrite parts of each other.
        for (const double zoom : {1.0, 2.0, 3.0, 8.0, 1.5, 0.5}) {
            SCOPED_TRACE((c == quad.get() ? "quadtree, zoom " : "simple, zoom ") + std::to_string(zoom));
            // The literal picture does not depend on the SIMD level, so it is decoded once per
            // zoom, outside the loop over the levels.
            const TPixels literal = literalDecode(*c, 4, zoom);
            forEverySimdLevel([&] {
                TPixels fast;
                ASSERT_TRUE(c->decode(fast, 4, zoom));
                EXPECT_TRUE(fast == literal);
            });
        }
    }
}

// Every kernel of every table against the baseline table's, on inputs that reach each
// kernel's edges: lengths around the vector widths, partial groups, the largest sums an
// int32 lane holds, negative and clamped maps, columns written upwards. A level the
// processor lacks is skipped; an entry a level leaves empty (null) is checked where set.
namespace {

using TKernelRun = std::optional<std::vector<double>> (*)(TSimdLevel level);

// run is called once for the baseline and once for the wider level, so it must feed both the same
// input. The functions below therefore seed their own generator and share nothing. No value back
// means that the level has no such kernel.
struct TKernelCase {
    const char* name;
    TKernelRun run;
};

// At least one sample in eight is max, so the extremes turn up even in short blocks. A sample that
// is not max takes a second draw, so the values decide how far the generator moves, though for one
// seed it moves the same way each time.
std::vector<std::int16_t> randomSamples(std::mt19937& gen, std::size_t count, int max) {
    std::vector<std::int16_t> v(count);
    for (auto& x : v) x = static_cast<std::int16_t>(gen() % 8 == 0 ? max : int(gen() % unsigned(max + 1)));
    return v;
}

template <typename T>
void append(std::vector<double>& out, const std::vector<T>& values) {
    // The kernels' results are bytes, integers of up to 32 bits and doubles. A double holds each
    // of these exactly, so comparing the joined vectors loses no difference.
    out.insert(out.end(), values.begin(), values.end());
}

std::optional<std::vector<double>> runDotQuarter(TSimdLevel level) {
    const TBlockKernels& k = blockKernels(level);
    std::mt19937 gen(21);
    std::vector<double> out;
    for (const std::size_t count : {1u, 2u, 3u, 15u, 16u, 17u, 31u, 64u, 100u, 1024u, 8192u, 8193u, 20000u}) {
        // Declarators in one declaration are initialised in order, so a takes its draws before b
        // at every level. As two arguments of one call, the order would be left to the compiler.
        const auto a = randomSamples(gen, count, 255), b = randomSamples(gen, count, 1020);
        out.push_back(k.dotQuarter(a.data(), b.data(), count));
    }
    return out;
}

// The three batch shapes over the same samples: pairs of rows, one row against rows in
// order, and against rows picked by index.
std::optional<std::vector<double>> runDotBatches(TSimdLevel level) {
    const TBlockKernels& k = blockKernels(level);
    std::mt19937 gen(22);
    std::vector<double> out;
    for (const std::size_t count : {1u, 3u, 16u, 17u, 48u, 64u, 256u, 4096u, 8192u, 8208u}) {
        for (const std::size_t m : {1u, 3u, 4u, 5u, 9u, 13u}) {
            // a holds m rows for the kernel that takes pairs. The other two get only its first row
            // as the range, against the same rows of domain samples.
            const auto a = randomSamples(gen, count * m, 255), rows = randomSamples(gen, count * m, 1020);
            std::vector<const std::int16_t*> left, right;
            std::vector<std::uint32_t> index;
            for (std::size_t j = 0; j < m; ++j) {
                // The left rows are shuffled, since 7 has no factor in common with any of these m.
                // The index list is a shuffle too, except for m = 5, where (j * 5 + 2) % 5 is 2
                // each time and the same row is picked five times.
                left.push_back(a.data() + ((j * 7) % m) * count);
                right.push_back(rows.data() + j * count);
                index.push_back(static_cast<std::uint32_t>((j * 5 + 2) % m));
            }
            std::vector<double> many(m), inOrder(m), gathered(m);
            k.dotQuarterMany(left.data(), right.data(), count, m, many.data());
            k.dotQuarterRows(a.data(), rows.data(), count, m, inOrder.data());
            k.dotQuarterGather(a.data(), rows.data(), count, index.data(), m, gathered.data());
            append(out, many);
            append(out, inOrder);
            append(out, gathered);
        }
    }
    return out;
}

std::optional<std::vector<double>> runDotLanes(TSimdLevel level) {
    const TBlockKernels& k = blockKernels(level);
    constexpr std::size_t Group = TDomainRows::LaneGroup;
    std::mt19937 gen(23);
    std::vector<double> out;
    // 4096 pairs are the longest layout (8192 samples, every lane just below 2^31).
    for (const std::size_t pairCount : {1u, 2u, 3u, 5u, 8u, 32u, 128u, 4096u}) {
        for (const std::size_t groups : {1u, 2u, 3u, 4u, 5u, 7u, 9u}) {
            const auto range = randomSamples(gen, 2 * pairCount, 255);
            // Each group interleaves Group blocks of 2 * pairCount samples. The samples are random
            // and both levels read one buffer, so there is no need to build it from blocks. At
            // 4096 pairs a lane can reach at most 8192 * 260100 = 2130739200, which still fits.
            const auto lanes = randomSamples(gen, groups * pairCount * 2 * Group, 1020);
            std::vector<std::int32_t> pairs;
            rangePairs(range.data(), 2 * pairCount, pairs);
            std::vector<double> sums(groups * Group);
            k.dotLanes(pairs.data(), lanes.data(), pairCount, groups, sums.data());
            append(out, sums);
        }
    }
    return out;
}

// Trials of a screen: each a random domain of quarter samples against one range, with
// flat domains and domains equal to the range scaled, so that every contrast code path
// (0, 16, 31, the clamps) is taken.
struct TScreenTrials {
    std::size_t count = 0; // samples per block
    // sr and srr are the sum of the range samples and of their squares. In the vectors below, the
    // names ending in Q are in quarter units (spreadQ in sixteenths), while sum and sumSq are in
    // grey levels. Entry j of each belongs to trial j.
    double sr = 0.0, srr = 0.0;
    std::vector<double> crossQ, sumQ, spreadQ, sum, sumSq;
};

TScreenTrials screenTrials(std::mt19937& gen, std::size_t count, std::size_t trials) {
    TScreenTrials t;
    t.count = count;
    const auto range = randomSamples(gen, count, 255);
    for (const auto v : range) {
        t.sr += v;
        t.srr += double(v) * v;
    }
    for (std::size_t j = 0; j < trials; ++j) {
        std::vector<std::int16_t> d(count);
        for (std::size_t i = 0; i < count; ++i) {
            // Kinds repeat every five trials, the last two being random. Four times the range asks
            // for a contrast of 1 and its negative for -1, and both stay within 0..1020. Trial 0
            // is flat at zero. When count is 1, every trial has zero spread, whatever its kind.
            switch (j % 5) {
                case 0:
                    d[i] = static_cast<std::int16_t>(j % 1021);
                    break; // flat
                case 1:
                    d[i] = static_cast<std::int16_t>(4 * range[i]);
                    break; // the range itself
                case 2:
                    d[i] = static_cast<std::int16_t>(4 * (255 - range[i]));
                    break; // its negative
                default:
                    d[i] = static_cast<std::int16_t>(gen() % 1021);
                    break;
            }
        }
        double cross = 0.0, s = 0.0, ss = 0.0;
        for (std::size_t i = 0; i < count; ++i) {
            cross += double(range[i]) * d[i];
            s += d[i];
            ss += double(d[i]) * d[i];
        }
        t.crossQ.push_back(cross);
        t.sumQ.push_back(s);
        // The terms are whole numbers far below 2^53, so double arithmetic gives a flat domain
        // exactly 0. Sixteen samples of 5 have the sum 80 and the square sum 400, and 16 * 400 -
        // 80 * 80 = 0.
        t.spreadQ.push_back(double(count) * ss - s * s);
        t.sum.push_back(s / 4.0);
        t.sumSq.push_back(ss / 16.0);
    }
    return t;
}

std::optional<std::vector<double>> runScreens(TSimdLevel level) {
    const TBlockKernels& k = blockKernels(level);
    std::mt19937 gen(24);
    std::vector<double> out;
    for (const std::size_t count : {1u, 4u, 16u, 64u}) {
        const std::size_t trials = 301;
        const TScreenTrials t = screenTrials(gen, count, trials);
        // This is the spread of the range, n times the square sum less the square of the sum,
        // formed like spreadQ for the domains.
        const double n = double(count), spread = n * t.srr - t.sr * t.sr;
        // The bests a search passes through, and the screen's operands as TMatchScreen
        // forms them (the kernels rely on their consistency: a contrast of 0 beats the
        // best only where the unquantised bound lets the trial through).
        std::vector<double> errors;
        for (std::size_t j = 0; j < trials; ++j) {
            std::uint8_t scale = 0, offset = 0;
            double error = 0.0;
            quantiseMatch(n, t.sr, t.srr, t.sum[j], t.sumSq[j], t.crossQ[j] / 4.0, scale, offset, error);
            errors.push_back(error);
        }
        std::sort(errors.begin(), errors.end());
        std::uint8_t zeroScale = 0, zeroOffset = 0;
        double zeroError = 0.0;
        // With a domain of zeros only the offset can fit the range, so this is the error of the
        // contrast 0 path. It does not depend on the trial and is worked out once per range.
        quantiseMatch(n, t.sr, t.srr, 0.0, 0.0, 0.0, zeroScale, zeroOffset, zeroError);
        for (const double best : {StartError, errors[trials / 2], errors[trials / 10], errors[2], errors[0]}) {
            // The best is loosened by a small margin before it enters the bound, so that rounding
            // lets a close trial through rather than losing it. For n = 16 and a best of 100 the
            // amount taken from the spread is 256 * 100.0000011, or about 25600.0003.
            const double am = spread - n * n * (best + 1e-6 + best * 1e-9);
            const double zeroBeats = zeroError < best ? 1.0 : 0.0;
            // The spans are 301, 1, 7, 25 and 297 trials long, and four of them do not begin at 0.
            // This covers spans shorter than a vector and odd tails as well as long runs.
            for (const auto& [from, to] :
                 {std::pair<std::size_t, std::size_t>{0, trials}, {5, 6}, {9, 16}, {17, 42}, {3, trials - 1}}) {
                std::vector<std::uint32_t> picked(to - from + TMatchScreen::PickSlack);
                picked.resize(k.pick(t.crossQ.data(), t.sumQ.data(), t.spreadQ.data(), from, to, picked.data(), n, t.sr,
                                     am, zeroBeats));
                append(out, picked);
                // Trial numbers are not negative, so -1 marks the end of a span and -2 the end of
                // a list. Without the marks, a pick missing from the end of one span and added at
                // the start of the next could go unnoticed.
                out.push_back(-1.0);
            }
            // The list screen over every other trial.
            std::vector<std::uint32_t> list;
            // The list holds the odd trials 1 to 299, 150 of them. screenList overwrites it in
            // place, so the count is taken first and the slack added after it.
            for (std::uint32_t j = 1; j < trials; j += 2) list.push_back(j);
            const std::size_t listed = list.size();
            list.resize(listed + TMatchScreen::PickSlack);
            list.resize(k.screenList(t.crossQ.data(), t.sumQ.data(), t.spreadQ.data(), list.data(), listed, n, t.sr, am,
                                     zeroBeats));
            append(out, list);
            out.push_back(-2.0);
        }
    }
    return out;
}

std::optional<std::vector<double>> runQuantiseMatchList(TSimdLevel level) {
    const TBlockKernels& k = blockKernels(level);
    std::mt19937 gen(25);
    std::vector<double> out;
    for (const std::size_t count : {1u, 4u, 16u, 64u, 256u}) {
        for (const std::size_t trials : {1u, 7u, 8u, 9u, 203u}) {
            const TScreenTrials t = screenTrials(gen, count, trials);
            const TTrialBatch batch{t.crossQ.data(), t.sumQ.data(), t.spreadQ.data(), t.sum.data(), t.sumSq.data()};
            std::vector<std::uint32_t> picked;
            // Stepping by 3 puts the trials out of order, so the matcher has to follow the list.
            // For 1, 7, 8 and 203 trials each appears once. For 9 the list is 0, 3, 6 three times
            // over, which covers duplicates.
            for (std::uint32_t j = 0; j < trials; ++j) picked.push_back((j * 3) % std::uint32_t(trials));
            std::vector<double> error(trials);
            std::vector<std::uint8_t> scale(trials), offset(trials);
            k.quantiseMatchList(double(count), t.sr, t.srr, batch, picked.data(), trials, error.data(), scale.data(),
                                offset.data());
            append(out, error);
            append(out, scale);
            append(out, offset);
        }
    }
    return out;
}

// Screen inputs for `groups` groups: sums, spreads (some flat), living flags.
struct TRdScreenInput {
    std::vector<double> sum4, rootSpread;
    std::vector<std::uint8_t> alive;
};

// sum4 is the sum of n samples of up to 1020 each. A rootSpread of -1, which no root can be, marks
// a flat domain. The flat lanes come every ninth and the dead ones every seventh, so both marks
// move through the places of a vector.
TRdScreenInput rdScreenInput(std::mt19937& gen, std::size_t groups, double n) {
    TRdScreenInput in;
    for (std::size_t b = 0; b < groups * TRDKernels::Lanes; ++b) {
        in.sum4.push_back(double(gen() % unsigned(n * 1020 + 1)));
        in.rootSpread.push_back(b % 9 == 4 ? -1.0 : std::sqrt(double(gen() % 1000000000u)));
        in.alive.push_back(b % 7 == 3 ? 0 : 1);
    }
    return in;
}

// Cross sums and screens of listed groups (some skipped, a lone last one), the entries of
// unlisted groups left as they were; raw samples and folded ones.
template <bool Folded>
std::optional<std::vector<double>> runRdCrossScreen(TSimdLevel level) {
    const TRDKernels& k = rdKernels(level);
    constexpr std::size_t Lanes = TRDKernels::Lanes;
    std::mt19937 gen(Folded ? 28 : 26);
    std::vector<double> out;
    // Raw: up to 2048 pairs (4096 samples, the longest the search groups); folded: the
    // component pairs of sides 2 to 32.
    const std::vector<std::size_t> lengths =
        Folded ? std::vector<std::size_t>{1, 2, 3, 8, 32, 128} : std::vector<std::size_t>{1, 2, 3, 8, 32, 2048};
    // The lists cover a single group, neighbours that can be handled two at a time, gaps, an odd
    // group left over and descending order.
    const std::vector<std::vector<std::uint32_t>> lists = {{0}, {1}, {0, 1}, {0, 2, 3}, {0, 1, 2, 3, 4}, {4, 1}};
    for (const std::size_t length : lengths) {
        // Folded samples come as four component runs of length pairs each, hence four times the
        // pairs in a lane group. n counts samples, two to a pair: length 32 gives 128 pairs and n
        // = 256.
        const std::size_t pairCount = Folded ? 4 * length : length;
        const double n = Folded ? double(8 * length) : double(2 * length);
        for (const auto& groups : lists) {
            const std::size_t groupCount = 5;
            auto layouts = randomSamples(gen, 8 * 2 * (Folded ? length : pairCount), Folded ? 1020 : 255);
            auto lanes = randomSamples(gen, groupCount * pairCount * 2 * Lanes, Folded ? 4080 : 1020);
            if (Folded) {
                // Folded samples are sums and differences and have a sign. The shift turns 0..1020
                // into -510..510 and 0..4080 into -2040..2040, so the products are tested with
                // both signs.
                for (auto& v : layouts) v = static_cast<std::int16_t>(v - 510);
                for (auto& v : lanes) v = static_cast<std::int16_t>(v - 2040);
            }
            std::vector<std::int32_t> pairs;
            rangePairs(layouts.data(), layouts.size(), pairs);
            const TRdScreenInput in = rdScreenInput(gen, groupCount, n);
            // Each of the 8 rows of dots is 8 entries longer than the lanes need, so a kernel that
            // took the lane count for the stride would write to the wrong places.
            const std::size_t stride = groupCount * Lanes + 8;
            for (const double rootRoom : {-1.0, 0.0, 1e2, 1e4, 1e6}) {
                for (const bool flatMayWin : {false, true}) {
                    const TRDScreen screen{in.sum4.data(),
                                           in.rootSpread.data(),
                                           in.alive.data(),
                                           n,
                                           double(gen() % unsigned(n * 255 + 1)),
                                           rootRoom,
                                           flatMayWin};
                    // The fill values show which entries were written. As the whole arrays are
                    // compared with the baseline's, a kernel that touches a group that is not
                    // listed, or the gap at the end of a row, gives a different result.
                    std::vector<std::int32_t> dots(8 * stride, -7);
                    std::vector<std::uint8_t> mask(groupCount * Lanes, 0xA5);
                    if (Folded)
                        k.crossScreenFolded(pairs.data(), lanes.data(), length, groups.data(), groups.size(), stride,
                                            screen, dots.data(), mask.data());
                    else
                        k.crossScreen(pairs.data(), lanes.data(), pairCount, groups.data(), groups.size(), stride,
                                      screen, dots.data(), mask.data());
                    append(out, dots);
                    append(out, mask);
                }
            }
        }
    }
    return out;
}

// Random shapes, flat domains among them, against ranges of every kind.
std::optional<std::vector<double>> runRdDomainFloors(TSimdLevel level) {
    const TRDKernels& k = rdKernels(level);
    std::mt19937 gen(29);
    std::vector<double> out;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const std::size_t count : {1u, 7u, 8u, 9u, 100u}) {
        std::vector<double> h(count), v(count), g(count), rest(count), dc16(count), grid(count);
        for (std::size_t b = 0; b < count; ++b) {
            // Each fifth entry is a flat domain with zero energy. Its other shape values then come
            // out as 0 too, and grid is set to 0 instead of dividing by zero.
            dc16[b] = b % 5 == 2 ? 0.0 : std::floor(unit(gen) * 1e9);
            const double root = std::sqrt(dc16[b]);
            h[b] = std::floor(root * unit(gen) * 0.6);
            v[b] = std::floor(root * unit(gen) * 0.6);
            g[b] = std::floor(root * unit(gen) * 0.4);
            // The three parts are at most 0.6, 0.6 and 0.4 of the root, so their squares take up
            // at most 0.36 + 0.36 + 0.16 = 0.88 of dc16. The rest therefore has a real root, and
            // the four squares add up to dc16 apart from rounding.
            rest[b] = std::sqrt(std::max(0.0, dc16[b] - h[b] * h[b] - v[b] * v[b] - g[b] * g[b]));
            grid[b] = dc16[b] > 0.0 ? 64.0 / dc16[b] : 0.0;
        }
        const TRDDomainShapes shapes{h.data(), v.data(), g.data(), rest.data(), dc16.data(), grid.data()};
        for (int r = 0; r < 6; ++r) {
            const double rc = std::floor(unit(gen) * 1e8);
            const double root = std::sqrt(rc);
            const TRDQuadrants range{std::floor(root * unit(gen) * 0.6), std::floor(root * unit(gen) * 0.6),
                                     std::floor(root * unit(gen) * 0.3), root * unit(gen) * 0.5};
            // The bars run from 0 to twice the range's own energy rc, so the floors are compared
            // with bars on both sides of it. The 0xA5 fill reveals an entry that a kernel leaves
            // unwritten.
            for (const double barN : {0.0, rc * 0.1, rc * 0.5, rc * 0.9, rc * 2.0}) {
                std::vector<std::uint8_t> alive(count, 0xA5);
                k.domainFloors(range, rc, shapes, count, barN, alive.data());
                append(out, alive);
            }
        }
    }
    return out;
}

// Pairings of random ranges with contrasts below, inside and above -1..1.
std::optional<std::vector<double>> runRdPairingFloors(TSimdLevel level) {
    const TRDKernels& k = rdKernels(level);
    std::mt19937 gen(30);
    std::vector<double> out;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const double n : {4.0, 16.0, 64.0, 1024.0}) {
        // A square sum cannot be less than sr * sr / n, so srr is built from that value plus a
        // random excess. rc then comes out at about n times the excess, as for a real block.
        const double sr = std::floor(unit(gen) * n * 255), srr = std::floor(sr * sr / n + unit(gen) * n * 2000);
        const double rc = n * srr - sr * sr;
        const TRDScaleLines lines = rdScaleLines(n, sr, rc);
        for (const std::size_t count : {1u, 8u, 13u, 200u}) {
            std::vector<double> x4(count), sum4(count), dc16(count), grid(count);
            for (std::size_t j = 0; j < count; ++j) {
                sum4[j] = std::floor(unit(gen) * n * 1020);
                dc16[j] = j % 6 == 1 ? 0.0 : std::floor(unit(gen) * n * n * 100000);
                grid[j] = dc16[j] > 0.0 ? 64.0 / dc16[j] : 0.0;
                // x4 is made backwards from the contrast it should give. With dc16 = 1000 and a
                // contrast of 1.2 it is 1.2 * 1000 / 4 = 300. The factor runs from -1.5 to 1.5, so
                // about a third of the pairings lie outside -1..1.
                x4[j] = dc16[j] > 0.0 ? std::floor((unit(gen) * 3.0 - 1.5) * dc16[j] / 4.0) : 0.0;
            }
            for (const double bar : {0.0, rc / n * 0.2, rc / n, rc / n * 3.0}) {
                std::vector<std::uint8_t> keep(count, 0xA5);
                k.pairingFloors(lines, {x4.data(), sum4.data(), dc16.data(), grid.data()}, count, bar, keep.data());
                append(out, keep);
            }
        }
    }
    return out;
}

// A column-major picture of random bytes and the maps of random codes, negative
// contrasts and clamped levels among them.
struct TSamplingInput {
    // rows is the length of a column and so the step from one column to the next: pixel (x, y)
    // stands at x * rows + y.
    std::int64_t rows = 0;
    std::vector<std::uint8_t> picture;
    std::vector<std::pair<double, double>> maps;
};

TSamplingInput samplingInput(std::mt19937& gen, std::int64_t rows, std::int64_t columns) {
    TSamplingInput in;
    in.rows = rows;
    in.picture.resize(static_cast<std::size_t>(rows * columns));
    // A quarter of the pixels are set to 0 or 255, so that mapped values often run past the ends
    // of the byte range and have to be clamped.
    for (auto& v : in.picture) v = static_cast<std::uint8_t>(gen() % 4 == 0 ? 255 * (gen() % 2) : gen() % 256);
    for (const int scaleCode : {0, 5, 16, 24, 31}) {
        // The offset is decoded with the contrast it belongs to, so s has to be known first.
        const double s = dequantiseScale(static_cast<std::uint8_t>(scaleCode));
        in.maps.emplace_back(s, dequantiseOffset(s, static_cast<std::uint8_t>(gen() % 256)));
    }
    return in;
}

std::optional<std::vector<double>> runSampleTile(TSimdLevel level) {
    const TDecoderKernels& k = decoderKernels(level);
    std::mt19937 gen(28);
    const TSamplingInput in = samplingInput(gen, 97, 90);
    std::vector<double> out;
    for (const std::int64_t nu : {1, 2, 4, 5, 16, 40})
        for (const std::int64_t nv : {1, 3, 4, 8, 16, 17, 32, 40})
            for (const auto& [s, b] : in.maps) {
                std::vector<std::uint8_t> tile(static_cast<std::size_t>(nu * nv));
                // The walk begins at column 3, row 1, off any alignment. Samples lie two pixels
                // apart and each covers two, so 40 of them end at column 82 of 90 and row 80 of
                // 97. Larger tiles would need a larger picture.
                k.sampleTile(in.picture.data(), 3 * in.rows + 1, in.rows, nu, nv, s, b, tile.data());
                append(out, tile);
            }
    return out;
}

// The column samplers write where sampleTile's tile says: sample (u, v) at out[u * outU
// + v], or out[u * outU - v] for a column written upwards. The reference places the
// baseline tile so.
template <std::int64_t Multiple>
std::optional<std::vector<double>> runSampleColumns(TSimdLevel level) {
    const TDecoderKernels& k = decoderKernels(level);
    const TDecoderKernels& plain = decoderKernels(TSimdLevel::Baseline);
    // The table entry may be null at a level that has no such sampler, so it is tested before it
    // is called.
    const auto kernel = Multiple == 16 ? k.sampleColumns16 : k.sampleColumns4;
    std::mt19937 gen(29);
    const TSamplingInput in = samplingInput(gen, 131, 90);
    std::vector<double> out;
    for (const std::int64_t nu : {1, 2, 3, 8, 40})
        for (const std::int64_t nv : {Multiple, 2 * Multiple, 3 * Multiple, std::int64_t{64}})
            for (const bool reversed : {false, true})
                for (const auto& [s, b] : in.maps) {
                    // Columns are 5 bytes further apart than they are long. The gaps keep the fill
                    // value 7, and since the whole picture is compared, a store that runs past the
                    // end of a column shows up.
                    const std::int64_t outU = nv + 5;
                    std::vector<std::uint8_t> picture(static_cast<std::size_t>(nu * outU + nv), 7);
                    // A column written upwards starts at its last pixel: for nv = 16 the origin is
                    // at 15 and v = 15 lands on 0. Starting at 0 would step out of the buffer.
                    std::uint8_t* origin = picture.data() + (reversed ? nv - 1 : 0);
                    if (level == TSimdLevel::Baseline) {
                        std::vector<std::uint8_t> tile(static_cast<std::size_t>(nu * nv));
                        plain.sampleTile(in.picture.data(), 2 * in.rows + 3, in.rows, nu, nv, s, b, tile.data());
                        for (std::int64_t u = 0; u < nu; ++u)
                            for (std::int64_t v = 0; v < nv; ++v)
                                origin[u * outU + (reversed ? -v : v)] = tile[static_cast<std::size_t>(u * nv + v)];
                    } else if (kernel) {
                        // The source starts at column 2, row 3. The longest column, 64 samples,
                        // reads down to row 3 + 2 * 63 + 1 = 130, the last of the 131 rows, so a
                        // longer one needs a taller picture.
                        kernel(in.picture.data(), 2 * in.rows + 3, in.rows, nu, nv, s, b, origin, outU, reversed);
                    } else {
                        return std::nullopt;
                    }
                    append(out, picture);
                }
    return out;
}

// Tile sample (u, v) to origin[u * writeU + v * writeV], writeU 1 or -1.
std::optional<std::vector<double>> runWriteTransposed(TSimdLevel level) {
    const TDecoderKernels& k = decoderKernels(level);
    // The baseline may lack this kernel without being skipped, because the plain double loop below
    // stands in as its reference.
    if (level != TSimdLevel::Baseline && !k.writeTransposed) return std::nullopt;
    std::mt19937 gen(30);
    std::vector<double> out;
    const std::int64_t rows = 83;
    for (const std::int64_t nu : {4, 8, 12, 16, 40})
        for (const std::int64_t nv : {4, 8, 12, 16, 40})
            for (const std::int64_t writeU : {1, -1})
                for (const std::int64_t writeV : {rows, -rows}) {
                    std::vector<std::uint8_t> tile(static_cast<std::size_t>(nu * nv));
                    for (auto& v : tile) v = static_cast<std::uint8_t>(gen());
                    std::vector<std::uint8_t> picture(static_cast<std::size_t>(rows * (nv + 1)), 7);
                    // The origin is moved so that negative steps stay inside the picture. For nu =
                    // 4, nv = 8 and both steps negative it is 7 * 83 + 3 = 584, and the last
                    // sample, (3, 7), lands on 584 - 3 - 7 * 83 = 0.
                    std::uint8_t* origin =
                        picture.data() + (writeV < 0 ? (nv - 1) * rows : 0) + (writeU < 0 ? nu - 1 : 0);
                    if (level == TSimdLevel::Baseline) {
                        for (std::int64_t v = 0; v < nv; ++v)
                            for (std::int64_t u = 0; u < nu; ++u)
                                origin[u * writeU + v * writeV] = tile[static_cast<std::size_t>(u * nv + v)];
                    } else {
                        k.writeTransposed(tile.data(), nu, nv, origin, writeU, writeV);
                    }
                    append(out, picture);
                }
    return out;
}

// Adaptive RD: layouts of 1..8 isometries correlated with two halves of candidates, in
// one plane and in two, over the sizes its search takes (up to 64 x 64 samples).
std::optional<std::vector<double>> runAdaptiveCorrelate(TSimdLevel level) {
    const TAdaptiveKernels& k = adaptiveKernels(level);
    std::mt19937 gen(31);
    std::vector<double> out;
    const std::ptrdiff_t stride = 96;
    std::vector<std::int32_t> plane(static_cast<std::size_t>(stride * 70));
    // Each entry packs two 16-bit samples, one in the low half and one in the high half. 1020
    // shifted up by 16 still leaves the sign bit clear.
    for (auto& v : plane) v = static_cast<std::int32_t>(gen() % 1021 | (gen() % 1021) << 16);
    for (const std::size_t isometries : {1u, 4u, 8u})
        for (const std::size_t columns : {1u, 2u, 5u, 64u})
            for (const std::size_t pairs : {1u, 3u, 32u}) {
                std::vector<std::int32_t> layouts(isometries * columns * pairs);
                // The range halves are packed the same way, up to 255 each. The largest case has
                // 64 * 32 = 2048 pairs, or 4096 samples, and its sum is at most 4096 * 260100 =
                // 1065369600, which an int32 holds.
                for (auto& v : layouts) v = static_cast<std::int32_t>(gen() % 256 | (gen() % 256) << 16);
                std::vector<std::ptrdiff_t> lo(pairs), hi(pairs);
                for (std::size_t p = 0; p < pairs; ++p) {
                    lo[p] = static_cast<std::ptrdiff_t>(gen() % 40);
                    hi[p] = static_cast<std::ptrdiff_t>(gen() % 40);
                }
                std::vector<std::int32_t> dots(TAdaptiveKernels::MaxIsometries * TAdaptiveKernels::Lanes);
                // The second half of the candidates is read from the same plane, 3 * 96 + 5 = 293
                // entries further on, so the two halves have different samples and mixing them up
                // changes the dots.
                k.correlate(layouts.data(), isometries, columns, pairs, plane.data(), plane.data() + 3 * stride + 5,
                            stride, lo.data(), hi.data(), dots.data());
                // The buffer is allocated for the most isometries a call can have, but only the
                // rows of the isometries asked for are compared. What a kernel leaves in the
                // others does not count.
                dots.resize(isometries * TAdaptiveKernels::Lanes);
                append(out, dots);
            }
    return out;
}

// A random row of candidates for Adaptive RD's screen, thresholds near the errors (every
// fourth row's far below them), with the ceiling the search gives it (the threshold of
// its least rate; +infinity without lambdas).
TAdaptiveScreen adaptiveScreenRow(std::mt19937& gen, int round, std::vector<std::int32_t>& dots) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    TAdaptiveScreen s{};
    s.rr = 1000.0 * unit(gen);
    // The number of lambdas goes from 0 to 8 and around again, while the thresholds drop by 1e12
    // in every fourth row. With cycles of 9 and 4, the low thresholds meet each number of lambdas.
    s.lambdas = static_cast<std::size_t>(round % 9);
    for (std::size_t i = 0; i < s.lambdas; ++i) {
        s.perUnit[i] = 0.5 * unit(gen);
        s.best[i] = s.rr * unit(gen) + 300.0 * unit(gen) - (round % 4 == 0 ? 1e12 : 0.0);
    }
    // Lanes with an inverse energy of 0 are left out of the least rate, as the search would
    // otherwise count a rate no live lane has.
    double least = std::numeric_limits<double>::infinity();
    for (std::size_t b = 0; b < TAdaptiveScreen::Lanes; ++b) {
        s.centre[b] = 20000.0 * unit(gen);
        s.inverseEnergy[b] = gen() % 5 == 0 ? 0.0 : 1.0 / (1.0 + 5000.0 * unit(gen));
        s.rates[b] = 1000.0 * unit(gen);
        if (s.inverseEnergy[b] > 0.0) least = std::min(least, s.rates[b]);
    }
    s.ceiling = s.lambdas == 0 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    // A lane's threshold is best less perUnit times its rate, so the least rate gives the highest
    // one. With best 500, perUnit 0.2 and a least rate of 100 it is 480, and no live lane has more
    // for that lambda. The ceiling is the maximum over the lambdas.
    for (std::size_t i = 0; i < s.lambdas; ++i) s.ceiling = std::max(s.ceiling, s.best[i] - s.perUnit[i] * least);
    dots.assign(8 * TAdaptiveKernels::Lanes, 0);
    for (auto& d : dots) d = static_cast<std::int32_t>(gen() % 40000);
    return s;
}

// The same lanes as a shape's tables hold them: each half's count of candidates (0..8),
// their inverse energies, means (centre / sr) and bits beyond a base, and `s`'s lanes
// filled in from them as the search fills them without tables, its ceiling again.
struct TAdaptiveRowTables {
    // The pointers in rows lead into these three vectors. Moving the struct keeps the vectors'
    // buffers and so the pointers. A copy would still point into the original and must not outlive
    // it.
    std::vector<double> inverse, mean, rates;
    TAdaptiveRows rows;
};
TAdaptiveRowTables adaptiveRowTables(std::mt19937& gen, TAdaptiveScreen& s) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    TAdaptiveRowTables t;
    // The vectors get their full size, two halves of eight, before any pointer into them is taken.
    // A later resize could move the buffers and leave the pointers behind.
    t.inverse.resize(16), t.mean.resize(16), t.rates.resize(16);
    t.rows.sr = 1.0 + 4000.0 * unit(gen);
    t.rows.base = 300.0 * unit(gen);
    for (std::size_t h = 0; h < 2; ++h) {
        t.rows.count[h] = gen() % 9;
        t.rows.inverse[h] = t.inverse.data() + 8 * h;
        t.rows.mean[h] = t.mean.data() + 8 * h;
        t.rows.rates[h] = t.rates.data() + 8 * h;
        for (std::size_t l = 0; l < 8; ++l) {
            const std::size_t b = 8 * h + l;
            t.inverse[b] = s.inverseEnergy[b];
            // The mean is the centre divided by sr, which is at least 1. Below, the centre is
            // formed again as sr times the mean, because dividing and multiplying back need not
            // return the same double, and the filled lanes must carry exactly the value the tables
            // yield.
            t.mean[b] = s.centre[b] / t.rows.sr;
            t.rates[b] = 700.0 * unit(gen);
            const bool present = l < t.rows.count[h];
            // Lanes past the half's count are switched off in s by a zero inverse energy, while
            // the table keeps its random value there. A kernel that reads tables therefore has to
            // respect count and cannot rely on zeros.
            s.inverseEnergy[b] = present ? t.inverse[b] : 0.0;
            s.centre[b] = t.rows.sr * t.mean[b];
            s.rates[b] = t.rows.base + t.rates[b];
        }
    }
    // Rates and live lanes have just changed, so the least rate and the ceiling from
    // adaptiveScreenRow no longer fit and are worked out anew by the same rule.
    double least = std::numeric_limits<double>::infinity();
    for (std::size_t b = 0; b < TAdaptiveScreen::Lanes; ++b)
        if (s.inverseEnergy[b] > 0.0) least = std::min(least, s.rates[b]);
    s.ceiling = s.lambdas == 0 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < s.lambdas; ++i) s.ceiling = std::max(s.ceiling, s.best[i] - s.perUnit[i] * least);
    return t;
}

// Adaptive RD's screen on random rows of candidates, its lanes filled in and read from
// tables.
std::optional<std::vector<double>> runAdaptiveScreen(TSimdLevel level) {
    const TAdaptiveKernels& k = adaptiveKernels(level);
    std::mt19937 gen(32);
    std::vector<double> out;
    std::vector<std::int32_t> dots;
    for (int round = 0; round < 200; ++round) {
        TAdaptiveScreen s = adaptiveScreenRow(gen, round, dots);
        const std::size_t isometries = 1 + static_cast<std::size_t>(round % 8);
        std::vector<std::uint16_t> masks(8);
        k.screen(dots.data(), isometries, s, masks.data());
        append(out, masks);
        // This call rewrites the lanes and the ceiling in s, so the plain screen has to run before
        // it. The dots and the lambdas stay as they were.
        const TAdaptiveRowTables t = adaptiveRowTables(gen, s);
        k.screenRows(dots.data(), isometries, s, t.rows, masks.data());
        append(out, masks);
    }
    return out;
}

// A kernel added here is tested at both wider levels. The name becomes part of the test's name,
// where only letters, digits and underscores may stand.
const TKernelCase KernelCases[] = {
    {"adaptiveCorrelate", runAdaptiveCorrelate},
    {"adaptiveScreen", runAdaptiveScreen},
    {"dotQuarter", runDotQuarter},
    {"dotBatches", runDotBatches},
    {"dotLanes", runDotLanes},
    {"screens", runScreens},
    {"quantiseMatchList", runQuantiseMatchList},
    {"rdDomainFloors", runRdDomainFloors},
    {"rdCrossScreen", runRdCrossScreen<false>},
    {"rdCrossScreenFolded", runRdCrossScreen<true>},
    {"rdPairingFloors", runRdPairingFloors},
    {"decoderSampleTile", runSampleTile},
    {"decoderSampleColumns16", runSampleColumns<16>},
    {"decoderSampleColumns4", runSampleColumns<4>},
    {"decoderWriteTransposed", runWriteTransposed},
};

// Names the case in the test list.
void PrintTo(const TKernelCase& kernel, std::ostream* os) { *os << kernel.name; }

// Each instance is one kernel at one wider level, so a failure names both, and a level the
// processor lacks is reported as skipped for that pair alone.
class EveryKernelAtEveryWidth : public testing::TestWithParam<std::tuple<TKernelCase, TSimdLevel>> {};

} // namespace

// The ceiling only spares the screen its thresholds where no lane gets below it: the
// masks are those of no ceiling at all, at every width, and some rows end at it. Lanes
// read from tables screen as the same lanes filled in.
TEST(FastKernels, AdaptiveScreenCeilingAndTablesChangeNoMask) {
    for (const TSimdLevel level : {TSimdLevel::Baseline, TSimdLevel::Avx2, TSimdLevel::Avx512}) {
        // The levels compare by width. Running the kernels of a wider level than the processor has
        // would stop the program with an illegal instruction.
        if (processorSimdLevel() < level) continue;
        const TAdaptiveKernels& k = adaptiveKernels(level);
        std::mt19937 gen(33);
        std::vector<std::int32_t> dots;
        int ended = 0;
        for (int round = 0; round < 400; ++round) {
            TAdaptiveScreen s = adaptiveScreenRow(gen, round, dots);
            const std::size_t isometries = 1 + static_cast<std::size_t>(round % 8);
            std::vector<std::uint16_t> masks(8), open(8);
            k.screen(dots.data(), isometries, s, masks.data());
            // An infinite ceiling leaves the early end no grounds to act, which gives the masks to
            // compare with. adaptiveRowTables sets a proper ceiling again further down, so the
            // change does not carry over.
            s.ceiling = std::numeric_limits<double>::infinity();
            k.screen(dots.data(), isometries, s, open.data());
            EXPECT_EQ(masks, open) << "round " << round;
            // Only a row whose masks are empty without the ceiling could have been ended by it.
            // Thresholds are pushed down by 1e12 in every fourth of the 400 rounds, and 88 of
            // those rounds have at least one lambda, so more than 20 such rows can be expected.
            if (std::all_of(open.begin(), open.end(), [](std::uint16_t m) { return m == 0; })) ++ended;
            const TAdaptiveRowTables t = adaptiveRowTables(gen, s);
            std::vector<std::uint16_t> filled(8), read(8);
            // screen reads the lanes from s, screenRows the same lanes from the tables. As
            // adaptiveRowTables filled both with matching values, the masks must be equal bit for
            // bit.
            k.screen(dots.data(), isometries, s, filled.data());
            k.screenRows(dots.data(), isometries, s, t.rows, read.data());
            EXPECT_EQ(filled, read) << "round " << round;
        }
        EXPECT_GT(ended, 20);
    }
}

TEST_P(EveryKernelAtEveryWidth, GivesThePlainKernelsResult) {
    const auto& [kernel, level] = GetParam();
    // The check comes before any run, because the kernel functions fetch the table of the level
    // they are given and call into it directly.
    if (processorSimdLevel() < level) GTEST_SKIP() << "the processor lacks this instruction set";
    const auto plain = kernel.run(TSimdLevel::Baseline);
    const auto wide = kernel.run(level);
    // The baseline must have a result, since it is dereferenced below. A wider level may have
    // none, which counts as a skip and not as a failure.
    ASSERT_TRUE(plain.has_value());
    if (!wide) GTEST_SKIP() << "no kernel of its own at this level";
    ASSERT_EQ(wide->size(), plain->size());
    // The doubles are compared by value: there is no tolerance, -0.0 equals 0.0, and a NaN would
    // make the vectors unequal. As before, EXPECT_TRUE avoids printing the whole lists.
    EXPECT_TRUE(*wide == *plain);
}

// The 15 kernels times two levels make 30 tests. The baseline is not a parameter of its own,
// because each test runs it as the reference.
INSTANTIATE_TEST_SUITE_P(Tables, EveryKernelAtEveryWidth,
                         testing::Combine(testing::ValuesIn(KernelCases),
                                          testing::Values(TSimdLevel::Avx2, TSimdLevel::Avx512)),
                         [](const testing::TestParamInfo<EveryKernelAtEveryWidth::ParamType>& info) {
                             // The name joins the kernel and the level, such as dotQuarter_Avx2,
                             // which lets one pair be chosen with a test filter. The names must be
                             // distinct, so each kernel in the table needs its own.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == TSimdLevel::Avx2 ? "_Avx2" : "_Avx512");
                         });
