#include "uApplication.h"

#include <QMessageBox>

#include <exception>

namespace vortanex {

namespace {

TErrorReport& errorReport() {
    static TErrorReport report;
    return report;
}

} // namespace

void setErrorReport(TErrorReport report) { errorReport() = std::move(report); }

void showErrorReport(const QString& message) {
    if (errorReport()) {
        errorReport()(message);
        return;
    }
    // A lead in the window's language above the message: the window's own messages are in
    // that language too, the engine's keep the words the command line prints.
    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(),
                    QCoreApplication::translate("vortanex::TApplication", "Akciu sa nepodarilo vykonat."),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.setInformativeText(message);
    box.exec();
}

QString currentExceptionMessage() {
    try {
        throw;
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QCoreApplication::translate("vortanex::TApplication", "Neznama chyba");
    }
}

void runHandler(const std::function<void()>& handler) {
    try {
        handler();
    } catch (...) {
        showErrorReport(currentExceptionMessage());
    }
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        showErrorReport(currentExceptionMessage());
    }
    // An event whose handler threw is reported to Qt as not handled.
    return false;
}

} // namespace vortanex
