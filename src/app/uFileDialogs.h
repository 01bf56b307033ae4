// The one seam through which the window asks for file names, so tests can answer the
// dialogs without showing one.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace vortanex {

// Asks for one file name; `filter` is in the window's own form ("Description|*.ext|...").
// A save dialog starts with `suggested` (a file name without a folder), an open dialog
// ignores it. An empty result means the dialog was closed without a file.
using TFileDialog = std::function<QString(QWidget* parent, const QString& filter, const QString& suggested)>;

struct TFileDialogs {
    TFileDialog open; // the window's openDialog
    TFileDialog save; // the window's saveDialog

    // The name chosen, or empty when the dialog was closed or there is none.
    [[nodiscard]] QString openFileName(QWidget* parent, const QString& filter) const {
        return open ? open(parent, filter, QString()) : QString();
    }
    [[nodiscard]] QString saveFileName(QWidget* parent, const QString& filter, const QString& suggested = {}) const {
        return save ? save(parent, filter, suggested) : QString();
    }
};

// Qt's own (not the desktop's) open and save dialogs, so their words follow the window's
// language; the save dialog asks before overwriting. Both start in the folder last used
// while the program runs (nothing is kept between runs).
TFileDialogs standardFileDialogs();

// "Bitmap image (Grayscale)|*.bmp|JPEG (Grayscale)|*.jpg" becomes Qt's
// "Bitmap image (Grayscale) (*.bmp);;JPEG (Grayscale) (*.jpg)".
QString qtFileFilter(const QString& filter);

// A suggested save name: the base name of `source` (a file name or a path; "picture"
// when empty) with `suffix` appended ("_q90.jpg", ".fci").
QString suggestedName(const QString& source, const QString& suffix);

} // namespace vortanex
