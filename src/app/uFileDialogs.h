// The one seam through which the window asks for file names, so tests can answer the
// dialogs without showing one.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace vortanex {

// Asks for one file name; `filter` is in the window's own form ("Description|*.ext|...").
// An empty result means the dialog was closed without a file.
using TFileDialog = std::function<QString(QWidget* parent, const QString& filter)>;

struct TFileDialogs {
    TFileDialog open;  // the window's openDialog
    TFileDialog save;  // the window's saveDialog

    // The name chosen, or empty when the dialog was closed or there is none.
    [[nodiscard]] QString openFileName(QWidget* parent, const QString& filter) const {
        return open ? open(parent, filter) : QString();
    }
    [[nodiscard]] QString saveFileName(QWidget* parent, const QString& filter) const {
        return save ? save(parent, filter) : QString();
    }
};

// Qt's standard open and save dialogs; the save dialog asks before overwriting.
TFileDialogs standardFileDialogs();

// "Bitmap image (Grayscale)|*.bmp|JPEG (Grayscale)|*.jpg" becomes Qt's
// "Bitmap image (Grayscale) (*.bmp);;JPEG (Grayscale) (*.jpg)".
QString qtFileFilter(const QString& filter);

} // namespace vortanex
