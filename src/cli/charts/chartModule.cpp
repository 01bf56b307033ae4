// The chart writer of vortanex-cli, built as a module that the command line loads only
// for `sweep --plot`: its other commands then start without Qt's widget, chart and SVG
// libraries. Nothing but the functions below is visible outside.
#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/charts/chartModule.h"
#include "plot/uRdChart.h"

namespace {

// Qt ends the process when its platform does not start (QT_QPA_PLATFORM=xcb without a
// display, a name it does not know): the command says why in one line and stops, which
// the probe makes happen before any work.
std::string g_RuntimeFolder;
std::string g_LastWarning;

void removeRuntimeFolder() {
    if (g_RuntimeFolder.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(g_RuntimeFolder, ec);
    ::unsetenv("XDG_RUNTIME_DIR");
    g_RuntimeFolder.clear();
}

void chartMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtFatalMsg) {
        g_LastWarning = message.section('\n', 0, 0).toStdString();
        return;
    }
    removeRuntimeFolder();
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    std::fprintf(stderr,
                 "error: --plot: Qt's platform '%s' (QT_QPA_PLATFORM) does not start here (%s); unset "
                 "QT_QPA_PLATFORM or set it to offscreen to draw charts without a display\n",
                 platform != nullptr ? platform : "",
                 g_LastWarning.empty() ? "no reason given" : g_LastWarning.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

// The application charts are drawn in, for as long as the object lives. Qt's platform
// start looks for the user's runtime folder; without XDG_RUNTIME_DIR it warns and makes
// /tmp/runtime-<user>, so it gets a private folder of its own, removed afterwards.
class TChartApplication {
public:
    TChartApplication() {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime == nullptr || *runtime == '\0') {
            std::error_code ec;
            std::string pattern = (std::filesystem::temp_directory_path(ec) / "vortanex-runtime-XXXXXX").string();
            if (!ec && ::mkdtemp(pattern.data()) != nullptr) {
                g_RuntimeFolder = pattern;
                ::setenv("XDG_RUNTIME_DIR", pattern.c_str(), 1);
            }
        }
        m_Previous = qInstallMessageHandler(chartMessages);
        m_Application.reset(vortanex::ensureChartApplication());
    }
    ~TChartApplication() {
        m_Application.reset();
        qInstallMessageHandler(m_Previous);
        removeRuntimeFolder();
    }
    TChartApplication(const TChartApplication&) = delete;
    TChartApplication& operator=(const TChartApplication&) = delete;

private:
    QtMessageHandler m_Previous = nullptr;
    std::unique_ptr<QApplication> m_Application;
};

} // namespace

extern "C" __attribute__((visibility("default"))) bool vortanexIsRdChartFileName(const char* fileName) {
    return vortanex::isRdChartFileName(QString::fromUtf8(fileName));
}

extern "C" __attribute__((visibility("default"))) void vortanexProbeCharts() { const TChartApplication application; }

extern "C" __attribute__((visibility("default"))) bool vortanexRdChartFile(const std::vector<vortanex::TSweepRow>* rows,
                                                                           const char* fileName, const char* subject,
                                                                           std::string* bytes, std::string* error) {
    try {
        const TChartApplication application;
        vortanex::TRdChartTexts texts;
        texts.pictureName = QString::fromUtf8(subject);
        const QByteArray data = vortanex::rdChartFile(*rows, QString::fromUtf8(fileName), texts);
        bytes->assign(data.constData(), static_cast<std::size_t>(data.size()));
        return true;
    } catch (const std::exception& e) {
        *error = e.what();
        return false;
    }
}
