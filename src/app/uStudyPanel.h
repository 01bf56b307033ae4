// The analysis page's study panel: a folder of pictures coded by a fractal method and the
// comparison codecs, in the background with progress and stop, its files written into an
// output folder (resumed when that folder holds an earlier run of the same study), and its
// Bjøntegaard summary and curves shown.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/uStudy.h"
#include "uBackgroundJob.h"

class QChartView;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace vortanex {

// "jp2=10,20 webp=50,75": codecs and their settings, separated by blanks or semicolons
// (each as the command line's --codec takes it); empty text gives none.
std::vector<TCodecSeries> parseCodecList(const QString& text);

class TStudyPanel : public QWidget {
    Q_OBJECT

public:
    // The values a method's fixed parameters take (those typed on its tab of the fractal page).
    using TFixedValues = std::function<TParameterValues(const TMethodDescriptor& method)>;
    // Asks for a folder; empty when the dialog was closed.
    using TFolderDialog = std::function<QString(QWidget* parent, const QString& title)>;

    explicit TStudyPanel(TFixedValues fixedValues, QWidget* parent = nullptr);
    ~TStudyPanel() override;

    // Tests answer the folder dialogs themselves.
    void setFolderDialog(TFolderDialog dialog) { m_FolderDialog = std::move(dialog); }

    // The study running in the background, if any, and what the last one gave.
    [[nodiscard]] TBackgroundJob* studyJob() const { return m_Job.get(); }
    [[nodiscard]] const TStudyResult& result() const { return m_Result; }

signals:
    // A line for the window's log.
    void logRequested(const QString& text);

private:
    void btnSFolderClick();
    void btnSOutClick();
    void btnSStartClick();
    void btnSStopClick();
    void methodChanged();
    void finishStudy(TJobResult result);
    void showResult();
    void showCurves();
    QPushButton* addButton(const char* name, const char* caption, void (TStudyPanel::*handler)());
    void changeEvent(QEvent* event) override;
    // The status line, made again when the language changes.
    void showStatus(std::function<QString()> text);

    TFixedValues m_FixedValues;
    TFolderDialog m_FolderDialog;
    std::unique_ptr<TBackgroundJob> m_Job;
    std::shared_ptr<TStudy> m_Study;
    TStudyResult m_Result;
    std::function<QString()> m_Status;

    QLineEdit* leSFolder = nullptr;
    QLineEdit* leSOut = nullptr;
    QComboBox* cbSMethod = nullptr;
    QComboBox* cbSParameter = nullptr;
    QLineEdit* leSValues = nullptr;
    QLineEdit* leSCodecs = nullptr;
    QLineEdit* leSReference = nullptr;
    QComboBox* cbSFit = nullptr;
    QPushButton* btnSStart = nullptr;
    QPushButton* btnSStop = nullptr;
    QProgressBar* pbSStudy = nullptr;
    QLabel* lblSStudy = nullptr;
    QTableWidget* twSSummary = nullptr;
    QComboBox* cbSPicture = nullptr;
    QChartView* cvSPsnr = nullptr;
    QChartView* cvSSsim = nullptr;
};

} // namespace vortanex
