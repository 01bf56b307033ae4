// The window in Slovak (its texts as written) and in English (translations/vortanex_en.ts):
// every text of every widget follows the language chosen from the menu while it runs, no
// text of the other language is left, the way back restores the Slovak texts exactly, the
// translations file is whole, Qt's own dialog buttons follow, and errors speak the language.
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSet>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QXmlStreamReader>
#include <QtCharts/QAbstractAxis>
#include <QtCharts/QAbstractSeries>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>

#include "app/uTexts.h"
#include "compression/uMethodRegistry.h"
#include "windowTestFixture.h"

using namespace vortanex;
using namespace vortanex::test;

namespace {

struct TMessage {
    QString context, source, translation;
};

// The messages of the English translations file.
QList<TMessage> englishMessages() {
    QFile file(QStringLiteral(VORTANEX_TRANSLATIONS "/vortanex_en.ts"));
    if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(file.fileName()));
    QXmlStreamReader xml(&file);
    QList<TMessage> messages;
    QString context;
    TMessage message;
    while (!xml.atEnd()) {
        if (!xml.readNextStartElement()) continue;
        if (xml.name() == QStringLiteral("name")) context = xml.readElementText();
        if (xml.name() == QStringLiteral("message")) message = {context, {}, {}};
        if (xml.name() == QStringLiteral("source")) message.source = xml.readElementText();
        if (xml.name() == QStringLiteral("translation")) {
            if (xml.attributes().value(QStringLiteral("type")) == QStringLiteral("unfinished"))
                message.translation.clear();
            message.translation = xml.readElementText();
            messages << message;
        }
    }
    return messages;
}

QSet<QString> wordsOf(const QString& text) {
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{3,}"));
    QSet<QString> words;
    for (auto match = word.globalMatch(text); match.hasNext();) words << match.next().captured().toLower();
    return words;
}

// Every text a student reads: captions, titles, tabs, tooltips, items, headers, menus, charts.
QStringList windowTexts(const TfrmMain& window) {
    QStringList texts{window.windowTitle()};
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        const QString name = widget->objectName() + QStringLiteral(": ");
        if (!widget->toolTip().isEmpty()) texts << name + widget->toolTip();
        if (const auto* label = qobject_cast<const QLabel*>(widget)) texts << name + label->text();
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) texts << name + button->text();
        if (const auto* group = qobject_cast<const QGroupBox*>(widget)) texts << name + group->title();
        if (const auto* tabs = qobject_cast<const QTabWidget*>(widget))
            for (int i = 0; i < tabs->count(); ++i) texts << name + tabs->tabText(i);
        if (const auto* box = qobject_cast<const QComboBox*>(widget))
            for (int i = 0; i < box->count(); ++i) texts << name + box->itemText(i);
        if (const auto* table = qobject_cast<const QTableWidget*>(widget)) {
            for (int i = 0; i < table->columnCount(); ++i)
                if (table->horizontalHeaderItem(i)) texts << name + table->horizontalHeaderItem(i)->text();
            for (int row = 0; row < table->rowCount(); ++row)
                for (int column = 0; column < table->columnCount(); ++column)
                    if (table->item(row, column)) texts << name + table->item(row, column)->text();
        }
        if (const auto* menu = qobject_cast<const QMenu*>(widget)) {
            texts << name + menu->title();
            for (const QAction* action : menu->actions()) texts << name + action->text();
        }
        if (const auto* view = qobject_cast<const QChartView*>(widget); view && view->chart()) {
            const QChart* chart = view->chart();
            texts << name + chart->title();
            for (const QAbstractAxis* axis : chart->axes()) texts << name + axis->titleText();
            for (const QAbstractSeries* series : chart->series()) texts << name + series->name();
        }
    }
    return texts;
}

// The words only one language's texts use: a word of the other language's list found in
// a text is a word left untranslated. Words both use (names of methods, parameters and
// files) tell nothing.
struct TLanguageWords {
    QSet<QString> slovakOnly, englishOnly;
};
TLanguageWords languageWords() {
    QSet<QString> slovak, english, neutral = wordsOf(QStringLiteral("camera ascent bmp jpg fci png svg csv jpeg"));
    for (const TMessage& m : englishMessages()) {
        slovak += wordsOf(m.source);
        english += wordsOf(m.translation);
    }
    for (const TMethodDescriptor& method : methodRegistry()) {
        neutral += wordsOf(QString::fromStdString(method.name + " " + method.title));
        for (const std::string& parameter : method.parameters) neutral += wordsOf(QString::fromStdString(parameter));
    }
    return {slovak - english - neutral, english - slovak - neutral};
}

// The texts holding a word of `foreign`, each with the word.
QStringList leftOver(const QStringList& texts, const QSet<QString>& foreign) {
    QStringList found;
    for (const QString& text : texts)
        for (const QString& w : wordsOf(text.section(QStringLiteral(": "), 1)))
            if (foreign.contains(w)) found << text + QStringLiteral("  [") + w + QLatin1Char(']');
    return found;
}

QAction* languageAction(const TWindowDriver& d, const char* name) {
    auto* action = d.window->findChild<QAction*>(QString::fromLatin1(name));
    if (action == nullptr) qFatal("no action %s", name);
    return action;
}

} // namespace

class TestLanguage : public TWindowTest {
    Q_OBJECT

private slots:
    void cleanup() {
        TWindowTest::cleanup();
        setLanguage(TLanguage::Slovak);
    }

    // Every text has its English version, with the same placeholders.
    void theEnglishTranslationIsWhole() {
        const QList<TMessage> messages = englishMessages();
        QVERIFY(messages.size() > 200);
        static const QRegularExpression placeholder(QStringLiteral("%\\d"));
        for (const TMessage& m : messages) {
            QVERIFY2(!m.translation.isEmpty(), qPrintable(m.context + ": " + m.source));
            QStringList from, to;
            for (auto it = placeholder.globalMatch(m.source); it.hasNext();) from << it.next().captured();
            for (auto it = placeholder.globalMatch(m.translation); it.hasNext();) to << it.next().captured();
            from.sort();
            to.sort();
            QVERIFY2(from == to, qPrintable(m.source + " -> " + m.translation));
        }
    }

    // A word that a Slovak text shares with its English version is a name, a unit, a word
    // both languages spell alike, or English the window's Slovak keeps on purpose (its
    // original log and labels: "Image SIZE", "Gaussian Blur", "range bloky"); any other
    // is English left in the Slovak window, which the walk below cannot tell.
    void theSlovakTextsKeepNoOtherEnglishWord() {
        const QSet<QString> kept = wordsOf(QStringLiteral(
            "bmp csv fci jpeg jpg jxl pchip png svg webp json rows study summary opt psnr ssim mse rmse ctrl "
            "dgaussparam quadmax quadtree log "
            "lambda lattice max min bit pixel original parameter limit tried zoom rate error map "
            "block blur compressed domain fractal gaussian image pixels progress range ratio size stop sub "
            "subsample exponent"));
        QSet<QString> slovak, english;
        for (const TMessage& m : englishMessages()) {
            slovak += wordsOf(m.source);
            english += wordsOf(m.translation);
        }
        const QSet<QString> left = (slovak & english) - kept;
        QVERIFY2(left.isEmpty(), qPrintable(QStringList(left.begin(), left.end()).join(QLatin1Char(' '))));
    }

    // The window full of results, switched from its menu: English with no Slovak word
    // left, then Slovak again with every text exactly as before, and no English word in it.
    void everyTextFollowsTheLanguageChosenFromTheMenu() {
        QString why;
        QVERIFY2(fillEveryPage(*driver, dir->path(), why), qPrintable(why));
        const auto [slovakOnly, englishOnly] = languageWords();

        const QStringList before = windowTexts(*driver->window);
        QVERIFY2(leftOver(before, englishOnly).isEmpty(), qPrintable(leftOver(before, englishOnly).join('\n')));
        QVERIFY(languageAction(*driver, "actLanguageSk")->isChecked());

        languageAction(*driver, "actLanguageEn")->trigger();
        QCOMPARE(currentLanguage(), TLanguage::English);
        QVERIFY(languageAction(*driver, "actLanguageEn")->isChecked());
        const QStringList english1 = windowTexts(*driver->window);
        QVERIFY2(leftOver(english1, slovakOnly).isEmpty(), qPrintable(leftOver(english1, slovakOnly).join('\n')));
        QCOMPARE(driver->button("btnFEncode")->text(), QStringLiteral("Encode"));
        QCOMPARE(driver->text("lblFProgress"), QStringLiteral("Done"));
        QVERIFY(driver->text("lblFResult").startsWith("Result: "));

        languageAction(*driver, "actLanguageSk")->trigger();
        const QStringList after = windowTexts(*driver->window);
        QCOMPARE(after, before);
    }

    // Qt's own buttons (message boxes, file dialogs) follow: Slovak from Qt's translations.
    void qtsOwnButtonsFollowTheLanguage() {
        setLanguage(TLanguage::Slovak);
        QString slovak = QDialogButtonBox(QDialogButtonBox::Cancel).button(QDialogButtonBox::Cancel)->text();
        setLanguage(TLanguage::English);
        QString english = QDialogButtonBox(QDialogButtonBox::Cancel).button(QDialogButtonBox::Cancel)->text();
        QCOMPARE(english.remove('&'), QStringLiteral("Cancel"));
        QVERIFY2(slovak.remove('&') != english, qPrintable(slovak));
    }

    // The window's file dialogs are Qt's own (so their words follow the language), titled
    // in the window's language, and start in the folder last used while the program runs.
    void fileDialogsFollowTheLanguageAndTheLastFolder() {
        setLanguage(TLanguage::English);
        const TFileDialogs dialogs = standardFileDialogs();
        QString title, folder;
        bool native = true;
        const auto answer = [&](const QString& file) {
            QTimer::singleShot(0, [&, file] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (dialog == nullptr) return;
                title = dialog->windowTitle();
                folder = dialog->directory().absolutePath();
                native = !dialog->testOption(QFileDialog::DontUseNativeDialog);
                if (file.isEmpty()) {
                    dialog->reject();
                    return;
                }
                dialog->selectFile(file);
                QMetaObject::invokeMethod(dialog, "accept");
            });
        };
        answer(dataFile("camera256.bmp"));
        QCOMPARE(dialogs.openFileName(nullptr, "Bitmap image (Grayscale)|*.bmp"), dataFile("camera256.bmp"));
        QCOMPARE(title, QStringLiteral("Open file"));
        QVERIFY(!native);
        answer(QString());
        QCOMPARE(dialogs.saveFileName(nullptr, "Fractal Compressed Image |*.fci", "camera256.fci"), QString());
        QCOMPARE(title, QStringLiteral("Save file"));
        QCOMPARE(folder, QFileInfo(dataFile("camera256.bmp")).absolutePath());
        setLanguage(TLanguage::Slovak);
        answer(QString());
        QCOMPARE(dialogs.openFileName(nullptr, "Bitmap image (Grayscale)|*.bmp"), QString());
        QCOMPARE(title, QStringLiteral("Otvorit subor"));
    }

    // The log of an encoding and a decoding is in the window's language, line by line.
    void theLogSpeaksTheWindowsLanguage() {
        setLanguage(TLanguage::English);
        driver->openWith("btnFLoadOriginal", dataFile("camera256.bmp"));
        QVERIFY(encodeQuickly(*driver));
        driver->click("btnFDecode");
        QStringList lines;
        for (const QString& line : driver->log()) lines << QStringLiteral("log: ") + line;
        QVERIFY(lines.size() >= 5);
        QVERIFY2(leftOver(lines, languageWords().slovakOnly).isEmpty(),
                 qPrintable(leftOver(lines, languageWords().slovakOnly).join('\n')));
    }

    // The window's own messages are in its language, captions included.
    void errorsSpeakTheWindowsLanguage() {
        setLanguage(TLanguage::English);
        driver->saveWith("btnFSaveFC", dir->filePath("none"));
        driver->openWith("btnFLoadOriginal", dataFile("ascent256.bmp"));
        driver->showParameterTab("tabDecompression");
        driver->setText("leDZoom", "1.5");
        driver->click("btnFDecode");
        QCOMPARE(driver->errors, (QStringList{"There is no code to save: encode a picture or load an .fci file first.",
                                              "'1.5' is not a valid integer for \"Zoom (when decoding)\""}));
        QCOMPARE(driver->log(), QStringList{"Decoding starts."});
    }

    void languageCodes_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("language"); // -1: refused
        QTest::newRow("en") << "en" << int(TLanguage::English);
        QTest::newRow("SK") << "SK" << int(TLanguage::Slovak);
        QTest::newRow("blanks") << " sk " << int(TLanguage::Slovak);
        QTest::newRow("de") << "de" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void languageCodes() {
        QFETCH(QString, code);
        QFETCH(int, language);
        if (language >= 0) {
            QCOMPARE(int(parseLanguage(code)), language);
            return;
        }
        try {
            parseLanguage(code);
            QFAIL("accepted");
        } catch (const EParameterError& e) {
            QVERIFY2(QString::fromLatin1(e.what()).contains("use en or sk"), e.what());
        }
    }
};

QTEST_MAIN(TestLanguage)
#include "test_language.moc"
