/*
 * Puts two measurements on one page: a convergence trace of the code held by the fractal page, and
 * a rate-distortion sweep of that page's original. The trace runs to its end inside its button's
 * handler. The sweep is checked there too, but runs in a background job whose signals bring
 * progress and finally the rows back. m_SweepJob being set is what marks a sweep as under way,
 * until finishSweep() clears it. Results stay in m_Trace with m_TraceState and in m_Rows with
 * m_SweepName, and the show functions redraw everything from them, so a language change needs no
 * new measuring. Refusals are thrown by the handlers, which run inside runHandler().
 */
#include "uAnalysisPage.h"

#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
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
#include "uPageLayout.h"
#include "uParamReaders.h"
#include "uStudyPanel.h"
#include "uTexts.h"

namespace vortanex {

namespace {

// Spelled as the qualified class name because that is the context tr() uses in the members; texts
// registered through the helpers and texts from tr() then come from the same translation entries.
constexpr const char* Context = "vortanex::TAnalysisPage";

// Values a sweep of each parameter starts with; the user edits them freely.
QString suggestedValues(const std::string& parameter) {
    if (parameter == "rmse" || parameter == "max-error") return QStringLiteral("2,4,8,16,32,64,128,256");
    if (parameter == "quad-min") return QStringLiteral("2,3,4");
    if (parameter == "quad-max") return QStringLiteral("4,5,6,7");
    if (parameter == "range-size") return QStringLiteral("4,8,16");
    if (parameter == "lattice") return QStringLiteral("1,2,4,8");
    if (parameter == "attempts") return QStringLiteral("16,64,256,1024");
    if (parameter == "block-rmse") return QStringLiteral("16,64,256,1024");
    // Quadtree RD's targets: file sizes around the default 16 KB, multipliers, qualities.
    if (parameter == "target-bytes") return QStringLiteral("4096,8192,16384,32768");
    if (parameter == "lambda") return QStringLiteral("25,50,100,200,400");
    if (parameter == "target-psnr") return QStringLiteral("26,28,30,32,34");
    // A parameter without a list of its own starts with one value, its default; a name the lookup
    // does not find leaves the field empty.
    const TMethodParameter* known = findMethodParameter(parameter);
    return known ? QString::fromStdString(shortestReal(known->defaultValue)) : QString();
}

// The formatter is called only when there is a value. A trace without a matching original has
// neither PSNR nor SSIM, and SSIM is also missing for pictures smaller than 8 x 8.
QString optionalMeasure(const std::optional<double>& value, QString (*format)(double)) {
    return value ? format(*value) : QStringLiteral("N/A");
}

// Replaces an existing file, as opening with WriteOnly truncates it. Being a free function it has
// no tr(), so it names the page's translation context itself.
void writeFile(const QString& name, const QByteArray& bytes) {
    QFile file(name);
    // The write is tried only if the open succeeded. A count short of the whole size, including
    // the -1 of a failed write, ends in the same error as a failed open, with errorString() giving
    // the reason.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw EFileError(QCoreApplication::translate("vortanex::TAnalysisPage", "Subor %1 sa neda zapisat: %2")
                             .arg(name, file.errorString())
                             .toStdString());
}

// The view is returned without a parent; the layout it is added to brings it under the page. The
// minimum size keeps a chart from collapsing when the splitter is dragged.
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
    // Most widgets below are created without a parent. Adding them to a layout, the splitter or
    // the tabs puts them under the page, and Qt deletes them with it.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->setObjectName(QStringLiteral("splitterA"));
    layout->addWidget(splitter);

    // Left: the convergence trace.
    auto* gbATrace = makeGroup("gbATrace", Context, QT_TR_NOOP(" Konvergencia dekompresie "));
    auto* traceLayout = new QVBoxLayout(gbATrace);
    auto* traceRow = new QHBoxLayout;
    auto* iterationsLabel = makeLabel("leAIterationsLabel", Context, QT_TR_NOOP("Pocet iteracii"));
    // 8 iterations give 9 table rows, because the trace measures iterations + 1 passes. Sweep rows
    // are decoded with 8 iterations as well.
    leAIterations = new QLineEdit(QStringLiteral("8"));
    leAIterations->setObjectName(QStringLiteral("leAIterations"));
    leAIterations->setFixedWidth(50);
    iterationsLabel->setBuddy(leAIterations);
    traceRow->addWidget(iterationsLabel);
    traceRow->addWidget(leAIterations);
    traceRow->addWidget(addButton("btnATrace", QT_TR_NOOP("Stopa konvergencie"), &TAnalysisPage::btnATraceClick));
    traceRow->addStretch(1);
    traceLayout->addLayout(traceRow);
    // Which code and which original the trace is of, and a warning when they do not belong together.
    lblATrace = new QLabel;
    lblATrace->setObjectName(QStringLiteral("lblATrace"));
    lblATrace->setWordWrap(true);
    // With the width hint ignored, a long file name in the text wraps instead of forcing the left
    // side of the splitter wider.
    lblATrace->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    traceLayout->addWidget(lblATrace);
    cvATrace = makeChartView("cvATrace");
    traceLayout->addWidget(cvATrace, 3);
    twATrace = new QTableWidget(0, 4);
    twATrace->setObjectName(QStringLiteral("twATrace"));
    // The order of the headers must match the cells built in showTrace(). PSNR and SSIM carry no
    // translation mark as they read the same in both languages.
    setSourceHeaders(twATrace, Context, {QT_TR_NOOP("Priechod"), QT_TR_NOOP("Zmena (MSE)"), "PSNR", "SSIM"});
    twATrace->verticalHeader()->setVisible(false);
    // Every column as wide as its widest cell, the change taking what is left.
    twATrace->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Has to come after the call for the whole header, which sets every section and would undo
    // this one.
    twATrace->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    twATrace->setEditTriggers(QAbstractItemView::NoEditTriggers);
    traceLayout->addWidget(twATrace, 2);
    splitter->addWidget(gbATrace);

    // Right: the rate-distortion sweep.
    auto* gbASweep = makeGroup("gbASweep", Context, QT_TR_NOOP(" Rate-distortion: fraktalna metoda a JPEG "));
    auto* sweepLayout = new QVBoxLayout(gbASweep);
    auto* form = new QFormLayout;
    cbAMethod = new QComboBox;
    cbAMethod->setObjectName(QStringLiteral("cbAMethod"));
    // Registry names are shown untranslated because methodChanged() and the sweep look the method
    // up by the text of the current item.
    for (const TMethodDescriptor& method : methodRegistry()) cbAMethod->addItem(QString::fromStdString(method.name));
    cbAParameter = new QComboBox;
    cbAParameter->setObjectName(QStringLiteral("cbAParameter"));
    leAValues = new QLineEdit;
    leAValues->setObjectName(QStringLiteral("leAValues"));
    leAJpeg = new QLineEdit(QStringLiteral("10,30,50,70,90"));
    leAJpeg->setObjectName(QStringLiteral("leAJpeg"));
    form->addRow(makeLabel("cbAMethodLabel", Context, QT_TR_NOOP("Metoda")), cbAMethod);
    form->addRow(makeLabel("cbAParameterLabel", Context, QT_TR_NOOP("Meneny parameter")), cbAParameter);
    form->addRow(makeLabel("leAValuesLabel", Context, QT_TR_NOOP("Hodnoty (oddelene ciarkou)")), leAValues);
    form->addRow(makeLabel("leAJpegLabel", Context, QT_TR_NOOP("Kvality JPEG (prazdne = ziadne)")), leAJpeg);
    leACodecs = new QLineEdit;
    // Codecs are separated by spaces since the comma already separates the values of one codec.
    leACodecs->setObjectName(QStringLiteral("leACodecs"));
    leACodecs->setPlaceholderText(QStringLiteral("jp2=8,16,32 webp=30,60,90"));
    form->addRow(makeLabel("leACodecsLabel", Context, QT_TR_NOOP("Kodeky (NAZOV=hodnoty, oddelene medzerou)")),
                 leACodecs);
    sweepLayout->addLayout(form);
    auto* buttons = new QHBoxLayout;
    btnASweep = addButton("btnASweep", QT_TR_NOOP("Spustit"), &TAnalysisPage::btnASweepClick);
    btnASweepStop = addButton("btnASweepStop", QT_TR_NOOP("Zastavit"), &TAnalysisPage::btnASweepStopClick);
    btnASweepStop->setEnabled(false);
    btnAExportChart =
        addButton("btnAExportChart", QT_TR_NOOP("Ulozit graf - PNG, SVG"), &TAnalysisPage::btnAExportChartClick);
    btnAExportCsv = addButton("btnAExportCsv", QT_TR_NOOP("Ulozit riadky - CSV"), &TAnalysisPage::btnAExportCsvClick);
    btnAExportChart->setEnabled(false);
    btnAExportCsv->setEnabled(false);
    for (QPushButton* button : {btnASweep, btnASweepStop, btnAExportChart, btnAExportCsv}) buttons->addWidget(button);
    buttons->addStretch(1);
    sweepLayout->addLayout(buttons);
    pbASweep = new QProgressBar;
    pbASweep->setObjectName(QStringLiteral("pbASweep"));
    // The range is in percent, the unit showSweepProgress() sets.
    pbASweep->setRange(0, 100);
    pbASweep->setValue(0);
    pbASweep->setTextVisible(false); // the label says how far it is
    lblASweep = new QLabel(QStringLiteral("---"));
    lblASweep->setObjectName(QStringLiteral("lblASweep"));
    sweepLayout->addWidget(lblASweep);
    sweepLayout->addWidget(pbASweep);
    auto* charts = new QHBoxLayout;
    cvAPsnr = makeChartView("cvAPsnr");
    cvASsim = makeChartView("cvASsim");
    charts->addWidget(cvAPsnr);
    charts->addWidget(cvASsim);
    sweepLayout->addLayout(charts, 3);
    // The rows under the charts, as the CSV holds them.
    twASweep = new QTableWidget(0, 7);
    twASweep->setObjectName(QStringLiteral("twASweep"));
    // Seven headers in the order of the cells built in showRows(); a new column has to be added in
    // both places and in the column count.
    setSourceHeaders(twASweep, Context,
                     {QT_TR_NOOP("Kodek"), QT_TR_NOOP("Nastavenie"), QT_TR_NOOP("Bajty"), "bpp", "PSNR", "SSIM",
                      QT_TR_NOOP("Kodovanie (ms)")});
    twASweep->verticalHeader()->setVisible(false);
    twASweep->setEditTriggers(QAbstractItemView::NoEditTriggers);
    twASweep->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    twASweep->horizontalHeader()->setStretchLastSection(true);
    sweepLayout->addWidget(twASweep, 1);
    // The sweep of the fractal page's original, and the study of a folder of pictures.
    auto* tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("tabsARight"));
    tabs->addTab(gbASweep, QString());
    setSourceTabText(tabs, gbASweep, Context, QT_TR_NOOP("Jeden obrazok"));
    // The panel gets a callback instead of values, so each call reads what the method's tab holds
    // at that moment, and may throw as fixedValues() does.
    m_StudyPanel = new TStudyPanel([this](const TMethodDescriptor& method) { return fixedValues(method); });
    connect(m_StudyPanel, &TStudyPanel::logRequested, this, &TAnalysisPage::logRequested);
    tabs->addTab(m_StudyPanel, QString());
    setSourceTabText(tabs, m_StudyPanel, Context, QT_TR_NOOP("Studia priecinka"));
    splitter->addWidget(tabs);
    // Both sides take what the window gains, the sweep's two charts twice as much.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 2);
    splitter->setSizes({330, 500});

    // Connected only after the method list is filled, so filling it triggers nothing; the explicit
    // methodChanged() below makes the first choice of parameter and values.
    connect(cbAMethod, &QComboBox::currentIndexChanged, this, [this] { methodChanged(); });
    connect(cbAParameter, &QComboBox::currentIndexChanged, this, [this] { parameterChanged(); });
    methodChanged();
    // With no rows yet this creates the two empty, titled charts and leaves the export buttons
    // disabled.
    showRows();
    applyToolTips();
}

TAnalysisPage::~TAnalysisPage() = default;

// The handler runs inside runHandler(), so it may throw to refuse. The object name matters beyond
// styling: applyToolTips() finds the trace button by it. The caller must place the returned button
// in a layout.
QPushButton* TAnalysisPage::addButton(const char* name, const char* caption, void (TAnalysisPage::*handler)()) {
    auto* button = new QPushButton;
    button->setObjectName(QString::fromLatin1(name));
    setSourceText(button, Context, caption);
    connect(button, &QPushButton::clicked, this,
            [this, handler] { runHandler([this, handler] { (this->*handler)(); }); });
    return button;
}

void TAnalysisPage::methodChanged() {
    const TMethodDescriptor* method = findMethod(cbAMethod->currentText().toStdString());
    // Clearing and refilling changes the current index, so parameterChanged() may run on passing
    // states here. It only rewrites the values field, and the call at the end settles it.
    cbAParameter->clear();
    if (method == nullptr) return;
    for (const std::string& name : method->parameters) cbAParameter->addItem(QString::fromStdString(name));
    // Quadtree studies usually vary the error that decides splitting; a method with targets
    // varies the target its tab aims at.
    QString preferred = QStringLiteral("rmse");
    if (!method->targets.empty()) {
        // The first listed target is the fallback. A target found among the tab's fields replaces
        // it, the last one winning if there are several.
        preferred = QString::fromStdString(method->targets.front());
        for (const auto& [name, edit] : m_FractalPage.sweepEdits(method->name))
            if (method->hasTarget(name)) preferred = QString::fromStdString(name);
    }
    // When the method does not have the preferred parameter the index is -1, and the combo box
    // stays on the first item, which it selected while being filled.
    const int index = cbAParameter->findText(preferred);
    if (index >= 0) cbAParameter->setCurrentIndex(index);
    // Needed although the combo box is connected: setCurrentIndex() signals nothing when the
    // preferred item is already the current one.
    parameterChanged();
}

// Overwrites whatever was typed in the values field, since values meant for one parameter rarely
// suit another.
void TAnalysisPage::parameterChanged() {
    leAValues->setText(suggestedValues(cbAParameter->currentText().toStdString()));
}

// --- the trace ---

void TAnalysisPage::btnATraceClick() {
    TFractalCompression* code = m_FractalPage.compression();
    if (code == nullptr) return;
    // The trace reads the compressor's code and picture on this thread, so it must not start while
    // a background job may be changing them.
    if (m_FractalPage.compressionBusy())
        throw VortanexError(
            tr("Bezi kompresia alebo dekompresia: pockajte na jej koniec alebo ju zastavte.").toStdString());
    // The 0..255 limit is what makes the cast to std::uint8_t lossless. 0 is allowed and gives a
    // single pass.
    const auto iterations = static_cast<std::uint8_t>(readInteger(leAIterations->text(), tr("Pocet iteracii"), 0, 255));
    if (!code->hasRangeBlocks())
        throw VortanexError(
            tr("Nie je co sledovat: najprv zakodujte obrazok alebo nahrajte subor .fci.").toStdString());
    // Against the loaded original only when it is the picture the code describes: same
    // size; a code from another file or another original is measured with a warning.
    const TPixels& original = code->m_Pixels;
    const bool measured =
        original.outer() == code->m_RangePool.m_Width && original.inner() == code->m_RangePool.m_Height;
    // At zoom 1 the decoded picture has the range pool's size, which the test above compared with
    // the original, so traceDecode() will not refuse the source for its size. A null source leaves
    // PSNR and SSIM empty.
    TTraceResult trace = traceDecode(*code, iterations, 1.0, measured ? &original : nullptr);
    // Nothing on the page has changed up to here, so a refusal by traceDecode() leaves the
    // previous trace and its label as they were.
    m_Trace = std::move(trace.passes);
    // A copy of the names and sizes at the time of the trace. The label can then be rebuilt in
    // another language even after another picture or code was loaded. The fields are filled by
    // position, so their order must follow the struct.
    m_TraceState = {QFileInfo(m_FractalPage.codeSource()).fileName(),
                    QFileInfo(m_FractalPage.originalFile()).fileName(),
                    measured,
                    m_FractalPage.codeEncodedHere() && m_FractalPage.codeSource() == m_FractalPage.originalFile(),
                    m_FractalPage.codeEncodedHere(),
                    {code->m_RangePool.m_Width, code->m_RangePool.m_Height},
                    {code->m_Width, code->m_Height}};
    showTrace();
}

// Draws only from m_Trace and m_TraceState and never asks the fractal page, so it can be repeated
// at any time.
void TAnalysisPage::showTrace() {
    const TTraceState& t = m_TraceState;
    const QString none = tr("(bez nazvu)");
    const QString codeName = t.code.isEmpty() ? none : t.code;
    QString text;
    if (!t.measured)
        text = tr("Kod %1 (%2 x %3) bez originalu rovnakej velkosti (original %4: %5 x %6): len zmena medzi priechodmi")
                   .arg(codeName)
                   .arg(t.codeSize.first)
                   .arg(t.codeSize.second)
                   .arg(t.original.isEmpty() ? none : t.original)
                   .arg(t.originalSize.first)
                   .arg(t.originalSize.second);
    else
        text = tr("Kod %1 proti originalu %2, zoom 1").arg(codeName, t.original.isEmpty() ? none : t.original);
    // The warning makes sense only when the code was compared with an original; otherwise the text
    // already says there was none to compare with.
    if (t.measured && !t.sameOrigin)
        text +=
            QLatin1Char(' ') + (t.codeEncodedHere ? tr("Pozor: kod bol zakodovany z ineho originalu.")
                                                  : tr("Pozor: kod je zo suboru .fci, jeho original nie je znamy."));
    lblATrace->setText(m_Trace.empty() ? QString() : text);
    // The rows must exist before setItem() can fill them. The table owns its items and deletes the
    // one a new item replaces.
    twATrace->setRowCount(static_cast<int>(m_Trace.size()));
    for (int row = 0; row < static_cast<int>(m_Trace.size()); ++row) {
        const TTracePass& pass = m_Trace[std::size_t(row)];
        const QStringList cells = {QString::number(pass.pass), formatRmse(pass.changeMse),
                                   optionalMeasure(pass.psnr, formatPsnr), optionalMeasure(pass.ssim, formatSsim)};
        for (int column = 0; column < cells.size(); ++column)
            twATrace->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
    TTraceChartTexts texts;
    texts.title = tr("Konvergencia dekompresie");
    texts.pass = tr("priechod");
    texts.changeAxis = tr("zmena (MSE)");
    texts.changeSeries = tr("zmena MSE");
    // setChart() hands ownership of the previous chart back to the caller, so its pointer is taken
    // first and it is deleted once the view has let go of it.
    QChart* old = cvATrace->chart();
    cvATrace->setChart(buildTraceChart(m_Trace, texts));
    delete old;
}

// --- the sweep ---

// The parameters that stay fixed are those typed on the method's tab of the fractal page.
TParameterValues TAnalysisPage::fixedValues(const TMethodDescriptor& method) const {
    // Holds only parameters that have a field on the tab and that the method reads. The first
    // field that cannot be read or is out of range throws, and that includes the field of the
    // parameter being varied.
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
    // One sweep at a time: while a job exists another start is ignored.
    if (m_SweepJob) return;
    if (m_FractalPage.originalFile().isEmpty())
        throw VortanexError(
            tr("Sweep koduje original zo strany Fraktalova kompresia: najprv ho tam nahrajte.").toStdString());
    TSweepSettings settings;
    // useSource() is not called, so prepare() reads the picture from this file and takes the
    // file's size for the ratio.
    settings.input = engineFileName(m_FractalPage.originalFile());
    settings.method = cbAMethod->currentText().toStdString();
    const TMethodDescriptor* method = findMethod(settings.method);
    if (method == nullptr) throw VortanexError(tr("Neznama metoda %1").arg(cbAMethod->currentText()).toStdString());
    // Laid over the defaults TSweepSettings starts with, so a parameter without a field on the tab
    // keeps its default.
    for (const auto& [name, value] : fixedValues(*method)) settings.values[name] = value;
    // Builds the text parseVary() expects, such as "rmse=2,4,8", which gives three fractal rows.
    settings.vary =
        parseVary(cbAParameter->currentText().toStdString() + "=" + leAValues->text().toStdString(), *method);
    // An empty field means no JPEG rows. It has to be caught here because parseQualities() refuses
    // an empty list.
    if (!leAJpeg->text().trimmed().isEmpty()) settings.jpegQualities = parseQualities(leAJpeg->text().toStdString());
    settings.codecs = parseCodecList(leACodecs->text());
    // Shared because both functions given to the job hold it: one runs the sweep, the other may
    // call requestStop() from another thread meanwhile.
    auto sweep = std::make_shared<TSweep>(std::move(settings));
    // A refusal thrown here leaves m_SweepJob unset and the fields enabled, so the user can
    // correct them and start again.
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
            // Takes the locals above by reference, so it must be joined before they go out of
            // scope. Every exception is caught, since one leaving a thread's function would
            // terminate the program.
            std::thread runner([&] {
                try {
                    rows = sweep->run();
                } catch (const std::exception& error) {
                    failure = error.what();
                } catch (...) {
                    failure = "the sweep failed";
                }
                // Setting the flag under the mutex keeps the waiting loop from missing the
                // notification between its test of the flag and its sleep.
                std::lock_guard lock(mutex);
                done = true;
                ended.notify_all();
            });
            {
                std::unique_lock lock(mutex);
                // wait_for() gives false when 200 ms pass with the flag still unset, and each such
                // timeout sends one report. The number of rows travels as the status text.
                while (!ended.wait_for(lock, std::chrono::milliseconds(200), [&done] { return done; }))
                    job.reportProgress(static_cast<std::int64_t>(roundHalfEven(sweep->progress() * 100)), 100,
                                       std::to_string(sweep->rowCount()));
            }
            // rows and failure are written without the lock; reading them below is sound because
            // the join orders it after the runner's last write.
            runner.join();
            // A stopped sweep is not a failure: run() then returns the rows finished so far, and
            // they are passed on as a normal result.
            if (!failure.empty()) return TJobResult::failed(failure);
            return TJobResult::of(std::move(rows));
        },
        [sweep] { sweep->requestStop(); });
    // Kept only to be compared. A signal delivered after this job was dropped or replaced no
    // longer matches m_SweepJob and is ignored.
    const TBackgroundJob* job = m_SweepJob.get();
    connect(m_SweepJob.get(), &TBackgroundJob::progressed, this,
            [this, job](qint64 done, qint64 total, const QString& status) {
                if (m_SweepJob.get() == job) showSweepProgress(done * 100 / total, status);
            });
    connect(m_SweepJob.get(), &TBackgroundJob::ended, this, [this, job](TJobResult result) {
        if (m_SweepJob.get() == job) runHandler([this, &result] { finishSweep(std::move(result)); });
    });
    // The sweep works on its own copy of the settings; locking the fields keeps them showing what
    // it was started with.
    for (QWidget* widget : std::initializer_list<QWidget*>{btnASweep, btnAExportChart, btnAExportCsv, cbAMethod,
                                                           cbAParameter, leAValues, leAJpeg, leACodecs})
        widget->setEnabled(false);
    btnASweepStop->setEnabled(true);
    pbASweep->setValue(0);
    showSweepStatus([] { return tr("Zacinam..."); });
    // Remembered at the start because the rows belong to this picture even if another is loaded
    // before they arrive. Chart titles and suggested file names use it.
    m_SweepName = QFileInfo(m_FractalPage.originalFile()).fileName();
    // Started last, when the signals are connected and m_SweepJob is set, so no report is lost or
    // taken for another job's.
    m_SweepJob->start();
}

// Only asks for the end. The job is cleared and the fields are unlocked in finishSweep(), once the
// job reports that it has ended.
void TAnalysisPage::btnASweepStopClick() {
    if (!m_SweepJob) return;
    m_SweepJob->requestStop();
    btnASweepStop->setEnabled(false);
    showSweepStatus([] { return tr("Zastavujem..."); });
}

// Relies on the caller having matched the job with m_SweepJob, which is therefore not null here.
// After a stop request the bar may still move, but the label keeps the stopping message.
void TAnalysisPage::showSweepProgress(qint64 percent, const QString& rows) {
    pbASweep->setValue(static_cast<int>(percent));
    if (!m_SweepJob->stopRequested())
        showSweepStatus([rows, percent] { return tr("Kodujem %1 riadkov: %2 %").arg(rows).arg(percent); });
}

void TAnalysisPage::finishSweep(TJobResult result) {
    if (!m_SweepJob) return;
    // Has to be read before the job is destroyed on the next line.
    const bool stopped = m_SweepJob->stopRequested();
    m_SweepJob.reset(); // the job has sent its last signal: this joins its ending thread
    // The export buttons are left out because showRows() below sets them by whether there are
    // rows.
    for (QWidget* widget :
         std::initializer_list<QWidget*>{btnASweep, cbAMethod, cbAParameter, leAValues, leAJpeg, leACodecs})
        widget->setEnabled(true);
    btnASweepStop->setEnabled(false);
    const bool failed = !result.failure().empty();
    // The rows are moved out of the result. A failed sweep leaves none, so the rows of the sweep
    // before it disappear too.
    m_Rows = failed ? std::vector<TSweepRow>() : result.take<std::vector<TSweepRow>>();
    showRows();
    pbASweep->setValue(stopped ? pbASweep->value() : 100);
    // The count is captured by value, since the function is kept and called again after a language
    // change.
    showSweepStatus([stopped, count = m_Rows.size()] {
        return (stopped ? tr("Zastavene: %1 riadkov") : tr("Hotovo: %1 riadkov")).arg(count);
    });
    // Thrown last, when the page is ready for another sweep; the runHandler() around the call
    // receives it.
    if (failed) throw VortanexError(result.failure());
}

TRdChartTexts TAnalysisPage::chartTexts() const {
    TRdChartTexts texts;
    texts.psnrTitle = tr("PSNR podla bitov na pixel");
    texts.ssimTitle = tr("SSIM podla bitov na pixel");
    texts.bitsPerPixel = tr("bity na pixel");
    // The %1 stays unfilled here and is passed on with the texts to the chart code.
    texts.losslessPsnrAxis = tr("PSNR (dB; bezstratove kreslene na %1)");
    texts.pictureName = m_Rows.empty() ? QString() : m_SweepName;
    return texts;
}

void TAnalysisPage::showRows() {
    for (auto [view, measure] : {std::pair{cvAPsnr, TRdMeasure::psnr}, std::pair{cvASsim, TRdMeasure::ssim}}) {
        // The replaced chart is deleted by hand for the same reason as in showTrace().
        QChart* old = view->chart();
        view->setChart(buildRdChart(m_Rows, measure, chartTexts()));
        delete old;
    }
    btnAExportChart->setEnabled(!m_Rows.empty());
    btnAExportCsv->setEnabled(!m_Rows.empty());
    twASweep->setRowCount(int(m_Rows.size()));
    for (int row = 0; row < int(m_Rows.size()); ++row) {
        const TSweepRow& r = m_Rows[std::size_t(row)];
        // A JPEG row's setting is its quality, said in the window's language.
        const QString setting = r.codec == "jpeg" ? tr("kvalita %1").arg(r.value) : QString::fromStdString(r.setting);
        const QStringList cells = {QString::fromStdString(r.codec),
                                   setting,
                                   QString::number(r.bytes),
                                   formatBpp(r.bpp),
                                   formatPsnr(r.psnr),
                                   optionalMeasure(r.ssim, formatSsim),
                                   QString::number(r.encodeMs)};
        for (int column = 0; column < cells.size(); ++column)
            twASweep->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
}

// Takes a function instead of a string so that the text can be produced again in a new language.
// The function outlives the call, so it must capture its values by copy.
void TAnalysisPage::showSweepStatus(std::function<QString()> text) {
    m_SweepStatus = std::move(text);
    lblASweep->setText(m_SweepStatus());
}

// Called again after each language change, because the tips are set as finished translations.
void TAnalysisPage::applyToolTips() {
    leAIterations->setToolTip(tr("Pocet iteracii stopy; kazdy priechod sa zmeria.") + QLatin1Char('\n') +
                              tr("Rozsah: %1").arg(QStringLiteral("0 .. 255")));
    // This button has no member, so it is found by the object name given in the constructor. The
    // search covers only children of the page, which is why the tips are set after the layouts are
    // built.
    findChild<QWidget*>(QStringLiteral("btnATrace"))
        ->setToolTip(tr("Dekomprimovat drzany kod priechod po priechode a zmerat kazdy proti nahratemu originalu."));
    cbAMethod->setToolTip(
        tr("Fraktalna metoda sweepu; ostatne parametre su tie z jej karty na strane Fraktalova "
           "kompresia."));
    cbAParameter->setToolTip(tr("Parameter, ktory sa meni; ostatne ostavaju."));
    leAValues->setToolTip(tr("Hodnoty meneneho parametra oddelene ciarkou; kazda da jeden riadok."));
    leAJpeg->setToolTip(tr("Kvality JPEG (1 .. 100) na porovnanie, oddelene ciarkou."));
    btnASweep->setToolTip(tr("Spustit sweep na pozadi na originali strany Fraktalova kompresia."));
    btnASweepStop->setToolTip(tr("Zastavit sweep; hotove riadky ostanu."));
    btnAExportChart->setToolTip(tr("Ulozit oba grafy ako PNG alebo SVG."));
    btnAExportCsv->setToolTip(tr("Ulozit riadky ako CSV."));
}

void TAnalysisPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LanguageChange) return;
    runHandler([this] {
        retranslateTexts(this);
        applyToolTips();
        // Without a trace there is no label, table or chart to redraw.
        if (!m_Trace.empty()) showTrace();
        // Empty until the first sweep sets a status; the label then keeps its initial dashes.
        if (m_SweepStatus) lblASweep->setText(m_SweepStatus());
        showRows();
    });
}

void TAnalysisPage::btnAExportChartClick() {
    if (m_Rows.empty()) return;
    QString name = m_Dialogs.saveFileName(window(), tr("Graf (PNG)|*.png|Graf (SVG)|*.svg"),
                                          suggestedName(m_SweepName, QStringLiteral("_rd.png")));
    // An empty name means the dialog was cancelled.
    if (name.isEmpty()) return;
    // The name is passed on to rdChartFile() along with the rows, so one that is not a chart file
    // name is completed to a PNG first.
    if (!isRdChartFileName(name)) name += QStringLiteral(".png");
    // The chart's bytes are complete before writeFile() opens the file, so an exception while
    // drawing leaves an existing file untouched.
    writeFile(name, rdChartFile(m_Rows, name, chartTexts()));
    emit logRequested(tr("Subor ulozeny: ") + name);
}

void TAnalysisPage::btnAExportCsvClick() {
    if (m_Rows.empty()) return;
    const QString chosen = m_Dialogs.saveFileName(window(), tr("CSV (riadky)|*.csv"),
                                                  suggestedName(m_SweepName, QStringLiteral("_rd.csv")));
    if (chosen.isEmpty()) return;
    const QString name = withExtension(chosen, QStringLiteral(".csv"));
    // Writes the rows in the order of the table: the fractal rows, then JPEG, then the other
    // codecs. After a stopped sweep these are the rows that were finished.
    writeFile(name, QByteArray::fromStdString(sweepCsv(m_Rows)));
    emit logRequested(tr("Subor ulozeny: ") + name);
}

} // namespace vortanex
