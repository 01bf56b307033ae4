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
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QtCharts/QChartView>

#include <algorithm>
#include <exception>

#include "../image/uErrors.h"
#include "../image/uNumeric.h"
#include "../plot/uRdChart.h"
#include "../plot/uTraceChart.h"
#include "uApplication.h"
#include "uMain.h"
#include "uParamReaders.h"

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

// --- the sweep's thread ---

TSweepThread::~TSweepThread() {
    m_Sweep->requestStop();
    wait();
}

void TSweepThread::run() {
    try {
        m_Rows = m_Sweep->run();
    } catch (const std::exception& error) {
        m_Failure = error.what();
    } catch (...) {
        m_Failure = "the sweep failed";
    }
}

// --- the page ---

TAnalysisPage::TAnalysisPage(TfrmMain& window, QWidget* parent) : QWidget(parent), m_Window(window) {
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
    splitter->addWidget(gbASweep);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({330, 500});

    m_SweepTimer = new QTimer(this);
    m_SweepTimer->setInterval(200);
    connect(m_SweepTimer, &QTimer::timeout, this, [this] { showSweepProgress(); });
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
    TFractalCompression* code = m_Window.compression();
    if (code == nullptr) return;
    if ((m_Window.encodeThread() && !m_Window.encodeThread()->isFinished()) || m_Window.decodeThread())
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

void TAnalysisPage::btnASweepClick() {
    if (m_SweepThread) return;
    if (m_Window.m_FOriginalFile.isEmpty())
        throw VortanexError("A sweep encodes the fractal page's original: load one there first.");
    TSweepSettings settings;
    settings.input = engineFileName(m_Window.m_FOriginalFile);
    settings.method = cbAMethod->currentText().toStdString();
    const TMethodDescriptor* method = findMethod(settings.method);
    if (method == nullptr) throw VortanexError("Unknown method " + settings.method);
    // The parameters that stay fixed are those typed on the method's tab of the fractal page.
    const bool allSimple = settings.method == "all-simple";
    const bool rd = settings.method == "quadtree-rd";
    // Quadtree RD's target edit holds the value of the target its combo box names.
    constexpr const char* RDTargetNames[] = {"target-bytes", "target-psnr", "lambda"};
    const std::string rdTarget = RDTargetNames[std::clamp(m_Window.cbOTarget->currentIndex(), 0, 2)];
    std::vector<std::pair<std::string, const QLineEdit*>> edits = {
        {"quad-min", rd ? m_Window.leOQuadMin : m_Window.leQQuadMin},
        {"quad-max", rd ? m_Window.leOQuadMax : m_Window.leQQuadMax},
        {"rmse", m_Window.leQRMSE},
        {"block-rmse", m_Window.leQRMSE2},
        {"range-size", allSimple ? m_Window.leARSize : m_Window.leRRSize},
        {"attempts", m_Window.leRSearchAttempts},
        {"max-error", m_Window.leArmseMax},
        {"lattice", settings.method == "quadtree" ? m_Window.leQLattice
                    : rd                          ? m_Window.leOLattice
                    : allSimple                   ? m_Window.leALattice
                                                  : m_Window.leRLattice}};
    if (rd) edits.emplace_back(rdTarget, m_Window.leOTarget);
    for (const auto& [name, edit] : edits) {
        const TMethodParameter* parameter = findMethodParameter(name);
        const auto& used = method->parameters;
        if (parameter == nullptr || std::find(used.begin(), used.end(), name) == used.end()) continue;
        const double value = readReal(edit->text(), QString::fromStdString(name));
        checkParameterValue(*parameter, value);
        settings.values[name] = value;
    }
    settings.vary =
        parseVary(cbAParameter->currentText().toStdString() + "=" + leAValues->text().toStdString(), *method);
    if (!leAJpeg->text().trimmed().isEmpty()) settings.jpegQualities = parseQualities(leAJpeg->text().toStdString());
    auto sweep = std::make_unique<TSweep>(std::move(settings));
    sweep->prepare(); // every refusal before any work starts

    m_SweepThread = std::make_unique<TSweepThread>(std::move(sweep));
    connect(
        m_SweepThread.get(), &QThread::finished, this, [this] { runHandler([this] { finishSweep(); }); },
        Qt::QueuedConnection);
    for (QWidget* widget : std::initializer_list<QWidget*>{btnASweep, btnAExportChart, btnAExportCsv, cbAMethod,
                                                           cbAParameter, leAValues, leAJpeg})
        widget->setEnabled(false);
    btnASweepStop->setEnabled(true);
    pbASweep->setValue(0);
    lblASweep->setText(QStringLiteral("Zacinam..."));
    m_SweepThread->start();
    m_SweepTimer->start();
}

void TAnalysisPage::btnASweepStopClick() {
    if (!m_SweepThread) return;
    m_SweepThread->sweep().requestStop();
    btnASweepStop->setEnabled(false);
    lblASweep->setText(QStringLiteral("Zastavujem..."));
}

void TAnalysisPage::showSweepProgress() {
    if (!m_SweepThread) return;
    const double progress = m_SweepThread->sweep().progress();
    pbASweep->setValue(static_cast<int>(roundHalfEven(progress * 100)));
    if (!m_SweepThread->sweep().stopRequested())
        lblASweep->setText(QString::fromStdString(m_SweepThread->sweep().status()));
}

void TAnalysisPage::finishSweep() {
    if (!m_SweepThread || !m_SweepThread->isFinished()) return;
    const std::unique_ptr<TSweepThread> thread = std::move(m_SweepThread);
    m_SweepTimer->stop();
    for (QWidget* widget : std::initializer_list<QWidget*>{btnASweep, cbAMethod, cbAParameter, leAValues, leAJpeg})
        widget->setEnabled(true);
    btnASweepStop->setEnabled(false);
    const bool stopped = thread->sweep().stopRequested();
    m_Rows = thread->rows();
    showRows();
    pbASweep->setValue(stopped ? pbASweep->value() : 100);
    lblASweep->setText((stopped ? QStringLiteral("Zastavene: ") : QStringLiteral("Hotovo: ")) +
                       QString::number(m_Rows.size()) + QStringLiteral(" riadkov"));
    if (!thread->failure().empty()) throw VortanexError(thread->failure());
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
    QString name = m_Window.saveFileName(QStringLiteral("Graf (PNG)|*.png|Graf (SVG)|*.svg"));
    if (name.isEmpty()) return;
    if (!isRdChartFileName(name)) name += QStringLiteral(".png");
    writeFile(name, rdChartFile(m_Rows, name));
    m_Window.logMessage(QStringLiteral("Subor ulozeny: ") + name);
}

void TAnalysisPage::btnAExportCsvClick() {
    if (m_Rows.empty()) return;
    const QString chosen = m_Window.saveFileName(QStringLiteral("CSV (riadky)|*.csv"));
    if (chosen.isEmpty()) return;
    const QString name = withExtension(chosen, QStringLiteral(".csv"));
    writeFile(name, QByteArray::fromStdString(sweepCsv(m_Rows)));
    m_Window.logMessage(QStringLiteral("Subor ulozeny: ") + name);
}

} // namespace vortanex
