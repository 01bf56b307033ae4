// Every page at the screen sizes students use (1280 x 800 and 1920 x 1080), filled with a
// picture, its code, its decoded result, a comparison, a trace and a sweep: no label,
// button, group title, tab, table header or cell, or chart text is cut, the picture panes
// grow with the window, and the window keeps a minimum size; in Slovak and in English. With
// VORTANEX_SCREENSHOTS set to a folder, each page is also saved there as a PNG
// (scripts/make-docs.sh uses them).
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QGroupBox>
#include <QHeaderView>
#include <QLayout>
#include <QTabBar>
#include <QTableWidget>
#include <QtCharts/QChartView>

#include "app/uAnalysisPage.h"
#include "app/uTexts.h"
#include "windowTestFixture.h"

using namespace vortanex;
using namespace vortanex::test;

namespace {

bool shown(const QWidget* widget) { return widget->isVisibleTo(widget->window()) && widget->isVisible(); }

// What of `root`'s texts does not fit where it is shown, one description each.
QStringList clippedTexts(QWidget* root) {
    QStringList clipped;
    const auto report = [&](const QWidget* widget, const QString& text) {
        clipped << widget->objectName() + QStringLiteral(" [") + widget->metaObject()->className() +
                       QStringLiteral("]: ") + text;
    };
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!shown(widget)) continue;
        const QFontMetrics metrics = widget->fontMetrics();
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            const QString text = label->text();
            if (text.isEmpty() || label->pixmap().cacheKey() != 0 || qobject_cast<TZoomImage*>(label)) continue;
            const bool fits = label->wordWrap() ? label->heightForWidth(label->width()) <= label->height()
                                                : metrics.horizontalAdvance(text) <= label->contentsRect().width();
            if (!fits) report(label, text);
        } else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
            if (check->sizeHint().width() > check->width()) report(check, check->text());
        } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
            // The caption with the style's smallest padding on both sides.
            if (metrics.horizontalAdvance(button->text()) + 6 > button->width()) report(button, button->text());
        } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            if (metrics.horizontalAdvance(group->title()) + 12 > group->width()) report(group, group->title());
        } else if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->tabRect(i).right() >= tabs->width() || tabs->tabRect(i).left() < 0)
                    report(tabs,
                           QStringLiteral("tab ") + tabs->tabText(i) + QStringLiteral(" behind the scroll arrows"));
        } else if (auto* table = qobject_cast<QTableWidget*>(widget)) {
            for (int column = 0; column < table->columnCount(); ++column) {
                const int width = table->columnWidth(column);
                if (const QTableWidgetItem* header = table->horizontalHeaderItem(column);
                    header && metrics.horizontalAdvance(header->text()) + 2 > width)
                    report(table, QStringLiteral("header ") + header->text());
                for (int row = 0; row < table->rowCount(); ++row)
                    if (const QTableWidgetItem* cell = table->item(row, column);
                        cell && metrics.horizontalAdvance(cell->text()) + 4 > width)
                        report(table, QStringLiteral("cell ") + cell->text());
            }
        } else if (auto* chart = qobject_cast<QChartView*>(widget)) {
            // Qt Charts shortens a label that has no room with "...".
            for (const QGraphicsItem* item : chart->scene()->items()) {
                QString text;
                if (const auto* simple = dynamic_cast<const QGraphicsSimpleTextItem*>(item))
                    text = simple->text();
                else if (const auto* rich = dynamic_cast<const QGraphicsTextItem*>(item))
                    text = rich->toPlainText();
                if (item->isVisible() && (text.contains(QStringLiteral("...")) || text.contains(QChar(0x2026))))
                    report(chart, text);
            }
        }
    }
    return clipped;
}

} // namespace

class TestScreens : public TWindowTest {
    Q_OBJECT

private slots:
    void cleanup() {
        TWindowTest::cleanup();
        setLanguage(TLanguage::Slovak);
    }

    void noTextIsCutAtStudentScreenSizes_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("language");
        for (const QString& language : {QStringLiteral("sk"), QStringLiteral("en")}) {
            QTest::addRow("1280 x 800 %s", qPrintable(language)) << QSize(1280, 800) << language;
            QTest::addRow("1920 x 1080 %s", qPrintable(language)) << QSize(1920, 1080) << language;
        }
    }
    void noTextIsCutAtStudentScreenSizes() {
        QFETCH(QSize, size);
        QFETCH(QString, language);
        setLanguage(parseLanguage(language));
        TfrmMain& window = *driver->window;
        QCOMPARE(window.minimumSize(), QSize(845, 601));
        window.resize(size);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QString why;
        QVERIFY2(fillEveryPage(*driver, dir->path(), why), qPrintable(why));
        auto* pages = driver->find<QTabWidget>("pageMain");
        const QString folder = qEnvironmentVariable("VORTANEX_SCREENSHOTS");
        for (int i = 0; i < pages->count(); ++i) {
            pages->setCurrentIndex(i);
            QWidget* page = pages->widget(i);
            QApplication::processEvents();
            page->layout()->activate();
            const QStringList clipped = clippedTexts(page);
            QVERIFY2(clipped.isEmpty(), qPrintable(page->objectName() + ":\n" + clipped.join('\n')));
            // Screenshots for the README may be scaled down (VORTANEX_SCREENSHOTS_WIDTH).
            const int shotWidth = qEnvironmentVariableIntValue("VORTANEX_SCREENSHOTS_WIDTH");
            const auto shot = [&] {
                const QImage image = window.grab().toImage();
                return shotWidth > 0 ? image.scaledToWidth(shotWidth, Qt::SmoothTransformation) : image;
            };
            if (!folder.isEmpty())
                QVERIFY(shot().save(QDir(folder).filePath(QStringLiteral("%1-%2-%3x%4.png")
                                                              .arg(page->objectName(), language)
                                                              .arg(size.width())
                                                              .arg(size.height()))));
        }
        // Every parameter tab is reachable without the tab bar's scroll arrows.
        auto* parameters = driver->find<QTabWidget>("pageFCompressionType");
        pages->setCurrentIndex(0);
        QApplication::processEvents();
        const QTabBar* bar = parameters->tabBar();
        QVERIFY(bar->tabRect(bar->count() - 1).right() < bar->width());
        // The pictures take what the window gains: both panes of a page, and the
        // comparison's pictures in height too.
        QVERIFY(driver->find<QWidget>("gbFOriginal")->width() > 408);
        QVERIFY(driver->find<QWidget>("gbFVysledok")->width() > 429);
        pages->setCurrentIndex(2);
        QApplication::processEvents();
        QVERIFY(driver->find<QWidget>("gbPPrvy")->width() > 408);
        QVERIFY(driver->find<QWidget>("panelPMain")->height() > 201);
    }
};

QTEST_MAIN(TestScreens)
#include "test_screens.moc"
