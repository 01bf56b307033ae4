// Vortanex, the desktop window: the application object, the language (--lang en|sk,
// Slovak by default), then the main window, then the event loop until the window is closed.
#include <QCommandLineParser>

#include <cstdio>

#include "uApplication.h"
#include "uMain.h"
#include "uTexts.h"

int main(int argc, char** argv) {
    vortanex::TApplication app(argc, argv);
    vortanex::TApplication::setApplicationName(QStringLiteral("Vortanex"));
    vortanex::TApplication::setApplicationDisplayName(QStringLiteral("Vortanex"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Vortanex: fractal image compression workbench"));
    parser.addHelpOption();
    const QCommandLineOption language(
        QStringLiteral("lang"), QStringLiteral("Language of the window: sk (Slovak, the default) or en (English)"),
        QStringLiteral("en|sk"), QStringLiteral("sk"));
    parser.addOption(language);
    parser.process(app);
    try {
        vortanex::setLanguage(vortanex::parseLanguage(parser.value(language)));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "error: %s\n", error.what());
        return 2;
    }
    // The window's destructor stops a running encoding before the compressor goes.
    vortanex::TfrmMain window;
    window.show();
    return vortanex::TApplication::exec();
}
