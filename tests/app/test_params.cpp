// Reading the window's edits: integers in their ranges, reals with the user's decimal
// separator, the save-name extension rule, and reals shown with that separator.
#include <QLocale>
#include <QTest>

#include "app/uParamReaders.h"
#include "app/uUpdateFormThread.h"
#include "image/uErrors.h"

using namespace vortanex;

// Calls the functions that turn typed text into numbers, numbers into text and chosen names into
// file names, directly and without a window. Accepted and refused inputs have separate tables: the
// first compare the returned value, the second expect an exception and compare its message word
// for word. The default QLocale is process-wide state that one test changes, so cleanup puts it
// back and the rows do not depend on their order.
class TestParams : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this slot after each data row, also after a failed one, so a locale with a
    // decimal comma cannot leak into the next row.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void integers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("low");
        QTest::addColumn<qint64>("high");
        QTest::addColumn<qint64>("value");
        // The qint64() casts are needed: a bare 4 is an int, and Qt Test rejects a value whose
        // type differs from that of its column.
        QTest::newRow("plain") << "4" << qint64(1) << qint64(255) << qint64(4);
        // Both ends of the range are allowed: 1 and 255 pass for 1..255, while refusedIntegers has
        // 0 and 256 failing for the same range.
        QTest::newRow("lowest") << "1" << qint64(1) << qint64(255) << qint64(1);
        QTest::newRow("highest") << "255" << qint64(1) << qint64(255) << qint64(255);
        QTest::newRow("blanks around") << " 12 " << qint64(0) << qint64(65535) << qint64(12);
        QTest::newRow("plus sign") << "+7" << qint64(0) << qint64(255) << qint64(7);
        QTest::newRow("negative 32-bit") << "-2147483648" << qint64(INT32_MIN) << qint64(INT32_MAX)
                                         << qint64(INT32_MIN);
        QTest::newRow("leading zeros") << "007" << qint64(0) << qint64(255) << qint64(7);
    }
    void integers() {
        QFETCH(QString, text);
        QFETCH(qint64, low);
        QFETCH(qint64, high);
        QFETCH(qint64, value);
        QCOMPARE(readInteger(text, "Caption", low, high), value);
    }

    // A refused text names the edit's caption and the value; range errors give the range.
    void refusedIntegers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("low");
        QTest::addColumn<qint64>("high");
        // True expects ERangeError, for a well-formed integer outside low..high; false expects
        // another VortanexError, for text that is not an integer at all.
        QTest::addColumn<bool>("rangeError");
        QTest::addColumn<QString>("message");
        QTest::newRow("range size 0") << "0" << qint64(1) << qint64(255) << true
                                      << "\"Caption\" 0 je mimo rozsahu 1..255";
        QTest::newRow("range size 256") << "256" << qint64(1) << qint64(255) << true
                                        << "\"Caption\" 256 je mimo rozsahu 1..255";
        QTest::newRow("negative lattice")
            << "-1" << qint64(0) << qint64(65535) << true << "\"Caption\" -1 je mimo rozsahu 0..65535";
        // The number does not fit in a qint64, whose maximum is about 9.2e18, but it must still
        // count as out of range and not as malformed. The message repeats the typed digits, since
        // no converted value could hold them.
        QTest::newRow("beyond 64 bits") << "99999999999999999999" << qint64(0) << qint64(255) << true
                                        << "\"Caption\" 99999999999999999999 je mimo rozsahu 0..255";
        QTest::newRow("zoom 1.5") << "1.5" << qint64(INT32_MIN) << qint64(INT32_MAX) << false
                                  << "'1.5' nie je platne cele cislo pre \"Caption\"";
        QTest::newRow("empty") << "" << qint64(0) << qint64(255) << false
                               << "'' nie je platne cele cislo pre \"Caption\"";
        QTest::newRow("word") << "abc" << qint64(0) << qint64(255) << false
                              << "'abc' nie je platne cele cislo pre \"Caption\"";
        QTest::newRow("hex") << "0x10" << qint64(0) << qint64(255) << false
                             << "'0x10' nie je platne cele cislo pre \"Caption\"";
        // The range -10..10 contains -3, so this refusal can only come from the second sign.
        QTest::newRow("two signs") << "+-3" << qint64(-10) << qint64(10) << false
                                   << "'+-3' nie je platne cele cislo pre \"Caption\"";
    }
    void refusedIntegers() {
        QFETCH(QString, text);
        QFETCH(qint64, low);
        QFETCH(qint64, high);
        QFETCH(bool, rangeError);
        QFETCH(QString, message);
        try {
            readInteger(text, "Caption", low, high);
            // Reached only when readInteger returned normally, so text that is wrongly accepted
            // fails here and does not pass unnoticed.
            QFAIL("accepted");
        } catch (const ERangeError& e) {
            // Handlers are tried from top to bottom. The one for ERangeError has to stay ahead of
            // any handler for a base class of it, which would otherwise catch the range errors
            // first.
            QVERIFY(rangeError);
            QCOMPARE(QString::fromStdString(e.what()), message);
        } catch (const VortanexError& e) {
            QVERIFY(!rangeError);
            QCOMPARE(QString::fromStdString(e.what()), message);
        }
    }

    void reals_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<char>("separator");
        QTest::addColumn<double>("value");
        QTest::newRow("integer") << "8" << '.' << 8.0;
        QTest::newRow("point") << "8.5" << '.' << 8.5;
        QTest::newRow("comma") << "8,5" << ',' << 8.5;
        QTest::newRow("exponent") << "1E3" << '.' << 1000.0;
        // The separator applies to the mantissa of a number with an exponent too: 2,5e-1 is 2.5 *
        // 0.1 = 0.25.
        QTest::newRow("exponent with comma") << "2,5e-1" << ',' << 0.25;
        QTest::newRow("negative") << "-0.125" << '.' << -0.125;
        QTest::newRow("plus") << "+3" << '.' << 3.0;
        QTest::newRow("blanks") << " 256 " << '.' << 256.0;
    }
    void reals() {
        QFETCH(QString, text);
        QFETCH(char, separator);
        QFETCH(double, value);
        // QCOMPARE compares doubles with a small relative tolerance, not bit for bit.
        QCOMPARE(readReal(text, "Caption", separator), value);
    }

    void refusedReals_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<char>("separator");
        // Only the given separator is accepted. The point is not a fallback where the comma is
        // expected, nor the other way round.
        QTest::newRow("point where comma is the separator") << "8.5" << ',';
        QTest::newRow("comma where point is the separator") << "8,5" << '.';
        QTest::newRow("empty") << "" << '.';
        QTest::newRow("word") << "abc" << '.';
        // "inf" and "nan" are refused although C's own number parsing accepts them, so a caller
        // gets a finite value or an exception.
        QTest::newRow("infinity") << "inf" << '.';
        QTest::newRow("not a number") << "nan" << '.';
        // 1e400 is well-formed but above the largest double, about 1.8e308. Unlike the integers,
        // it gets the same message as malformed text.
        QTest::newRow("overflow") << "1e400" << '.';
        QTest::newRow("trailing text") << "8x" << '.';
    }
    void refusedReals() {
        QFETCH(QString, text);
        QFETCH(char, separator);
        try {
            readReal(text, "Quadtree RMSE", separator);
            QFAIL("accepted");
        } catch (const VortanexError& e) {
            QCOMPARE(QString::fromStdString(e.what()), "'" + text + "' nie je platne cislo pre \"Quadtree RMSE\"");
        }
    }

    void userSeparatorFollowsLocale_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("C") << "C"
                           << "12.35"
                           << "12.35";
        QTest::newRow("Slovak") << "sk_SK"
                                << "12,35"
                                << "12,35";
        QTest::newRow("German") << "de_DE"
                                << "12,35"
                                << "12,35";
    }
    void userSeparatorFollowsLocale() {
        QFETCH(QString, locale);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QLocale::setDefault(QLocale(locale));
        // Without a separator argument readReal must follow the default locale set just above:
        // "12,35" gives 12.35 under sk_SK and de_DE.
        QCOMPARE(readReal(typed, "Caption"), 12.35);
        QCOMPARE(formatReal(12.35), shown);
        // The exponent form is the same in the three locales: a capital E, no plus sign and no
        // decimal part.
        QCOMPARE(formatReal(1e99), QStringLiteral("1E99"));
    }

    // Elapsed time: the absolute difference of two times of day, in whole milliseconds.
    void elapsedTimes_data() {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<qint64>("milliseconds");
        QTest::newRow("same moment") << 0.5 << 0.5 << qint64(0);
        // Times are fractions of a day of 86400000 ms: (0.5 - 0.25) * 86400000 = 21600000.
        QTest::newRow("six hours") << 0.25 << 0.5 << qint64(21600000);
        QTest::newRow("end before start") << 0.5 << 0.25 << qint64(21600000);
        // Midnight gets no special treatment: from 0.75 to 0.0 the difference is 0.75 of a day,
        // 64800000 ms, not the quarter of a day up to midnight.
        QTest::newRow("across midnight") << 0.75 << 0.0 << qint64(64800000);
        // One and a half milliseconds give 1, so the fraction is dropped and not rounded.
        QTest::newRow("truncated") << 0.0 << 1.5 / 86400000 << qint64(1);
    }
    void elapsedTimes() {
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(qint64, milliseconds);
        QCOMPARE(elapsedMilliseconds(start, end), milliseconds);
    }

    void saveNames_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("used");
        QTest::newRow("no extension") << "picture"
                                      << ".fci"
                                      << "picture.fci";
        QTest::newRow("upper case is not the extension") << "picture.FCI"
                                                         << ".fci"
                                                         << "picture.FCI.fci";
        // The extension is looked for anywhere in the name, not just at its end, so this name
        // stays unchanged. The search is case-sensitive, which is why "picture.FCI" above gets a
        // second extension.
        QTest::newRow("in the middle") << "a.fci.old"
                                       << ".fci"
                                       << "a.fci.old";
        QTest::newRow("bitmap") << "picture"
                                << ".bmp"
                                << "picture.bmp";
        QTest::newRow("bitmap kept") << "/tmp/x.bmp"
                                     << ".bmp"
                                     << "/tmp/x.bmp";
        QTest::newRow("jpeg upper case") << "picture.JPG"
                                         << ".jpg"
                                         << "picture.JPG.jpg";
        // The search covers the whole path: ".jpg" in the folder name is enough for nothing to be
        // added to "picture".
        QTest::newRow("in a folder name") << "/tmp/a.jpg/picture"
                                          << ".jpg"
                                          << "/tmp/a.jpg/picture";
    }
    void saveNames() {
        QFETCH(QString, chosen);
        QFETCH(QString, extension);
        QFETCH(QString, used);
        QCOMPARE(withExtension(chosen, extension), used);
    }
};

QTEST_MAIN(TestParams)
#include "test_params.moc"
