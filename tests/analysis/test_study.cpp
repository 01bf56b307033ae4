// Dataset studies: the plan and what it skips or refuses, rows that are functions of their
// inputs, runs that resume to the rows of an uninterrupted run, folders of other studies
// refused, and rows.csv written and read back exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "analysis/uStudy.h"
#include "compression/uRandom.h"
#include "image/uErrors.h"
#include "io/uBitmapIO.h"
#include "io/uFileAccess.h"
#include "support/testPictures.h"

using namespace vortanex;
using namespace vortanex::test;

namespace {

namespace fs = std::filesystem;

// Runs studies over two small crops in a temporary folder and compares plans, rows and error texts
// with what is expected. The fixture writes the pictures and hands out settings that plan 24 rows,
// and each test changes those settings, a picture or a stored file before it plans, prepares or
// runs. State passes between studies through the output folder: rows.csv and study.json left there
// by one run decide what a later prepare() resumes or refuses. Two tests without the fixture work
// on hand-made rows and need no files.
class Study : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own directory, so rows left by one test cannot be resumed by another.
        m_Dir = uniqueTestDir();
        fs::create_directories(m_Dir / "pictures");
        // Two small photographs, so that every row takes a few milliseconds.
        const TPixels camera = readBitmapGray(testData("camera256.bmp"));
        const TPixels ascent = readBitmapGray(testData("ascent256.bmp"));
        // The file whose name sorts second is written first, so the planning test's a-then-b order
        // cannot come from the order of creation.
        writeBitmapGray(picture("b-camera.bmp"), crop(camera, 96, 64));
        writeBitmapGray(picture("a-ascent.bmp"), crop(ascent, 64, 64));
    }
    void TearDown() override { fs::remove_all(m_Dir); }

    // The crop starts at (60, 50), so the source must reach past the requested size by that
    // offset: the 96 by 64 crop reads columns 60 to 155 and rows 50 to 113.
    static TPixels crop(const TPixels& from, std::size_t width, std::size_t height) {
        return makePicture(width, height, [&](std::size_t x, std::size_t y) { return from[x + 60][y + 50]; });
    }
    std::string picture(const std::string& name) const { return (m_Dir / "pictures" / name).string(); }
    // Names resolve beside the pictures folder, not inside it, so files written here are not
    // picked up when the folder is planned and have to be added to the settings by hand.
    std::string out(const std::string& name = "out") const { return (m_Dir / name).string(); }

    // Quadtree at four thresholds, JPEG and WebP at four settings each.
    TStudySettings settings(const std::string& outName = "out") const {
        // Four settings on each of three curves make 12 rows a picture, 24 for the two pictures.
        // The row counts and indices in the tests below rest on these lists.
        TStudySettings s;
        s.pictures = {(m_Dir / "pictures").string()};
        s.fractal.method = "quadtree";
        s.fractal.values["quad-min"] = 2;
        s.fractal.values["quad-max"] = 4;
        s.fractal.vary = {"rmse", {4, 16, 64, 256}};
        s.codecs = {{"jpeg", {20, 40, 70, 90}}, {"webp", {20, 40, 70, 90}}};
        s.outDirectory = out(outName);
        return s;
    }

    fs::path m_Dir;
};

// The columns that do not depend on the machine's speed.
std::vector<std::string> withoutTimes(const std::vector<TStudyRow>& rows) {
    std::vector<std::string> lines;
    // The row is taken by value, so clearing its times leaves the caller's result untouched.
    for (TStudyRow r : rows) {
        r.row.encodeMs = r.row.decodeMs = 0;
        // One CSV text per row makes a failed comparison point at the row that differs.
        lines.push_back(studyRowsCsv({r}));
    }
    return lines;
}

TEST_F(Study, PlansEveryPictureCurveAndSettingAndSkipsWhatItCannotRead) {
    std::ofstream(picture("c-notes.txt")) << "not a picture";
    std::ofstream(picture(".hidden.bmp")) << "ignored";
    writeBitmapGray(picture("d-tiny.bmp"), makePicture(8, 8, [](auto x, auto y) { return int(x * y); }));
    TStudySettings s = settings();
    s.pictures.push_back(picture("missing.bmp"));
    const TStudyPlan plan = planStudy(s);
    ASSERT_EQ(plan.pictures.size(), 2u);
    EXPECT_EQ(plan.pictures[0].name, "a-ascent.bmp"); // a folder's pictures in the order of their names
    EXPECT_EQ(plan.pictures[1].name, "b-camera.bmp");
    EXPECT_EQ(plan.curves, (std::vector<std::string>{"quadtree", "jpeg", "webp"}));
    // Rows run picture by picture, then curve by curve: 0 to 3 are quadtree, 4 to 7 jpeg and 8 to
    // 11 webp on a-ascent.bmp, and b-camera.bmp starts at 12.
    ASSERT_EQ(plan.rows.size(), 2u * 12u);
    EXPECT_EQ(plan.rows[0].setting, "rmse=4");
    EXPECT_EQ(plan.rows[4].setting, "quality=20");
    EXPECT_EQ(plan.rows[4].codec, "jpeg");
    // The text file, the tiny picture and the missing path are reported; the dot file is passed
    // over without an entry.
    ASSERT_EQ(plan.skipped.size(), 3u);
    const auto reason = [&](const std::string& name) {
        for (const TStudySkipped& k : plan.skipped)
            if (fs::path(k.path).filename() == name) return k.reason;
        // A fallback that contains none of the expected phrases, so a picture that was not skipped
        // fails the check and says why.
        return std::string("not skipped");
    };
    EXPECT_NE(reason("c-notes.txt").find("c-notes.txt"), std::string::npos) << reason("c-notes.txt");
    EXPECT_NE(reason("d-tiny.bmp").find("with rmse=4"), std::string::npos) << reason("d-tiny.bmp");
    EXPECT_NE(reason("missing.bmp").find("does not exist"), std::string::npos) << reason("missing.bmp");
}

TEST_F(Study, RefusesSettingsWhoseRowsOrChartsCannotBeTold) {
    // Each case starts from fresh valid settings and makes one change, so the refusal can only
    // come from that change. The text is matched as a substring of the message.
    const struct {
        std::function<void(TStudySettings&)> change;
        const char* says;
    } cases[] = {
        {[](TStudySettings& s) { s.reference = "jp2"; }, "the reference 'jp2' is none of the study's curves"},
        {[](TStudySettings& s) {
             s.codecs.push_back({"jpeg", {50}});
         },
         "--codec jpeg is given twice"},
        {[this](TStudySettings& s) { s.pictures.push_back(picture("a-ascent.bmp")); }, "two pictures are called"},
        {[this](TStudySettings& s) {
             // Written outside the pictures folder and then listed by path, so this case adds
             // exactly one picture and the folder keeps its two for the cases that follow.
             writeBitmapGray(out("mean.bmp"), readBitmapGray(picture("a-ascent.bmp")));
             s.pictures.push_back(out("mean.bmp"));
         },
         "would be taken for the mean"},
        {[this](TStudySettings& s) {
             // The full names b-camera.bmp and b-camera.pgm differ, but the chart name drops the
             // extension, so both would end up in one SVG.
             writeBitmapGray(out("b-camera.pgm"), readBitmapGray(picture("a-ascent.bmp")));
             s.pictures.push_back(out("b-camera.pgm"));
         },
         "would share the chart rd-b-camera.svg"},
        {[](TStudySettings& s) {
             // Both lists have to go: a varied fractal parameter or a single codec is enough to
             // give the study a curve.
             s.fractal.vary.values.clear();
             s.codecs.clear();
         },
         "the study has no curve"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        TStudySettings s = settings();
        c.change(s);
        try {
            planStudy(s);
            // Reached only when planning succeeds; without it an accepted bad setting would pass
            // the test silently.
            ADD_FAILURE() << "planned";
        } catch (const EParameterError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

TEST_F(Study, ARowIsAFunctionOfItsInputsAsASweepRowIs) {
    TStudySettings s = settings();
    s.fractal.method = "random-simple";
    s.fractal.values["range-size"] = 8;
    // Two attempts values put the fractal rows at indices 0 and 1, so row 2 is the first jpeg row,
    // quality=20.
    s.fractal.vary = {"attempts", {4, 64}};
    const TStudyPlan plan = planStudy(s);
    ASSERT_EQ(plan.pictures.size(), 2u) << (plan.skipped.empty() ? "" : plan.skipped[0].reason);
    const TPixels pixels = readBitmapGray(plan.pictures[0].path);
    const std::int64_t bytes = plan.pictures[0].fileBytes;
    // Random Simple draws from the program's one sequence: each row starts it afresh, so a
    // row is the same whichever rows ran before it, and equals a fresh program's encoding.
    const auto first = computeStudyRow(s, plan.rows[0], "a", pixels, bytes);
    (void)computeStudyRow(s, plan.rows[1], "a", pixels, bytes);
    const auto again = computeStudyRow(s, plan.rows[0], "a", pixels, bytes);
    // Both results are dereferenced below, so the test must end here if either is empty.
    ASSERT_TRUE(first && again);
    EXPECT_EQ(withoutTimes({*first}), withoutTimes({*again}));
    // The direct sweep call is seeded by hand, because here the test stands in for the fresh start
    // that computeStudyRow makes itself.
    setRandomSeed(0);
    const auto fresh = fractalSweepRow(s.fractal, 4, pixels, bytes, "a");
    EXPECT_EQ(first->row.bytes, fresh->bytes);
    EXPECT_EQ(first->row.psnr, fresh->psnr);
    // A codec row is the sweep's row of that codec and setting.
    const TSweepRow jpeg = codecSweepRow(*findCodec("jpeg"), 20, pixels, bytes, "a");
    const auto row = computeStudyRow(s, plan.rows[2], "a", pixels, bytes);
    EXPECT_EQ(first->row.setting, "attempts=4");
    EXPECT_EQ(row->row.setting, "quality=20");
    EXPECT_EQ(row->row.bytes, jpeg.bytes);
    EXPECT_EQ(row->row.psnr, jpeg.psnr);
    EXPECT_EQ(row->row.ssim, jpeg.ssim);
}

TEST_F(Study, AStoppedRunResumesToTheRowsOfAnUninterruptedOne) {
    // The reference run has its own folder, so the stopped study finds no finished rows to resume.
    TStudy whole(settings("whole"));
    TStudyResult all = whole.run();
    ASSERT_EQ(all.rows.size(), 24u);
    EXPECT_EQ(all.computed, 24u);

    TStudySettings once = settings("stopped");
    // A single worker keeps few rows in flight when the stop arrives, which leaves work for the
    // resumed run.
    once.threads = 1;
    TStudy stopped(once);
    // run() blocks this thread, so the stop has to come from another one, started beforehand.
    std::thread stopper([&] {
        // Stopped once a few rows are in.
        while (stopped.progress() < 0.2) std::this_thread::yield();
        stopped.requestStop();
    });
    const TStudyResult part = stopped.run();
    // Joined before any check, since destroying a joinable std::thread terminates the program.
    stopper.join();
    EXPECT_TRUE(part.stopped);
    EXPECT_LT(part.rows.size(), 24u);

    TStudy resumed(settings("stopped"));
    resumed.prepare();
    // prepare() alone reads the stored rows, so the split between resumed and remaining rows can
    // be checked before anything is computed.
    EXPECT_EQ(resumed.rowsResumed(), part.rows.size());
    EXPECT_EQ(resumed.rowsToCompute(), 24u - part.rows.size());
    const TStudyResult rest = resumed.run();
    // computed counts only the new rows, while rows holds the resumed ones too. With 5 rows stored
    // it would be 19, and rows would still have 24.
    EXPECT_EQ(rest.computed, 24u - part.rows.size());
    EXPECT_EQ(withoutTimes(rest.rows), withoutTimes(all.rows));
    // The summary comes from the rows: equal rows, equal summary.
    EXPECT_EQ(studySummaryCsv(rest.summary), studySummaryCsv(all.summary));
}

TEST_F(Study, PicturesInMemoryGiveTheRowsOfTheirFilesAndNoFolderIsWritten) {
    // The file-based run goes to a folder of its own, because the end of this test requires that
    // the default output folder does not exist.
    const TStudyResult expected = TStudy(settings("files")).run();
    TStudySettings s = settings();
    s.outDirectory.clear();
    const std::string cameraFile = picture("b-camera.bmp");
    const auto camera = std::make_shared<const TPixels>(readBitmapGray(cameraFile));
    const auto tiny = std::make_shared<const TPixels>(makePicture(8, 8, [](auto x, auto y) { return int(x + y); }));
    TStudy memory(s);
    // An input with a path and no pixels is read from disk; one with pixels needs a name and a
    // byte count instead. Ascent comes first to match the folder's name order, as rows are
    // compared by position, and the camera picture carries its file's size so that values based on
    // it agree.
    memory.usePictures({{picture("a-ascent.bmp"), nullptr, "", 0},
                        {"", camera, "b-camera.bmp", fileSize(cameraFile)},
                        {"", tiny, "tiny", 64}});
    TStudyResult result = memory.run();
    EXPECT_EQ(withoutTimes(result.rows), withoutTimes(expected.rows));
    EXPECT_EQ(studySummaryCsv(result.summary), studySummaryCsv(expected.summary));
    ASSERT_EQ(result.plan.skipped.size(), 1u);
    EXPECT_EQ(result.plan.skipped[0].path, "tiny");
    EXPECT_NE(result.plan.skipped[0].reason.find("with rmse=4"), std::string::npos) << result.plan.skipped[0].reason;
    EXPECT_TRUE(result.files.empty());
    // Without an output directory there is nowhere to write, and asking for it is an error rather
    // than a silent no-op.
    EXPECT_THROW(memory.writeOutputs(result), EParameterError);
    EXPECT_FALSE(fs::exists(out()));

    // A picture in memory needs a name; a folder takes none; a file may be renamed.
    const struct {
        std::vector<TStudyInput> inputs;
        const char* says;
    } refused[] = {
        {{{"", camera, "", 0}}, "needs a name"},
        {{{(m_Dir / "pictures").string(), nullptr, "all", 0}}, "only a picture file takes a name"},
        {{{cameraFile, nullptr, "x.bmp", 0}, {"", camera, "x.bmp", 1}}, "two pictures are called 'x.bmp'"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.says);
        try {
            planStudy(s, c.inputs);
            ADD_FAILURE() << "planned";
        } catch (const EParameterError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

TEST_F(Study, RefusesAFolderHoldingAnotherStudysRows) {
    TStudy first(settings());
    // Fills the folder with 24 rows and their parameters, which the cases below are held against.
    first.run();
    const struct {
        std::function<void(TStudySettings&)> change;
        const char* says;
    } cases[] = {
        {[](TStudySettings& s) {
             // Only the last webp setting changes, from 90 to 95, and the message quotes the
             // stored list with 90, not the new one.
             s.codecs[1].settings = {20, 40, 70, 95};
         },
         "its codecs are jpeg=20,40,70,90 webp=20,40,70,90"},
        {[](TStudySettings& s) { s.fractal.values["quad-max"] = 5; }, "its fractal curve is method quadtree"},
        {[](TStudySettings& s) {
             s.fractal.method = "quadtree-rd";
             s.fractal.vary = {"target-bytes", {500, 900}};
         },
         "its fractal curve"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        TStudySettings s = settings();
        c.change(s);
        try {
            // The refusal must come from prepare(), before anything is computed, and must leave
            // the stored files intact: later on, the same rows are still expected to resume.
            TStudy(s).prepare();
            ADD_FAILURE() << "accepted";
        } catch (const EParameterError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("holds the rows of another study"), std::string::npos) << e.what();
        }
    }
    // The reference and the fit sum the rows up differently; the rows stay those of the study.
    TStudySettings other = settings();
    other.reference = "webp";
    other.fit = TBdFit::pchip;
    TStudy again(other);
    again.prepare();
    // All 24 rows are reused, which also shows that the refused attempts above did not damage
    // them.
    EXPECT_EQ(again.rowsToCompute(), 0u);
    // A picture changed since its rows were made.
    writeBitmapGray(picture("a-ascent.bmp"), makePicture(64, 64, [](auto x, auto y) { return int(x + y); }));
    try {
        TStudy(settings()).prepare();
        ADD_FAILURE() << "accepted";
    } catch (const EParameterError& e) {
        EXPECT_NE(std::string(e.what()).find("its picture 'a-ascent.bmp' had other pixels"), std::string::npos)
            << e.what();
    }
}

TEST_F(Study, RefusesDamagedRowsNamingTheLine) {
    TStudy(settings()).run();
    const std::string rows = out() + "/rows.csv";
    const std::vector<std::uint8_t> bytes = readFileBytes(rows, "rows");
    std::string text(bytes.begin(), bytes.end());
    const struct {
        std::string text;
        const char* says;
    } cases[] = {
        {text.substr(0, text.size() - 5), "ends in the middle of line"},
        {text + "a-ascent.bmp,jpeg,quality=20,1,2,3,4,5,6,7\n", "twice"},
        {text + "a-ascent.bmp,jpeg,quality=21,1,2,3,4,5,6,7\n", "does not plan"},
        {text + "a-ascent.bmp,jpeg,quality=20,1,x,3,4,5,6,7\n", "line 26: a number does not read back"},
        {"picture,codec\n", "line 1: the header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        // Replaces the whole file, so damage from one case does not carry over to the next.
        writeFileAtomically(rows, c.text.data(), c.text.size());
        try {
            TStudy(settings()).prepare();
            ADD_FAILURE() << "accepted";
        } catch (const EFileError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
    // rows.csv still holds the bad header of the last case. Expecting an EParameterError about
    // study.json therefore also fixes the order: the parameters are looked for before the rows are
    // parsed.
    fs::remove(out() + "/study.json");
    try {
        TStudy(settings()).prepare();
        ADD_FAILURE() << "rows without their parameters accepted";
    } catch (const EParameterError& e) {
        EXPECT_NE(std::string(e.what()).find("but no study.json"), std::string::npos) << e.what();
    }
}

TEST(StudyFiles, RowsReadBackExactlyWithQuotedNames) {
    // The comma forces the field to be quoted, and the quotes inside it must be escaped and
    // restored.
    TStudyRow a{"with, comma \"and quote\".bmp", {}};
    a.row.codec = "jp2";
    a.row.setting = "ratio=12.5";
    a.row.bytes = 1234;
    a.row.bpp = 0.1234567890123456789;
    // The next double above 17, which printing with fewer than 17 significant digits would turn
    // into 17.
    a.row.ratio = 17.000000000000004;
    a.row.psnr = 1e99;
    a.row.encodeMs = 5;
    a.row.decodeMs = 7;
    TStudyRow b = a;
    // The record now spans two text lines, so the reader cannot simply split the file at newlines.
    b.picture = "line\nbreak.bmp";
    // Missing values must come back as missing, not as zero.
    b.row.ssim.reset();
    b.row.ratio.reset();
    const std::string csv = studyRowsCsv({a, b});
    const std::vector<TStudyRow> back = parseStudyRowsCsv(csv, "rows.csv");
    ASSERT_EQ(back.size(), 2u);
    // Writing the parsed rows again compares every column at once, including those not checked one
    // by one below.
    EXPECT_EQ(studyRowsCsv(back), csv);
    EXPECT_EQ(back[0].picture, a.picture);
    EXPECT_EQ(back[0].row.bpp, a.row.bpp);
    EXPECT_EQ(back[1].picture, b.picture);
    EXPECT_FALSE(back[1].row.ssim.has_value());
}

TEST(StudySummary, MeansThePicturesAndSaysWhereNumbersAreMissing) {
    // Two pictures; on each, "fast" needs a constant factor of jpeg's rate at equal PSNR.
    std::vector<TStudyRow> rows;
    const auto add = [&](const std::string& picture, const std::string& codec, double rate, double psnr) {
        TStudyRow r{picture, {}};
        r.row.codec = codec;
        // Each pass of the loop below adds four rows, so the division gives them a common setting:
        // rows 0 to 3 get at=0, rows 4 to 7 get at=1. Equal settings are what lets the pictures be
        // averaged.
        r.row.setting = "at=" + std::to_string(rows.size() / 4);
        r.row.bpp = rate;
        r.row.psnr = psnr;
        rows.push_back(r);
    };
    for (double rate : {0.25, 0.5, 1.0, 2.0}) {
        add("p1", "jpeg", rate, 30 + 20 * std::log10(rate));
        // The same PSNR at 0.8 of the rate is a saving of 20 percent at any quality, so the
        // expected BD rate is exactly -20; the factor 0.6 on p2 gives -40, and their mean is -30.
        add("p1", "fast", rate * 0.8, 30 + 20 * std::log10(rate));
        add("p2", "jpeg", rate, 28 + 20 * std::log10(rate));
        add("p2", "fast", rate * 0.6, 28 + 20 * std::log10(rate));
    }
    // A single point on a single picture: too few for a curve on p1, and nothing on p2.
    add("p1", "few", 1.0, 33);
    const std::vector<TStudySummaryRow> summary = studySummary(rows, "jpeg", TBdFit::classic);
    ASSERT_EQ(summary.size(), 6u); // (fast, few) on p1 and p2, then their means
    EXPECT_EQ(summary[0].picture, "p1");
    EXPECT_EQ(summary[0].codec, "fast");
    EXPECT_NEAR(*summary[0].bdRatePercent, -20.0, 1e-9);
    EXPECT_NEAR(*summary[2].bdRatePercent, -40.0, 1e-9);
    EXPECT_EQ(summary[4].picture, "mean");
    EXPECT_NEAR(*summary[4].bdRatePercent, -30.0, 1e-9);
    EXPECT_FALSE(summary[1].bdRatePercent.has_value());
    // rfind with position 0 tests for a prefix, so the note may go on after these words.
    EXPECT_EQ(summary[1].note.rfind("not enough points", 0), 0u) << summary[1].note;
    EXPECT_EQ(summary[5].note, "not enough points on any picture");
    EXPECT_EQ(studySummaryCsv(summary).rfind("picture,codec,reference,bd_rate_percent,bd_psnr_db\n", 0), 0u);
    // The mean curves keep the settings every picture has.
    const std::vector<TSweepRow> mean = meanCurves(rows);
    // Four settings each for jpeg and fast. The few row is dropped because p2 has no counterpart
    // for it.
    ASSERT_EQ(mean.size(), 8u);
    EXPECT_EQ(mean[0].codec, "jpeg");
    EXPECT_NEAR(mean[0].bpp, 0.25, 1e-12);
    // The pictures' offsets of 30 and 28 average to 29, while the rate term is the same on both.
    EXPECT_NEAR(mean[0].psnr, 29 + 20 * std::log10(0.25), 1e-12);
    EXPECT_EQ(std::count_if(mean.begin(), mean.end(), [](const TSweepRow& r) { return r.codec == "few"; }), 0);
}

} // namespace
