// The rate-distortion optimised quadtree: its search against a literal exhaustive one,
// its split rule, its files through the type 3 reader, its targets and its refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "compression/uFractalCompression.h"
#include "compression/uLevelTables.h"
#include "compression/uQuadTreeRD.h"
#include "compression/uQuantisation.h"
#include "image/uErrors.h"
#include "metrics/uMetrics.h"
#include "model/uClassification.h"
#include "support/quadTreeSupport.h"
#include "support/stopSupport.h"
#include "support/testPictures.h"

using namespace vortanex;
using namespace vortanex::test;

namespace {

// Squared error of one code on one range block, summed pixel by pixel exactly as the
// decoder pairs them (domain sample = mean of its 2 x 2 pixels), without clamping.
double literalError(const TPixels& p, int x, int y, int n, const TTransformation& t) {
    // The scale code is dequantised first because the offset step depends on it: the same offset
    // code stands for another offset under another scale.
    const double s = dequantiseScale(t.m_ScaleCode);
    const double o = dequantiseOffset(s, t.m_OffsetCode);
    double sse = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            int u = 0, v = 0;
            // Maps range pixel (i, j) to the domain sample (u, v) it is paired with under the
            // isometry. Both lie in 0 to n - 1, so the doubled steps below stay within a domain of
            // side 2n: at n = 4, u = 3 reads columns 6 and 7 of the domain.
            isometrySample(t.m_Isometry, n, i, j, u, v);
            const std::size_t dx = t.m_DomainX + 2u * static_cast<unsigned>(u);
            const std::size_t dy = t.m_DomainY + 2u * static_cast<unsigned>(v);
            // Dividing by 4.0 keeps the quarters of the mean: 1 + 2 + 2 + 2 gives 1.75, where an
            // integer division would give 1.
            const double d = (p[dx][dy] + p[dx + 1][dy] + p[dx][dy + 1] + p[dx + 1][dy + 1]) / 4.0;
            const double e = s * d + o - p[static_cast<std::size_t>(x + i)][static_cast<std::size_t>(y + j)];
            sse += e * e;
        }
    return sse;
}

// The least squared error over every domain of the level's type 3 grid, every
// isometry and all 32 x 256 codes, from literally summed block sums. Domains reach no
// further than the area the top-level blocks cover (areaW x areaH): the decoder
// leaves the strips beyond it black.
double exhaustiveBest(const TPixels& p, int x, int y, int level, const TLevelTables& tables, std::size_t k, int lattice,
                      int areaW, int areaH) {
    // Domains have twice the side of the range block, and the lattice sets their spacing. For n =
    // 4 the side is 8, and lattices 0, 1 and 2 give steps of 7, 8 and 9: overlapping by one pixel,
    // touching, and one pixel apart.
    const int n = 1 << level, side = 2 * n, step = side + lattice - 1;
    const double count = static_cast<double>(n) * n;
    double best = std::numeric_limits<double>::infinity();
    for (int col = 0; col < tables.cols[k]; ++col)
        for (int row = 0; row < tables.rows[k]; ++row)
            for (std::uint8_t iso = 0; iso < 8 && col * step + side <= areaW && row * step + side <= areaH; ++iso) {
                // These five sums hold all that the error of this pairing depends on, so the 8192
                // code pairs below are tried without visiting the pixels again.
                double sr = 0, srr = 0, sd = 0, sdd = 0, srd = 0;
                for (int i = 0; i < n; ++i)
                    for (int j = 0; j < n; ++j) {
                        int u = 0, v = 0;
                        isometrySample(iso, n, i, j, u, v);
                        const std::size_t dx = static_cast<std::size_t>(col * step + 2 * u);
                        const std::size_t dy = static_cast<std::size_t>(row * step + 2 * v);
                        const double d = (p[dx][dy] + p[dx + 1][dy] + p[dx][dy + 1] + p[dx + 1][dy + 1]) / 4.0;
                        const double r = p[static_cast<std::size_t>(x + i)][static_cast<std::size_t>(y + j)];
                        sr += r, srr += r * r, sd += d, sdd += d * d, srd += r * d;
                    }
                for (int q = 0; q < 32; ++q) {
                    const double s = dequantiseScale(static_cast<std::uint8_t>(q));
                    for (int c = 0; c < 256; ++c) {
                        // Must stay inside the scale loop, since an offset code has no value of
                        // its own without the scale.
                        const double o = dequantiseOffset(s, static_cast<std::uint8_t>(c));
                        // The square (s * d + o - r)^2 expanded and summed over the block. The
                        // last term is o * o once per pixel, hence the factor count. It equals
                        // what literalError sums pixel by pixel, up to rounding.
                        const double sse =
                            srr - 2 * s * srd - 2 * o * sr + s * s * sdd + 2 * s * o * sd + count * o * o;
                        best = std::min(best, sse);
                    }
                }
            }
    // Stays infinite if no domain fits the area, which no finite error found by the search can
    // match.
    return best;
}

// Sides are given as powers of two: quadMin 2 and quadMax 3 stand for range blocks of side 4 and
// 8.
struct TSearchCase {
    const char* name; // a test picture, or "texture"
    int lattice;
    int width, height;
    int quadMin, quadMax;
};

class RDSearch : public ::testing::TestWithParam<TSearchCase> {};

TEST_P(RDSearch, EveryNodeGetsTheLeastErrorOfAnExhaustiveLiteralSearch) {
    const TSearchCase c = GetParam();
    const TPixels picture =
        std::string(c.name) == "texture" ? texture(c.width, c.height) : photoCrop(c.name, c.width, c.height);
    const auto lat = static_cast<std::uint16_t>(c.lattice);
    const auto qMin = static_cast<std::uint8_t>(c.quadMin), qMax = static_cast<std::uint8_t>(c.quadMax);
    const TRDTree tree = searchRDTree(picture, qMin, qMax, lat, {1});
    const TLevelTables tables =
        makeLevelTables(static_cast<std::uint16_t>(c.width), static_cast<std::uint16_t>(c.height), qMin, qMax, lat);
    const std::size_t levels = static_cast<std::size_t>(c.quadMax - c.quadMin + 1);
    ASSERT_EQ(tree.nodes.size(), levels);
    // The area of whole top-level blocks.
    const int top = 1 << c.quadMax, areaW = c.width / top * top, areaH = c.height / top * top;
    for (std::size_t k = 0; k < levels; ++k) {
        const int level = c.quadMax - static_cast<int>(k), n = 1 << level;
        ASSERT_EQ(tree.cols[k], areaW / n);
        ASSERT_EQ(tree.rows[k], areaH / n);
        EXPECT_EQ(tree.leafBits[k], 17 + tables.indexBits[k]);
        for (int row = 0; row < tree.rows[k]; ++row)
            for (int col = 0; col < tree.cols[k]; ++col) {
                const TRDNode& node = tree.node(k, col, row);
                ASSERT_TRUE(node.searched);
                const double expected =
                    exhaustiveBest(picture, col * n, row * n, level, tables, k, c.lattice, areaW, areaH);
                const double tolerance = 1e-9 * (1.0 + expected);
                EXPECT_NEAR(node.code.m_Error, expected, tolerance)
                    << "level " << level << " node " << col << "," << row;
                EXPECT_NEAR(literalError(picture, col * n, row * n, n, node.code), node.code.m_Error, tolerance);
                EXPECT_LT(node.code.m_DomainCol, tables.cols[k]);
                EXPECT_LT(node.code.m_DomainRow, tables.rows[k]);
            }
    }
}

// Sides 4 and 8 on three lattices; sides 1 and 2 (an odd sample count); side 128, whose
// cross sums outgrow the grouped 32-bit kernel.
INSTANTIATE_TEST_SUITE_P(PicturesAndLattices, RDSearch,
                         ::testing::Values(TSearchCase{"camera256.bmp", 1, 40, 36, 2, 3},
                                           TSearchCase{"ascent256.bmp", 0, 40, 36, 2, 3},
                                           TSearchCase{"texture", 2, 40, 36, 2, 3},
                                           TSearchCase{"texture", 1, 12, 10, 0, 1},
                                           TSearchCase{"camera256.bmp", 1, 256, 256, 7, 7}));

// Equal errors are not enough here: ties between domains must also resolve the same way whatever
// the thread count, or the same picture would give different files.
TEST(RDSearchThreads, GivesTheSameCodesOnOneAndSeveralThreads) {
    const TPixels picture = photoCrop("camera256.bmp", 128, 128);
    const TRDTree one = searchRDTree(picture, 2, 5, 1, {1});
    const TRDTree four = searchRDTree(picture, 2, 5, 1, {4});
    for (std::size_t k = 0; k < one.nodes.size(); ++k)
        for (std::size_t i = 0; i < one.nodes[k].size(); ++i) {
            const TTransformation& a = one.nodes[k][i].code;
            const TTransformation& b = four.nodes[k][i].code;
            // The error is compared exactly, without a tolerance, so each node's sums must also be
            // combined in a way that threads do not change.
            ASSERT_EQ(std::tie(a.m_DomainX, a.m_DomainY, a.m_ScaleCode, a.m_OffsetCode, a.m_Isometry, a.m_Error),
                      std::tie(b.m_DomainX, b.m_DomainY, b.m_ScaleCode, b.m_OffsetCode, b.m_Isometry, b.m_Error));
        }
}

// One top-level node of side 16 whose four children of side 8 code their pixels
// exactly: a split saves the parent's squared error of 100 but costs the split flag
// and four child records instead of one record.
TRDTree handMadeTree() {
    // Filled by hand, without a picture, so that the costs in the split tests can be worked out on
    // paper. Only errors, searched flags and record sizes are set; the domains and codes keep
    // their initial values.
    TRDTree tree;
    tree.quadMin = 3;
    tree.quadMax = 4;
    tree.cols = {1, 2};
    tree.rows = {1, 2};
    // 19 bits for a leaf of side 16 and 21 for one of side 8, the index taking 2 and 4 of them.
    tree.leafBits = {1 + 2 + 16, 1 + 4 + 16};
    tree.nodes = {std::vector<TRDNode>(1), std::vector<TRDNode>(4)};
    // Without this flag the node would count as left out by a stop, and its error would not be
    // used.
    tree.nodes[0][0].searched = true;
    tree.nodes[0][0].code.m_Error = 100.0;
    for (TRDNode& child : tree.nodes[1]) {
        child.searched = true;
        child.code.m_Error = 0.0;
    }
    return tree;
}

TEST(RDSplitDecision, SplitsOnlyWhenTheErrorSavedOutweighsTheBitsSpent) {
    const TRDTree tree = handMadeTree();
    // Leaf: 100 + 19 lambda; split: lambda (flag) + 4 x 21 lambda = 85 lambda. Even at
    // lambda 1.6 the split saves all 100 of the error but costs 66 x 1.6 = 105.6 in bits.
    struct TCase {
        double lambda;
        bool split;
        std::int64_t bits;
    };
    // The break-even lambda is 100 / 66, about 1.515. At 1.5 the leaf costs 128.5 and the split
    // 127.5, so it splits; at 1.6 they cost 130.4 and 136, so it stays whole. The two middle cases
    // hold the rule closely from both sides.
    for (const TCase c : {TCase{0.0, true, 85}, TCase{1.5, true, 85}, TCase{1.6, false, 19}, TCase{50.0, false, 19}}) {
        const TRDDecisions d = decideSplits(tree, c.lambda);
        EXPECT_EQ(d[0][0], c.split) << "lambda " << c.lambda;
        // Checks that the bits counted follow from the decisions: 1 + 4 x 21 = 85 when split, one
        // record of 19 when not.
        EXPECT_EQ(treeBits(tree, d), c.bits) << "lambda " << c.lambda;
        for (bool childSplit : d[1]) EXPECT_FALSE(childSplit); // the smallest level never splits
    }
}

TEST(RDSplitDecision, NeverSplitsIntoChildrenAStopLeftUnsearched) {
    TRDTree tree = handMadeTree();
    // One missing child is enough to forbid the split, even at lambda 0, where bits are free and
    // the other three children are exact.
    tree.nodes[1][3].searched = false;
    EXPECT_FALSE(decideSplits(tree, 0.0)[0][0]);
    tree.nodes[0][0].searched = false; // nothing left: an unreached node of one flag bit
    const TRDDecisions d = decideSplits(tree, 0.0);
    EXPECT_FALSE(d[0][0]);
    EXPECT_EQ(treeBits(tree, d), 1);
}

// Gives each test a directory of its own, removed with its contents afterwards, so that fixed
// names such as a.fci cannot clash between tests.
class RDEncoder : public ::testing::Test {
protected:
    void SetUp() override {
        m_Dir = uniqueTestDir();
        std::filesystem::create_directories(m_Dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_Dir); }
    std::string file(const std::string& name) const { return (m_Dir / name).string(); }

    static std::vector<char> bytesOf(const std::string& name) {
        // Binary mode matters for comparing sizes and bytes: text mode would translate line ends
        // on Windows.
        std::ifstream in(name, std::ios::binary);
        // Stream buffer iterators read raw bytes and skip no white space. A file that cannot be
        // opened gives an empty vector.
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // PSNR of the code held, decoded as the comparison page decodes it.
    static double decodedPsnr(const TFractalCompression& c, const TPixels& source) {
        TPixels decoded;
        // An EXPECT and not an ASSERT, because the fatal form returns without a value and does not
        // compile in a function returning double.
        EXPECT_TRUE(c.decode(decoded, 8, 1.0));
        // Brings the decoded picture to the source's size, so that both have a partner for every
        // pixel when they are compared.
        decoded.resize(source.outer(), source.inner());
        return computePsnr(computeRmse(pixelPass(source, decoded).sumSquares, static_cast<std::int64_t>(source.outer()),
                                       static_cast<std::int64_t>(source.inner())));
    }

    std::filesystem::path m_Dir;
};

// Sets only the value that belongs to the target; the other two keep their defaults. Blocks have
// sides 4 to 32. A test wanting another lattice or size range changes the result before encoding.
TQuadTreeRDParams paramsFor(TRDTarget target, double value) {
    TQuadTreeRDParams p;
    p.quadMin = 2;
    p.quadMax = 5;
    p.target = target;
    if (target == TRDTarget::Lambda) p.lambda = value;
    if (target == TRDTarget::Bytes) p.targetBytes = static_cast<std::int64_t>(value);
    if (target == TRDTarget::Psnr) p.targetPsnr = value;
    return p;
}

TEST_F(RDEncoder, FilesLoadThroughTheTypeThreeReaderAndSaveAgainToTheSameBytes) {
    // Pinned around this encoder's output with its default lattice (33.642 dB and 34.169 dB).
    struct TCase {
        TRDTarget target;
        double value;
        double psnrLow, psnrHigh;
    };
    const TCase cases[] = {{TRDTarget::Lambda, 30.0, 33.59, 33.69}, {TRDTarget::Bytes, 3000, 34.12, 34.22}};
    // One compressor serves both cases, so the second encoding also has to replace the code of the
    // first completely.
    auto c = withPicture(photoCrop("camera256.bmp", 128, 128));
    for (const TCase& tc : cases) {
        const TQuadTreeRDResult result = c->encodeQuadTreeRD(paramsFor(tc.target, tc.value));
        EXPECT_EQ(c->status(), std::string(StatusDone));
        EXPECT_EQ(c->m_CompressionType, ctQuadTree);
        const double psnr = decodedPsnr(*c, c->m_Pixels);
        // Bounded on both sides: a rise in quality fails as well as a loss, since either means
        // that the encoder's output has changed.
        EXPECT_GT(psnr, tc.psnrLow);
        EXPECT_LT(psnr, tc.psnrHigh);

        c->saveFCI(file("a.fci"));
        const auto first = bytesOf(file("a.fci"));
        EXPECT_EQ(static_cast<std::int64_t>(first.size()), result.fileBytes);
        if (tc.target == TRDTarget::Bytes) {
            EXPECT_LE(result.fileBytes, static_cast<std::int64_t>(tc.value));
        }

        TFractalCompression loaded;
        loaded.loadFCI(file("a.fci"));
        EXPECT_EQ(loaded.m_RangePool.m_Blocks.size(), c->m_RangePool.m_Blocks.size());
        // The loaded code is measured against the picture that was encoded, and must decode to
        // exactly the same quality.
        EXPECT_DOUBLE_EQ(decodedPsnr(loaded, c->m_Pixels), psnr);
        loaded.saveFCI(file("b.fci"));
        // Equal bytes show that the reader kept everything the writer needs, including what does
        // not affect the decoded pixels.
        EXPECT_EQ(bytesOf(file("b.fci")), first);
    }
}

TEST_F(RDEncoder, MeasuresExactlyTheSizeOfTheFileItWrites) {
    // The targets are met on measured sizes: each must be the size of the saved file.
    struct TCase {
        TRDTarget target;
        double value;
        std::uint16_t lattice;
    };
    // Mixes the three targets with different lattices, up to 15, the largest before the refused
    // 16. Lambda 0 makes bits free and so leads to large files, while 400 favours small ones. The
    // 128 x 96 picture holds exactly 4 x 3 top-level blocks of side 32.
    const TCase cases[] = {{TRDTarget::Lambda, 5.0, 0}, {TRDTarget::Lambda, 400.0, 1}, {TRDTarget::Bytes, 1200, 0},
                           {TRDTarget::Bytes, 4000, 3}, {TRDTarget::Psnr, 26.0, 2},    {TRDTarget::Lambda, 0.0, 15}};
    auto c = withPicture(photoCrop("ascent256.bmp", 128, 96));
    for (const TCase& tc : cases) {
        SCOPED_TRACE("target " + std::to_string(static_cast<int>(tc.target)) + " at " + std::to_string(tc.value) +
                     ", lattice " + std::to_string(tc.lattice));
        TQuadTreeRDParams params = paramsFor(tc.target, tc.value);
        params.lattice = tc.lattice;
        const TQuadTreeRDResult result = c->encodeQuadTreeRD(params);
        c->saveFCI(file("measured.fci"));
        EXPECT_EQ(static_cast<std::int64_t>(bytesOf(file("measured.fci")).size()), result.fileBytes);
        // The bytes built in memory must agree in size too, not only those written to disk.
        EXPECT_EQ(static_cast<std::int64_t>(c->fciBytes("measured").size()), result.fileBytes);
    }
}

// A target's lambdas are weighed ahead on the threads of a team, but the search takes the
// steps it takes on one thread: every thread count reaches the same lambda and writes the
// same file, for sizes with and without room for the re-coded leaves and for a quality.
TEST_F(RDEncoder, ReachesTheSameLambdaAndFileOnEveryThreadCount) {
    struct TCase {
        TRDTarget target;
        double value;
    };
    const TCase cases[] = {{TRDTarget::Bytes, 2500}, {TRDTarget::Bytes, 700}, {TRDTarget::Psnr, 26.0}};
    auto c = withPicture(photoCrop("ascent256.bmp", 128, 128));
    for (const TCase& tc : cases) {
        c->setEncoderThreads(1);
        const TQuadTreeRDResult one = c->encodeQuadTreeRD(paramsFor(tc.target, tc.value));
        const std::vector<std::uint8_t> expected = c->fciBytes("one thread");
        for (const unsigned threads : {2u, 3u, 5u}) {
            SCOPED_TRACE("target " + std::to_string(static_cast<int>(tc.target)) + " at " + std::to_string(tc.value) +
                         " on " + std::to_string(threads) + " threads");
            c->setEncoderThreads(threads);
            const TQuadTreeRDResult r = c->encodeQuadTreeRD(paramsFor(tc.target, tc.value));
            EXPECT_EQ(r.lambda, one.lambda);
            EXPECT_EQ(r.fileBytes, one.fileBytes);
            EXPECT_EQ(r.psnr, one.psnr);
            EXPECT_EQ(c->fciBytes("several threads"), expected);
        }
    }
}

TEST_F(RDEncoder, SpendsMoreBitsForMoreQualityAndMeetsItsTargets) {
    auto c = withPicture(photoCrop("ascent256.bmp", 128, 128));
    std::int64_t previousBytes = 0;
    double previousPsnr = 0.0;
    for (const std::int64_t target : {1000, 1800, 2600}) {
        const TQuadTreeRDResult r = c->encodeQuadTreeRD(paramsFor(TRDTarget::Bytes, static_cast<double>(target)));
        EXPECT_LE(r.fileBytes, target);
        // Multiplying first matters in integers, as 8 / 10 alone is 0. The limits 1000, 1800 and
        // 2600 ask for more than 800, 1440 and 2080 bytes, so each file must also outgrow the
        // limit before it.
        EXPECT_GT(r.fileBytes, target * 8 / 10); // the bisection gets close to the limit
        const double psnr = decodedPsnr(*c, c->m_Pixels);
        EXPECT_GT(r.fileBytes, previousBytes);
        EXPECT_GT(psnr, previousPsnr);
        previousBytes = r.fileBytes;
        previousPsnr = psnr;
    }
    const TQuadTreeRDResult r = c->encodeQuadTreeRD(paramsFor(TRDTarget::Psnr, 27.0));
    // A PSNR target is a lower bound, where a byte target is an upper one.
    EXPECT_GE(r.psnr, 27.0);
    // The PSNR reported must be that of the picture a reader decodes, not an estimate from the
    // search's block errors.
    EXPECT_DOUBLE_EQ(decodedPsnr(*c, c->m_Pixels), r.psnr);
}

TEST_F(RDEncoder, RefusesBadParametersAndUnreachableTargetsKeepingTheHeldCode) {
    auto c = withPicture(photoCrop("camera256.bmp", 128, 128));
    c->encodeQuadTreeRD(paramsFor(TRDTarget::Lambda, 50.0));
    c->saveFCI(file("before.fci"));
    TQuadTreeRDParams wideLattice = paramsFor(TRDTarget::Lambda, 1.0);
    wideLattice.lattice = 16;
    TQuadTreeRDParams tooLarge = paramsFor(TRDTarget::Lambda, 1.0);
    tooLarge.quadMax = 7; // a 256-pixel domain does not fit a 128-pixel picture
    const struct {
        TQuadTreeRDParams params;
        const char* message;
    } cases[] = {
        {paramsFor(TRDTarget::Lambda, -1.0), "lambda -1"},
        {paramsFor(TRDTarget::Lambda, std::numeric_limits<double>::infinity()), "lambda"},
        {paramsFor(TRDTarget::Lambda, std::nan("")), "lambda"},
        {paramsFor(TRDTarget::Bytes, 0), "target size 0"},
        {paramsFor(TRDTarget::Bytes, 20), "below the smallest file these levels give"},
        {paramsFor(TRDTarget::Bytes, 6), "every such file has at least 7 bytes"},
        {paramsFor(TRDTarget::Psnr, 99.0), "above what the finest tree reaches"},
        {paramsFor(TRDTarget::Psnr, -3.0), "target PSNR"},
        {wideLattice, "lattice 16"},
        {tooLarge, "no domain block"},
    };
    for (const auto& tc : cases) {
        try {
            c->encodeQuadTreeRD(tc.params);
            ADD_FAILURE() << "accepted: " << tc.message;
        } catch (const VortanexError& e) {
            EXPECT_NE(std::string(e.what()).find(tc.message), std::string::npos) << e.what();
        }
        c->saveFCI(file("after.fci"));
        EXPECT_EQ(bytesOf(file("after.fci")), bytesOf(file("before.fci"))) << tc.message;
    }
}

// No file can be smaller than the bound: not the cut at the top level of the largest
// lambda (the fewest bits) on a photograph, a texture or a flat picture (whose records
// all repeat), with coarse and fine top levels; and a target below it is refused before
// the search starts (the search raises the progress, which a completed encoding leaves at 0).
TEST_F(RDEncoder, RefusesTargetsBelowTheSmallestPossibleFileBeforeTheSearch) {
    struct TCase {
        TPixels picture;
        std::uint8_t quadMin, quadMax;
        std::uint16_t lattice;
    };
    const TCase cases[] = {{photoCrop("camera256.bmp", 256, 256), 2, 7, 0},
                           {texture(160, 96), 1, 2, 1},
                           {makePicture(512, 256, [](auto, auto) { return 77; }), 1, 1, 0},
                           {photoCrop("ascent256.bmp", 200, 120), 0, 2, 3}};
    for (const TCase& tc : cases) {
        const auto width = static_cast<std::uint16_t>(tc.picture.outer());
        const auto height = static_cast<std::uint16_t>(tc.picture.inner());
        const std::int64_t bound = rdSmallestFileBound(width, height, tc.quadMin, tc.quadMax, tc.lattice);
        auto c = withPicture(tc.picture.copy());
        c->setEncoderThreads(1); // the calling thread raises the progress
        TQuadTreeRDParams p;
        p.quadMin = tc.quadMin;
        p.quadMax = tc.quadMax;
        p.lattice = tc.lattice;
        p.target = TRDTarget::Lambda;
        p.lambda = 1e15;
        c->encodeQuadTreeRD(p);
        c->saveFCI(file("top.fci"));
        EXPECT_GE(static_cast<std::int64_t>(bytesOf(file("top.fci")).size()), bound) << width << " x " << height;
        p.target = TRDTarget::Bytes;
        p.targetBytes = bound - 1;
        EXPECT_THROW(c->encodeQuadTreeRD(p), ERangeError);
        EXPECT_EQ(c->progress(), 0.0) << "the search ran";
        p.targetBytes = bound;
        if (bound < static_cast<std::int64_t>(bytesOf(file("top.fci")).size())) {
            EXPECT_THROW(c->encodeQuadTreeRD(p), ERangeError); // refused only after the search
            EXPECT_GT(c->progress(), 0.0);
        }
    }
    // A fine top level over a large picture: 1024 x 1024 blocks of side 4, each record
    // 17 + 19 bits (585 x 585 domains), 4.7 MB of body.
    EXPECT_EQ(rdSmallestFileBound(4096, 4096, 2, 2, 0), 6 + (6 + (44 + 1024 * 1024 * 36 + 7) / 8 + 1031) / 1032);
}

TEST_F(RDEncoder, AStopKeepsTheSearchedNodesAndSavesTheUnreachedOnesAsTypeThreeDoes) {
    TFractalCompression c;
    c.loadBitmap(testData("ascent512.bmp"));
    // A 512-pixel picture gives the search enough work to be still running when the stop comes.
    stopOnceUnderway(c, [&] { c.encodeQuadTreeRD(paramsFor(TRDTarget::Bytes, 20000)); });
    EXPECT_EQ(c.status(), std::string(StatusStopped));
    ASSERT_TRUE(c.hasRangeBlocks());
    // The reader rebuilds the same blocks: a node left unreached has no code and no
    // children in the list, so it must never come before a split node.
    c.saveFCI(file("stopped.fci"));
    TFractalCompression loaded;
    loaded.loadFCI(file("stopped.fci"));
    const auto& saved = c.m_RangePool.m_Blocks;
    const auto& read = loaded.m_RangePool.m_Blocks;
    // The loaded list may be longer than the saved one but not shorter, which also keeps the index
    // into it valid below.
    ASSERT_GE(read.size(), saved.size());
    // Blocks are compared by position, so the order matters as much as the contents: one misplaced
    // node would shift all that follow it.
    for (std::size_t i = 0; i < saved.size(); ++i) {
        ASSERT_EQ(std::tie(read[i]->m_X, read[i]->m_Y, read[i]->m_Size, read[i]->m_HasTransformation),
                  std::tie(saved[i]->m_X, saved[i]->m_Y, saved[i]->m_Size, saved[i]->m_HasTransformation));
        // Only a coded block has a transformation to look into.
        if (saved[i]->m_HasTransformation) {
            EXPECT_EQ(read[i]->m_Transformation->m_OffsetCode, saved[i]->m_Transformation->m_OffsetCode);
        }
    }
    // With the shared part equal, the same count means that extra blocks at the end of the loaded
    // list carry no code.
    EXPECT_EQ(loaded.m_RangePool.codedCount(), c.m_RangePool.codedCount());
}

} // namespace

// Single pixels and flat blocks have a code without error; their search ends there
// instead of weighing every domain, so small pictures at the finest level and flat
// pictures finish, with codes as good as any.
TEST(RDSearchBounds, SinglePixelsAndFlatPicturesEndWithExactCodes) {
    const TPixels texture =
        makePicture(64, 64, [](auto x, auto y) { return (x * 37 + y * 91 + (x * y) % 13 * 7) % 256; });
    const TRDTree fine = searchRDTree(texture, 0, 5, 1, {2});
    const std::vector<TRDNode>& pixels = fine.nodes.back();
    ASSERT_EQ(pixels.size(), 64u * 64u);
    for (const TRDNode& node : pixels) {
        ASSERT_TRUE(node.searched);
        ASSERT_EQ(node.code.m_Error, 0.0);
        ASSERT_EQ(dequantiseScale(node.code.m_ScaleCode), 0.0);
    }
    const TPixels flat = makePicture(1024, 1024, [](auto, auto) { return 77; });
    const TRDTree tree = searchRDTree(flat, 2, 7, 1, {2});
    for (const std::vector<TRDNode>& level : tree.nodes)
        for (const TRDNode& node : level) ASSERT_LE(node.code.m_Error, 1e-6);
}

// The bounds only drop trials that could not change the best code: every choice of them
// gives the codes of the least-squares screen alone, field for field and error for error,
// on photographs, terraces of flat areas with steps (flat ranges and domains, repeated
// isometries) and a texture, at every level from single pixels up and on three lattices.
TEST(RDSearchBounds, EveryChoiceOfBoundsGivesTheSameCodes) {
    struct TCase {
        TPixels picture;
        std::uint8_t quadMin, quadMax;
        std::uint16_t lattice;
    };
    const TPixels terraces = makePicture(72, 64, [](auto x, auto y) { return int(x / 9 * 40 + y / 7 * 25) % 256; });
    const TCase cases[] = {{photoCrop("camera256.bmp", 96, 80), 1, 4, 0},
                           {photoCrop("ascent256.bmp", 64, 64), 0, 3, 1},
                           {terraces.copy(), 1, 3, 0},
                           {texture(48, 40), 2, 3, 2}};
    for (const TCase& c : cases) {
        const TRDTree reference =
            searchRDTree(c.picture, c.quadMin, c.quadMax, c.lattice, {1, nullptr, nullptr, 1.0, RDNoBounds});
        for (const unsigned bounds : {unsigned{RDDomainFloors}, unsigned{RDPairingFloors}, unsigned{RDAllBounds}}) {
            TRDSearchControl control;
            control.threads = 3;
            control.bounds = bounds;
            const TRDTree tree = searchRDTree(c.picture, c.quadMin, c.quadMax, c.lattice, control);
            for (std::size_t k = 0; k < tree.nodes.size(); ++k)
                for (std::size_t i = 0; i < tree.nodes[k].size(); ++i) {
                    const TTransformation& a = reference.nodes[k][i].code;
                    const TTransformation& b = tree.nodes[k][i].code;
                    ASSERT_EQ(
                        std::tie(a.m_DomainX, a.m_DomainY, a.m_ScaleCode, a.m_OffsetCode, a.m_Isometry, a.m_Error),
                        std::tie(b.m_DomainX, b.m_DomainY, b.m_ScaleCode, b.m_OffsetCode, b.m_Isometry, b.m_Error))
                        << "bounds " << bounds << " level index " << k << " node " << i;
                }
        }
    }
}

// On a photograph each bound drops a share of the work: the domain floors cross sums the
// search forms without them, the pairing floors pairings the screen kept.
TEST(RDSearchBounds, EachBoundSkipsWorkOnAPhotograph) {
    const TPixels photo = photoCrop("camera256.bmp", 256, 256);
    const auto statsWith = [&](unsigned bounds) {
        TRDSearchStats stats;
        TRDSearchControl control;
        control.threads = 2;
        control.bounds = bounds;
        control.stats = &stats;
        searchRDTree(photo, 2, 4, 0, control);
        return stats;
    };
    const TRDSearchStats none = statsWith(RDNoBounds), all = statsWith(RDAllBounds);
    EXPECT_EQ(all.pairings, none.pairings);
    EXPECT_LT(all.summed, none.summed * 95 / 100);
    EXPECT_EQ(none.tested, none.screened);
    EXPECT_LT(all.tested, all.screened * 9 / 10);
    EXPECT_LE(all.quantised, none.quantised);
}

// The files are pinned to the bytes the encoder wrote before its search was pruned and
// folded (FNV-1a of each file), on one thread and on three.
TEST_F(RDEncoder, WritesTheBytesOfTheSearchBeforeItsBounds) {
    struct TCase {
        const char* picture;
        TQuadTreeRDParams params;
        std::size_t size;
        std::uint64_t hash;
    };
    const auto with = [](TRDTarget target, double value, std::uint8_t quadMin, std::uint8_t quadMax,
                         std::uint16_t lattice) {
        TQuadTreeRDParams p;
        p.target = target;
        p.lambda = value;
        p.targetBytes = static_cast<std::int64_t>(value);
        p.targetPsnr = value;
        p.quadMin = quadMin;
        p.quadMax = quadMax;
        p.lattice = lattice;
        return p;
    };
    const TCase cases[] = {
        {"camera256.bmp", with(TRDTarget::Bytes, 4000, 2, 7, 0), 3992, 0x4a1cd483e99b5733u},
        {"camera256.bmp", with(TRDTarget::Bytes, 9000, 2, 7, 1), 8995, 0x3fb285140cf10613u},
        {"camera256.bmp", with(TRDTarget::Lambda, 30, 1, 6, 0), 8544, 0x8fecd64ea9bd34edu},
        {"camera256.bmp", with(TRDTarget::Psnr, 30, 2, 7, 0), 3566, 0xf9029b08f7dee02au},
        {"ascent256.bmp", with(TRDTarget::Bytes, 6000, 2, 6, 3), 5996, 0x55bd60a466822dabu},
    };
    unsigned threads = 1;
    for (const TCase& c : cases) {
        TFractalCompression encoder;
        encoder.loadBitmap(testData(c.picture));
        encoder.setEncoderThreads(threads);
        threads = threads == 1 ? 3 : 1;
        encoder.encodeQuadTreeRD(c.params);
        encoder.saveFCI(file("pinned.fci"));
        const std::vector<char> bytes = bytesOf(file("pinned.fci"));
        std::uint64_t hash = 0xcbf29ce484222325u;
        for (const char byte : bytes) hash = (hash ^ static_cast<unsigned char>(byte)) * 0x100000001b3u;
        EXPECT_EQ(bytes.size(), c.size) << c.picture << " target " << static_cast<int>(c.params.target);
        EXPECT_EQ(hash, c.hash) << c.picture << " target " << static_cast<int>(c.params.target);
    }
}
