// The JPEG page: a bitmap written as a grayscale JPEG of a chosen quality, timed, and
// shown as it reads back, with the file's size and bits per pixel.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include "uFileDialogs.h"

class QLabel;
class QLineEdit;

namespace vortanex {

class TPictureBox;
class TZoomGroup;

class TJpegPage : public QWidget {
    Q_OBJECT

public:
    // The page asks for file names through `dialogs`, which the window owns.
    explicit TJpegPage(const TFileDialogs& dialogs, QWidget* parent = nullptr);

    // The fractal page's original (from `file`) as this page's original.
    void takeFractalOriginal(const QImage& bitmap, const QString& file);
    void loadOriginalFile(const QString& name);

signals:
    // A JPEG file was written (the comparison page takes the last one).
    void jpegSaved(const QString& name);
    // "Original z F": the window answers with takeFractalOriginal().
    void fractalOriginalWanted();

protected:
    void changeEvent(QEvent* event) override;

private:
    void createPage();
    void createStudyWidgets();
    void btnJLoadBMPClick();
    void btnJSaveJPEGClick();
    void btnJTakeFOriginalClick() { emit fractalOriginalWanted(); }
    void applyToolTips();

    const TFileDialogs& m_Dialogs;
    TPictureBox* imgJOriginal = nullptr;
    TPictureBox* imgJResult = nullptr;
    QLabel* lblTime = nullptr;
    QLineEdit* leJQuality = nullptr;
    QLabel* lblJSize = nullptr;
    TZoomGroup* m_JZoom = nullptr;
    QString m_JLastFile;    // the last written file
    QString m_LastTime;     // the last save's milliseconds
    QString m_LastSaveLine; // its size and bits per pixel
};

} // namespace vortanex
