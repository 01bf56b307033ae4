/*
 * Funnels exceptions that leave event handlers into one process-wide report function, or a message
 * box when none is set. Both catch sites, runHandler and notify, fetch the text by rethrowing the
 * current exception.
 */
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
    QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationDisplayName(), message);
}

QString currentExceptionMessage() {
    try {
        // With no exception being handled, this bare throw would end the program through
        // std::terminate.
        throw;
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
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
