#include "uAnalysisPage.h"

#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtCharts/QChartView>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "image/uErrors.h"
#include "image/uNumeric.h"
#include "plot/uRdChart.h"
#include "plot/uTraceChart.h"
#include "uApplication.h"
#include "uFractalPage.h"
#include "uParamReaders.h"
#include "uStudyPanel.h"

namespace vortanex {

namespace {

// Values a sweep of each parameter starts with; the user edits them freely.
QString suggestedValues(const std::string& parameter) {
    if (parameter == "rmse" || parameter == "max-error") return QStringLiteral("2,4,8,16,32,64,128,256");
    if (parameter == "quad-min") return QStringLiteral("2,3,4");
    if (parameter == "quad-max") return QStringLiteral("4,5,6,7");
    if (parameter == "range-size") return QStringLiteral("4,8,16");
    if (parameter == "lattice") return QStringLiteral("1,2,4,8");
    if (parameter == "attempts") return QStringLiteral("16,64,256,1024");
    if (parameter == "block-rmse") return QStringLiteral("16,64,256,1024");
    const TMethodParameter* known = findMethodParameter(parameter);
    return known ? QString::fromStdString(shortestReal(known->defaultValue)) : QString();
}

QString optionalReal(const std::optional<double>& value) { return value ? formatReal(*value) : QStringLiteral("N/A"); }

void writeFile(const QString& name, const QByteArray& bytes) {
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw EFileError("cannot write " + name.toStdString() + ": " + file.errorString().toStdString());
}

QChartView* makeChartView(const char* name) {
    auto* view = new QChartView;
    view->setObjectName(QString::fromLatin1(name));
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumSize(200, 150);
    return view;
}

} // namespace

// --- the page ---

TAnalysisPage::TAnalysisPage(const TFractalPage& fractalPage, const TFileDialogs& dialogs, QWidget* parent)
    : QWidget(parent), m_FractalPage(fractalPage), m_Dialogs(dialogs) {
    setObjectName(QStringLiteral("tabAnalysis"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->setObjectName(QStringLiteral("splitterA"));
    layout->addWidget(splitter);

    // Left: the convergence trace.
    auto* gbATrace = new QGroupBox(QStringLiteral(" Konvergencia dekompresie "));
    gbATrace->setObjectName(QStringLiteral("gbATrace"));
    auto* traceLayout = new QVBoxLayout(gbATrace);
    auto* traceRow = new QHBoxLayout;
    auto* iterationsLabel = new QLabel(QStringLiteral("Pocet iteracii"));
    leAIterations = new QLineEdit(QStringLiteral("8"));
    leAIterations->setObjectName(QStringLiteral("leAIterations"));
    leAIterations->setFixedWidth(50);
    iterationsLabel->setBuddy(leAIterations);
    traceRow->addWidget(iterationsLabel);
    traceRow->addWidget(leAIterations);
    traceRow->addWidget(addButton("btnATrace", QStringLiteral("Stopa konvergencie"), &TAnalysisPage::btnATraceClick));
    traceRow->addStretch(1);
    traceLayout->addLayout(traceRow);
    lblATrace = new QLabel;
    lblATrace->setObjectName(QStringLiteral("lblATrace"));
    traceLayout->addWidget(lblATrace);
    cvATrace = makeChartView("cvATrace");
    traceLayout->addWidget(cvATrace, 3);
    twATrace = new QTableWidget(0, 4);
    twATrace->setObjectName(QStringLiteral("twATrace"));
    twATrace->setHorizontalHeaderLabels(
        {QStringLiteral("Priechod"), QStringLiteral("Zmena (MSE)"), QStringLiteral("PSNR"), QStringLiteral("SSIM")});
    twATrace->verticalHeader()->setVisible(false);
    twATrace->setEditTriggers(QAbstractItemView::NoEditTriggers);
    traceLayout->addWidget(twATrace, 2);
    splitter->addWidget(gbATrace);

    // Right: the rate-distortion sweep.
    auto* gbASweep = new QGroupBox(QStringLiteral(" Rate-distortion: fraktalna metoda a JPEG "));
    gbASweep->setObjectName(QStringLiteral("gbASweep"));
    auto* sweepLayout = new QVBoxLayout(gbASweep);
    auto* form = new QFormLayout;
    cbAMethod = new QComboBox;
    cbAMethod->setObjectName(QStringLiteral("cbAMethod"));
    for (const TMethodDescriptor& method : methodRegistry()) cbAMethod->addItem(QString::fromStdString(method.name));
    cbAParameter = new QComboBox;
    cbAParameter->setObjectName(QStringLiteral("cbAParameter"));
    leAValues = new QLineEdit;
    leAValues->setObjectName(QStringLiteral("leAValues"));
    leAJpeg = new QLineEdit(QStringLiteral("10,30,50,70,90"));
    leAJpeg->setObjectName(QStringLiteral("leAJpeg"));
    form->addRow(QStringLiteral("Metoda"), cbAMethod);
    form->addRow(QStringLiteral("Meneny parameter"), cbAParameter);
    form->addRow(QStringLiteral("Hodnoty (oddelene ciarkou)"), leAValues);
    form->addRow(QStringLiteral("Kvality JPEG (prazdne = ziadne)"), leAJpeg);
    leACodecs = new QLineEdit;
    leACodecs->setObjectName(QStringLiteral("leACodecs"));
    leACodecs->setPlaceholderText(tr("napr. jp2=8,16,32 webp=30,60,90"));
    form->addRow(tr("Kodeky (NAZOV=hodnoty, oddelene medzerou)"), leACodecs);
    sweepLayout->addLayout(form);
    auto* buttons = new QHBoxLayout;
    btnASweep = addButton("btnASweep", QStringLiteral("Spustit"), &TAnalysisPage::btnASweepClick);
    btnASweepStop = addButton("btnASweepStop", QStringLiteral("Zastavit"), &TAnalysisPage::btnASweepStopClick);
    btnASweepStop->setEnabled(false);
    btnAExportChart =
        addButton("btnAExportChart", QStringLiteral("Ulozit graf - PNG, SVG"), &TAnalysisPage::btnAExportChartClick);
    btnAExportCsv =
        addButton("btnAExportCsv", QStringLiteral("Ulozit riadky - CSV"), &TAnalysisPage::btnAExportCsvClick);
    btnAExportChart->setEnabled(false);
    btnAExportCsv->setEnabled(false);
    for (QPushButton* button : {btnASweep, btnASweepStop, btnAExportChart, btnAExportCsv}) buttons->addWidget(button);
    buttons->addStretch(1);
    sweepLayout->addLayout(buttons);
    pbASweep = new QProgressBar;
    pbASweep->setObjectName(QStringLiteral("pbASweep"));
    pbASweep->setRange(0, 100);
    pbASweep->setValue(0);
    lblASweep = new QLabel(QStringLiteral("---"));
    lblASweep->setObjectName(QStringLiteral("lblASweep"));
    sweepLayout->addWidget(lblASweep);
    sweepLayout->addWidget(pbASweep);
    auto* charts = new QHBoxLayout;
    cvAPsnr = makeChartView("cvAPsnr");
    cvASsim = makeChartView("cvASsim");
    charts->addWidget(cvAPsnr);
    charts->addWidget(cvASsim);
    sweepLayout->addLayout(charts, 1);
    // The sweep of the fractal page's original, and the study of a folder of pictures.
    auto* tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("tabsARight"));
    tabs->addTab(gbASweep, tr("Jeden obrazok"));
    m_StudyPanel = new TStudyPanel([this](const TMethodDescriptor& method) { return fixedValues(method); });
    connect(m_StudyPanel, &TStudyPanel::logRequested, this, &TAnalysisPage::logRequested);
    tabs->addTab(m_StudyPanel, tr("Studia priecinka"));
    splitter->addWidget(tabs);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({330, 500});

    connect(cbAMethod, &QComboBox::currentIndexChanged, this, [this] { methodChanged(); });
    connect(cbAParameter, &QComboBox::currentIndexChanged, this, [this] { parameterChanged(); });
    methodChanged();
    showRows();
}

TAnalysisPage::~TAnalysisPage() = default;

QPushButton* TAnalysisPage::addButton(const char* name, const QString& caption, void (TAnalysisPage::*handler)()) {
    auto* button = new QPushButton(caption);
    button->setObjectName(QString::fromLatin1(name));
    connect(button, &QPushButton::clicked, this,
            [this, handler] { runHandler([this, handler] { (this->*handler)(); }); });
    return button;
}

void TAnalysisPage::methodChanged() {
    const TMethodDescriptor* method = findMethod(cbAMethod->currentText().toStdString());
    cbAParameter->clear();
    if (method == nullptr) return;
    for (const std::string& name : method->parameters) cbAParameter->addItem(QString::fromStdString(name));
    // Quadtree studies usually vary the error that decides splitting.
    const int rmse = cbAParameter->findText(QStringLiteral("rmse"));
    if (rmse >= 0) cbAParameter->setCurrentIndex(rmse);
    parameterChanged();
}

void TAnalysisPage::parameterChanged() {
    leAValues->setText(suggestedValues(cbAParameter->currentText().toStdString()));
}

// --- the trace ---

void TAnalysisPage::btnATraceClick() {
    TFractalCompression* code = m_FractalPage.compression();
    if (code == nullptr) return;
    if (m_FractalPage.compressionBusy())
        throw VortanexError("An encoding or a decoding is running: wait for its end or stop it first.");
    const auto iterations =
        static_cast<std::uint8_t>(readInteger(leAIterations->text(), QStringLiteral("Pocet iteracii"), 0, 255));
    if (!code->hasRangeBlocks())
        throw VortanexError("There is no code to trace: encode a picture or load an .fci file first.");
    // Against the loaded original when it is the picture the code describes.
    const TPixels& original = code->m_Pixels;
    const bool measured =
        original.outer() == code->m_RangePool.m_Width && original.inner() == code->m_RangePool.m_Height;
    TTraceResult trace = traceDecode(*code, iterations, 1.0, measured ? &original : nullptr);
    m_Trace = std::move(trace.passes);
    lblATrace->setText(measured ? QStringLiteral("Proti nahratemu originalu, zoom 1")
                                : QStringLiteral("Bez originalu rovnakej velkosti: len zmena medzi priechodmi"));
    twATrace->setRowCount(static_cast<int>(m_Trace.size()));
    for (int row = 0; row < static_cast<int>(m_Trace.size()); ++row) {
        const TTracePass& pass = m_Trace[std::size_t(row)];
        const QStringList cells = {QString::number(pass.pass), formatReal(pass.changeMse), optionalReal(pass.psnr),
                                   optionalReal(pass.ssim)};
        for (int column = 0; column < cells.size(); ++column)
            twATrace->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
    QChart* old = cvATrace->chart();
    cvATrace->setChart(buildTraceChart(m_Trace));
    delete old;
}

// --- the sweep ---

// The parameters that stay fixed are those typed on the method's tab of the fractal page.
TParameterValues TAnalysisPage::fixedValues(const TMethodDescriptor& method) const {
    TParameterValues values;
    for (const auto& [name, edit] : m_FractalPage.sweepEdits(method.name)) {
        const TMethodParameter* parameter = findMethodParameter(name);
        const auto& used = method.parameters;
        if (parameter == nullptr || std::find(used.begin(), used.end(), name) == used.end()) continue;
        const double value = readReal(edit->text(), QString::fromStdString(name));
        checkParameterValue(*parameter, value);
        values[name] = value;
    }
    return values;
}

void TAnalysisPage::btnASweepClick() {
    if (m_SweepJob) return;
    if (m_FractalPage.originalFile().isEmpty())
        throw VortanexError("A sweep encodes the fractal page's original: load one there first.");
    TSweepSettings settings;
    settings.input = engineFileName(m_FractalPage.originalFile());
    settings.method = cbAMethod->currentText().toStdString();
    const TMethodDescriptor* method = findMethod(settings.method);
    if (method == nullptr) throw VortanexError("Unknown method " + settings.method);
    for (const auto& [name, value] : fixedValues(*method)) settings.values[name] = value;
    settings.vary =
        parseVary(cbAParameter->currentText().toStdString() + "=" + leAValues->text().toStdString(), *method);
    if (!leAJpeg->text().trimmed().isEmpty()) settings.jpegQualities = parseQualities(leAJpeg->text().toStdString());
    settings.codecs = parseCodecList(leACodecs->text());
    auto sweep = std::make_shared<TSweep>(std::move(settings));
    sweep->prepare(); // every refusal before any work starts

    m_SweepJob = std::make_unique<TBackgroundJob>(
        [sweep](TBackgroundJob& job) {
            // The sweep's progress is a value it keeps, read every 200 ms while its own
            // workers encode, and sent on as the job's progress.
            std::vector<TSweepRow> rows;
            std::string failure;
            std::mutex mutex;
            std::condition_variable ended;
            bool done = false;
            std::thread runner([&] {
                try {
                    rows = sweep->run();
                } catch (const std::exception& error) {
                    failure = error.what();
                } catch (...) {
                    failure = "the sweep failed";
                }
                std::lock_guard lock(mutex);
                done = true;
                ended.notify_all();
            });
            {
                std::unique_lock lock(mutex);
                while (!ended.wait_for(lock, std::chrono::milliseconds(200), [&done] { return done; }))
                    job.reportProgress(static_cast<std::int64_t>(roundHalfEven(sweep->progress() * 100)), 100,
                                       sweep->status());
            }
            runner.join();
            if (!failure.empty()) return TJobResult::failed(failure);
            return TJobResult::of(std::move(rows));
        },
        [sweep] { sweep->requestStop(); });
    const TBackgroundJob* job = m_SweepJob.get();
    connect(m_SweepJob.get(), &TBackgroundJob::progressed, this,
            [this, job](qint64 done, qint64 total, const QString& status) {
                if (m_SweepJob.get() == job) showSweepProgress(done * 100 / total, status);
            });
    connect(m_SweepJob.get(), &TBackgroundJob::ended, this, [this, job](TJobResult result) {
        if (m_SweepJob.get() == job) runHandler([this, &result] { finishSweep(std::move(result)); });
    });
    for (QWidget* widget : std::initializer_list<QWidget*>{btnASweep, btnAExportChart, btnAExportCsv, cbAMethod,
                                                           cbAParameter, leAValues, leAJpeg, leACodecs})
        widget->setEnabled(false);
    btnASweepStop->setEnabled(true);
    pbASweep->setValue(0);
    lblASweep->setText(QStringLiteral("Zacinam..."));
    m_SweepJob->start();
}

void TAnalysisPage::btnASweepStopClick() {
    if (!m_SweepJob) return;
    m_SweepJob->requestStop();
    btnASweepStop->setEnabled(false);
    lblASweep->setText(QStringLiteral("Zastavujem..."));
}

void TAnalysisPage::showSweepProgress(qint64 percent, const QString& status) {
    pbASweep->setValue(static_cast<int>(percent));
    if (!m_SweepJob->stopRequested()) lblASweep->setText(status);
}

void TAnalysisPage::finishSweep(TJobResult result) {
    if (!m_SweepJob) return;
    const bool stopped = m_SweepJob->stopRequested();
    m_SweepJob.reset(); // the job has sent its last signal: this joins its ending thread
    for (QWidget* widget :
         std::initializer_list<QWidget*>{btnASweep, cbAMethod, cbAParameter, leAValues, leAJpeg, leACodecs})
        widget->setEnabled(true);
    btnASweepStop->setEnabled(false);
    const bool failed = !result.failure().empty();
    m_Rows = failed ? std::vector<TSweepRow>() : result.take<std::vector<TSweepRow>>();
    showRows();
    pbASweep->setValue(stopped ? pbASweep->value() : 100);
    lblASweep->setText((stopped ? QStringLiteral("Zastavene: ") : QStringLiteral("Hotovo: ")) +
                       QString::number(m_Rows.size()) + QStringLiteral(" riadkov"));
    if (failed) throw VortanexError(result.failure());
}

void TAnalysisPage::showRows() {
    for (auto [view, measure] : {std::pair{cvAPsnr, TRdMeasure::psnr}, std::pair{cvASsim, TRdMeasure::ssim}}) {
        QChart* old = view->chart();
        view->setChart(buildRdChart(m_Rows, measure));
        delete old;
    }
    btnAExportChart->setEnabled(!m_Rows.empty());
    btnAExportCsv->setEnabled(!m_Rows.empty());
}

void TAnalysisPage::btnAExportChartClick() {
    if (m_Rows.empty()) return;
    QString name = m_Dialogs.saveFileName(window(), QStringLiteral("Graf (PNG)|*.png|Graf (SVG)|*.svg"));
    if (name.isEmpty()) return;
    if (!isRdChartFileName(name)) name += QStringLiteral(".png");
    writeFile(name, rdChartFile(m_Rows, name));
    emit logRequested(QStringLiteral("Subor ulozeny: ") + name);
}

void TAnalysisPage::btnAExportCsvClick() {
    if (m_Rows.empty()) return;
    const QString chosen = m_Dialogs.saveFileName(window(), QStringLiteral("CSV (riadky)|*.csv"));
    if (chosen.isEmpty()) return;
    const QString name = withExtension(chosen, QStringLiteral(".csv"));
    writeFile(name, QByteArray::fromStdString(sweepCsv(m_Rows)));
    emit logRequested(QStringLiteral("Subor ulozeny: ") + name);
}

} // namespace vortanex
