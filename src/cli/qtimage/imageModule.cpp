// Qt's image codec for vortanex-cli, built as a module that the command line loads only
// when a picture comes in a format its own readers do not handle, or a PNG is written:
// BMP and JPEG work then starts without Qt. Nothing but the function below is visible.
#include <QString>
#include <QtGlobal>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "cli/qtimage/imageModule.h"
#include "io/qt/uQtImageCodec.h"

namespace {

// Qt's readers complain on stderr too (through Qt's messages, and libpng straight to the
// descriptor: "libpng error: Read Error"); the command line reports the reader's own
// error once, as "error: ...", so both are kept off the terminal while a picture is read.
void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) std::fprintf(stderr, "error: %s\n", message.toLocal8Bit().constData());
}

class TQuietStderr {
public:
    TQuietStderr() {
        std::fflush(stderr);
        const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (sink < 0) return;
        m_Saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        if (m_Saved >= 0) ::dup2(sink, STDERR_FILENO);
        ::close(sink);
    }
    ~TQuietStderr() {
        if (m_Saved < 0) return;
        ::dup2(m_Saved, STDERR_FILENO);
        ::close(m_Saved);
    }
    TQuietStderr(const TQuietStderr&) = delete;
    TQuietStderr& operator=(const TQuietStderr&) = delete;

private:
    int m_Saved = -1;
};

bool quietAnnouncedSize(const char* fileName, std::int64_t* width, std::int64_t* height) {
    const TQuietStderr quiet;
    return vortanex::qtImageCodec().announcedSize(fileName, width, height);
}

bool quietReadGray(const char* fileName, std::uint64_t limitMB, vortanex::TPixels* pixels, std::string* error) {
    const TQuietStderr quiet;
    return vortanex::qtImageCodec().readGray(fileName, limitMB, pixels, error);
}

} // namespace

extern "C" __attribute__((visibility("default"))) const vortanex::TImageCodec* vortanexImageCodec() {
    qInstallMessageHandler(quietMessages);
    static const vortanex::TImageCodec codec{quietAnnouncedSize, quietReadGray, vortanex::qtImageCodec().writePng};
    return &codec;
}
