/*
 * Turns the typed settings into one background study and shows what it gives. btnSStartClick reads
 * the form into a TStudySettings, hands the study to a job and locks the inputs; the job's signals
 * move the bar and status line and end in finishStudy, which unlocks them, keeps the result, has
 * the files written and calls showResult. The table, picture list and charts are filled from
 * m_Result alone, so an earlier result stays visible while a new study runs. m_Job being set is
 * what marks a study as running. Texts made at run time are built again by changeEvent when the
 * language changes.
 */
#include "uStudyPanel.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtCharts/QChartView>

#include "codecs/uCodec.h"
#include "image/uErrors.h"
#include "image/uNumeric.h"
#include "plot/uRdChart.h"
#include "uApplication.h"
#include "uPageLayout.h"
#include "uParamReaders.h"
#include "uTexts.h"

namespace vortanex {

// Semicolons become blanks before the split, so "jp2=8,16;webp=30" and "jp2=8,16 webp=30" both
// give two series. Commas stay inside an item, which is why no blank may follow one: "jp2=8, 16"
// would hand "16" to parseCodecSeries as a codec of its own. Repeated separators give no empty
// items.
std::vector<TCodecSeries> parseCodecList(const QString& text) {
    std::vector<TCodecSeries> codecs;
    QString spaced = text;
    spaced.replace(QLatin1Char(';'), QLatin1Char(' '));
    for (const QString& item : spaced.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        codecs.push_back(parseCodecSeries(item.toStdString()));
    return codecs;
}

namespace {

// Has to equal the context in the QT_TRANSLATE_NOOP marks below and the class name that tr() looks
// under; with another string the lookup finds nothing and the Slovak source is shown.
constexpr const char* Context = "vortanex::TStudyPanel";

} // namespace

// Translated at each call, as the mark itself only lets the translation tools find the text. The
// constructor and changeEvent both call it.
QString codecListToolTip() {
    return translated(Context,
                      QT_TRANSLATE_NOOP("vortanex::TStudyPanel",
                                        "Kodeky a ich nastavenia: NAZOV=hodnoty oddelene ciarkou, kodeky oddelene "
                                        "medzerou (napr. jp2=8,16,32 webp=30,60,90).\njpeg, jpeg-opt: kvalita 1 .. "
                                        "100; jp2: kompresny pomer, aspon 1 (1 = bezstratovo); webp: kvalita 0 .. "
                                        "100; jxl: kvalita 4.05 .. 100 (100 = bezstratovo)."));
}

// Matches the engine's English note against known forms and puts the numbers it captured into the
// translated text. "mean of the 3 of 5 pictures with enough points" captures 3 and 5 and becomes
// "priemer 3 z 5 obrazkov s dostatkom bodov". A note that fits no form, an empty one included,
// comes back unchanged, so rewording a note in the engine without changing its pattern here leaves
// it in English.
QString studyNoteText(const std::string& note) {
    // The engine's notes (uBjontegaard, studySummary), their numbers in the captures.
    static const struct {
        // A regular expression, not plain text: literal parentheses need escaping, and the groups
        // must stand in the order of the markers %1, %2 and %3 in the text beside it.
        const char* engine;
        const char* text;
    } notes[] = {
        {"not enough points: the reference has (\\d+) with a rate and a finite PSNR, (\\d+) are needed",
         QT_TRANSLATE_NOOP("vortanex::TStudyPanel", "malo bodov: referencia ma %1 s bitmi a konecnym PSNR, treba %2")},
        {"not enough points: the curve has (\\d+) with a rate and a finite PSNR, (\\d+) are needed",
         QT_TRANSLATE_NOOP("vortanex::TStudyPanel", "malo bodov: krivka ma %1 s bitmi a konecnym PSNR, treba %2")},
        {"not enough points: two points of the reference share one rate",
         QT_TRANSLATE_NOOP("vortanex::TStudyPanel", "malo bodov: dva body referencie maju rovnaky pocet bitov")},
        {"not enough points: two points of the reference share one PSNR",
         QT_TRANSLATE_NOOP("vortanex::TStudyPanel", "malo bodov: dva body referencie maju rovnake PSNR")},
        {"not enough points: two points of the curve share one rate",
         QT_TRANSLATE_NOOP("vortanex::TStudyPanel", "malo bodov: dva body krivky maju rovnaky pocet bitov")},
        {"not enough points: two points of the curve share one PSNR",
         QT_TRANSLATE_NOOP("vortanex::TStudyPanel", "malo bodov: dva body krivky maju rovnake PSNR")},
        {"not enough points: the curves share no range of rate",
         QT_TRANSLATE_NOOP("vortanex::TStudyPanel", "malo bodov: krivky nemaju spolocny rozsah bitov")},
        {"not enough points: the curves share no range of PSNR",
         QT_TRANSLATE_NOOP("vortanex::TStudyPanel", "malo bodov: krivky nemaju spolocny rozsah PSNR")},
        {"not enough points on any picture",
         QT_TRANSLATE_NOOP("vortanex::TStudyPanel", "malo bodov na vsetkych obrazkoch")},
        {"mean of the (\\d+) of (\\d+) pictures with enough points",
         QT_TRANSLATE_NOOP("vortanex::TStudyPanel", "priemer %1 z %2 obrazkov s dostatkom bodov")},
        {"mean of the (\\d+) \\(BD-rate\\) and (\\d+) \\(BD-PSNR\\) of (\\d+) pictures with enough points",
         QT_TRANSLATE_NOOP("vortanex::TStudyPanel",
                           "priemer %1 (BD-rate) a %2 (BD-PSNR) z %3 obrazkov s dostatkom bodov")},
    };
    // Compiled once: a summary asks for every row's note each time it is shown.
    static const std::vector<QRegularExpression> forms = [] {
        std::vector<QRegularExpression> compiled;
        // One form for each note in the same order, because the loop below uses a single index for
        // both. Anchoring makes a pattern cover the whole note, so a note that merely contains a
        // known phrase is not translated with the rest of it lost.
        for (const auto& n : notes)
            compiled.emplace_back(QRegularExpression::anchoredPattern(QString::fromLatin1(n.engine)));
        return compiled;
    }();
    const QString engine = QString::fromStdString(note);
    for (std::size_t k = 0; k < forms.size(); ++k) {
        const QRegularExpressionMatch match = forms[k].match(engine);
        if (!match.hasMatch()) continue;
        QString text = translated(Context, notes[k].text);
        // Group 0 is the whole match, so the captures start at 1. Each arg() fills the lowest
        // marker still open, which lets a translation place %2 before %1. A form without groups
        // skips the loop.
        for (int i = 1; i <= match.lastCapturedIndex(); ++i) text = text.arg(match.captured(i));
        return text;
    }
    return engine;
}

namespace {

// The view has no parent yet; it gets one when the constructor adds it to a layout. The object
// name is the one given by the caller, like those of the other widgets here.
QChartView* makeChartView(const char* name) {
    auto* view = new QChartView;
    view->setObjectName(QString::fromLatin1(name));
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumSize(200, 150);
    return view;
}

// Serves the BD-PSNR column as well as the BD-rate one, and adds no unit: 1.5 with three decimals
// gives "1.500". A missing value gives a dash, so it can't be taken for a delta of zero.
QString percentText(const std::optional<double>& value, int decimals) {
    return value ? QString::number(*value, 'f', decimals) : QStringLiteral("-");
}

// "ascent512.bmp: jp2 ratio=20 (37 z 128 riadkov, este asi 1 min 10 s)"
QString progressText(const TStudyProgress& p) {
    // No row is named until the first one is under way, so an empty name is shown as preparation.
    if (p.row.empty()) return TStudyPanel::tr("Pripravujem studiu...");
    QString text = TStudyPanel::tr("%1 (%2 z %3 riadkov").arg(QString::fromStdString(p.row)).arg(p.done).arg(p.total);
    // The estimate goes inside the parenthesis that the translated text opened and the return
    // closes; without an estimate the text goes straight from the row count to the closing sign.
    if (p.secondsLeft)
        text += TStudyPanel::tr(", este asi %1").arg(QString::fromStdString(TStudy::durationText(*p.secondsLeft)));
    return text + QLatin1Char(')');
}

TRdChartTexts chartTexts(const QString& pictureName) {
    TRdChartTexts texts;
    texts.psnrTitle = TStudyPanel::tr("PSNR podla bitov na pixel");
    texts.ssimTitle = TStudyPanel::tr("SSIM podla bitov na pixel");
    texts.bitsPerPixel = TStudyPanel::tr("bity na pixel");
    // The %1 stays open in the text handed on; no arg() is applied to it here.
    texts.losslessPsnrAxis = TStudyPanel::tr("PSNR (dB; bezstratove kreslene na %1)");
    texts.pictureName = pictureName;
    return texts;
}

} // namespace

// Creates the widgets, lays them out, and only then connects the two lists and fills in the first
// state. That order matters: adding the first item to an empty combo box changes its index, and
// methodChanged would then use cbSParameter and leSValues while they are still null.
TStudyPanel::TStudyPanel(TFixedValues fixedValues, QWidget* parent)
    : QWidget(parent), m_FixedValues(std::move(fixedValues)) {
    setObjectName(QStringLiteral("panelAStudy"));
    m_FolderDialog = [](QWidget* parent, const QString& title) {
        return QFileDialog::getExistingDirectory(parent, title);
    };
    auto* layout = new QVBoxLayout(this);
    auto* box = makeGroup("gbAStudy", Context, QT_TR_NOOP(" Studia: priecinok obrazkov proti kodekom "));
    layout->addWidget(box);
    auto* boxLayout = new QVBoxLayout(box);

    // The settings two to a row where they are short, so that the summary and the charts
    // keep their room at 1280 x 800: the folders, the codec list and the fit take whole rows.
    auto* form = new QGridLayout;
    form->setColumnStretch(1, 1);
    form->setColumnStretch(3, 1);
    // Takes the member pointer by reference, so the call both creates the field and stores it in
    // the panel.
    const auto folderRow = [&](QLineEdit*& edit, const char* name, const char* buttonName,
                               void (TStudyPanel::*handler)()) {
        auto* row = new QHBoxLayout;
        edit = new QLineEdit;
        edit->setObjectName(QString::fromLatin1(name));
        row->addWidget(edit, 1);
        row->addWidget(addButton(buttonName, QT_TR_NOOP("Vybrat..."), handler));
        return row;
    };
    const auto label = [&](int row, int column, const char* name, const char* text) {
        form->addWidget(makeLabel(name, Context, text), row, column);
    };
    label(0, 0, "leSFolderLabel", QT_TR_NOOP("Priecinok s obrazkami"));
    form->addLayout(folderRow(leSFolder, "leSFolder", "btnSFolder", &TStudyPanel::btnSFolderClick), 0, 1, 1, 3);
    label(1, 0, "leSOutLabel", QT_TR_NOOP("Vystupny priecinok"));
    form->addLayout(folderRow(leSOut, "leSOut", "btnSOut", &TStudyPanel::btnSOutClick), 1, 1, 1, 3);
    cbSMethod = new QComboBox;
    cbSMethod->setObjectName(QStringLiteral("cbSMethod"));
    // No method first (an empty name), then every method by its name.
    setSourceItems(cbSMethod, Context, {QT_TR_NOOP("(ziadna)")});
    // These follow setSourceItems because that call clears the box. Only the first entry is kept
    // as a translatable source; the method names lie beyond that list, and a language change
    // leaves them alone. Their data carries the name that findMethod is given, while the first
    // entry has no data and so yields an empty name.
    for (const TMethodDescriptor& method : methodRegistry())
        cbSMethod->addItem(QString::fromStdString(method.name), QString::fromStdString(method.name));
    cbSParameter = new QComboBox;
    cbSParameter->setObjectName(QStringLiteral("cbSParameter"));
    leSValues = new QLineEdit;
    leSValues->setObjectName(QStringLiteral("leSValues"));
    leSCodecs = new QLineEdit(QStringLiteral("jpeg=10,30,50,70,90 jp2=8,16,32,64 webp=10,30,50,70,90 jxl=30,50,70,90"));
    leSCodecs->setObjectName(QStringLiteral("leSCodecs"));
    leSReference = new QLineEdit(QStringLiteral("jpeg"));
    leSReference->setObjectName(QStringLiteral("leSReference"));
    cbSFit = new QComboBox;
    cbSFit->setObjectName(QStringLiteral("cbSFit"));
    setSourceItems(cbSFit, Context,
                   {QT_TR_NOOP("klasicky (kubicky polynom)"), QT_TR_NOOP("po castiach monotonny (PCHIP)")});
    // btnSStartClick passes this data to parseBdFit, so the choice doesn't depend on the
    // translated caption. The two indexes must follow the order of the items above.
    cbSFit->setItemData(0, QStringLiteral("classic"));
    cbSFit->setItemData(1, QStringLiteral("pchip"));
    label(2, 0, "cbSMethodLabel", QT_TR_NOOP("Metoda"));
    form->addWidget(cbSMethod, 2, 1);
    label(2, 2, "cbSParameterLabel", QT_TR_NOOP("Meneny parameter"));
    form->addWidget(cbSParameter, 2, 3);
    label(3, 0, "leSValuesLabel", QT_TR_NOOP("Hodnoty (oddelene ciarkou)"));
    form->addWidget(leSValues, 3, 1);
    label(3, 2, "leSReferenceLabel", QT_TR_NOOP("Referencia"));
    form->addWidget(leSReference, 3, 3);
    // The codec list's long caption on its own row, so that it does not widen the first column.
    auto* codecsRow = new QHBoxLayout;
    codecsRow->addWidget(makeLabel("leSCodecsLabel", Context, QT_TR_NOOP("Kodeky (NAZOV=hodnoty, oddelene medzerou)")));
    codecsRow->addWidget(leSCodecs, 1);
    form->addLayout(codecsRow, 4, 0, 1, 4);
    label(5, 0, "cbSFitLabel", QT_TR_NOOP("Bjontegaardov priebeh"));
    form->addWidget(cbSFit, 5, 1, 1, 3);
    boxLayout->addLayout(form);

    auto* buttons = new QHBoxLayout;
    btnSStart = addButton("btnSStart", QT_TR_NOOP("Spustit studiu"), &TStudyPanel::btnSStartClick);
    btnSStop = addButton("btnSStop", QT_TR_NOOP("Zastavit"), &TStudyPanel::btnSStopClick);
    btnSStop->setEnabled(false);
    buttons->addWidget(btnSStart);
    buttons->addWidget(btnSStop);
    buttons->addStretch(1);
    boxLayout->addLayout(buttons);
    lblSStudy = new QLabel(QStringLiteral("---"));
    lblSStudy->setObjectName(QStringLiteral("lblSStudy"));
    pbSStudy = new QProgressBar;
    pbSStudy->setObjectName(QStringLiteral("pbSStudy"));
    pbSStudy->setRange(0, 100);
    pbSStudy->setValue(0);
    boxLayout->addWidget(lblSStudy);
    boxLayout->addWidget(pbSStudy);

    twSSummary = new QTableWidget(0, 6);
    twSSummary->setObjectName(QStringLiteral("twSSummary"));
    setSourceHeaders(twSSummary, Context,
                     {QT_TR_NOOP("Obrazok"), QT_TR_NOOP("Kodek"), QT_TR_NOOP("Referencia"), "BD-rate (%)",
                      "BD-PSNR (dB)", QT_TR_NOOP("Poznamka")});
    twSSummary->verticalHeader()->setVisible(false);
    twSSummary->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Every column as wide as its cells (a long note scrolls rather than being cut).
    twSSummary->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    twSSummary->horizontalHeader()->setStretchLastSection(true);
    boxLayout->addWidget(twSSummary, 1);
    auto* curvesRow = new QHBoxLayout;
    curvesRow->addWidget(makeLabel("cbSPictureLabel", Context, QT_TR_NOOP("Krivky obrazka")));
    cbSPicture = new QComboBox;
    cbSPicture->setObjectName(QStringLiteral("cbSPicture"));
    curvesRow->addWidget(cbSPicture, 1);
    boxLayout->addLayout(curvesRow);
    auto* charts = new QHBoxLayout;
    cvSPsnr = makeChartView("cvSPsnr");
    cvSSsim = makeChartView("cvSSsim");
    charts->addWidget(cvSPsnr);
    charts->addWidget(cvSSsim);
    boxLayout->addLayout(charts, 2);

    const std::pair<QWidget*, const char*> toolTips[] = {
        {leSFolder, QT_TR_NOOP("Priecinok, ktoreho obrazky sa studuju (v poradi ich mien); obrazky, ktore sa "
                               "nedaju precitat, sa preskocia a log povie preco.")},
        {leSOut, QT_TR_NOOP("Priecinok pre rows.csv, summary.csv, study.json a grafy; studia v nom pokracuje od "
                            "riadkov, ktore uz ma.")},
        {cbSMethod, QT_TR_NOOP("Fraktalna metoda studie, alebo ziadna; jej ostatne parametre su tie z jej karty "
                               "na strane Fraktalova kompresia.")},
        {cbSParameter, QT_TR_NOOP("Parameter metody, ktory sa meni; ostatne ostavaju.")},
        {leSValues, QT_TR_NOOP("Hodnoty meneneho parametra oddelene ciarkou; kazda da jeden riadok na obrazok.")},
        {leSReference, QT_TR_NOOP("Krivka, s ktorou sa porovnavaju ostatne: kodek alebo metoda studie.")},
        {cbSFit, QT_TR_NOOP("Prelozenie krivky pre Bjontegaardove delty: klasicky kubicky polynom, alebo po "
                            "castiach monotonna kubicka krivka (PCHIP).")},
        {btnSStart, QT_TR_NOOP("Spustit studiu na pozadi; riadky, ktore vystupny priecinok uz ma, sa nepocitaju "
                               "znova.")},
        {btnSStop, QT_TR_NOOP("Zastavit studiu; hotove riadky ostanu a dalsi beh pokracuje od nich.")},
        {cbSPicture, QT_TR_NOOP("Krivky jedneho obrazka, alebo ich priemer cez vsetky obrazky.")},
    };
    for (const auto& [widget, text] : toolTips) setSourceToolTip(widget, Context, text);
    // Not kept as a source on the widget, unlike the tooltips above, so retranslateTexts passes it
    // by and changeEvent has to set it again.
    leSCodecs->setToolTip(codecListToolTip());

    connect(cbSMethod, &QComboBox::currentIndexChanged, this, [this] { methodChanged(); });
    connect(cbSPicture, &QComboBox::currentIndexChanged, this, [this] { showCurves(); });
    // Brings the parameter fields in line with the first entry, no method, and fills the table,
    // picture list and charts from the still empty result.
    methodChanged();
    showResult();
}

// Members go in reverse order, so m_Study is released before m_Job. The job's functions hold
// shared pointers of their own, which keep the study alive while the job is being stopped.
TStudyPanel::~TStudyPanel() = default; // the job's destructor stops the study and waits for it

// Each click goes through runHandler, so a handler may refuse by throwing, as btnSStartClick does
// with a VortanexError. The caption is kept as a source text and follows the language.
QPushButton* TStudyPanel::addButton(const char* name, const char* caption, void (TStudyPanel::*handler)()) {
    auto* button = new QPushButton;
    button->setObjectName(QString::fromLatin1(name));
    setSourceText(button, Context, caption);
    connect(button, &QPushButton::clicked, this,
            [this, handler] { runHandler([this, handler] { (this->*handler)(); }); });
    return button;
}

// Refills the parameter list for the chosen method and replaces whatever values were typed.
// Without a method both fields are emptied and disabled, and btnSStartClick then leaves the
// fractal part of the settings alone.
void TStudyPanel::methodChanged() {
    cbSParameter->clear();
    const TMethodDescriptor* method = findMethod(cbSMethod->currentData().toString().toStdString());
    cbSParameter->setEnabled(method != nullptr);
    leSValues->setEnabled(method != nullptr);
    if (method == nullptr) {
        leSValues->clear();
        return;
    }
    for (const std::string& name : method->parameters) cbSParameter->addItem(QString::fromStdString(name));
    // Each method's usual operating points: the quadtree's error, Quadtree RD's multiplier.
    if (const int rmse = cbSParameter->findText(QStringLiteral("rmse")); rmse >= 0 && method->targets.empty()) {
        cbSParameter->setCurrentIndex(rmse);
        leSValues->setText(QStringLiteral("2,8,32,128"));
    } else if (const int lambda = cbSParameter->findText(QStringLiteral("lambda")); lambda >= 0) {
        cbSParameter->setCurrentIndex(lambda);
        leSValues->setText(QStringLiteral("10,40,160,640"));
    } else {
        leSValues->clear();
    }
}

void TStudyPanel::btnSFolderClick() {
    const QString folder = m_FolderDialog(window(), tr("Priecinok s obrazkami"));
    if (folder.isEmpty()) return;
    leSFolder->setText(folder);
    // Suggests an output folder only while that field is blank, so a folder chosen earlier is
    // kept. Choosing "pics" suggests "pics/studia".
    if (leSOut->text().trimmed().isEmpty()) leSOut->setText(QDir(folder).filePath(QStringLiteral("studia")));
}

void TStudyPanel::btnSOutClick() {
    const QString folder = m_FolderDialog(window(), tr("Vystupny priecinok"));
    if (!folder.isEmpty()) leSOut->setText(folder);
}

void TStudyPanel::btnSStartClick() {
    // One study at a time: m_Job stays set until finishStudy, even after a stop was asked for.
    if (m_Job) return;
    TStudySettings settings;
    const QString folder = leSFolder->text().trimmed();
    // The checks and the parsing below all come before m_Job is set and the inputs are locked, so
    // a refusal thrown here leaves the form open for correction.
    if (folder.isEmpty()) throw VortanexError(tr("Vyberte priecinok s obrazkami.").toStdString());
    if (leSOut->text().trimmed().isEmpty()) throw VortanexError(tr("Vyberte vystupny priecinok studie.").toStdString());
    settings.pictures = {engineFileName(folder)};
    settings.outDirectory = engineFileName(leSOut->text().trimmed());
    if (const TMethodDescriptor* method = findMethod(cbSMethod->currentData().toString().toStdString())) {
        settings.fractal.method = method->name;
        // The values from the method's own tab go in first, then the one parameter to vary. With
        // "rmse" chosen and "2,8" typed, parseVary receives "rmse=2,8".
        for (const auto& [name, value] : m_FixedValues(*method)) settings.fractal.values[name] = value;
        settings.fractal.vary =
            parseVary(cbSParameter->currentText().toStdString() + "=" + leSValues->text().toStdString(), *method);
    }
    settings.codecs = parseCodecList(leSCodecs->text());
    settings.reference = leSReference->text().trimmed().toStdString();
    settings.fit = parseBdFit(cbSFit->currentData().toString().toStdString());
    auto study = std::make_shared<TStudy>(std::move(settings));
    // Shared between the panel and the job's two functions: the work calls run() and
    // progressReport(), the stop function calls requestStop(), and finishStudy still needs the
    // object for its files after the job is gone.
    m_Study = study;

    // Planning reads every picture: it runs in the background too, and its refusals end
    // the job as its failure.
    m_Job = std::make_unique<TBackgroundJob>(
        [study](TBackgroundJob& job) {
            return runPolled(
                job, [&] { return TJobResult::of(study->run()); },
                [&] {
                    // The status text is put together within the job's work and travels as a
                    // finished string. A language change therefore shows in it from the next
                    // report on.
                    const TStudyProgress p = study->progressReport();
                    return std::pair(p.fraction, progressText(p).toStdString());
                });
        },
        [study] { study->requestStop(); });
    // Kept only to compare with m_Job, never dereferenced: a signal delivered after m_Job was
    // reset is dropped instead of touching the panel.
    const TBackgroundJob* job = m_Job.get();
    connect(m_Job.get(), &TBackgroundJob::progressed, this,
            [this, job](qint64 done, qint64 total, const QString& status) {
                if (m_Job.get() != job) return;
                // Multiplies before dividing, since whole numbers would otherwise give 0 until the
                // end: 37 of 128 gives 3700 / 128 = 28.
                pbSStudy->setValue(static_cast<int>(done * 100 / total));
                // The engine's words of the row and the time left, in the window's language.
                if (!m_Job->stopRequested()) showStatus([status] { return status; });
            });
    connect(m_Job.get(), &TBackgroundJob::ended, this, [this, job](TJobResult result) {
        if (m_Job.get() == job) runHandler([this, &result] { finishStudy(std::move(result)); });
    });
    // Locked until finishStudy, which relies on it: it looks up the method in cbSMethod again and
    // names the folder in leSOut as the place of the finished study, so neither may change in
    // between.
    for (QWidget* widget : std::initializer_list<QWidget*>{btnSStart, leSFolder, leSOut, cbSMethod, cbSParameter,
                                                           leSValues, leSCodecs, leSReference, cbSFit})
        widget->setEnabled(false);
    btnSStop->setEnabled(true);
    pbSStudy->setValue(0);
    showStatus([] { return tr("Zacinam..."); });
    // Started last, with both signals connected and the first status shown, so no report can be
    // missed or overwritten by "Zacinam...".
    m_Job->start();
}

// Only asks for the stop. The job ends in its own time, and until finishStudy has run the inputs
// stay locked and a new start does nothing.
void TStudyPanel::btnSStopClick() {
    if (!m_Job) return;
    m_Job->requestStop();
    btnSStop->setEnabled(false);
    showStatus([] { return tr("Zastavujem..."); });
}

// Takes the job down first, unlocks the form, and only then looks at the result, so that a failed
// study leaves a usable panel too. A stopped study takes the same path as a complete one: its rows
// are shown and its files written.
void TStudyPanel::finishStudy(TJobResult result) {
    if (!m_Job) return;
    // Has to be read before the reset below destroys the job that knows it.
    const bool stopped = m_Job->stopRequested();
    m_Job.reset(); // the job has sent its last signal: this joins its ending thread
    const bool method = findMethod(cbSMethod->currentData().toString().toStdString()) != nullptr;
    for (QWidget* widget :
         std::initializer_list<QWidget*>{btnSStart, leSFolder, leSOut, cbSMethod, leSCodecs, leSReference, cbSFit})
        widget->setEnabled(true);
    // These two are left out of the list above because they are open only when a method is chosen,
    // the same rule as in methodChanged.
    cbSParameter->setEnabled(method);
    leSValues->setEnabled(method);
    btnSStop->setEnabled(false);
    const std::shared_ptr<TStudy> study = std::move(m_Study);
    // Thrown before m_Result is assigned, so the table and charts keep the previous study.
    if (!result.failure().empty()) {
        showStatus([] { return tr("Studia zlyhala"); });
        throw VortanexError(result.failure());
    }
    m_Result = result.take<TStudyResult>();
    for (const TStudySkipped& skipped : m_Result.plan.skipped)
        emit logRequested(tr("Preskoceny obrazok %1: %2")
                              .arg(QString::fromStdString(skipped.path), QString::fromStdString(skipped.reason)));
    for (const TStudyResult::TFailure& failure : m_Result.failures)
        emit logRequested(tr("Riadok %1, %2 %3 zlyhal: %4")
                              .arg(QString::fromStdString(m_Result.plan.pictures[failure.row.picture].name),
                                   QString::fromStdString(failure.row.codec),
                                   QString::fromStdString(failure.row.setting),
                                   QString::fromStdString(failure.message)));
    // The charts are drawn here, on the window's thread, which owns Qt's widgets.
    study->writeOutputs(
        m_Result, [](const std::vector<TSweepRow>& rows, const std::string& file, const std::string& title) {
            const QByteArray bytes =
                rdChartFile(rows, QString::fromStdString(file), chartTexts(QString::fromStdString(title)));
            // Built with an explicit length, because a chart file may hold zero bytes and a plain
            // C string would end at the first one.
            return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        });
    showResult();
    pbSStudy->setValue(stopped ? pbSStudy->value() : 100);
    // Keeps the counts and builds the sentence on each call, so changeEvent can show it in the new
    // language with the same numbers, whatever happens to m_Result later. With 40 rows, 30
    // computed and 10 resumed, those three fill %1, %2 and %3 in turn.
    showStatus([stopped, rows = m_Result.rows.size(), computed = m_Result.computed, resumed = m_Result.resumed] {
        return (stopped ? tr("Zastavene: %1 riadkov (%2 vypocitanych, %3 z predosleho behu)")
                        : tr("Hotovo: %1 riadkov (%2 vypocitanych, %3 z predosleho behu)"))
            .arg(rows)
            .arg(computed)
            .arg(resumed);
    });
    emit logRequested(tr("Studia ulozena v priecinku %1").arg(leSOut->text().trimmed()));
}

// Takes a function rather than a string so that changeEvent can call it again. It must therefore
// capture by value what it needs.
void TStudyPanel::showStatus(std::function<QString()> text) {
    m_Status = std::move(text);
    lblSStudy->setText(m_Status());
}

void TStudyPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LanguageChange) return;
    runHandler([this] {
        // Reaches only texts kept as sources on the widgets. The codec tooltip, the status line,
        // the table's cells and the picture list are made by code, so the steps after it build
        // them anew.
        retranslateTexts(this);
        leSCodecs->setToolTip(codecListToolTip());
        if (m_Status) lblSStudy->setText(m_Status());
        // showResult refills the picture list and falls back to its first entry, the mean. The
        // list comes from the same m_Result, so the old index still means the same picture;
        // setting it redraws the curves when it isn't the mean.
        const int picture = cbSPicture->currentIndex();
        showResult();
        cbSPicture->setCurrentIndex(picture);
    });
}

void TStudyPanel::showResult() {
    twSSummary->setRowCount(static_cast<int>(m_Result.summary.size()));
    for (int row = 0; row < static_cast<int>(m_Result.summary.size()); ++row) {
        const TStudySummaryRow& s = m_Result.summary[std::size_t(row)];
        // "mean" is the engine's word for the row over all pictures; it is translated here, and
        // other names are shown as they are.
        const QString picture = s.picture == "mean" ? tr("priemer") : QString::fromStdString(s.picture);
        const QStringList cells = {picture,
                                   QString::fromStdString(s.codec),
                                   QString::fromStdString(s.reference),
                                   percentText(s.bdRatePercent, 2),
                                   percentText(s.bdPsnrDb, 3),
                                   studyNoteText(s.note)};
        for (int column = 0; column < cells.size(); ++column)
            twSSummary->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
    // Without it, clearing and refilling the list would call showCurves on the way. It blocks the
    // signals until the function returns, which is why showCurves is called directly at the end.
    const QSignalBlocker blocker(cbSPicture);
    cbSPicture->clear();
    // The empty data marks the mean, whatever its caption is in the current language; showCurves
    // tests for it.
    cbSPicture->addItem(tr("priemer"), QString());
    for (const TStudyPicture& picture : m_Result.plan.pictures)
        cbSPicture->addItem(QString::fromStdString(picture.name), QString::fromStdString(picture.name));
    showCurves();
}

// Draws both charts from one set of rows: the averaged curves for the mean, or else the rows whose
// picture has the selected name. Before the first study there are no rows, and the charts get an
// empty picture name instead of the word for the mean.
void TStudyPanel::showCurves() {
    const std::string picture = cbSPicture->currentData().toString().toStdString();
    std::vector<TSweepRow> rows;
    if (picture.empty()) {
        rows = meanCurves(m_Result.rows);
    } else {
        for (const TStudyRow& r : m_Result.rows)
            if (r.picture == picture) rows.push_back(r.row);
    }
    const QString title = picture.empty() ? tr("priemer") : QString::fromStdString(picture);
    for (auto [view, measure] : {std::pair{cvSPsnr, TRdMeasure::psnr}, std::pair{cvSSsim, TRdMeasure::ssim}}) {
        QChart* old = view->chart();
        view->setChart(buildRdChart(rows, measure, chartTexts(m_Result.rows.empty() ? QString() : title)));
        // setChart hands the previous chart back to the caller, so it has to be deleted here, and
        // only after the view has let go of it.
        delete old;
    }
}

} // namespace vortanex
