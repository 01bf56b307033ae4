// The JPEG page: a loaded bitmap written as a grayscale JPEG, the time label, the result
// shown as it reads back, the save-name rule, and the qualities it refuses.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "app/uParamReaders.h"
#include "io/uBitmapIO.h"
#include "io/uJpegIO.h"
#include "windowTestFixture.h"

using namespace vortanex;
using namespace vortanex::test;

namespace {

// Drives the JPEG page through the window's driver, giving a button the file name its dialog
// should answer with, then checks the files, pixels, errors and label left behind. Expected
// results come from calling readBitmapGray, writeJpegGray and readJpegGray directly, so the page
// is compared with the engine and not with stored bytes. The tests that expect an empty folder,
// label or result rely on starting without anything left by an earlier test.
const QRegularExpression TimeLabel(QStringLiteral("^Uplynulo :\\d+ ms$"));

// A file that cannot be opened gives an empty array, the same as an empty file, so a missing
// output shows up as a mismatch against a reference that has bytes.
QByteArray contents(const QString& name) {
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestJpegPage : public TWindowTest {
    Q_OBJECT

private slots:
    void loadingShowsTheBitmapWithoutTheCompressor() {
        driver->openWith("btnJLoadBMP", dataFile("camera256.bmp"));
        QVERIFY(driver->errors.isEmpty());
        QVERIFY(driver->pixels("imgJOriginal") == readBitmapGray(engineFileName(dataFile("camera256.bmp"))));
        // A width still 0 shows that loading here did not hand the picture to the compression
        // object.
        QCOMPARE(int(driver->window->compression()->m_Width), 0);
        QVERIFY(driver->log().isEmpty());
    }

    // The file is the engine's JPEG of the shown picture, named by the ".jpg" rule; the time
    // label reads "Uplynulo :N ms" and the result shows the file as it reads back.
    void savingWritesTheJpegAndShowsIt_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("used");
        QTest::addColumn<int>("quality");
        QTest::newRow("no extension") << "picture"
                                      << "picture.jpg" << 90;
        QTest::newRow("with extension") << "picture.jpg"
                                        << "picture.jpg" << 90;
        // The match is case sensitive: "picture.JPG" holds no ".jpg", so the extension is added
        // after it.
        QTest::newRow("upper case") << "picture.JPG"
                                    << "picture.JPG.jpg" << 90;
        // A ".jpg" anywhere in the name is enough, not just at its end, so "a.jpg.old" is used as
        // it stands.
        QTest::newRow("in the middle") << "a.jpg.old"
                                       << "a.jpg.old" << 75;
        // 1 and 100 are the two ends of the accepted range.
        QTest::newRow("quality 1") << "low"
                                   << "low.jpg" << 1;
        QTest::newRow("quality 100") << "high"
                                     << "high.jpg" << 100;
    }
    void savingWritesTheJpegAndShowsIt() {
        QFETCH(QString, chosen);
        QFETCH(QString, used);
        QFETCH(int, quality);
        driver->openWith("btnJLoadBMP", dataFile("ascent256.bmp"));
        driver->setText("leJQuality", QString::number(quality));
        driver->saveWith("btnJSaveJPEG", dir->filePath(chosen));
        QVERIFY(driver->errors.isEmpty());
        QCOMPARE(driver->saveFilters, QStringList{"JPEG image (Grayscale)|*.jpg"});
        const QString path = dir->filePath(used);
        QVERIFY2(TimeLabel.match(driver->text("lblTime")).hasMatch(), qPrintable(driver->text("lblTime")));
        // Must come before the reference is written, because it expects the saved file to be alone
        // in the folder.
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList{used});

        const QString reference = dir->filePath("reference");
        writeJpegGray(engineFileName(reference), readBitmapGray(engineFileName(dataFile("ascent256.bmp"))), quality);
        QCOMPARE(contents(path), contents(reference));
        // JPEG loses detail, so the result is compared with the decoded file and not with the
        // loaded bitmap.
        QVERIFY(driver->pixels("imgJResult") == readJpegGray(engineFileName(path)));
        QCOMPARE(driver->bitmap("imgJResult").size(), QSize(256, 256));
        QVERIFY(driver->log().isEmpty());
    }

    // Quality outside 1..100 or not an integer: reported before anything is written.
    void refusedQualities_data() {
        QTest::addColumn<QString>("quality");
        QTest::addColumn<QString>("message");
        QTest::newRow("0") << "0"
                           << "\"Kvalita kompresie\" 0 je mimo rozsahu 1..100";
        QTest::newRow("101") << "101"
                             << "\"Kvalita kompresie\" 101 je mimo rozsahu 1..100";
        // Text that is no integer fails before the range is looked at, hence the other message,
        // although 90.5 lies between 1 and 100.
        QTest::newRow("real") << "90.5"
                              << "'90.5' nie je platne cele cislo pre \"Kvalita kompresie\"";
        QTest::newRow("empty") << ""
                               << "'' nie je platne cele cislo pre \"Kvalita kompresie\"";
    }
    void refusedQualities() {
        QFETCH(QString, quality);
        QFETCH(QString, message);
        driver->openWith("btnJLoadBMP", dataFile("ascent256.bmp"));
        // This save runs with the quality the page starts with and gives the label, result and
        // file that the refusals must leave alone.
        driver->saveWith("btnJSaveJPEG", dir->filePath("first"));
        const QString timeBefore = driver->text("lblTime");
        const QImage resultBefore = driver->bitmap("imgJResult");
        const QByteArray fileBefore = contents(dir->filePath("first.jpg"));

        driver->setText("leJQuality", quality);
        driver->saveWith("btnJSaveJPEG", dir->filePath("second"));
        // Aims at the existing first.jpg: a quality check made only after opening the file for
        // writing could already have emptied it.
        driver->saveWith("btnJSaveJPEG", dir->filePath("first"));
        // One message for each refused attempt, and none from the first save.
        QCOMPARE(driver->errors, (QStringList{message, message}));
        QVERIFY(!QFileInfo::exists(dir->filePath("second.jpg")));
        QCOMPARE(contents(dir->filePath("first.jpg")), fileBefore);
        QCOMPARE(driver->text("lblTime"), timeBefore);
        QCOMPARE(driver->bitmap("imgJResult"), resultBefore);
    }

    // Nothing loaded: refused with a message before the dialog, nothing written, no time
    // shown; with a picture the dialog asks with its filter.
    void savingWithoutAPictureIsRefused() {
        driver->saveWith("btnJSaveJPEG", dir->filePath("empty"));
        QCOMPARE(driver->errors, QStringList{"Nie je nahraty ziadny obrazok: najprv nahrajte original (BMP)."});
        // No recorded filter means the save dialog was never asked.
        QVERIFY(driver->saveFilters.isEmpty());
        QVERIFY(QDir(dir->path()).entryList(QDir::Files).isEmpty());
        QCOMPARE(driver->text("lblTime"), QString());
        QVERIFY(driver->bitmap("imgJResult").isNull());
        // Drops any answer left from the refused attempt, so that the next dialog cannot pick it
        // up and save under that name.
        driver->saveAnswers.clear();
        driver->openWith("btnJLoadBMP", dataFile("ascent256.bmp"));
        driver->click("btnJSaveJPEG");
        QCOMPARE(driver->saveFilters, QStringList{"JPEG image (Grayscale)|*.jpg"});
    }

    // A file that cannot be written is reported and leaves the label and the result.
    void anUnwritableFileChangesNothing() {
        driver->openWith("btnJLoadBMP", dataFile("ascent256.bmp"));
        driver->saveWith("btnJSaveJPEG", dir->filePath("no such folder/picture"));
        QCOMPARE(driver->errors.size(), 1);
        // The message holds the name with ".jpg" added, so the naming rule is applied before the
        // write is tried.
        QVERIFY2(driver->errors.first().contains("picture.jpg"), qPrintable(driver->errors.first()));
        QCOMPARE(driver->text("lblTime"), QString());
        QVERIFY(driver->bitmap("imgJResult").isNull());
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included after it.
QTEST_MAIN(TestJpegPage)
#include "test_jpegPage.moc"
