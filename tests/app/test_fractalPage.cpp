// The fractal compression page driven through its widgets: loading, the three encoders
// on the worker with progress and log, stop, .fci files, decoding with zoom and blur,
// saving the result, and the inputs it refuses.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "app/uFractalPage.h"
#include "app/uParamReaders.h"
#include "compression/uFractalCompression.h"
#include "compression/uMethodRegistry.h"
#include "image/uUtils.h"
#include "io/uBitmapIO.h"
#include "windowTestFixture.h"

using namespace vortanex;
using namespace vortanex::test;

namespace {

const QString Started = QStringLiteral("Zacinam kompresovat.");
const QString Ended = QStringLiteral("Koniec kompresie.");
// The log line ends with a period; the compressor's status and the progress label show the same
// words without one. The tests compare both forms exactly.
const QString Stopped = QStringLiteral("Prerusene uzivatelom.");
// The time differs from run to run, so the line is matched by pattern. The anchors make the match
// cover the whole line.
const QRegularExpression ElapsedLine(QStringLiteral("^Uplynulo \\d+ ms\\.$"));

// An encoding that runs for about a minute unless stopped: tens of thousands of
// random trials for each of the 16384 blocks of 2 x 2 pixels.
void setSlowEncoding(const TWindowDriver& d) {
    // The tab shown decides which method btnFEncode runs, so it has to be chosen before the click
    // and not merely have its edits filled.
    d.showParameterTab("tabRandomSimple");
    d.setText("leRRSize", "2");
    d.setText("leRSearchAttempts", "100000");
}

// A quick Quadtree encoding of the loaded picture.
void setQuickQuadtree(const TWindowDriver& d) {
    // Shows the tab as well as filling it, because the encoding takes its method from the visible
    // tab. The other edits of the tab keep their defaults.
    d.showParameterTab("tabQuadtree");
    d.setText("leQQuadMin", "3");
    d.setText("leQQuadMax", "5");
    d.setText("leQLattice", "4");
}

// The engine's own decoding of an .fci file, optionally blurred: what the window must show.
TPixels engineDecode(const QString& fci, int iterations, double zoom, bool blur = false, int blurWidth = 0) {
    // A separate compressor reads the file, so the expected picture does not depend on what the
    // window's compressor holds, and that one is left untouched.
    TFractalCompression c;
    c.loadFCI(engineFileName(fci));
    TPixels pixels;
    // A decoding that fails gives an empty picture, which cannot equal a shown result of real
    // size, so the calling test fails at its comparison.
    if (!c.decode(pixels, static_cast<std::uint8_t>(iterations), zoom)) return {};
    // The decoded array has one column and one row more than the picture: for 256 x 256 at zoom 2
    // it is 513 x 513, and the visible size is 512 x 512.
    const auto width = static_cast<std::int32_t>(pixels.outer() - 1);
    const auto height = static_cast<std::int32_t>(pixels.inner() - 1);
    // The blur works on the full array before the extra column and row are cut off. Cutting first
    // would hand binomialBlur an array of another size than the one decode fills.
    if (blur) binomialBlur(pixels, width, height, blurWidth);
    TPixels shown(static_cast<std::size_t>(width), static_cast<std::size_t>(height));
    for (std::int32_t x = 0; x < width; ++x)
        for (std::int32_t y = 0; y < height; ++y) shown[x][y] = pixels[x][y];
    return shown;
}

} // namespace

// Tests of the fractal page, played through the window's own widgets. An encoding test loads a
// bitmap, shows a method's tab, fills its edits, clicks btnFEncode and calls waitForEncodingEnd
// with the log size from before the click, then reads the log, the progress and the compressor.
// Decoding tests start from encodeAndSave and compare the result pane with engineDecode of the
// saved file.
class TestFractalPage : public TWindowTest {
    Q_OBJECT

private slots:
    // Qt Test runs this after each test function and each data row, also when a check has failed
    // and left the test early. The locale is reset here because progressFormatting changes it for
    // the whole process; a leftover sk_SK would put decimal commas into later tests.
    void cleanup() {
        // This slot takes the place of the fixture's cleanup, which therefore has to be called by
        // name or it would not run.
        TWindowTest::cleanup();
        QLocale::setDefault(QLocale::c());
    }

    void loadingABitmapShowsItAndGivesItToTheCompressor() {
        driver->openWith("btnFLoadOriginal", dataFile("ascent256.bmp"));
        QVERIFY(driver->errors.isEmpty());
        const TPixels expected = readBitmapGray(engineFileName(dataFile("ascent256.bmp")));
        QVERIFY(driver->pixels("imgFOriginal") == expected);
        // The label itself takes the size of the picture, one screen unit for each pixel, and does
        // not stretch the bitmap.
        QCOMPARE(driver->label("imgFOriginal")->size(), QSize(256, 256));
        const TFractalCompression& c = *driver->window->compression();
        QCOMPARE(int(c.m_Width), 256);
        QCOMPARE(int(c.m_Height), 256);
        // The compressor must hold the same pixels as those shown, since the encoding works from
        // m_Pixels and not from the label.
        QVERIFY(c.m_Pixels == expected);
        QVERIFY(driver->log().isEmpty());
    }

    // Every tab starts from its method's defaults, the values encode and sweep start from.
    void tabsStartFromTheMethodDefaults() {
        // Walks the registry and not a fixed list, so a newly registered method is checked without
        // a change here.
        for (const TMethodDescriptor& method : methodRegistry()) {
            const TMethodValues defaults(method);
            // A tab may offer an edit for a parameter its method does not read; such an edit is
            // skipped, as there is no default to hold it to.
            for (const auto& [name, edit] : driver->window->fractalPage()->sweepEdits(method.name))
                if (method.reads(name)) QCOMPARE(edit->text(), formatReal(defaults.value(name)));
        }
    }

    void anUnreadableBitmapIsReportedAndChangesNothing() {
        // A good picture is loaded first, so that "changes nothing" can be told from "shows
        // nothing".
        driver->openWith("btnFLoadOriginal", dataFile("ascent256.bmp"));
        const QString broken = dir->filePath("broken.bmp");
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The first two bytes are the signature of a real bitmap and what follows is no valid
        // header, so the reader has to look beyond the signature to refuse the file.
        file.write("BM this is no bitmap");
        file.close();
        driver->openWith("btnFLoadOriginal", broken);
        QCOMPARE(driver->errors.size(), 1);
        // The message has to name the file, so that the user knows which one was refused.
        QVERIFY(driver->errors.first().contains(broken));
        QCOMPARE(int(driver->window->compression()->m_Width), 256);
        QCOMPARE(driver->bitmap("imgFOriginal").size(), QSize(256, 256));
    }

    // Each method runs on the worker; the log gets the start, the end and the elapsed time
    // in this order; at the end the progress shows "Hotovo" and 0.
    void encodeWithEachMethod_data() {
        QTest::addColumn<QString>("tab");
        // Pairs of edit name and text in one flat list, because the methods have different numbers
        // of parameters.
        QTest::addColumn<QStringList>("settings"); // edit name, text, edit name, text, ...
        QTest::addColumn<int>("compressionType");
        QTest::newRow("Random Simple") << "tabRandomSimple"
                                       << QStringList{"leRRSize", "8", "leRSearchAttempts", "64", "leRLattice", "2"}
                                       << int(ctRandomSimple);
        QTest::newRow("All Simple") << "tabAllSimple"
                                    << QStringList{"leARSize", "8", "leArmseMax", "64", "leALattice", "4"}
                                    << int(ctAllSimple);
        QTest::newRow("Quadtree") << "tabQuadtree"
                                  << QStringList{"leQQuadMin", "3", "leQQuadMax", "5", "leQLattice", "4"}
                                  << int(ctQuadTree);
        // With no settings the loop in the test does nothing, so the encoding runs with the values
        // the tab starts with.
        QTest::newRow("Quadtree defaults") << "tabQuadtree" << QStringList{} << int(ctQuadTree);
        // The code made on this tab has the same type as that of the plain Quadtree tab; the
        // adaptive method has a type of its own.
        QTest::newRow("Quadtree RD") << "tabQuadtreeRD"
                                     << QStringList{"leOQuadMin", "3", "leOQuadMax", "5", "leOTarget", "2000"}
                                     << int(ctQuadTree);
        QTest::newRow("Adaptive RD") << "tabAdaptiveRD"
                                     << QStringList{"leXQuadMin", "2", "leXQuadMax", "5", "leXTarget", "3000"}
                                     << int(ctAdaptive);
    }
    void encodeWithEachMethod() {
        QFETCH(QString, tab);
        QFETCH(QStringList, settings);
        QFETCH(int, compressionType);
        driver->openWith("btnFLoadOriginal", dataFile("ascent256.bmp"));
        driver->showParameterTab(tab);
        // Steps two entries at a time. The bound i + 1 keeps a lone name at the end of the list
        // from reading past it.
        for (qsizetype i = 0; i + 1 < settings.size(); i += 2) driver->setText(settings[i], settings[i + 1]);

        driver->click("btnFEncode");
        // The worker is made within the click, so it exists before any waiting.
        QVERIFY(driver->window->encodeThread() != nullptr);
        QVERIFY(driver->waitForEncodingEnd(0));
        const QStringList log = driver->log();
        // Exactly three lines: a fourth would mean a warning, a stop or a refusal, which add lines
        // of their own.
        QCOMPARE(log.size(), 3);
        QCOMPARE(log[0], Started);
        QCOMPARE(log[1], Ended);
        QVERIFY2(ElapsedLine.match(log[2]).hasMatch(), qPrintable(log[2]));

        QCOMPARE(driver->text("lblFProgress"), QStringLiteral("Hotovo"));
        // A finished encoding puts the bar and the percentage back to 0 and does not leave them at
        // 100; the word "Hotovo" is what tells the end.
        QCOMPARE(driver->text("lblFProgressPercent"), QStringLiteral("0%"));
        QCOMPARE(driver->find<QProgressBar>("Fprogress")->value(), 0);
        for (const QString& name : compressorButtons()) QVERIFY2(driver->button(name)->isEnabled(), qPrintable(name));
        QVERIFY(!driver->button("btnFStop")->isEnabled());
        QVERIFY(driver->errors.isEmpty());
        const TFractalCompression& c = *driver->window->compression();
        QCOMPARE(int(c.m_CompressionType), compressionType);
        // A matching type alone could belong to a code without blocks, so the blocks are asked for
        // too.
        QVERIFY(c.hasRangeBlocks());
    }

    // While the worker runs, the window shows its progress, every action that uses the
    // compressor is disabled, and "Kompresia STOP" ends it with three lines in order.
    void progressArrivesAndStopEndsTheEncoding() {
        driver->openWith("btnFLoadOriginal", dataFile("ascent256.bmp"));
        setSlowEncoding(*driver);
        auto* bar = driver->find<QProgressBar>("Fprogress");
        // Connected before the click, so that the first move of the bar is not missed.
        QSignalSpy barMoves(bar, &QProgressBar::valueChanged);
        driver->click("btnFEncode");

        // The bar shows the rounded percentage, so it reaches 1 only once the progress is above
        // 0.005. Waiting for that proves that progress travels from the worker to the window.
        QTRY_VERIFY_WITH_TIMEOUT(bar->value() >= 1, EncodeTimeoutMs);
        // The end lines must not be there yet. This shows that the checks which follow are made
        // while the worker still runs.
        QCOMPARE(driver->log(), QStringList{Started});
        QCOMPARE(driver->text("lblFProgress"), QStringLiteral("Hladam vhodne transformacie"));
        QVERIFY(driver->text("lblFProgressPercent").endsWith('%'));
        QVERIFY(driver->text("lblFProgressPercent") != QStringLiteral("0%"));
        QVERIFY(!barMoves.isEmpty());
        for (const QString& name : compressorButtons()) QVERIFY2(!driver->button(name)->isEnabled(), qPrintable(name));
        QVERIFY(driver->button("btnFStop")->isEnabled());
        // The pages' other controls stay usable.
        QVERIFY(driver->edit("leQQuadMin")->isEnabled());
        // Saving a JPEG and comparing pictures work without the compressor and so are not locked
        // during an encoding.
        QVERIFY(driver->button("btnJSaveJPEG")->isEnabled());
        QVERIFY(driver->button("btnPCompare")->isEnabled());

        driver->click("btnFStop");
        const QStringList log = driver->log();
        // No waiting after the click: all four lines are there when it returns, so the stop
        // handler waits for the worker to end. The line about the user's stop comes last, after
        // the elapsed time.
        QCOMPARE(log.size(), 4);
        QCOMPARE(log[0], Started);
        QCOMPARE(log[1], Ended);
        QVERIFY2(ElapsedLine.match(log[2]).hasMatch(), qPrintable(log[2]));
        QCOMPARE(log[3], Stopped);
        // A stopped worker is released at once. One that ran to its end stays until the next
        // encoding, as aSecondEncodingAfterAFinishedOneRunsToItsEnd shows.
        QVERIFY(driver->window->encodeThread() == nullptr);
        QCOMPARE(QString::fromStdString(driver->window->compression()->status()),
                 QStringLiteral("Prerusene uzivatelom"));
        for (const QString& name : compressorButtons()) QVERIFY2(driver->button(name)->isEnabled(), qPrintable(name));
        QVERIFY(!driver->button("btnFStop")->isEnabled());
        QVERIFY(driver->errors.isEmpty());
    }

    // An odd-sized picture: the edges the grid leaves uncoded are told before the
    // encoding (with what covers them) and after it, in the log and the result line.
    void uncoveredEdgesAreToldBeforeAndAfterEncoding() {
        const QString odd = dir->filePath("odd.bmp");
        TPixels picture(37, 23);
        // The largest value is 36 * 5 + 22 * 3 = 246, so the gradient fits a byte without wrapping
        // round.
        for (std::size_t x = 0; x < 37; ++x)
            for (std::size_t y = 0; y < 23; ++y) picture[x][y] = static_cast<std::uint8_t>(x * 5 + y * 3);
        writeBitmapGray(engineFileName(odd), picture);
        driver->openWith("btnFLoadOriginal", odd);
        driver->showParameterTab("tabQuadtree");
        driver->setText("leQQuadMin", "2");
        // Level 3 means largest blocks of 8 x 8 pixels. In 37 columns they cover 32 and leave 5;
        // in 23 rows they cover 16 and leave 7. Those are the numbers expected in the messages
        // below.
        driver->setText("leQQuadMax", "3");
        driver->click("btnFEncode");
        QVERIFY(driver->waitForEncodingEnd(0));
        const QStringList log = driver->log();
        // The warning stands before the start line, so the user reads it before the encoding
        // begins. It names level 0 as the remedy, since blocks of a single pixel fit any size.
        QCOMPARE(log[0], QStringLiteral("Pozor: bloky nepokryju 5 stlpcov vpravo a 7 riadkov dole; dekoduju sa cierne. "
                                        "Cely obrazok pokryje \"Quadtree velkost R max\" = 0 "
                                        "(a \"Quadtree velkost R min\" = 0)."));
        QCOMPARE(log[1], Started);
        // The second warning is about the finished code and is worded differently from the first.
        // Its place among the last lines is left open, so it is searched for in the whole log.
        QVERIFY(log.contains("Pozor: bloky kodu nepokryvaju 5 stlpcov vpravo a 7 riadkov dole; dekoduju sa cierne."));
        QVERIFY2(driver->text("lblFResult").endsWith("; nepokryte: 5 stlpcov, 7 riadkov"),
                 qPrintable(driver->text("lblFResult")));
        // A picture the grid covers gets no warning.
        driver->openWith("btnFLoadOriginal", dataFile("ascent256.bmp"));
        // The log still holds the warnings of the odd picture, so only the lines added after this
        // point may be examined.
        const qsizetype from = driver->log().size();
        QVERIFY(encodeQuickly(*driver));
        // The shared stem finds both wordings, "nepokryju" before the encoding and "nepokryvaju"
        // after it.
        for (const QString& line : driver->logFrom(from)) QVERIFY2(!line.contains("nepokry"), qPrintable(line));
        QVERIFY(!driver->text("lblFResult").contains("nepokryte"));
    }

    // The result pane shows the held code's picture only: a new encoding or an .fci file
    // loaded (here or on the comparison page) empties it until the new code is decoded.
    void aResultOfAnEarlierCodeIsCleared() {
        driver->openWith("btnFLoadOriginal", dataFile("ascent256.bmp"));
        QVERIFY(encodeQuickly(*driver));
        const QString fci = dir->filePath("a.fci");
        driver->saveWith("btnFSaveFC", fci);
        // Decodes and tells whether a picture is shown that the page itself counts as belonging to
        // the held code. Both parts are needed: a picture left over from an older code would
        // satisfy the first alone.
        const auto decoded = [&] {
            driver->click("btnFDecode");
            return !driver->bitmap("imgFResult").isNull() && driver->window->fractalPage()->showsResultOfHeldCode();
        };
        QVERIFY(decoded());
        QCOMPARE(driver->text("imgFResultCaption"), QStringLiteral("ascent256.bmp, 256 x 256, 100 %"));
        const qsizetype from = driver->log().size();
        driver->click("btnFEncode");
        // The pane is emptied by the click itself and not at the end of the encoding. The same
        // check after the wait shows that an encoding does not decode its result on its own.
        QVERIFY(driver->bitmap("imgFResult").isNull());
        QVERIFY(driver->waitForEncodingEnd(from));
        QVERIFY(driver->bitmap("imgFResult").isNull());
        QVERIFY(decoded());
        driver->openWith("btnFLoadFC", fci);
        QVERIFY(driver->bitmap("imgFResult").isNull());
        QVERIFY(decoded());
        // The caption now carries the name of the .fci file, because the code came from there and
        // no longer from the bitmap encoded above.
        QCOMPARE(driver->text("imgFResultCaption"), QStringLiteral("a.fci, 256 x 256, 100 %"));
        // The comparison page loads into the same compressor, so the fractal page's result becomes
        // outdated although none of its own buttons was used.
        driver->openWith("btnPLoadReproFCI", fci);
        QVERIFY(driver->bitmap("imgFResult").isNull());
        QVERIFY(!driver->window->fractalPage()->showsResultOfHeldCode());
        QVERIFY(driver->errors.isEmpty());
    }

    // A stopped encoding keeps its partial code for study; its result line and its save
    // say that only some blocks are coded.
    void aStoppedEncodingSavesSayingItIsIncomplete() {
        driver->openWith("btnFLoadOriginal", dataFile("ascent256.bmp"));
        setSlowEncoding(*driver);
        driver->click("btnFEncode");
        // Waiting for visible progress makes sure that some blocks are coded before the stop;
        // otherwise the count checked below could be 0.
        QTRY_VERIFY_WITH_TIMEOUT(driver->find<QProgressBar>("Fprogress")->value() >= 1, EncodeTimeoutMs);
        driver->click("btnFStop");
        const TFractalCompression& c = *driver->window->compression();
        // Read after the stop, when the worker is gone and the counts no longer change.
        const std::int32_t coded = c.m_RangePool.codedCount();
        const auto blocks = qsizetype(c.m_RangePool.m_Blocks.size());
        QVERIFY(coded > 0 && coded < blocks);
        // The counts must match exactly. The file size and the bits per pixel depend on how far
        // the run got, so only their form is fixed, with three decimals for the latter.
        const QRegularExpression incomplete(
            QStringLiteral("^Vysledok \\(neuplny\\): kodovanych len %1 z %2 blokov, subor \\d+ B, \\d+\\.\\d{3} bpp$")
                .arg(coded)
                .arg(blocks));
        QVERIFY2(incomplete.match(driver->text("lblFResult")).hasMatch(), qPrintable(driver->text("lblFResult")));
        // The stopped status keeps the fraction reached, bar and percentage alike.
        const int bar = driver->find<QProgressBar>("Fprogress")->value();
        // Unlike a finished encoding, which returns to 0, a stopped one keeps the point it
        // reached.
        QVERIFY(bar >= 1);
        QCOMPARE(driver->text("lblFProgress"), QStringLiteral("Prerusene uzivatelom"));
        QString percent = driver->text("lblFProgressPercent");
        QVERIFY(percent.endsWith('%'));
        percent.chop(1);
        // The bar is rounded to whole percent and the label to hundredths, so they may differ by
        // up to one half. A progress of 0.0123 gives 1 on the bar and 1.23 in the label.
        QVERIFY2(qAbs(percent.toDouble() - bar) <= 0.5, qPrintable(percent));
        driver->saveWith("btnFSaveFC", dir->filePath("partial"));
        // A partial code is saved and not refused; the warning is the last line logged, and no
        // error is reported.
        QCOMPARE(driver->log().last(),
                 QStringLiteral("Pozor: kod je neuplny (kompresia bola prerusena): kodovanych je len %1 z %2 blokov.")
                     .arg(coded)
                     .arg(blocks));
        QVERIFY(driver->errors.isEmpty());
    }

    // Releasing a finished worker sets the stop flag; the next encoding still runs to its end.
    void aSecondEncodingAfterAFinishedOneRunsToItsEnd() {
        driver->openWith("btnFLoadOriginal", dataFile("ascent256.bmp"));
        setQuickQuadtree(*driver);
        driver->click("btnFEncode");
        QVERIFY(driver->waitForEncodingEnd(0));
        // A QPointer turns null when its object is deleted, so it can tell whether the first
        // worker is gone. A plain pointer would keep its old value and tell nothing.
        const QPointer<TEncodeThread> first = driver->window->encodeThread();
        // The log keeps the lines of the first run, so the second one is awaited and judged from
        // this position.
        const qsizetype from = driver->log().size();
        driver->click("btnFEncode");
        QVERIFY(first.isNull()); // released before the new worker was made
        QVERIFY(driver->waitForEncodingEnd(from));
        const QStringList log = driver->logFrom(from);
        // A stop flag left over from releasing the first worker would end this run early and add
        // the line about the user's stop as a fourth.
        QCOMPARE(log.size(), 3);
        QCOMPARE(log[0], Started);
        QCOMPARE(log[1], Ended);
        QCOMPARE(driver->text("lblFProgress"), QStringLiteral("Hotovo"));
        QCOMPARE(QString::fromStdString(driver->window->compression()->status()), QStringLiteral("Hotovo"));
        QVERIFY(driver->window->compression()->hasRangeBlocks());
    }

    // Nothing is encoded, and the log says why (the tab holds no method).
    void encodeWithTheDecompressionTabShownEncodesNothingAndSaysWhy() {
        driver->openWith("btnFLoadOriginal", dataFile("ascent256.bmp"));
        driver->showParameterTab("tabDecompression");
        // The decoder refuses this text because it takes whole zooms only. With no error reported,
        // the encode button cannot have read the decoding parameters.
        driver->setText("leDZoom", "1.5"); // not even read
        driver->click("btnFEncode");
        // Without a worker no refresh step can log anything later.
        QVERIFY(driver->window->encodeThread() == nullptr);
        QVERIFY(driver->button("btnFEncode")->isEnabled());
        // One line with the reason, and no start line, since nothing was started.
        QCOMPARE(driver->log().size(), 1);
        QVERIFY2(driver->log().first().startsWith("Kompresia: karta Dekompresia nema metodu kompresie"),
                 qPrintable(driver->log().first()));
        QVERIFY(driver->errors.isEmpty());
    }

    // A refused parameter is reported before an earlier worker is touched: that worker,
    // the log and the code stay as they were.
    void refusedEncodingParameters_data() {
        // A row puts one bad text into one edit and gives the whole message expected; the other
        // edits of the tab keep what they had.
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // The values 0 and 256 lie just outside the limits 1 and 255. The limits themselves are
        // covered by rangeSizeLimitsAreAccepted.
        QTest::newRow("range size 0") << "tabRandomSimple"
                                      << "leRRSize"
                                      << "0"
                                      << "\"Velkost R bloku (R=D/2)\" 0 je mimo rozsahu 1..255";
        QTest::newRow("range size 256") << "tabRandomSimple"
                                        << "leRRSize"
                                        << "256"
                                        << "\"Velkost R bloku (R=D/2)\" 256 je mimo rozsahu 1..255";
        QTest::newRow("all simple range size 0") << "tabAllSimple"
                                                 << "leARSize"
                                                 << "0"
                                                 << "\"Velkost R bloku (R=D/2)\" 0 je mimo rozsahu 1..255";
        QTest::newRow("all simple range size 256") << "tabAllSimple"
                                                   << "leARSize"
                                                   << "256"
                                                   << "\"Velkost R bloku (R=D/2)\" 256 je mimo rozsahu 1..255";
        QTest::newRow("trials not an integer")
            << "tabRandomSimple"
            << "leRSearchAttempts"
            << "10.5"
            << "'10.5' nie je platne cele cislo pre \"Pocet pokusov pre vyber domeny\"";
        // 65536 is the first value above the limit of 65535.
        QTest::newRow("lattice 65536") << "tabAllSimple"
                                       << "leALattice"
                                       << "65536"
                                       << "\"Lattice (medzera medzi domenovymi blokmi)\" 65536 je mimo rozsahu "
                                          "0..65535";
        QTest::newRow("rmse not a number") << "tabAllSimple"
                                           << "leArmseMax"
                                           << "eight"
                                           << "'eight' nie je platne cislo pre \"Maximalna povolena RMSE\"";
        QTest::newRow("level 256") << "tabQuadtree"
                                   << "leQQuadMax"
                                   << "256"
                                   << "\"Quadtree velkost R max\" 256 je mimo rozsahu 0..255";
        QTest::newRow("negative level") << "tabQuadtree"
                                        << "leQQuadMin"
                                        << "-1"
                                        << "\"Quadtree velkost R min\" -1 je mimo rozsahu 0..255";
        QTest::newRow("block rmse empty") << "tabQuadtree"
                                          << "leQRMSE2"
                                          << ""
                                          << "'' nie je platne cislo pre \"Block RMSE\"";
        QTest::newRow("rd target size text") << "tabQuadtreeRD"
                                             << "leOTarget"
                                             << "big"
                                             << "'big' nie je platne cele cislo pre \"Hodnota ciela\"";
        // The text is a proper whole number, so it is refused for its value. The message speaks of
        // the target size and does not quote the edit's caption as the range messages do.
        QTest::newRow("rd target size 0") << "tabQuadtreeRD"
                                          << "leOTarget"
                                          << "0"
                                          << "target size 0 bytes must be at least 1";
        QTest::newRow("adaptive target size text") << "tabAdaptiveRD"
                                                   << "leXTarget"
                                                   << "big"
                                                   << "'big' nie je platne cele cislo pre \"Hodnota ciela\"";
        // Only the smallest level is changed; the 6 in the message is the largest level the tab
        // starts with. Changing that default means changing this text.
        QTest::newRow("adaptive levels swapped") << "tabAdaptiveRD"
                                                 << "leXQuadMin"
                                                 << "7"
                                                 << "--quad-min 7 is above --quad-max 6: the smallest level cannot "
                                                    "exceed the largest";
        // Four bits hold 0 to 15, so 16 is the first value refused. This tab refuses it before a
        // worker exists, while on the plain Quadtree tab the same value gets as far as the
        // encoder; see anEncoderFailureEndsTheEncodingAndIsReported.
        QTest::newRow("rd lattice 16") << "tabQuadtreeRD"
                                       << "leOLattice"
                                       << "16"
                                       << "quadtree lattice 16 is outside the range 0..15 (the file keeps it in "
                                          "four bits)";
    }
    void refusedEncodingParameters() {
        QFETCH(QString, tab);
        QFETCH(QString, edit);
        QFETCH(QString, text);
        QFETCH(QString, message);
        driver->openWith("btnFLoadOriginal", dataFile("ascent256.bmp"));
        // A complete encoding comes first, so that there is a worker, a log and a code which the
        // refused one could damage.
        setQuickQuadtree(*driver);
        driver->click("btnFEncode");
        QVERIFY(driver->waitForEncodingEnd(0));
        // Kept to compare identities: the same worker object must still be there after the refused
        // click.
        const TEncodeThread* worker = driver->window->encodeThread();
        const QStringList log = driver->log();
        const std::size_t blocks = driver->window->compression()->m_RangePool.m_Blocks.size();

        driver->showParameterTab(tab);
        driver->setText(edit, text);
        driver->click("btnFEncode");
        // Comparing the whole list also rules out a second message for the same mistake.
        QCOMPARE(driver->errors, QStringList{message});
        QVERIFY(driver->window->encodeThread() == worker);
        // The old worker must not have been started again either.
        QVERIFY(worker->isFinished());
        QCOMPARE(driver->log(), log);
        QCOMPARE(int(driver->window->compression()->m_CompressionType), int(ctQuadTree));
        // The type would stay the same if the code were emptied or partly replaced, so the number
        // of blocks is compared as well.
        QCOMPARE(driver->window->compression()->m_RangePool.m_Blocks.size(), blocks);
    }

    // The edge values 1 and 255 of the range size are taken: the worker starts (a side
    // of 255 needs domain blocks of 510, so a picture that holds one).
    void rangeSizeLimitsAreAccepted_data() {
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("picture");
        QTest::newRow("1") << "1"
                           << "ascent256.bmp";
        QTest::newRow("255") << "255"
                             << "ascent512.bmp";
    }
    void rangeSizeLimitsAreAccepted() {
        QFETCH(QString, size);
        QFETCH(QString, picture);
        driver->openWith("btnFLoadOriginal", dataFile(picture));
        driver->showParameterTab("tabRandomSimple");
        driver->setText("leRRSize", size);
        // One trial for each block keeps the row with size 1 quick: a 256 x 256 picture then has
        // 65536 blocks.
        driver->setText("leRSearchAttempts", "1");
        driver->click("btnFEncode");
        QVERIFY(driver->window->encodeThread() != nullptr);
        // The worker keeps its parameters by name, so this shows that the text of the edit reached
        // it unchanged and was not merely accepted.
        QCOMPARE(driver->window->encodeThread()->values().value("range-size"), size.toDouble());
        QVERIFY(driver->waitForEncodingEnd(0));
        QVERIFY(driver->errors.isEmpty());
    }

    // An encoder that throws (here: a quadtree lattice the file cannot keep, which the
    // window's reader allows) ends like a normal encoding, and its message is logged and reported.
    void anEncoderFailureEndsTheEncodingAndIsReported() {
        driver->openWith("btnFLoadOriginal", dataFile("ascent256.bmp"));
        setQuickQuadtree(*driver);
        driver->setText("leQLattice", "16");
        driver->click("btnFEncode");
        QVERIFY(driver->waitForEncodingEnd(0));
        // The error may be reported a little after the end lines are logged, so it is polled for
        // and not checked at once.
        QTRY_COMPARE(driver->errors.size(), 1);
        const QStringList log = driver->log();
        QCOMPARE(log.size(), 4);
        QCOMPARE(log[0], Started);
        QCOMPARE(log[1], Ended);
        QVERIFY2(ElapsedLine.match(log[2]).hasMatch(), qPrintable(log[2]));
        // Refused, not stopped: the status says so, the bar and its percentage agree.
        QCOMPARE(log[3], "Kompresia odmietnuta: " + driver->errors.first());
        QVERIFY(!driver->errors.first().isEmpty());
        QCOMPARE(driver->text("lblFProgress"), QStringLiteral("Kompresia odmietnuta"));
        // The bar is at 0 as after a normal end, but the percentage shows "---" and not "0%",
        // which tells a refusal from a finished run.
        QCOMPARE(driver->find<QProgressBar>("Fprogress")->value(), 0);
        QCOMPARE(driver->text("lblFProgressPercent"), QStringLiteral("---"));
        for (const QString& name : compressorButtons()) QVERIFY2(driver->button(name)->isEnabled(), qPrintable(name));
        QVERIFY(!driver->button("btnFStop")->isEnabled());

        // The window stays usable: with a lattice the file keeps the next encoding succeeds.
        driver->setText("leQLattice", "4");
        driver->click("btnFEncode");
        // The log holds the four lines of the refused run, so the wait starts after them; from
        // position 0 the old end line could be taken for the new one.
        QVERIFY(driver->waitForEncodingEnd(log.size()));
        QCOMPARE(driver->text("lblFProgress"), QStringLiteral("Hotovo"));
        // Still the one error from before: the second run added none.
        QCOMPARE(driver->errors.size(), 1);
    }

    // The save name gets ".fci" unless it contains it (case-sensitive); the log names the file.
    void saveAndLoadFci_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("used");
        QTest::newRow("no extension") << "picture"
                                      << "picture.fci";
        QTest::newRow("with extension") << "picture.fci"
                                        << "picture.fci";
        // The search for ".fci" minds upper and lower case, so ".FCI" does not count and the
        // extension is added after it.
        QTest::newRow("upper case") << "picture.FCI"
                                    << "picture.FCI.fci";
        // The name contains ".fci" and is kept, although it does not end with it.
        QTest::newRow("in the middle") << "a.fci.old"
                                       << "a.fci.old";
    }
    void saveAndLoadFci() {
        QFETCH(QString, chosen);
        QFETCH(QString, used);
        driver->openWith("btnFLoadOriginal", dataFile("ascent256.bmp"));
        setQuickQuadtree(*driver);
        driver->click("btnFEncode");
        QVERIFY(driver->waitForEncodingEnd(0));
        const QString path = dir->filePath(used);
        driver->saveWith("btnFSaveFC", dir->filePath(chosen));
        QVERIFY(driver->errors.isEmpty());
        // The driver records the filter of each save dialog, so this checks both its text and that
        // a single dialog was opened.
        QCOMPARE(driver->saveFilters, QStringList{"Fractal Compressed Image |*.fci"});
        QCOMPARE(driver->log().last(), "Subor ulozeny: " + path);
        QVERIFY(QFileInfo(path).size() > 0);
        // A single file means that nothing was written under the name as chosen when the extension
        // was added. This has to be checked before the reference file is written into the same
        // folder.
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files).size(), 1);

        // The file holds the code just made: the same bytes as the engine writes for it.
        const QString reference = dir->filePath("reference");
        // The reference is written by the window's own compressor from the code it still holds, so
        // equal bytes mean that the save button wrote that very code.
        driver->window->compression()->saveFCI(engineFileName(reference));
        QFile a(path);
        QFile b(reference);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        QCOMPARE(a.readAll(), b.readAll());

        // A fresh window starts without a code, so the type and the size found below can come only
        // from the file.
        TWindowDriver other;
        other.openWith("btnFLoadFC", path);
        QVERIFY(other.errors.isEmpty());
        QCOMPARE(other.log(), QStringList{"Subor otvoreny: " + path});
        QCOMPARE(int(other.window->compression()->m_CompressionType), int(ctQuadTree));
        QCOMPARE(int(other.window->compression()->m_Width), 256);
        // Loading does not decode.
        QVERIFY(other.bitmap("imgFResult").isNull());
    }

    // Without a code the compressor writes no file, so the window says so instead of
    // logging a save that did not happen.
    void savingWithoutACodeIsRefused() {
        driver->openWith("btnFLoadOriginal", dataFile("ascent256.bmp"));
        // An answer is prepared for a save dialog that must not open. The empty saveFilters below
        // shows that the refusal came before the dialog.
        driver->saveAnswers << dir->filePath("picture");
        driver->click("btnFSaveFC");
        QCOMPARE(driver->errors, QStringList{"Nie je co ulozit: najprv zakodujte obrazok alebo nahrajte subor .fci."});
        QVERIFY(driver->saveFilters.isEmpty());
        QVERIFY(driver->log().isEmpty());
        // The folder is looked at as well, since an unwanted file would not show in the log.
        QVERIFY(QDir(dir->path()).entryList(QDir::Files).isEmpty());
    }

    // Decoding logs its steps, sizes the result by the zoom, smooths on request, and shows
    // exactly the engine's decoding; the saved result is that picture as a 24-bit BMP.
    void decodeWithZoomAndBlurAndSaveTheResult_data() {
        QTest::addColumn<QString>("iterations");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<bool>("blur");
        QTest::addColumn<int>("blurWidth");
        QTest::newRow("defaults") << "8" << 1 << false << 3;
        QTest::newRow("zoom 2") << "8" << 2 << false << 3;
        QTest::newRow("zoom 3 blurred") << "4" << 3 << true << 3;
        // 25 is the largest width that is used as given; aBlurWidthAbove25IsUsedAs25 covers those
        // above it.
        QTest::newRow("blur 25") << "8" << 1 << true << 25;
        // With 0 iterations the decoder still gives a picture, and the window has to show the same
        // one as the engine.
        QTest::newRow("no iteration") << "0" << 1 << false << 3;
        QTest::newRow("blur width 0") << "8" << 1 << true << 0;
    }
    void decodeWithZoomAndBlurAndSaveTheResult() {
        QFETCH(QString, iterations);
        QFETCH(int, zoom);
        QFETCH(bool, blur);
        QFETCH(int, blurWidth);
        const QString fci = encodeAndSave();
        QVERIFY(!fci.isEmpty());
        // encodeAndSave has filled the log already; only the lines of the decoding are compared.
        const qsizetype from = driver->log().size();
        driver->showParameterTab("tabDecompression");
        driver->setText("leDIterations", iterations);
        driver->setText("leDZoom", QString::number(zoom));
        driver->find<QCheckBox>("cbDGauss")->setChecked(blur);
        driver->setText("leDGauss", QString::number(blurWidth));
        driver->click("btnFDecode");
        QVERIFY(driver->errors.isEmpty());
        // Blurring adds no line of its own, so the same four lines are expected in every row.
        QCOMPARE(driver->logFrom(from), (QStringList{"Zacinam dekompresovat.", "Koniec dekompresie.",
                                                     "Zacinam vykreslovat.", "Koniec vykreslovania."}));
        const TPixels expected = engineDecode(fci, iterations.toInt(), zoom, blur, blurWidth);
        // The code is of a 256 x 256 picture, so a zoom of 3 gives 768 x 768.
        QCOMPARE(driver->bitmap("imgFResult").size(), QSize(256 * zoom, 256 * zoom));
        QVERIFY(driver->pixels("imgFResult") == expected);

        const QString saved = dir->filePath("result.bmp");
        driver->saveWith("btnFSaveBMP", dir->filePath("result"));
        QVERIFY(driver->errors.isEmpty());
        QCOMPARE(driver->log().last(), "Subor ulozeny: " + saved);
        // Reading the file back checks the pixels; the header and the exact bytes are checked
        // separately below.
        QVERIFY(readBitmapGray(engineFileName(saved)) == expected);
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // In a BMP file the bits per pixel are a two-byte field at offset 28, low byte first.
        // Thirty bytes reach just to its end, and for 24 the low byte alone holds the value.
        const QByteArray header = file.read(30);
        QCOMPARE(int(header[28]), 24); // bits per pixel
        // The same bytes as the engine's bitmap writer gives for that picture.
        const QString reference = dir->filePath("reference.bmp");
        writeBitmapGray(engineFileName(reference), expected);
        QFile ref(reference);
        QVERIFY(ref.open(QIODevice::ReadOnly));
        // The header check has moved the file position to 30. Without going back, readAll would
        // return the rest of the file and the comparison would fail.
        file.seek(0);
        QCOMPARE(file.readAll(), ref.readAll());
    }

    void aBlurWidthAbove25IsUsedAs25_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("logged");
        QTest::newRow("30") << 30 << true;
        QTest::newRow("26") << 26 << true;
        // The limit itself is allowed and must not be logged as a correction.
        QTest::newRow("25") << 25 << false;
    }
    void aBlurWidthAbove25IsUsedAs25() {
        QFETCH(int, width);
        QFETCH(bool, logged);
        const QString fci = encodeAndSave();
        QVERIFY(!fci.isEmpty());
        const qsizetype from = driver->log().size();
        driver->showParameterTab("tabDecompression");
        driver->find<QCheckBox>("cbDGauss")->setChecked(true);
        driver->setText("leDGauss", QString::number(width));
        driver->click("btnFDecode");
        const QStringList log = driver->logFrom(from);
        QCOMPARE(log.contains("m_DGaussParam > 25, -> m_DGaussParam = 25"), logged);
        // The correction is noted right after the start line, so before the decoding has ended.
        if (logged) QCOMPARE(log[1], QStringLiteral("m_DGaussParam > 25, -> m_DGaussParam = 25"));
        // The expected width is 25 in all rows, also for 30 and 26: the log line alone would not
        // prove that the smaller width was really used.
        QVERIFY(driver->pixels("imgFResult") == engineDecode(fci, 8, 1, true, 25));
    }

    // A refused decoding parameter comes after the first log line and changes no picture.
    void refusedDecodingParameters_data() {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // The engine's decode takes the zoom as a real number, but the edit accepts whole numbers
        // only.
        QTest::newRow("zoom 1.5") << "leDZoom"
                                  << "1.5"
                                  << "'1.5' nie je platne cele cislo pre \"Zoom (pri dekompresii)\"";
        QTest::newRow("iterations 256") << "leDIterations"
                                        << "256"
                                        << "\"Pocet iteracii (pri dekompresii)\" 256 je mimo rozsahu 0..255";
        QTest::newRow("blur width text") << "leDGauss"
                                         << "x"
                                         << "'x' nie je platne cele cislo pre \"Rozsah Gaussian Blur [v pixeloch]\"";
        // 256 * 300 = 76800 is above 65535. The zoom reads as a valid number, so it is the
        // resulting width that is refused and named in the message.
        QTest::newRow("zoom too large") << "leDZoom"
                                        << "300"
                                        << "result width 76800 is outside the range 0..65535";
        // A minus sign is no reading error; the refusal comes from the width, 256 * -1 = -256.
        QTest::newRow("negative zoom") << "leDZoom"
                                       << "-1"
                                       << "result width -256 is outside the range 0..65535";
    }
    void refusedDecodingParameters() {
        QFETCH(QString, edit);
        QFETCH(QString, text);
        QFETCH(QString, message);
        QVERIFY(!encodeAndSave().isEmpty());
        // A good decoding first, so that there is a picture which the refused one could spoil.
        driver->click("btnFDecode");
        const QImage before = driver->bitmap("imgFResult");
        QVERIFY(!before.isNull());
        const qsizetype from = driver->log().size();
        driver->setText(edit, text);
        driver->click("btnFDecode");
        QCOMPARE(driver->errors, QStringList{message});
        // The start line is written before the parameters are read and therefore stays. The
        // missing end line shows that the decoding went no further.
        QCOMPARE(driver->logFrom(from), QStringList{"Zacinam dekompresovat."});
        QCOMPARE(driver->bitmap("imgFResult"), before);
    }

    // Without a code the size comes from the loaded bitmap, 256 * 2 = 512. The log stops after its
    // first line, because there is nothing to decode, and this does not count as an error.
    void decodingWithoutACodeOnlySizesTheResult() {
        driver->openWith("btnFLoadOriginal", dataFile("ascent256.bmp"));
        driver->setText("leDZoom", "2");
        driver->click("btnFDecode");
        QVERIFY(driver->errors.isEmpty());
        QCOMPARE(driver->log(), QStringList{"Zacinam dekompresovat."});
        QCOMPARE(driver->bitmap("imgFResult").size(), QSize(512, 512));
    }

    // A bigger bitmap loaded after the code does not size the result: it is the code's picture.
    void theResultIsSizedFromTheCodeNotFromALaterBitmap_data() {
        QTest::addColumn<QString>("later");
        // If the later bitmap set the size, a zoom of 2 would give 1024 x 1024 here and not the
        // expected 512 x 512.
        QTest::newRow("bigger") << "ascent512.bmp";
        // The same size as the encoded picture, so this row depends on the pixels: the result must
        // still be that of the code.
        QTest::newRow("other picture") << "camera256.bmp";
    }
    void theResultIsSizedFromTheCodeNotFromALaterBitmap() {
        QFETCH(QString, later);
        const QString fci = encodeAndSave();
        QVERIFY(!fci.isEmpty());
        driver->openWith("btnFLoadOriginal", dataFile(later));
        driver->setText("leDZoom", "2");
        driver->click("btnFDecode");
        QVERIFY(driver->errors.isEmpty());
        QCOMPARE(driver->bitmap("imgFResult").size(), QSize(512, 512));
        QVERIFY(driver->pixels("imgFResult") == engineDecode(fci, 8, 2));
    }

    // A damaged .fci file is reported and the code held before stays, decoding as before.
    void aDamagedFciFileChangesNothing_data() {
        QTest::addColumn<QString>("damage");
        QTest::newRow("not zlib") << "garbage";
        QTest::newRow("truncated") << "truncated";
        QTest::newRow("empty") << "empty";
        QTest::newRow("missing") << "missing";
    }
    void aDamagedFciFileChangesNothing() {
        QFETCH(QString, damage);
        const QString fci = encodeAndSave();
        QVERIFY(!fci.isEmpty());
        driver->click("btnFDecode");
        // Taken from the good code, as the measure for the decoding after the failed load.
        const QImage before = driver->bitmap("imgFResult");
        const QString damaged = dir->filePath("damaged.fci");
        QFile source(fci);
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray good = source.readAll();
        // The "missing" row makes no file at all, and the "empty" row opens one and writes
        // nothing. The file object ends with this block, which closes the file and flushes its
        // bytes before the window opens it.
        if (damage != "missing") {
            QFile file(damaged);
            QVERIFY(file.open(QIODevice::WriteOnly));
            if (damage == "garbage") file.write(QByteArray(200, 'x'));
            if (damage == "truncated") file.write(good.left(good.size() / 2));
        }
        const qsizetype from = driver->log().size();
        driver->openWith("btnFLoadFC", damaged);
        QCOMPARE(driver->errors.size(), 1);
        QVERIFY2(driver->errors.first().contains(damaged), qPrintable(driver->errors.first()));
        // A failed load is told through the error alone; the line about an opened file must not
        // appear.
        QVERIFY(driver->logFrom(from).isEmpty());
        // The old picture could still be on show although the code was lost. Decoding again proves
        // that the compressor holds the code.
        driver->click("btnFDecode");
        QCOMPARE(driver->errors.size(), 1);
        QCOMPARE(driver->bitmap("imgFResult"), before);
    }

    // Progress is shown as round(P x 100) on the bar and round(P x 10000) / 100 percent with
    // the user's decimal separator.
    void progressFormatting_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<double>("progress");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("percent");
        QTest::newRow("zero") << "C" << 0.0 << 0 << "0%";
        // The bar gets round(12.3456) = 12. The label gets round(1234.56) / 100 = 12.35, so the
        // two are rounded independently from the same progress.
        QTest::newRow("fraction") << "C" << 0.123456 << 12 << "12.35%";
        QTest::newRow("comma") << "sk_SK" << 0.123456 << 12 << "12,35%";
        // 12.5 lies halfway between two positions and goes to the even one, 12. Rounding halves up
        // would give 13.
        QTest::newRow("tie to even") << "C" << 0.125 << 12 << "12.5%";
        // The same tie at the low end: 0.5 goes to 0, so the bar stays empty while the label
        // already says 0.5%.
        QTest::newRow("position tie") << "C" << 0.005 << 0 << "0.5%";
        QTest::newRow("whole") << "C" << 1.0 << 100 << "100%";
    }
    void progressFormatting() {
        QFETCH(QString, locale);
        QFETCH(double, progress);
        QFETCH(int, position);
        QFETCH(QString, percent);
        // Changes the default locale of the whole process; cleanup sets it back, also when a check
        // below fails.
        QLocale::setDefault(QLocale(locale));
        TFractalCompression& c = *driver->window->compression();
        // The progress and the status are written straight into the compressor and shown by a
        // direct call to updateProgress. No worker runs, so the values cannot move before they are
        // checked.
        c.m_Progress.store(progress);
        c.setStatus("Hladam vhodne transformacie");
        driver->window->updateProgress();
        QCOMPARE(driver->find<QProgressBar>("Fprogress")->value(), position);
        QCOMPARE(driver->text("lblFProgressPercent"), percent);
        QCOMPARE(driver->text("lblFProgress"), QStringLiteral("Hladam vhodne transformacie"));
    }

    // Every log line is the local time in the user's long time format, a blank and the text.
    void logLinesCarryTheTime() {
        driver->window->logMessage("first");
        driver->window->logMessage("second line");
        const QStringList lines =
            driver->find<QPlainTextEdit>("memoFLog")->toPlainText().split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        const QString format = TfrmMain::logTimeFormat();
        // In Qt's time formats a "t" stands for the time zone. It must be gone from the format, so
        // that the stamp is a plain time that can be parsed back with the same format.
        QVERIFY(!format.contains('t'));
        for (const QString& line : lines) {
            // Some locales have blanks inside the time itself, as before AM or PM, so the search
            // for the blank that ends the stamp starts near the length of the format. For
            // "HH:mm:ss", 8 characters long, it starts at index 7 and finds the blank at 8.
            const QString stamp = line.left(line.indexOf(' ', format.size() - 1));
            QVERIFY2(QLocale().toTime(stamp, format).isValid(), qPrintable(line));
        }
        QVERIFY(lines[1].endsWith(" second line"));
        // The driver's log() returns the lines without their stamps, which is why the other tests
        // can compare log texts exactly.
        QCOMPARE(driver->log(), (QStringList{"first", "second line"}));
    }

    void drawPixelsWritesTheGrayIntoEveryChannel() {
        TPixels m(3, 2);
        for (std::size_t x = 0; x < 3; ++x)
            for (std::size_t y = 0; y < 2; ++y) m[x][y] = static_cast<std::uint8_t>(10 * x + 100 * y);
        // The canvas is one column and one row larger than the pixels and filled with white, so
        // that a write outside the given rectangle can be seen.
        QImage canvas(4, 3, QImage::Format_RGB32);
        canvas.fill(Qt::white);
        TfrmMain::drawPixels(m, canvas, 0, 0, 3, 2);
        // The pixel at (2, 1) holds 10 * 2 + 100 * 1 = 120. Different steps for x and y would
        // expose swapped coordinates.
        QCOMPARE(canvas.pixel(2, 1), qRgb(120, 120, 120));
        QCOMPARE(canvas.pixel(0, 0), qRgb(0, 0, 0));
        QCOMPARE(canvas.pixel(3, 2), qRgb(255, 255, 255)); // outside the rectangle
        // A width of 4 fits the canvas but not the 3 columns of pixels, so the call must throw and
        // not read past them.
        QVERIFY_THROWS_EXCEPTION(ERangeError, TfrmMain::drawPixels(m, canvas, 0, 0, 4, 2));
    }

private:
    // Loads ascent256, encodes it quickly and saves the code; the .fci path, or empty.
    QString encodeAndSave() {
        driver->openWith("btnFLoadOriginal", dataFile("ascent256.bmp"));
        setQuickQuadtree(*driver);
        // The log is not empty for a caller that has done something before, so the wait starts at
        // its present end.
        const qsizetype from = driver->log().size();
        driver->click("btnFEncode");
        // A QVERIFY cannot be used here, as it returns no value on failure. An empty path tells
        // the caller, which has to check it before going on.
        if (!driver->waitForEncodingEnd(from)) return {};
        const QString path = dir->filePath("code.fci");
        driver->saveWith("btnFSaveFC", path);
        // Any error counts, also one from loading the bitmap. On success the window still holds
        // the saved code, so callers can decode at once without loading the file.
        return driver->errors.isEmpty() ? path : QString();
    }
};

// Supplies main() for this test program; the .moc file included next belongs to the Q_OBJECT class
// defined above.
QTEST_MAIN(TestFractalPage)
#include "test_fractalPage.moc"
