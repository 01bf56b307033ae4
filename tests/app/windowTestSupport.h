// Driving the main window in tests: its widgets by object name, file dialogs and the
// error report answered by the test, the log read back without its time stamps.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringList>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

#include "app/uAnalysisPage.h"
#include "app/uApplication.h"
#include "app/uFileDialogs.h"
#include "app/uMain.h"
#include "app/uPictureBox.h"
#include "image/uErrors.h"
#include "image/uMatrix.h"

namespace vortanex::test {

inline QString dataFile(const QString& name) { return QStringLiteral(VORTANEX_TEST_DATA "/") + name; }

// Long enough for any encoding the tests start; the waits end as soon as the condition holds.
constexpr int EncodeTimeoutMs = 120000;

class TWindowDriver {
public:
    TWindowDriver() : window(std::make_unique<TfrmMain>()) {
        TFileDialogs dialogs;
        dialogs.open = [this](QWidget*, const QString& filter, const QString&) {
            openFilters << filter;
            return openAnswers.isEmpty() ? QString() : openAnswers.takeFirst();
        };
        dialogs.save = [this](QWidget*, const QString& filter, const QString& suggested) {
            saveFilters << filter;
            saveSuggestions << suggested;
            return saveAnswers.isEmpty() ? QString() : saveAnswers.takeFirst();
        };
        window->setFileDialogs(std::move(dialogs));
        setErrorReport([this](const QString& message) { errors << message; });
    }
    ~TWindowDriver() {
        window.reset();
        // Never a modal box in a test: a late report is a warning.
        setErrorReport(
            [](const QString& message) { qWarning("error reported after the window: %s", qPrintable(message)); });
    }
    TWindowDriver(const TWindowDriver&) = delete;
    TWindowDriver& operator=(const TWindowDriver&) = delete;

    template <typename T>
    T* find(const QString& name) const {
        T* widget = window->findChild<T*>(name);
        if (widget == nullptr) qFatal("no widget named %s", qPrintable(name));
        return widget;
    }
    QPushButton* button(const QString& name) const { return find<QPushButton>(name); }
    QLineEdit* edit(const QString& name) const { return find<QLineEdit>(name); }
    QLabel* label(const QString& name) const { return find<QLabel>(name); }
    QString text(const QString& labelName) const { return label(labelName)->text(); }
    // The bitmap an image view shows, by the image's name (imgFResult, imgP2, ...).
    QImage bitmap(const QString& imageName) const {
        auto* box = qobject_cast<TPictureBox*>(label(imageName)->parentWidget()->parentWidget());
        if (box == nullptr) qFatal("%s is not an image view", qPrintable(imageName));
        return box->bitmap();
    }
    TPixels pixels(const QString& imageName) const { return grayFromImage(bitmap(imageName)); }

    void click(const QString& name) const { button(name)->click(); }
    void setText(const QString& editName, const QString& value) const { edit(editName)->setText(value); }
    void showParameterTab(const QString& tabName) const {
        find<QTabWidget>(QStringLiteral("pageFCompressionType"))->setCurrentWidget(find<QWidget>(tabName));
    }
    // Answer the next open dialog with `file`, then press the button.
    void openWith(const QString& buttonName, const QString& file) {
        openAnswers << file;
        click(buttonName);
    }
    void saveWith(const QString& buttonName, const QString& file) {
        saveAnswers << file;
        click(buttonName);
    }

    // The log's lines without their time stamps.
    QStringList log() const {
        const int stampWords = static_cast<int>(TfrmMain::logTimeFormat().count(QLatin1Char(' '))) + 1;
        QStringList texts;
        const QStringList lines = find<QPlainTextEdit>(QStringLiteral("memoFLog"))
                                      ->toPlainText()
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& line : lines) texts << line.section(QLatin1Char(' '), stampWords);
        return texts;
    }
    // The log from line `from` on.
    QStringList logFrom(qsizetype from) const { return log().mid(from); }

    [[nodiscard]] bool encoding() const { return button(QStringLiteral("btnFStop"))->isEnabled(); }
    // Waits (serving events) until the encoding started after log line `from` has
    // logged its end and both of its threads have ended.
    [[nodiscard]] bool waitForEncodingEnd(qsizetype from, int timeoutMs = EncodeTimeoutMs) const {
        return QTest::qWaitFor(
            [this, from] {
                const QStringList lines = logFrom(from);
                const bool ended = std::any_of(lines.begin(), lines.end(), [](const QString& line) {
                    return line.startsWith(QStringLiteral("Uplynulo "));
                });
                TEncodeThread* worker = window->encodeThread();
                return ended && worker != nullptr && worker->isFinished() &&
                       (worker->updateThread() == nullptr || worker->updateThread()->isFinished());
            },
            timeoutMs);
    }

    std::unique_ptr<TfrmMain> window;
    QStringList openAnswers;
    QStringList saveAnswers;
    QStringList openFilters;
    QStringList saveFilters;
    QStringList saveSuggestions;
    QStringList errors;
};

// The seven actions that use the compressor.
inline const QStringList& compressorButtons() {
    static const QStringList names = {QStringLiteral("btnFLoadOriginal"), QStringLiteral("btnFSaveBMP"),
                                      QStringLiteral("btnFLoadFC"),       QStringLiteral("btnFSaveFC"),
                                      QStringLiteral("btnFEncode"),       QStringLiteral("btnFDecode"),
                                      QStringLiteral("btnPLoadReproFCI")};
    return names;
}

// A quick Quadtree encoding of the loaded picture, waited for.
inline bool encodeQuickly(TWindowDriver& d) {
    d.showParameterTab(QStringLiteral("tabQuadtree"));
    d.setText(QStringLiteral("leQQuadMin"), QStringLiteral("3"));
    d.setText(QStringLiteral("leQQuadMax"), QStringLiteral("5"));
    d.setText(QStringLiteral("leQLattice"), QStringLiteral("4"));
    const qsizetype from = d.log().size();
    d.click(QStringLiteral("btnFEncode"));
    return d.waitForEncodingEnd(from);
}

// Every page holding what a student's session leaves on it: the fractal page's original,
// code, decoded result with its partition and a selected block; a JPEG; a comparison of
// the original and the result; a trace and a small sweep. `folder` takes the JPEG file.
// False (with the reason in `why`) when a step failed.
inline bool fillEveryPage(TWindowDriver& d, const QString& folder, QString& why) {
    d.openWith(QStringLiteral("btnFLoadOriginal"), dataFile(QStringLiteral("camera256.bmp")));
    if (!encodeQuickly(d)) return (why = QStringLiteral("the encoding did not end")), false;
    d.click(QStringLiteral("btnFDecode"));
    d.find<QCheckBox>(QStringLiteral("cbFPartition"))->setChecked(true);
    // A block's record, the longest text of the page.
    TZoomImage* result = d.find<TPictureBox>(QStringLiteral("sbFResult"))->zoomImage();
    QTest::mouseClick(result, Qt::LeftButton, {}, result->widgetAt(QPoint(100, 100)));
    d.openWith(QStringLiteral("btnJLoadBMP"), dataFile(QStringLiteral("camera256.bmp")));
    d.saveWith(QStringLiteral("btnJSaveJPEG"), folder + QStringLiteral("/camera.jpg"));
    d.click(QStringLiteral("btnPTakeFOriginal"));
    d.click(QStringLiteral("btnPTakeFResult"));
    d.click(QStringLiteral("btnPCompare"));
    d.click(QStringLiteral("btnATrace"));
    d.find<QComboBox>(QStringLiteral("cbAMethod"))->setCurrentText(QStringLiteral("quadtree"));
    d.find<QComboBox>(QStringLiteral("cbAParameter"))->setCurrentText(QStringLiteral("rmse"));
    d.setText(QStringLiteral("leAValues"), QStringLiteral("16,128"));
    d.setText(QStringLiteral("leAJpeg"), QStringLiteral("30,70"));
    d.click(QStringLiteral("btnASweep"));
    const bool ended =
        QTest::qWaitFor([&d] { return d.window->analysisPage()->sweepJob() == nullptr; }, EncodeTimeoutMs);
    if (!ended) return (why = QStringLiteral("the sweep did not end")), false;
    if (!d.errors.isEmpty()) return (why = d.errors.join(QLatin1Char('\n'))), false;
    return true;
}

} // namespace vortanex::test
