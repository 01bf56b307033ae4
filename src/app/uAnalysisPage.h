// The analysis page: the convergence trace of the held code against the loaded original,
// and rate-distortion sweeps of a fractal method against JPEG, run in the background.
#pragma once

#include <QThread>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "../analysis/uSweep.h"
#include "../analysis/uTrace.h"

class QChartView;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTimer;

namespace vortanex {

class TfrmMain;

// One sweep on its own thread; the page reads its progress and asks it to stop.
class TSweepThread : public QThread {
public:
    explicit TSweepThread(std::unique_ptr<TSweep> sweep) : m_Sweep(std::move(sweep)) {}
    ~TSweepThread() override;
    TSweepThread(const TSweepThread&) = delete;
    TSweepThread& operator=(const TSweepThread&) = delete;

    [[nodiscard]] TSweep& sweep() { return *m_Sweep; }
    // Read after the thread has ended.
    [[nodiscard]] const std::vector<TSweepRow>& rows() const { return m_Rows; }
    [[nodiscard]] const std::string& failure() const { return m_Failure; }

protected:
    void run() override;

private:
    std::unique_ptr<TSweep> m_Sweep;
    std::vector<TSweepRow> m_Rows;
    std::string m_Failure;
};

class TAnalysisPage : public QWidget {
    Q_OBJECT

public:
    TAnalysisPage(TfrmMain& window, QWidget* parent = nullptr);
    ~TAnalysisPage() override;

    // The rows of the last sweep and the passes of the last trace.
    [[nodiscard]] const std::vector<TSweepRow>& rows() const { return m_Rows; }
    [[nodiscard]] const std::vector<TTracePass>& tracePasses() const { return m_Trace; }
    [[nodiscard]] TSweepThread* sweepThread() const { return m_SweepThread.get(); }

private:
    void btnATraceClick();
    void btnASweepClick();
    void btnASweepStopClick();
    void btnAExportChartClick();
    void btnAExportCsvClick();
    void methodChanged();
    void parameterChanged();
    void showSweepProgress();
    void finishSweep();
    void showRows();
    QPushButton* addButton(const char* name, const QString& caption, void (TAnalysisPage::*handler)());

    TfrmMain& m_Window;
    std::vector<TTracePass> m_Trace;
    std::vector<TSweepRow> m_Rows;
    std::unique_ptr<TSweepThread> m_SweepThread;
    QTimer* m_SweepTimer = nullptr;

    QLineEdit* leAIterations = nullptr;
    QChartView* cvATrace = nullptr;
    QTableWidget* twATrace = nullptr;
    QLabel* lblATrace = nullptr;
    QComboBox* cbAMethod = nullptr;
    QComboBox* cbAParameter = nullptr;
    QLineEdit* leAValues = nullptr;
    QLineEdit* leAJpeg = nullptr;
    QPushButton* btnASweep = nullptr;
    QPushButton* btnASweepStop = nullptr;
    QPushButton* btnAExportChart = nullptr;
    QPushButton* btnAExportCsv = nullptr;
    QProgressBar* pbASweep = nullptr;
    QLabel* lblASweep = nullptr;
    QChartView* cvAPsnr = nullptr;
    QChartView* cvASsim = nullptr;
};

} // namespace vortanex
