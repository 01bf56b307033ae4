// The application object and its default error report: an exception that leaves an
// event handler is shown in a message box with its message, and the window stays usable.
#pragma once

#include <QApplication>
#include <QString>

#include <functional>

namespace vortanex {

// Receives the message of every error the window reports.
using TErrorReport = std::function<void(const QString& message)>;

// Replace the error report (tests answer it without a modal box); an empty function
// restores the message box.
void setErrorReport(TErrorReport report);
// Show one message through the current error report. Window's thread only.
void showErrorReport(const QString& message);
// The text shown for the exception being handled (call inside a catch block).
QString currentExceptionMessage();
// Run one event handler; an exception that leaves it goes to the error report, so it
// never unwinds through Qt's own frames.
void runHandler(const std::function<void()>& handler);

// Also catches at the event dispatch whatever a handler outside runHandler lets escape.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace vortanex
