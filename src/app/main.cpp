// Vortanex, the desktop window: the application object, then the main window, then the
// event loop until the window is closed.
#include "uApplication.h"
#include "uMain.h"

int main(int argc, char** argv) {
    vortanex::TApplication app(argc, argv);
    vortanex::TApplication::setApplicationName(QStringLiteral("Vortanex"));
    vortanex::TApplication::setApplicationDisplayName(QStringLiteral("Vortanex"));
    // The window's destructor stops a running encoding before the compressor goes.
    vortanex::TfrmMain window;
    window.show();
    return vortanex::TApplication::exec();
}
