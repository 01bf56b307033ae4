// The comparison page: a source picture and a reproduction (bitmap, JPEG, a decoded .fci
// file, or taken from the other pages) measured against each other.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "uFileDialogs.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace vortanex {

class TFractalCompression;
class TPictureBox;
class TZoomGroup;

class TComparisonPage : public QWidget {
    Q_OBJECT

public:
    // The page asks for file names through `dialogs`, which the window owns.
    explicit TComparisonPage(const TFileDialogs& dialogs, QWidget* parent = nullptr);

    // The compressor an .fci reproduction is decoded with (the fractal page's); null: none.
    void setCompression(TFractalCompression* compression) { m_Compression = compression; }
    // "Nahraj reprodukciu - FCI" uses the compressor: it follows the fractal page's actions.
    void setCompressionActionsEnabled(bool enabled);

    // The one-click sources. The fractal page's original (from `file`, empty: size unknown)
    // as picture 1, its decoded result (with the size of the code's file) as picture 2, the
    // JPEG page's last file as picture 2.
    void takeFractalOriginal(const QImage& bitmap, const QString& file);
    void takeFractalResult(const QImage& bitmap, std::int64_t codeBytes, const QString& name);
    void jpegSaved(const QString& name) { m_JLastFile = name; }
    // Loading as the buttons do, from a file named already (a drop on a pane).
    void loadOriginalFile(const QString& name);
    void loadReproductionFile(const QString& name);
    void loadReproductionCode(const QString& name);
    // A file dropped on picture 2: an .fci file is decoded, anything else read as a picture.
    void dropOnReproduction(const QString& name);

signals:
    // A line for the window's log.
    void logRequested(const QString& text);
    // An .fci file was loaded into the compressor.
    void codeFileLoaded(const QString& name);
    // The buttons that take the fractal page's pictures; the window answers with take...().
    void fractalOriginalWanted();
    void fractalResultWanted();

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyToolTips();
    void showMismatch();
    void createPage();
    void createStudyWidgets();
    void btnPLoadOriginalClick();
    void btnPLoadReproClick();
    void btnPLoadReproFCIClick();
    void btnPCompareClick();
    void btnPTakeFOriginalClick();
    void btnPTakeFResultClick();
    void btnPTakeJpegClick();
    void btnPLoadReproCodecClick();
    void showComparisonProgress(int percent);
    // A picture was replaced: its pane names it, the results of the old pair are cleared.
    void pictureChanged(TPictureBox* box, const QString& name);
    void clearResults();
    // The result labels from the last comparison's values (the SSIM once it is measured).
    void showResult(bool withSsim);

    struct TComparisonResult {
        std::int64_t width = 0;
        std::int64_t height = 0;
        std::optional<double> ratio;
        std::int32_t size1 = 0;
        std::int32_t size2 = 0;
        double rmse = 0.0;
        double psnr = 0.0;
        std::optional<double> ssim;
        std::pair<QString, QString> names;
    };
    std::optional<TComparisonResult> m_Result;
    // The sizes of the last pair refused for differing sizes (width, height of each).
    std::optional<std::array<int, 4>> m_Mismatch;
    const char* m_ProgressSource = nullptr; // the progress label's text as written

    const TFileDialogs& m_Dialogs;
    TFractalCompression* m_Compression = nullptr;
    std::int32_t m_PSize1 = 0;
    std::int32_t m_PSize2 = 0;
    QString m_JLastFile; // the JPEG page's last written file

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
    QLabel* lblPSources = nullptr;
    QLabel* lblPMessage = nullptr;
    QPushButton* btnPLoadReproFCI = nullptr;
    QLabel* PlblProgress = nullptr;
    QProgressBar* Pprogress = nullptr;
    TZoomGroup* m_PZoom = nullptr;
    QComboBox* cbPAmplify = nullptr;
};

} // namespace vortanex
