// The fractal compression page: the original and the decoded result, the method tabs and
// the decompression tab, encoding on the encoding worker, decoding (large decodes as a
// background job), the code's files, the partition with its block records, and the log.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compression/uCoverage.h"
#include "compression/uFractalCompression.h"
#include "compression/uMethodRegistry.h"
#include "image/uMatrix.h"
#include "uBackgroundJob.h"
#include "uEncodeThread.h"
#include "uFileDialogs.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace vortanex {

class TPictureBox;
class TZoomGroup;

class TFractalPage : public QWidget {
    Q_OBJECT

public:
    // The page asks for file names through `dialogs`, which the window owns.
    explicit TFractalPage(const TFileDialogs& dialogs, QWidget* parent = nullptr);
    ~TFractalPage() override;

    // The compressor's life: made with the window, released before it (a running encoding
    // or decoding first).
    void createCompression();
    void releaseCompression();
    [[nodiscard]] TFractalCompression* compression() const { return m_Compression.get(); }
    [[nodiscard]] TEncodeThread* encodeThread() const { return m_EncodeThread.get(); }
    // The decoding running off the window's thread, if any.
    [[nodiscard]] TBackgroundJob* decodeJob() const { return m_DecodeJob.get(); }
    // Whether an encoding or a decoding is using the compressor.
    [[nodiscard]] bool compressionBusy() const;
    // Decodes of more output pixels x passes than this run off the window's thread.
    void setBackgroundDecodeThreshold(std::int64_t pixelPasses) { m_BackgroundDecodeThreshold = pixelPasses; }

    // --- progress channel of an encoding (window's thread) ---
    void logMessage(const QString& text);
    void updateProgress();
    void disableButtons();
    void enableButtons();
    void releaseEncodeThread();
    void reportEncodingFailure(const QString& message);
    void showEncodingResult();

    // --- what the other pages take from this one ---
    [[nodiscard]] QImage originalBitmap() const;
    // The file the original came from; empty when none was loaded.
    [[nodiscard]] const QString& originalFile() const { return m_FOriginalFile; }
    // Where the held code comes from: the original it was encoded from, or the .fci file it
    // was loaded from (then `encodedFromOriginal` is false); empty without a code.
    [[nodiscard]] const QString& codeSource() const { return m_CodeSource; }
    [[nodiscard]] bool codeEncodedHere() const { return m_CodeEncodedHere; }
    [[nodiscard]] QImage resultBitmap() const;
    // Size in bytes of the held code's file, 0 = unknown.
    [[nodiscard]] std::int64_t codeBytes() const { return m_CodeBytes; }
    // The edits that hold the fixed parameters of a sweep of `method`: those of the method's
    // tab, by parameter name (Quadtree RD's target edit under the name its combo box chooses).
    [[nodiscard]] std::vector<std::pair<std::string, const QLineEdit*>> sweepEdits(const std::string& method) const;

    // The code's file was saved or loaded (here or on the comparison page): its size is the
    // code's size, and the selected block is forgotten.
    void rememberCodeFile(const QString& name);
    // The comparison page loaded an .fci file into the compressor: the result shown here
    // belongs to the code before it and is cleared.
    void codeLoadedElsewhere(const QString& name);
    // "zostava priblizne 1 min 20 s" after `elapsedSeconds` of an encoding at `progress`
    // (0..1); empty while it is too early to tell.
    static QString timeLeftText(double elapsedSeconds, double progress);
    // The result pane's state, for tests: empty until the held code is decoded.
    [[nodiscard]] bool showsResultOfHeldCode() const { return m_FResultZoom > 0.0; }

    // Loading as the buttons do, from a file named already (a drop on a pane).
    void loadOriginalFile(const QString& name);
    void loadCodeFile(const QString& name);
    // A file dropped on a pane: an .fci file is loaded as the code, anything else as the original.
    void dropFile(const QString& name);

signals:
    // The actions that use the compressor on other pages follow this page's.
    void compressionActionsEnabled(bool enabled);
    // A new original was loaded (its file).
    void originalLoaded(const QString& name);

private:
    void createPage();
    void createStudyWidgets();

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
    void readAdaptiveRDParams();
    void readDecompressionParams();
    // "Limit pamate (MB)" becomes the memory budget when its edit is finished.
    void applyMemoryLimit();
    void releaseEncodeThread(bool reportFailure);
    void setCompressionActionsEnabled(bool enabled);

    void btnFDecodeStopClick();
    void startBackgroundDecode();
    void showDecodeProgress(qint64 passesDone, qint64 passes);
    void finishBackgroundDecode(TJobResult result);
    void drawDecoded(TPixels& pixels);
    void setDecodingState(bool decoding);
    // The result pane emptied: a new code is coming or came, and it is not decoded yet.
    void clearResult();
    // A decoded picture is in the result pane: its zoom, its name, the partition.
    void resultShown();
    // The held code was replaced: by an encoding of the original, or from an .fci file.
    void codeReplaced(const QString& source, bool encodedHere);
    // The values of the method whose tab is shown, read from its edits (none: the
    // decompression tab is shown).
    [[nodiscard]] std::optional<TMethodValues> shownMethodValues();
    // "Pozor: bloky nepokryju ..." for a grid that leaves edges uncoded; empty when it covers all.
    [[nodiscard]] QString coverageWarning(const TCoverage& coverage, const QString& method) const;
    // The status (a source text; null keeps it) with the bar at 0 and no percentage.
    void showProgressReset(const char* status);
    // The result line of the held code: counts, size, bits per pixel, uncovered edges.
    void showResultLine();
    // Tooltips of every parameter (with its range from the method registry) and button.
    void applyToolTips();
    // The decoded result against the original: PSNR and SSIM, the error map, the blocks
    // with the largest errors first.
    void updateQuality();
    void showBlockList();
    void blockListClicked(int row);
    // "Zostava priblizne ..." from the progress so far; empty early on.
    [[nodiscard]] QString timeLeft(double progress) const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    // The partition over the result and the record of a clicked block.
    void updatePartition();
    void resultPixelClicked(QPoint pixel);
    void showBlock(std::int32_t index);

    QString openFileName(const QString& filter);
    QString saveFileName(const QString& filter, const QString& suggested);

    // --- fields ---
    const TFileDialogs& m_Dialogs;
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
    TAdaptiveRDParams m_AdaptiveParams;

    // --- widgets the handlers use (the others are found by their object names) ---
    // An image member is the scroll box holding that image (sbFOriginal holds imgFOriginal).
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
    QWidget* tabAdaptiveRD = nullptr;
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
    QLineEdit* leOQuadMin = nullptr; // O: the Quadtree RD tab
    QLineEdit* leOQuadMax = nullptr;
    QLineEdit* leOLattice = nullptr;
    QComboBox* cbOTarget = nullptr;
    QLineEdit* leOTarget = nullptr;
    QLineEdit* leXQuadMin = nullptr; // X: the Adaptive RD tab
    QLineEdit* leXQuadMax = nullptr;
    QComboBox* cbXTarget = nullptr;
    QLineEdit* leXTarget = nullptr;
    QLineEdit* leDIterations = nullptr;
    QLineEdit* leDZoom = nullptr;
    QCheckBox* cbDGauss = nullptr;
    QLineEdit* leDGauss = nullptr;
    QLineEdit* leDMemoryLimit = nullptr;
    QLabel* lblFProgress = nullptr;
    QLabel* lblFProgressPercent = nullptr;
    QProgressBar* Fprogress = nullptr;
    QPlainTextEdit* memoFLog = nullptr;

    // --- study aids ---
    TZoomGroup* m_FZoom = nullptr;
    std::unique_ptr<TBackgroundJob> m_DecodeJob;
    // Decoding writes some 25 million pixels a second (2048 x 2048 pixels x 9 passes in about
    // 1.5 s), so this is a third of a second: 512 x 512 at zoom 2 already runs in the
    // background. Tests lower it.
    std::int64_t m_BackgroundDecodeThreshold = 8'000'000;
    std::int64_t m_CodeBytes = 0; // size of the held code's file, 0 = unknown
    QString m_FOriginalFile;      // the file the original came from
    QString m_CodeSource;         // the original the code was encoded from, or its .fci file
    bool m_CodeEncodedHere = false;
    QString m_EncodingSource; // the original the running encoding reads
    QLabel* lblFResult = nullptr;
    QPushButton* btnFDecodeStop = nullptr;
    QCheckBox* cbFPartition = nullptr;
    QLabel* lblFBlock = nullptr;
    QLabel* lblFQuality = nullptr;
    QLabel* lblFTimeLeft = nullptr;
    QCheckBox* cbFErrorMap = nullptr;
    QTableWidget* twFBlocks = nullptr;
    QElapsedTimer m_EncodeClock; // since the running encoding started
    std::string m_StatusSource;  // the status label's text as written (shown translated)
    // The decoded result's measures against the original, when both have one size.
    struct TQuality {
        double psnr = 0.0;
        std::optional<double> ssim;
        int maxError = 0;
        // Coded blocks by the decoded result's mean squared error, largest first.
        std::vector<std::pair<std::int32_t, double>> blocks;
    };
    std::optional<TQuality> m_Quality;
    double m_FResultZoom = 0.0;         // zoom of the decoded result shown; 0 = none
    std::int32_t m_FSelectedBlock = -1; // the clicked block's index in the range pool
};

} // namespace vortanex
