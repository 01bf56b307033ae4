// The main window: the fractal compression page, the JPEG page, the comparison page and
// the analysis page, wired together, with the progress channel of the encoding worker.
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>

#include "compression/uFractalCompression.h"
#include "image/uMatrix.h"
#include "uBackgroundJob.h"
#include "uEncodeThread.h"
#include "uFileDialogs.h"

class QImage;
class QMenu;
class QTabWidget;
class QVBoxLayout;

namespace vortanex {

class TAnalysisPage;
class TComparisonPage;
class TFractalPage;
class TJpegPage;

class TfrmMain : public QWidget {
    Q_OBJECT

public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    // --- progress channel of an encoding (window's thread), shown on the fractal page ---

    // Appends "<local time> <text>" to the log.
    void logMessage(const QString& text);
    // Shows the compressor's progress fraction and status text.
    void updateProgress();
    // The encoding state: every action that uses the compressor disabled, "Kompresia STOP" enabled.
    void disableButtons();
    void enableButtons();
    // Stops and releases the current or last encoding worker, if any.
    void releaseEncodeThread();
    // An encoder failure: logged, then shown in the error report once the current step is over.
    void reportEncodingFailure(const QString& message);
    // After an encoding: the result line with the code's block counts, file size and bits per pixel.
    void showEncodingResult();

    // Shows the part [x0, x1) x [y0, y1) of a gray matrix on a canvas at (x0, y0), through a
    // temporary 24-bit bitmap. A rectangle beyond the matrix is a range error.
    static void drawPixels(const TPixels& pixels, QImage& canvas, std::uint16_t x0, std::uint16_t y0, std::uint16_t x1,
                           std::uint16_t y1);
    // The log's time format: the user's long time format without a time zone.
    static QString logTimeFormat();
    // "12345 B, 1.234 bpp": a file's size and its bits per picture pixel.
    static QString sizeAndBitsPerPixel(std::int64_t bytes, std::int64_t pixels);

    // Replace the file dialogs (tests answer them); Qt's standard dialogs by default.
    void setFileDialogs(TFileDialogs dialogs) { m_Dialogs = std::move(dialogs); }

    // --- the pages and what tests look at ---
    [[nodiscard]] TFractalPage* fractalPage() const { return m_FractalPage; }
    [[nodiscard]] TJpegPage* jpegPage() const { return m_JpegPage; }
    [[nodiscard]] TComparisonPage* comparisonPage() const { return m_ComparisonPage; }
    [[nodiscard]] TAnalysisPage* analysisPage() const { return m_AnalysisPage; }
    [[nodiscard]] TFractalCompression* compression() const;
    [[nodiscard]] TEncodeThread* encodeThread() const;
    // The decoding running off the window's thread, if any.
    [[nodiscard]] TBackgroundJob* decodeJob() const;
    // Decodes of more output pixels x passes than this run off the window's thread.
    void setBackgroundDecodeThreshold(std::int64_t pixelPasses);

protected:
    void changeEvent(QEvent* event) override;

private:
    // "Jazyk": Slovak or English, switched while the window runs.
    void createLanguageMenu(QVBoxLayout* layout);
    void retranslateMenu();
    void FormCreate();
    void FormDestroy();
    void connectPages();
    void addPage(QWidget* page, const char* caption);
    // Ctrl+O, Ctrl+S, Ctrl+E, Ctrl+D and Ctrl+0, Ctrl++, Ctrl+- on the page shown.
    void createShortcuts();
    // "picture.bmp - Vortanex" once an original is loaded.
    void showTitle(const QString& originalFile);

    TFileDialogs m_Dialogs;
    QTabWidget* pageMain = nullptr;
    QMenu* menuLanguage = nullptr;
    TFractalPage* m_FractalPage = nullptr;
    TJpegPage* m_JpegPage = nullptr;
    TComparisonPage* m_ComparisonPage = nullptr;
    TAnalysisPage* m_AnalysisPage = nullptr;
};

// The application's one main window, through which the refresh thread reaches it.
extern TfrmMain* frmMain;

} // namespace vortanex
