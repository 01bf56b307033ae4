// The encoders compare blocks with exact integer kernels, in batches, behind an exact
// screen; the decoder applies blocks as precomputed walks. All of it must give exactly
// what the literal loops give: the same code, errors and pixels, on every edge the
// kernels have (range side 1, odd sides, the largest side, blocks at the border, all
// eight isometries, flat areas) and for 1, 2 and 5 threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "compression/uBlockKernels.h"
#include "compression/uFractalCompression.h"
#include "compression/uQuantisation.h"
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
    return makePicture(w, h, [](std::size_t x, std::size_t y) { return int(x / 9 * 40 + y / 7 * 25) % 256; });
}

TPixels noise(std::size_t w, std::size_t h, unsigned seed) {
    std::mt19937 gen(seed);
    return makePicture(w, h, [&](std::size_t, std::size_t) { return int(gen() % 256); });
}

// All Simple and Random Simple, one trial after the other through matchBlocks.
std::vector<TBlockResult> literalSimple(const TPixels& picture, std::uint16_t rSize, std::uint16_t lattice,
                                        double maxError, std::int32_t attempts) {
    auto c = withPicture(picture.copy());
    c->buildSubSampledImages();
    c->createRangeBlocks(rSize);
    c->createDomainBlocks(rSize, lattice);
    auto& domains = c->m_DomainPool.m_Blocks;
    resetRandomSeedForTesting(0);
    for (auto& range : c->m_RangePool.m_Blocks) {
        TTransformation best;
        best.m_Error = StartError;
        const auto trial = [&](TDomainBlock& d) {
            std::uint8_t scale = 0, offset = 0;
            double error = 0;
            c->matchBlocks(*range, d, scale, offset, error);
            keepIfBetter(best, d, scale, offset, error);
        };
        if (attempts > 0) {
            for (std::int32_t a = 0; a < attempts && !domains.empty(); ++a)
                trial(*domains[Random(static_cast<std::uint32_t>(domains.size()))]);
        } else {
            for (std::size_t k = 0; k < domains.size() && best.m_Error > maxError; ++k) trial(*domains[k]);
        }
        range->m_Transformation = std::make_unique<TTransformation>(best);
    }
    return resultOf(*c);
}

// The Quadtree encoder's search and decisions, one trial after the other through matchIsometric.
std::vector<TBlockResult> literalQuadTree(const TPixels& picture, std::uint8_t quadMin, std::uint8_t quadMax,
                                          double rmse, double blockRmse, std::uint16_t lattice) {
    auto c = withPicture(picture.copy());
    c->m_QuadMax = quadMax;
    c->buildSubSampledImages();
    c->createQuadRangeBlocks(quadMax);
    c->createQuadDomainBlocks(quadMin, quadMax, lattice);
    auto& blocks = c->m_RangePool.m_Blocks;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        TRangeBlock& r = *blocks[i];
        const int level = levelIndexOf(*c, r);
        const TBlockClass cls = classifyBlock(r, bkRange, c->m_Pixels, c->m_SubPixels);
        TTransformation best;
        best.m_Error = StartError;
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
        const auto visit = [&](int k, int l) {
            const auto& grid =
                c->m_DomainPool.m_ClassLists[static_cast<std::size_t>(level)][static_cast<std::size_t>(k)];
            walk(grid[static_cast<std::size_t>(l)], r.m_Orientation);
            walk(grid[InvClassMap[k == 2 ? 1 : 0][l]], InvOrientationMap[cls.class1 == 2 ? 1 : 0][r.m_Orientation]);
        };
        visit(cls.class1, cls.class2);
        if (best.m_Error > blockRmse)
            for (int k = 0; k < 3; ++k)
                for (int l = 0; l < 24; ++l) visit(k, l);
        if (best.m_Error > rmse && level < quadMax - quadMin) {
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
    struct TRestore {
        ~TRestore() { limitSimdLevel(TSimdLevel::Avx512); }
    } restore;
    for (const auto& [level, name] : SimdLevels) {
        SCOPED_TRACE(name);
        limitSimdLevel(level);
        body();
    }
}

template <typename Encode>
void expectEveryThreadCount(const TPixels& picture, const std::vector<TBlockResult>& literal, Encode encode) {
    forEverySimdLevel([&] {
        for (const unsigned threads : {1u, 2u, 5u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            auto c = withPicture(picture.copy());
            c->setEncoderThreads(threads);
            resetRandomSeedForTesting(0);
            encode(*c);
            EXPECT_EQ(c->status(), "Hotovo");
            EXPECT_TRUE(resultOf(*c) == literal);
        }
    });
}

} // namespace

TEST(FastKernels, IntegerCrossSumEqualsTheDoubleLoopAtEverySideUpToTheLargest) {
    std::mt19937 gen(7);
    // 90 x 90 products still fit one int32 lane; 91 and above go by chunks; 255 is the
    // largest range side, with every value at its maximum.
    for (const std::size_t n : {1u, 2u, 3u, 4u, 7u, 8u, 15u, 16u, 17u, 90u, 91u, 128u, 255u}) {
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
            for (std::size_t m = 1; m <= 9; ++m) {
                std::vector<const std::int16_t*> left, right;
                for (std::size_t j = 0; j < m; ++j) {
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

TEST(FastKernels, LaneKernelEqualsTheDotProductForEveryBlockOfEveryGroup) {
    std::mt19937 gen(11);
    // Odd counts pad a zero sample; 90 x 90 is the largest count laid out in lanes; 37
    // blocks leave a partial last group; batches of 1 to 5 groups from any group.
    for (const std::size_t n : {1u, 3u, 4u, 5u, 8u, 90u, 91u}) {
        SCOPED_TRACE("side " + std::to_string(n));
        TDomainRows rows;
        const std::size_t blocks = 5 * TDomainRows::LaneGroup + 5;
        rows.resize(blocks, n);
        for (auto& v : rows.samples) v = static_cast<std::int16_t>(gen() % 6 == 0 ? 1020 : gen() % 1021);
        std::vector<std::int16_t> range(rows.count);
        for (auto& v : range) v = static_cast<std::int16_t>(gen() % 4 == 0 ? 255 : gen() % 256);
        rows.buildLanes();
        if (n > 90) {
            EXPECT_TRUE(rows.lanes.empty()) << "int32 lanes would overflow";
            continue;
        }
        std::vector<std::int32_t> pairs;
        rangePairs(range.data(), rows.count, pairs);
        const std::size_t groups = (blocks + TDomainRows::LaneGroup - 1) / TDomainRows::LaneGroup;
        forEverySimdLevel([&] {
            for (std::size_t first = 0; first < groups; ++first) {
                const std::size_t take = groups - first;
                std::vector<double> out(take * TDomainRows::LaneGroup, -1.0);
                dotQuarterLanes(pairs.data(), rows, first, take, out.data());
                for (std::size_t k = 0; k < out.size(); ++k) {
                    const std::size_t b = first * TDomainRows::LaneGroup + k;
                    const double expected = b < blocks ? dotQuarter(range.data(), rows.row(b), rows.count) : 0.0;
                    ASSERT_EQ(out[k], expected) << "block " << b << " from group " << first;
                }
            }
        });
    }
}

TEST(FastKernels, EveryVectorWidthScreensAndMatchesTheSameTrials) {
    // Trials of random blocks against one range, including flat domains (zero spread, the
    // contrast code 16 path), matched, then screened against bests from loose to tight,
    // over spans with every tail length, and the picks screened again after a tighter best.
    std::mt19937 gen(5);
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
            const int v = j % 7 == 3 ? level
                          : j % 7 == 5 ? 1020 - 3 * r
                          : j % 7 == 6 ? 400 + r / 2
                          : j % 7 == 1 ? std::min(1020, 4 * r + noise / 20)
                                       : noise;
            rows.samples[j * count + k] = static_cast<std::int16_t>(v);
        }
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
        sum[j] = rows.sumQ[j] / 4.0;
        for (std::size_t k = 0; k < count; ++k) sumSq[j] += rows.samples[j * count + k] / 4.0 * (rows.samples[j * count + k] / 4.0);
        std::uint8_t scale = 0, offset = 0;
        double error = 0;
        quantiseMatch(double(count), sr, srr, sum[j], sumSq[j], cross[j] / 4.0, scale, offset, error);
        errors.push_back(error);
        scales.push_back(scale);
        offsets.push_back(offset);
    }
    const TTrialBatch batch{cross.data(), rows.sumQ.data(), rows.spreadQ.data(), sum.data(), sumSq.data()};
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
    std::vector<double> sorted = errors;
    std::sort(sorted.begin(), sorted.end());
    TMatchScreen screen(double(count), sr, srr, true);
    for (const double best : {StartError, sorted[trials / 2], sorted[trials / 10], sorted[2], sorted[0]}) {
        SCOPED_TRACE("best " + std::to_string(best));
        std::vector<std::vector<std::uint32_t>> picks;
        forEverySimdLevel([&] {
            std::vector<std::uint32_t> all;
            for (const auto& [from, to] : {std::pair<std::size_t, std::size_t>{0, trials}, {5, 6}, {9, 16}, {17, 42}}) {
                std::vector<std::uint32_t> picked(to - from + TMatchScreen::PickSlack);
                screen.setBest(best);
                picked.resize(screen.pick(cross.data(), rows.sumQ.data(), rows.spreadQ.data(), from, to, picked.data()));
                all.insert(all.end(), picked.begin(), picked.end());
                // Again after a tighter best: exactly what pick gives for the same span.
                screen.setBest(best / 3.0);
                std::vector<std::uint32_t> fresh(to - from + TMatchScreen::PickSlack);
                fresh.resize(screen.pick(cross.data(), rows.sumQ.data(), rows.spreadQ.data(), from, to, fresh.data()));
                const std::size_t kept = picked.size();
                picked.resize(kept + TMatchScreen::PickSlack);
                picked.resize(screen.pickAgain(cross.data(), rows.sumQ.data(), rows.spreadQ.data(), picked.data(), kept));
                EXPECT_EQ(picked, fresh) << "span " << from << ".." << to;
            }
            picks.push_back(all);
        });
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
        if (best < StartError) {
            EXPECT_LT(picked.size(), trials);
        }
        if (best > sorted[0]) {
            EXPECT_GT(winners, 0u);
        }
    }
}

TEST(FastKernels, SimpleEncodersGiveTheLiteralSearchsCodeAndErrors) {
    struct TCase {
        const char* name;
        TPixels picture;
        std::uint16_t rSize, lattice;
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
    cases.push_back({"largest side 255", photoCrop("ascent512.bmp", 512, 512), 255, 1, -1.0, 0});
    cases.push_back({"random, side 1", photoCrop("camera256.bmp", 21, 19), 1, 0, 0.0, 37});
    cases.push_back({"random, side 3, terraces", terraces(50, 47), 3, 1, 0.0, 600});
    cases.push_back({"random, side 4", photoCrop("ascent256.bmp", 64, 64), 4, 1, 0.0, 300});
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        const auto literal = literalSimple(tc.picture, tc.rSize, tc.lattice, tc.maxError, tc.attempts);
        ASSERT_FALSE(literal.empty());
        expectEveryThreadCount(tc.picture, literal, [&](TFractalCompression& c) {
            if (tc.attempts > 0)
                c.encodeRandomSimple(tc.rSize, tc.attempts, tc.lattice);
            else
                c.encodeAllSimple(tc.rSize, tc.lattice, tc.maxError);
        });
    }
}

TEST(FastKernels, QuadTreeGivesTheLiteralSearchsCodeAndErrorsUnderEveryIsometry) {
    struct TCase {
        const char* name;
        TPixels picture;
        std::uint8_t quadMin, quadMax;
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
    std::set<int> isometries;
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        const auto literal = literalQuadTree(tc.picture, tc.quadMin, tc.quadMax, tc.rmse, tc.blockRmse, tc.lattice);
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
    const auto at = [](double v) { return static_cast<std::int64_t>(roundHalfEven(v)); };
    TPixels p(static_cast<std::size_t>(at(c.m_RangePool.m_Width * zoom) + 1),
              static_cast<std::size_t>(at(c.m_RangePool.m_Height * zoom) + 1));
    const auto mean = [&](std::int64_t x, std::int64_t y) {
        return (p[x][y] + p[x + 1][y] + p[x][y + 1] + p[x + 1][y + 1]) / 4.0;
    };
    for (int pass = 0; pass <= iterations; ++pass) {
        for (const auto& bp : c.m_RangePool.m_Blocks) {
            const TRangeBlock& b = *bp;
            if (!b.m_Transformation) continue;
            const TTransformation& t = *b.m_Transformation;
            const auto put = [&](std::int64_t x, std::int64_t y, double m) {
                p[x][y] = static_cast<std::uint8_t>(roundHalfEven(c.transformValue(b, m)));
            };
            if (c.m_CompressionType != ctQuadTree) {
                const std::int64_t n = at(b.m_Size * zoom);
                for (std::int64_t j = 0; j < n; ++j)
                    for (std::int64_t i = 0; i < n; ++i)
                        put(at(b.m_X * zoom + i), at(b.m_Y * zoom + j),
                            mean(at(t.m_DomainX * zoom + 2 * i), at(t.m_DomainY * zoom + 2 * j)));
                continue;
            }
            const std::int64_t x0 = at(b.m_X * zoom), y0 = at(b.m_Y * zoom);
            const std::int64_t x1 = at(b.m_X * zoom + b.m_Size * zoom), y1 = at(b.m_Y * zoom + b.m_Size * zoom);
            const std::int64_t dx = at(t.m_DomainX * zoom), dy = at(t.m_DomainY * zoom);
            const std::int64_t w = x1 - x0, h = y1 - y0;
            const bool rowsOuter = t.m_Isometry % 2 == 1 || t.m_Isometry == 4 || t.m_Isometry == 6;
            const std::int64_t outer = rowsOuter ? h : w, inner = rowsOuter ? w : h;
            for (std::int64_t i = 0; i < outer; ++i)
                for (std::int64_t j = 0; j < inner; ++j) {
                    const double m = mean(dx + 2 * i, dy + 2 * j);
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

TEST(FastKernels, DecoderWalksGiveTheLiteralLoopsPixels) {
    // Codes found by the encoders, then every quadtree block given each isometry in
    // turn and some domains moved onto their own range, so that blocks read what they
    // have just written.
    auto quad = withPicture(photoCrop("camera256.bmp", 75, 53));
    quad->encodeQuadTree(1, 4, 4, 64, 1);
    auto simple = withPicture(photoCrop("ascent256.bmp", 67, 41));
    simple->encodeAllSimple(3, 0, 8.0);
    std::size_t k = 0;
    for (auto& b : quad->m_RangePool.m_Blocks) {
        if (!b->m_Transformation) continue;
        b->m_Transformation->m_Isometry = static_cast<std::uint8_t>(k % 8);
        if (k % 5 == 0 && b->m_X + 2 * b->m_Size <= 64 && b->m_Y + 2 * b->m_Size <= 48) {
            b->m_Transformation->m_DomainX = b->m_X;
            b->m_Transformation->m_DomainY = b->m_Y;
        }
        ++k;
    }
    for (const TFractalCompression* c : {quad.get(), simple.get()}) {
        for (const double zoom : {1.0, 2.0, 3.0, 8.0, 1.5, 0.5}) {
            SCOPED_TRACE((c == quad.get() ? "quadtree, zoom " : "simple, zoom ") + std::to_string(zoom));
            const TPixels literal = literalDecode(*c, 4, zoom);
            forEverySimdLevel([&] {
                TPixels fast;
                ASSERT_TRUE(c->decode(fast, 4, zoom));
                EXPECT_TRUE(fast == literal);
            });
        }
    }
}
