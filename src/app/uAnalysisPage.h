// The analysis page: the convergence trace of the held code against the loaded original,
// rate-distortion sweeps of a fractal method against JPEG and the other codecs, and studies
// of a folder of pictures, run in the background.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "analysis/uSweep.h"
#include "analysis/uTrace.h"
#include "plot/uRdChart.h"
#include "uBackgroundJob.h"
#include "uFileDialogs.h"

class QChartView;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace vortanex {

class TFractalPage;
class TStudyPanel;

class TAnalysisPage : public QWidget {
    Q_OBJECT

public:
    // The page traces the fractal page's code and sweeps its original with the parameters
    // typed on its tabs; it asks for file names through `dialogs`, which the window owns.
    TAnalysisPage(const TFractalPage& fractalPage, const TFileDialogs& dialogs, QWidget* parent = nullptr);
    ~TAnalysisPage() override;

    // The rows of the last sweep and the passes of the last trace.
    [[nodiscard]] const std::vector<TSweepRow>& rows() const { return m_Rows; }
    [[nodiscard]] const std::vector<TTracePass>& tracePasses() const { return m_Trace; }
    // The sweep running in the background, if any.
    [[nodiscard]] TBackgroundJob* sweepJob() const { return m_SweepJob.get(); }
    // The study of a folder of pictures.
    [[nodiscard]] TStudyPanel* studyPanel() const { return m_StudyPanel; }

signals:
    // A line for the window's log.
    void logRequested(const QString& text);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyToolTips();
    void btnATraceClick();
    void btnASweepClick();
    void btnASweepStopClick();
    void btnAExportChartClick();
    void btnAExportCsvClick();
    void methodChanged();
    void parameterChanged();
    void showSweepProgress(qint64 percent, const QString& status);
    void finishSweep(TJobResult result);
    void showRows();
    [[nodiscard]] TParameterValues fixedValues(const TMethodDescriptor& method) const;
    void showTrace();
    // The sweep's status line, made again when the language changes.
    void showSweepStatus(std::function<QString()> text);
    [[nodiscard]] TRdChartTexts chartTexts() const;
    QPushButton* addButton(const char* name, const char* caption, void (TAnalysisPage::*handler)());

    // What the last trace was made of, to say it (again in another language).
    struct TTraceState {
        QString code;     // the code's source: its original or its .fci file
        QString original; // the loaded original
        bool measured = false;
        bool sameOrigin = false;
        bool codeEncodedHere = false;
        std::pair<int, int> codeSize;
        std::pair<int, int> originalSize;
    };
    TTraceState m_TraceState;
    std::function<QString()> m_SweepStatus;
    QString m_SweepName; // the picture the sweep's rows were measured on

    const TFractalPage& m_FractalPage;
    const TFileDialogs& m_Dialogs;
    std::vector<TTracePass> m_Trace;
    std::vector<TSweepRow> m_Rows;
    std::unique_ptr<TBackgroundJob> m_SweepJob;

    QLineEdit* leAIterations = nullptr;
    QChartView* cvATrace = nullptr;
    QTableWidget* twATrace = nullptr;
    QLabel* lblATrace = nullptr;
    QComboBox* cbAMethod = nullptr;
    QComboBox* cbAParameter = nullptr;
    QLineEdit* leAValues = nullptr;
    QLineEdit* leAJpeg = nullptr;
    QLineEdit* leACodecs = nullptr;
    TStudyPanel* m_StudyPanel = nullptr;
    QPushButton* btnASweep = nullptr;
    QPushButton* btnASweepStop = nullptr;
    QPushButton* btnAExportChart = nullptr;
    QPushButton* btnAExportCsv = nullptr;
    QProgressBar* pbASweep = nullptr;
    QLabel* lblASweep = nullptr;
    QChartView* cvAPsnr = nullptr;
    QChartView* cvASsim = nullptr;
    QTableWidget* twASweep = nullptr;
};

} // namespace vortanex
