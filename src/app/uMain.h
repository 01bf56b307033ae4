// The main window: the fractal compression page, the JPEG page and the comparison page,
// with the progress channel of the encoding worker.
#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>

#include "../compression/uFractalCompression.h"
#include "../image/uMatrix.h"
#include "uDecodeThread.h"
#include "uEncodeThread.h"
#include "uFileDialogs.h"

class QCheckBox;
class QComboBox;
class QImage;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;

class QComboBox;

namespace vortanex {

class TAnalysisPage;
class TPictureBox;
class TZoomGroup;

class TfrmMain : public QWidget {
    Q_OBJECT

public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    // --- progress channel of an encoding (window's thread) ---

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

    // Shows the part [x0, x1) x [y0, y1) of a gray matrix on a canvas at (x0, y0), through a
    // temporary 24-bit bitmap. A rectangle beyond the matrix is a range error.
    static void drawPixels(const TPixels& pixels, QImage& canvas, std::uint16_t x0, std::uint16_t y0,
                           std::uint16_t x1, std::uint16_t y1);
    // The log's time format: the user's long time format without a time zone.
    static QString logTimeFormat();

    // Replace the file dialogs (tests answer them); Qt's standard dialogs by default.
    void setFileDialogs(TFileDialogs dialogs) { m_Dialogs = std::move(dialogs); }
    [[nodiscard]] TFractalCompression* compression() const { return m_Compression.get(); }
    [[nodiscard]] TEncodeThread* encodeThread() const { return m_EncodeThread.get(); }

    // --- study aids (uMainStudy.cpp) ---

    // After an encoding: the result line with the code's block counts, file size and bits per pixel.
    void showEncodingResult();
    // "12345 B, 1.234 bpp": a file's size and its bits per picture pixel.
    static QString sizeAndBitsPerPixel(std::int64_t bytes, std::int64_t pixels);
    // The decoding running off the window's thread, if any.
    [[nodiscard]] TDecodeThread* decodeThread() const { return m_DecodeThread.get(); }
    [[nodiscard]] TAnalysisPage* analysisPage() const { return m_AnalysisPage; }
    // Decodes of more output pixels x passes than this run off the window's thread.
    void setBackgroundDecodeThreshold(std::int64_t pixelPasses) { m_BackgroundDecodeThreshold = pixelPasses; }

private:
    // --- construction (uMainLayout.cpp) ---
    void createFractalPage(QWidget* page);
    void createJpegPage(QWidget* page);
    void createComparisonPage(QWidget* page);
    QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption, int x, int y, int width,
                            void (TfrmMain::*handler)());

    void FormCreate();
    void FormDestroy();

    // --- fractal page (uMain.cpp) ---
    void btnFLoadOriginalClick();
    void btnFEncodeClick();
    void btnFStopClick();
    void btnFSaveFCClick();
    void btnFLoadFCClick();
    void btnFDecodeClick();
    void btnFSaveBMPClick();
    void Button1Click();
    void readRandomSimpleParams();
    void readAllSimpleParams();
    void readQuadTreeParams();
    void readQuadTreeRDParams();
    void readDecompressionParams();
    // "Limit pamate (MB)" becomes the memory budget when its edit is finished.
    void applyMemoryLimit();
    void releaseEncodeThread(bool reportFailure);

    // --- JPEG page (uMainJpeg.cpp) ---
    void btnJLoadBMPClick();
    void btnJSaveJPEGClick();

    // --- comparison page (uMainComparison.cpp) ---
    void btnPLoadOriginalClick();
    void btnPLoadReproClick();
    void btnPLoadReproFCIClick();
    void btnPCompareClick();
    void showComparisonProgress(int percent);

    // --- study aids (uMainStudy.cpp) ---
    void btnPTakeFOriginalClick();
    void btnPTakeFResultClick();
    void btnPTakeJpegClick();
    void btnFDecodeStopClick();
    void startBackgroundDecode();
    void finishBackgroundDecode();
    void drawDecoded(TPixels& pixels);
    void setDecodingState(bool decoding);
    void createStudyWidgets();
    // The fractal page's partition over the result and the record of a clicked block.
    void updatePartition();
    void resultPixelClicked(QPoint pixel);
    void showBlock(std::int32_t index);
    // Size in bytes of the file that holds the compressor's code: the .fci file last saved
    // or loaded, or the code just encoded as it would be saved; 0 when unknown.
    void rememberCodeFile(const QString& name);

    QString openFileName(const QString& filter);
    QString saveFileName(const QString& filter);

    // --- fields ---
    std::unique_ptr<TFractalCompression> m_Compression;
    std::unique_ptr<TEncodeThread> m_EncodeThread;
    std::uint8_t m_DIterations = 0;
    double m_DZoom = 0.0;
    bool m_DGauss = false;
    std::int32_t m_DGaussParam = 0;
    std::uint16_t m_RRSize = 0;
    std::uint16_t m_RLattice = 0;
    std::int32_t m_RSearchAttempts = 0;
    std::uint16_t m_ARSize = 0;
    std::uint16_t m_ALattice = 0;
    double m_ArmseMax = 0.0;
    std::uint8_t m_QQuadMin = 0;
    std::uint8_t m_QQuadMax = 0;
    double m_QRMSE = 0.0;
    double m_QRMSE2 = 0.0;
    std::uint16_t m_QLattice = 0;
    TQuadTreeRDParams m_RDParams;
    std::int32_t m_PSize1 = 0;
    std::int32_t m_PSize2 = 0;
    TFileDialogs m_Dialogs;

    // --- widgets the handlers use (the others are found by their object names) ---
    // An image member is the scroll box holding that image (sbFOriginal holds imgFOriginal).
    QTabWidget* pageMain = nullptr;
    // fractal page
    TPictureBox* imgFOriginal = nullptr;
    TPictureBox* imgFResult = nullptr;
    QPushButton* btnFLoadOriginal = nullptr;
    QPushButton* btnFEncode = nullptr;
    QPushButton* btnFSaveFC = nullptr;
    QPushButton* btnFStop = nullptr;
    QPushButton* btnFLoadFC = nullptr;
    QPushButton* btnFDecode = nullptr;
    QPushButton* btnFSaveBMP = nullptr;
    QPushButton* Button1 = nullptr;
    QTabWidget* pageFCompressionType = nullptr;
    QWidget* tabRandomSimple = nullptr;
    QWidget* tabAllSimple = nullptr;
    QWidget* tabQuadtree = nullptr;
    QWidget* tabQuadtreeRD = nullptr;
    QWidget* tabDecompression = nullptr;
    QLineEdit* leRRSize = nullptr;
    QLineEdit* leRSearchAttempts = nullptr;
    QLineEdit* leRLattice = nullptr;
    QLineEdit* leARSize = nullptr;
    QLineEdit* leArmseMax = nullptr;
    QLineEdit* leALattice = nullptr;
    QLineEdit* leQQuadMin = nullptr;
    QLineEdit* leQQuadMax = nullptr;
    QLineEdit* leQRMSE = nullptr;
    QLineEdit* leQRMSE2 = nullptr;
    QLineEdit* leQLattice = nullptr;
    QLineEdit* leOQuadMin = nullptr;  // O: the Quadtree RD tab
    QLineEdit* leOQuadMax = nullptr;
    QLineEdit* leOLattice = nullptr;
    QComboBox* cbOTarget = nullptr;
    QLineEdit* leOTarget = nullptr;
    QLineEdit* leDIterations = nullptr;
    QLineEdit* leDZoom = nullptr;
    QCheckBox* cbDGauss = nullptr;
    QLineEdit* leDGauss = nullptr;
    QLineEdit* leDMemoryLimit = nullptr;
    QLabel* lblFProgress = nullptr;
    QLabel* lblFProgressPercent = nullptr;
    QProgressBar* Fprogress = nullptr;
    QPlainTextEdit* memoFLog = nullptr;
    // JPEG page
    TPictureBox* imgJOriginal = nullptr;
    TPictureBox* imgJResult = nullptr;
    QLabel* lblTime = nullptr;
    QLineEdit* leJQuality = nullptr;
    // comparison page
    TPictureBox* imgP1 = nullptr;
    TPictureBox* imgP2 = nullptr;
    TPictureBox* imgPRozdiel = nullptr;
    QLabel* lblImageSize = nullptr;
    QLabel* lblSize1 = nullptr;
    QLabel* lblSize2 = nullptr;
    QLabel* lblRatio = nullptr;
    QLabel* lblRMSE = nullptr;
    QLabel* lblPSNR = nullptr;
    QLabel* lblSSIM = nullptr;
    QPushButton* btnPLoadReproFCI = nullptr;
    QLabel* PlblProgress = nullptr;
    QProgressBar* Pprogress = nullptr;

    // --- study aids ---
    TZoomGroup* m_FZoom = nullptr;
    TZoomGroup* m_JZoom = nullptr;
    TZoomGroup* m_PZoom = nullptr;
    std::unique_ptr<TDecodeThread> m_DecodeThread;
    // Decoding writes some 25 million pixels a second (2048 x 2048 pixels x 9 passes in about
    // 1.5 s), so this is a third of a second: 512 x 512 at zoom 2 already runs in the
    // background. Tests lower it.
    std::int64_t m_BackgroundDecodeThreshold = 8'000'000;
    std::int64_t m_CodeBytes = 0;  // size of the held code's file, 0 = unknown
    QString m_FOriginalFile;      // the file the fractal page's original came from
    QString m_JLastFile;          // the JPEG page's last written file
    QLabel* lblFResult = nullptr;
    QLabel* lblJSize = nullptr;
    QPushButton* btnFDecodeStop = nullptr;
    QComboBox* cbPAmplify = nullptr;
    QCheckBox* cbFPartition = nullptr;
    TAnalysisPage* m_AnalysisPage = nullptr;
    QLabel* lblFBlock = nullptr;
    double m_FResultZoom = 0.0;         // zoom of the decoded result shown; 0 = none
    std::int32_t m_FSelectedBlock = -1;  // the clicked block's index in the range pool
    friend class TAnalysisPage;
};

// The application's one main window, through which the refresh thread reaches it.
extern TfrmMain* frmMain;

} // namespace vortanex
