// The window as it starts: caption, size, pages, every widget by name with its caption
// and default text, labels left of their edits, and the file dialogs' filters.
#include <QGroupBox>
#include <QLayout>
#include <QScrollBar>

#include "windowTestFixture.h"

using namespace vortanex;
using namespace vortanex::test;

// Compares the main window in its starting state with tables of expected names, captions, texts
// and sizes, then presses load and save buttons to see which filter their dialogs get. A check
// with a matching _data slot runs once per row: Qt Test lets that slot fill the table, and the
// check fetches its columns by name. Widgets are looked up by object name through the inherited
// driver, so renaming one in the window breaks its rows here. The two geometry checks show the
// window first, because sizes are not final before layout has run; the other checks read
// properties or recorded dialog calls.
class TestLayout : public TWindowTest {
    Q_OBJECT

private slots:
    // The current pages are compared by object name, not by caption, so a reworded tab fails only
    // in pageCaptions.
    void startsOnFractalPageWithQuadtreeTab() {
        const TfrmMain& window = *driver->window;
        QCOMPARE(window.windowTitle(), QStringLiteral("Vortanex"));
        // The size is exact, so a change to the window's default width or height must be made here
        // too.
        QCOMPARE(window.size(), QSize(845, 601));
        QCOMPARE(driver->find<QTabWidget>("pageMain")->currentWidget()->objectName(), QString("tabFractalCompression"));
        QCOMPARE(driver->find<QTabWidget>("pageFCompressionType")->currentWidget()->objectName(),
                 QString("tabQuadtree"));
        // The compression object has to exist from the start, while the encode thread must still
        // be null because nothing has been encoded yet.
        QVERIFY(window.compression() != nullptr);
        QVERIFY(window.encodeThread() == nullptr);
        QVERIFY(driver->log().isEmpty());
    }

    void buttonsStartNotEncoding() {
        // QVERIFY2 prints the button's name on failure; a plain QVERIFY in this loop would not
        // tell which button was disabled.
        for (const QString& name : compressorButtons()) QVERIFY2(driver->button(name)->isEnabled(), qPrintable(name));
        QVERIFY(!driver->button("btnFStop")->isEnabled());
        // isHidden() reads the widget's own hidden state. Testing for !isVisible() would prove
        // less, since a child also counts as not visible when just its parent is not shown.
        QVERIFY(driver->button("Button1")->isHidden());
    }

    void pageCaptions_data() {
        // The columns are the object name of the tab widget, the object name of the page inside
        // it, and the caption on its tab. Qt Test stores a string literal streamed into a row as a
        // QString, so these columns must be declared as QString.
        QTest::addColumn<QString>("tabs");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("caption");
        QTest::newRow("fractal") << "pageMain"
                                 << "tabFractalCompression"
                                 << "Fraktalova kompresia";
        QTest::newRow("jpeg") << "pageMain"
                              << "tabJpegCompression"
                              << "JPEG Kompresia";
        QTest::newRow("comparison") << "pageMain"
                                    << "tabComparison"
                                    << "Porovnanie kvality obrazu";
        QTest::newRow("random simple") << "pageFCompressionType"
                                       << "tabRandomSimple"
                                       << "Random Simple";
        QTest::newRow("all simple") << "pageFCompressionType"
                                    << "tabAllSimple"
                                    << "All Simple";
        QTest::newRow("quadtree") << "pageFCompressionType"
                                  << "tabQuadtree"
                                  << "Quadtree";
        QTest::newRow("quadtree rd") << "pageFCompressionType"
                                     << "tabQuadtreeRD"
                                     << "Quadtree RD";
        QTest::newRow("adaptive rd") << "pageFCompressionType"
                                     << "tabAdaptiveRD"
                                     << "Adaptive RD";
        QTest::newRow("decompression") << "pageFCompressionType"
                                       << "tabDecompression"
                                       << "Dekompresia";
    }
    void pageCaptions() {
        QFETCH(QString, tabs);
        QFETCH(QString, page);
        QFETCH(QString, caption);
        auto* pages = driver->find<QTabWidget>(tabs);
        // indexOf() gives -1 for a page that is not in this tab widget, and tabText(-1) is an
        // empty string. A page moved to the other tab widget therefore fails the comparison even
        // if its caption is unchanged.
        QCOMPARE(pages->tabText(pages->indexOf(driver->find<QWidget>(page))), caption);
    }

    void buttonCaptions_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::newRow("load original") << "btnFLoadOriginal"
                                       << "Nahraj original - BMP";
        QTest::newRow("encode") << "btnFEncode"
                                << "Kompresia";
        QTest::newRow("save fci") << "btnFSaveFC"
                                  << "Uloz vysledok - FCI";
        QTest::newRow("stop") << "btnFStop"
                              << "Kompresia STOP";
        QTest::newRow("load fci") << "btnFLoadFC"
                                  << "Nahraj FCI";
        QTest::newRow("decode") << "btnFDecode"
                                << "Dekompresia";
        QTest::newRow("save bmp") << "btnFSaveBMP"
                                  << "Uloz vysledok - BMP";
        // This button starts hidden, as buttonsStartNotEncoding checks, but its text can be read
        // all the same.
        QTest::newRow("subsample") << "Button1"
                                   << "Subsample";
        QTest::newRow("jpeg load") << "btnJLoadBMP"
                                   << "Nahraj original - BMP";
        QTest::newRow("jpeg save") << "btnJSaveJPEG"
                                   << "Uloz ako JPEG";
        QTest::newRow("p load original") << "btnPLoadOriginal"
                                         << "Nahraj original - BMP";
        QTest::newRow("p load repro") << "btnPLoadRepro"
                                      << "Nahraj reprodukciu - BMP, JPG";
        QTest::newRow("p load repro fci") << "btnPLoadReproFCI"
                                          << "Nahraj reprodukciu - FCI";
        QTest::newRow("p compare") << "btnPCompare"
                                   << "Porovnaj";
    }
    void buttonCaptions() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        // The match is exact, including case and the missing diacritics, so correcting a caption's
        // spelling in the window means changing its row as well.
        QCOMPARE(driver->button(name)->text(), caption);
    }

    void groupTitles_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        // The leading blank belongs to the title. Some titles also end in a blank, and the
        // comparison trims nothing.
        QTest::newRow("f original") << "gbFOriginal"
                                    << " Original - BMP";
        QTest::newRow("f result") << "gbFVysledok"
                                  << " Vysledok - FCI (Fractal Compressed Image) ";
        QTest::newRow("f parameters") << "GBFTypAParametre"
                                      << " Typ kompresie a parametre, parametre dekompresie";
        QTest::newRow("f progress") << "gbFProgress"
                                    << " Progres ";
        QTest::newRow("j original") << "gbJPEG"
                                    << " Original - BMP";
        QTest::newRow("j result") << "GroupBox1"
                                  << " Vysledok - JPEG";
        QTest::newRow("j parameters") << "GBJParameters"
                                      << " Parametre kompresie ";
        QTest::newRow("p first") << "gbPPrvy"
                                 << " Obrazok c.1 (Original)";
        QTest::newRow("p second") << "gbPDruhy"
                                  << " Obrazok c.2 (Reprodukcia)";
        QTest::newRow("p difference") << "gbPRozdiel"
                                      << " Rozdielova bitmapa ";
        // This title ends in two blanks; an editor or formatter that collapses them would break
        // the row.
        QTest::newRow("p results") << "gbPStat"
                                   << " Udaje a vypocitane hodnoty  ";
    }
    void groupTitles() {
        QFETCH(QString, name);
        QFETCH(QString, title);
        QCOMPARE(driver->find<QGroupBox>(name)->title(), title);
    }

    void labelTexts_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        // Three dashes are the text shown before there is any progress to report; the time label
        // below starts empty instead.
        QTest::newRow("status") << "lblFProgress"
                                << "---";
        QTest::newRow("percent") << "lblFProgressPercent"
                                 << "---";
        QTest::newRow("time") << "lblTime"
                              << "";
        QTest::newRow("image size") << "lblImageSize"
                                    << "Image SIZE (pixels): ";
        QTest::newRow("size 1") << "lblSize1"
                                << "Image 1 size (b):";
        QTest::newRow("size 2") << "lblSize2"
                                << "Image 2 size (b):";
        QTest::newRow("ratio") << "lblRatio"
                               << "RATIO:";
        QTest::newRow("rmse") << "lblRMSE"
                              << "RMSE:";
        QTest::newRow("psnr") << "lblPSNR"
                              << "PSNR:";
        // The blank after the colon is part of the text here, while "RMSE:" and "PSNR:" have none.
        QTest::newRow("ssim") << "lblSSIM"
                              << "SSIM: ";
        QTest::newRow("comparison progress") << "PlblProgress"
                                             << "Progress: ";
    }
    void labelTexts() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QCOMPARE(driver->text(name), text);
    }

    void progressBarsRange_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("fractal") << "Fprogress";
        QTest::newRow("comparison") << "Pprogress";
    }
    void progressBarsRange() {
        QFETCH(QString, name);
        auto* bar = driver->find<QProgressBar>(name);
        // Both bars run from 0 to 100, so a value set on them reads directly as a percentage.
        // Changing the maximum would change what the same value draws.
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 100);
        QCOMPARE(bar->value(), 0);
    }

    void labelledEdits_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        // Captions used by more than one edit are kept in one place: this one serves two rows, the
        // lattice caption three.
        const QString rangeSize = "Velkost R bloku (R=D/2)";
        const QString lattice = "Lattice (medzera medzi domenovymi blokmi)";
        // The edit's object name is given twice, first as the row's tag in the test output and
        // then as the value of the name column. The last value is the default text, kept as a
        // string because the edit holds text, not a number.
        QTest::newRow("leRRSize") << "leRRSize" << rangeSize << "4";
        QTest::newRow("leRSearchAttempts") << "leRSearchAttempts"
                                           << "Pocet pokusov pre vyber domeny"
                                           << "1024";
        QTest::newRow("leRLattice") << "leRLattice" << lattice << "1";
        QTest::newRow("leARSize") << "leARSize" << rangeSize << "4";
        QTest::newRow("leArmseMax") << "leArmseMax"
                                    << "Maximalna povolena RMSE"
                                    << "8";
        QTest::newRow("leALattice") << "leALattice" << lattice << "1";
        QTest::newRow("leQQuadMin") << "leQQuadMin"
                                    << "Quadtree velkost R min"
                                    << "2";
        QTest::newRow("leQQuadMax") << "leQQuadMax"
                                    << "Quadtree velkost R max"
                                    << "7";
        QTest::newRow("leQRMSE") << "leQRMSE"
                                 << "Quadtree RMSE"
                                 << "8";
        QTest::newRow("leQRMSE2") << "leQRMSE2"
                                  << "Block RMSE"
                                  << "256";
        QTest::newRow("leQLattice") << "leQLattice" << lattice << "1";
        QTest::newRow("leDIterations") << "leDIterations"
                                       << "Pocet iteracii (pri dekompresii)"
                                       << "8";
        QTest::newRow("leDZoom") << "leDZoom"
                                 << "Zoom (pri dekompresii)"
                                 << "1";
        QTest::newRow("leDGauss") << "leDGauss"
                                  << "Rozsah Gaussian Blur [v pixeloch]"
                                  << "3";
        QTest::newRow("leJQuality") << "leJQuality"
                                    << "Kvalita kompresie"
                                    << "90";
    }
    void labelledEdits() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QString, text);
        QLineEdit* edit = driver->edit(name);
        QCOMPARE(edit->text(), text);
        // The label is found by a naming rule: the edit's name plus "Label", so "leRRSize" needs a
        // label named "leRRSizeLabel". An edit added to the table must have a label that follows
        // this rule.
        QLabel* label = driver->label(name + "Label");
        QCOMPARE(label->text(), caption);
        // The buddy link is what lets Qt pass the keyboard focus from a label's shortcut to its
        // edit, so it must point at this very edit and not at a neighbour.
        QCOMPARE(label->buddy(), edit);

        // Label on the left of its edit, 5 pixels apart, on the same line.
        driver->window->show();
        // show() only asks for the window; the window system exposes it later. Without the wait
        // the geometry below could be read before the window has its real size.
        QVERIFY(QTest::qWaitForWindowExposed(driver->window.get()));
        // Qt normally postpones layout work to the event loop. activate() does it now, so that the
        // rectangles read below are current. The call relies on the window having a layout.
        edit->window()->layout()->activate();
        // The edit's parent can lie on a tab that has not been current yet, where the layout has
        // not placed its children. The parent is therefore shown and its own layout activated
        // before the positions are read.
        QWidget* page = edit->parentWidget();
        page->show();
        page->layout()->activate();
        // geometry() is relative to the parent widget, so the two rectangles can be compared only
        // while label and edit share the same parent.
        const QRect labelBox = label->geometry();
        const QRect editBox = edit->geometry();
        // QRect::right() is the last column inside the rectangle, left + width - 1, hence the + 1.
        // A label at left 10 with width 100 has right() 109, so its edit must start at 115: 115 -
        // 110 = 5.
        QCOMPARE(editBox.left() - (labelBox.right() + 1), 5);
        // The vertical ranges only have to overlap, which allows different heights. A label
        // spanning 12 to 26 beside an edit spanning 8 to 30 passes, as 12 < 30 and 8 < 26; a label
        // placed above its edit fails.
        QVERIFY(labelBox.top() < editBox.bottom() && editBox.top() < labelBox.bottom());
    }

    void gaussCheckBoxStartsUncheckedWithCaptionLeft() {
        auto* box = driver->find<QCheckBox>("cbDGauss");
        QCOMPARE(box->text(), QStringLiteral("Gaussian Blur vysledneho obrazu"));
        QVERIFY(!box->isChecked());
        // A check box normally draws its caption to the right of the box. The right-to-left
        // direction swaps them, which puts the caption on the left like the labels of the edits.
        QCOMPARE(box->layoutDirection(), Qt::RightToLeft);
    }

    void logIsReadOnlyWithVerticalScrollBar() {
        auto* memo = driver->find<QPlainTextEdit>("memoFLog");
        QVERIFY(memo->isReadOnly());
        // With the bar always on, the text area keeps its width when the log grows past its
        // visible height.
        QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    }

    void namedWidgetsExist_data() {
        QTest::addColumn<QString>("name");
        // One row is made per name, with the name as both tag and value, so a missing widget is
        // reported by name and does not stop the checks of the others.
        for (const char* name :
             {"panelFMain", "Fsplitter",      "sbFOriginal",    "sbFResult",  "imgFOriginal", "imgFResult",
              "panelF",     "panelFSettings", "panelFProgress", "Shape1",     "Shape3",       "Shape4",
              "panelJMain", "Splitter1",      "sbJOriginal",    "sbJResult",  "imgJOriginal", "imgJResult",
              "panelJ",     "Shape6",         "panelPMain",     "sbPPrvy",    "imgP1",        "sbJDruhy",
              "imgP2",      "Splitter2",      "panelPResult",   "sbPRozdiel", "imgPRozdiel",  "Splitter3",
              "panelP",     "Shape2",         "Shape5",         "Shape7",     "Shape8",       "Shape9",
              "Panel1"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void namedWidgetsExist() {
        QFETCH(QString, name);
        // findChild() searches the whole tree below the window and returns null when nothing
        // matches. Asking for QWidget accepts any widget class, so only the name is fixed here,
        // not the type or the parent.
        QVERIFY(driver->window->findChild<QWidget*>(name) != nullptr);
    }

    void fixedSizes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        // -1 means that the dimension is not checked. "panelF" must be 234 pixels high, but its
        // width is left to the window.
        QTest::newRow("settings and progress") << "panelF" << -1 << 234;
        QTest::newRow("progress") << "panelFProgress" << -1 << 65;
        QTest::newRow("parameters") << "GBFTypAParametre" << 402 << -1;
        QTest::newRow("log") << "memoFLog" << 463 << -1;
        QTest::newRow("jpeg bottom") << "panelJ" << -1 << 82;
        QTest::newRow("jpeg parameters") << "GBJParameters" << 276 << -1;
        QTest::newRow("comparison bottom") << "panelP" << -1 << 74;
        QTest::newRow("comparison progress") << "Panel1" << 348 << -1;
        QTest::newRow("first picture") << "gbPPrvy" << 408 << -1;
    }
    void fixedSizes() {
        QFETCH(QString, name);
        QFETCH(int, width);
        QFETCH(int, height);
        driver->window->show();
        QVERIFY(QTest::qWaitForWindowExposed(driver->window.get()));
        // A page that has never been current may not have been laid out, so its widgets could
        // still report sizes from before layout. Making the main pages current in turn gives them
        // their real sizes, which they keep after the loop moves on to the next page.
        for (int i = 0; i < driver->find<QTabWidget>("pageMain")->count(); ++i)
            driver->find<QTabWidget>("pageMain")->setCurrentIndex(i);
        const QWidget* widget = driver->find<QWidget>(name);
        // The guard skips the dimension marked -1; without it the comparison would fail, as a
        // widget's width is never negative.
        if (width >= 0) QCOMPARE(widget->width(), width);
        if (height >= 0) QCOMPARE(widget->height(), height);
    }

    void fileFilters_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("qtFilter");
        // The source form separates description and pattern by "|", and the pairs from each other
        // by "|" too. Qt wants the pattern in parentheses after its description and ";;" between
        // pairs, so four parts become two Qt filters in the row "two".
        QTest::newRow("bitmap") << "Bitmap image (Grayscale)|*.bmp"
                                << "Bitmap image (Grayscale) (*.bmp)";
        // The description ends in a blank before the "|", yet the result has just one blank before
        // the parenthesis, so the conversion must not simply add another.
        QTest::newRow("fci") << "Fractal Compressed Image |*.fci"
                             << "Fractal Compressed Image (*.fci)";
        QTest::newRow("two") << "Bitmap image (Grayscale)|*.bmp|JPEG (Grayscale)|*.jpg"
                             << "Bitmap image (Grayscale) (*.bmp);;JPEG (Grayscale) (*.jpg)";
    }
    void fileFilters() {
        QFETCH(QString, filter);
        QFETCH(QString, qtFilter);
        QCOMPARE(qtFileFilter(filter), qtFilter);
    }

    // Each handler shows its dialog with its own filter; a dialog closed without a file
    // changes nothing.
    void dialogFilters_data() {
        QTest::addColumn<QString>("button");
        // Tells whether the button should open a save dialog or an open dialog, and so which of
        // the driver's two filter lists is compared.
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("filter");
        QTest::newRow("f load original") << "btnFLoadOriginal" << false << "Bitmap image (Grayscale)|*.bmp";
        QTest::newRow("f load fci") << "btnFLoadFC" << false << "Fractal Compressed Image |*.fci";
        QTest::newRow("f save bmp") << "btnFSaveBMP" << true << "Bitmap image (Grayscale)|*.bmp";
        QTest::newRow("j load") << "btnJLoadBMP" << false << "Bitmap image (Grayscale)|*.bmp";
        QTest::newRow("p original") << "btnPLoadOriginal" << false << "Bitmap image (Grayscale)|*.bmp";
        QTest::newRow("p repro") << "btnPLoadRepro" << false << "Bitmap image (Grayscale)|*.bmp|JPEG (Grayscale)|*.jpg";
        // "compressed image" is in lower case here, unlike in the row for btnFLoadFC. The
        // comparison is case-sensitive, so the two filters cannot share one constant.
        QTest::newRow("p repro fci") << "btnPLoadReproFCI" << false << "Fractal compressed image |*.fci";
    }
    void dialogFilters() {
        QFETCH(QString, button);
        QFETCH(bool, save);
        QFETCH(QString, filter);
        driver->click(button);
        // The list must hold exactly this one filter: no dialog, a second dialog or a different
        // filter fails. The filter is compared in its "|" form, before any conversion for Qt.
        QCOMPARE(save ? driver->saveFilters : driver->openFilters, QStringList{filter});
        // Cancelling is not an error: no message may be raised, nothing logged, and the time label
        // must stay as empty as it was at the start.
        QVERIFY(driver->errors.isEmpty());
        QVERIFY(driver->log().isEmpty());
        QCOMPARE(driver->text("lblTime"), QString());
    }
};

// QTEST_MAIN creates the application object that widgets need before the tests run. The .moc file
// is included after it because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(TestLayout)
#include "test_layout.moc"
