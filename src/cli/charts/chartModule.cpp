// The chart writer of vortanex-cli, built as a module that the command line loads only
// for `sweep --plot`: its other commands then start without Qt's widget, chart and SVG
// libraries. Nothing but the two functions below is visible outside.
#include <QApplication>
#include <QByteArray>
#include <QString>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "cli/charts/chartModule.h"
#include "plot/uRdChart.h"

extern "C" __attribute__((visibility("default"))) bool vortanexIsRdChartFileName(const char* fileName) {
    return vortanex::isRdChartFileName(QString::fromUtf8(fileName));
}

extern "C" __attribute__((visibility("default"))) bool
vortanexRdChartFile(const std::vector<vortanex::TSweepRow>* rows, const char* fileName, std::string* bytes,
                    std::string* error) {
    try {
        const std::unique_ptr<QApplication> application(vortanex::ensureChartApplication());
        const QByteArray data = vortanex::rdChartFile(*rows, QString::fromUtf8(fileName));
        bytes->assign(data.constData(), static_cast<std::size_t>(data.size()));
        return true;
    } catch (const std::exception& e) {
        *error = e.what();
        return false;
    }
}
