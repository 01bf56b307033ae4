/*
 * Shows one picture in a scroll area, at a fixed scale or fitted to the pane, and passes dropped
 * files and Ctrl+wheel steps on as signals. Changes to the picture, scale or amplification end in
 * refresh, which works out the scale, remakes the shown form if its key changed, sizes the image
 * widget and updates the caption. The override and the amplification alter only what is drawn; the
 * size on screen comes from m_Bitmap.
 */
#include "uPictureBox.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace vortanex {

TPictureBox::TPictureBox(const QString& boxName, const QString& imageName, QWidget* parent)
    : QScrollArea(parent), m_Image(new TZoomImage) {
    setObjectName(boxName);
    m_Image->setObjectName(imageName);
    m_Image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setWidget(m_Image);
    // refresh sizes the image widget itself. A resizable widget would be stretched to the
    // viewport, and the scroll bars would not follow the scale.
    setWidgetResizable(false);
    setBackgroundRole(QPalette::Window);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setAcceptDrops(true);
}

namespace {

// The one local file a drop carries, or empty.
QString droppedFile(const QMimeData* mime) {
    // A drop of two files, or of text without URLs, counts as no file.
    if (mime == nullptr || !mime->hasUrls() || mime->urls().size() != 1) return {};
    const QUrl url = mime->urls().front();
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

} // namespace

void TPictureBox::dragEnterEvent(QDragEnterEvent* event) {
    // Without acceptance here Qt delivers no drop. The file's type is not looked at, so that is
    // left to whoever receives fileDropped.
    if (!droppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TPictureBox::dropEvent(QDropEvent* event) {
    const QString name = droppedFile(event->mimeData());
    if (name.isEmpty()) return;
    event->acceptProposedAction();
    emit fileDropped(name);
}

void TPictureBox::setBitmap(QImage bitmap) {
    m_Bitmap = std::move(bitmap);
    // An override is drawn in the bitmap's place at the bitmap's size, so it survives only a new
    // bitmap of equal dimensions.
    if (m_Override.size() != m_Bitmap.size()) m_Override = QImage();
    refresh();
}

void TPictureBox::setPreparedBitmap(TShownPicture prepared) {
    m_Bitmap = prepared.picture;
    // The prepared form is used as it stands, so the override and amplification are reset to match
    // it.
    m_Override = QImage();
    m_Amplification = 1;
    // The key is taken after the three fields it depends on and before refresh, which then finds
    // it unchanged and does not prepare the picture again.
    m_ShownKey = shownKey();
    m_Image->setPicture(std::move(prepared), m_Fit ? fitScale() : m_Scale);
    refresh();
}

qint64 TPictureBox::shownKey() const {
    // cacheKey changes whenever an image's content does. The factor is mixed in from bit 56 up, so
    // going from 1 to 4 flips bits 56 and 58 and forces a new shown form.
    return (m_Override.isNull() ? m_Bitmap.cacheKey() : m_Override.cacheKey() * 31) ^ (qint64(m_Amplification) << 56);
}

void TPictureBox::setDisplayOverride(QImage picture) {
    // An override of another size is dropped, not scaled; a null image removes the current one.
    m_Override = picture.size() == m_Bitmap.size() ? std::move(picture) : QImage();
    refresh();
}

void TPictureBox::setCaptionLabel(QLabel* label) {
    m_Caption = label;
    updateCaption();
}

void TPictureBox::setSourceName(const QString& name) {
    m_SourceName = name;
    updateCaption();
}

void TPictureBox::updateCaption() {
    if (m_Caption == nullptr) return;
    if (m_Bitmap.isNull()) {
        m_Caption->clear();
        return;
    }
    QString text = m_SourceName.isEmpty() ? QString() : m_SourceName + QStringLiteral(", ");
    // A 512 x 256 picture at scale 1/3 reads "512 x 256, 33 %", after the source name if there is
    // one.
    text += QString::number(m_Bitmap.width()) + QStringLiteral(" x ") + QString::number(m_Bitmap.height()) +
            QStringLiteral(", ") + QString::number(std::lround(scale() * 100)) + QStringLiteral(" %");
    m_Caption->setText(text);
    m_Caption->setToolTip(m_SourceName);
}

void TPictureBox::setBlankBitmap(int width, int height) {
    if (width <= 0 || height <= 0) {
        setBitmap(QImage());
        return;
    }
    QImage blank(width, height, QImage::Format_RGB32);
    // QImage leaves new pixels uninitialised, so the fill is needed.
    blank.fill(Qt::black);
    setBitmap(std::move(blank));
}

void TPictureBox::setPixels(const TPixels& pixels) {
    setBitmap(imageFromGray(pixels, 0, 0, pixels.outer(), pixels.inner()));
}

void TPictureBox::refresh() {
    if (m_Bitmap.isNull()) {
        m_Image->setPicture(TShownPicture(), 1.0);
        // The key is reset so that the next picture is prepared afresh.
        m_ShownKey = 0;
        m_Image->resize(0, 0);
        updateCaption();
        return;
    }
    const double scale = m_Fit ? fitScale() : m_Scale;
    // Compared before the image widget takes the new scale; afterwards the two would be equal.
    const bool changed = scale != m_Image->scale();
    // The shown form is made again only when the picture (or its amplification) changed,
    // not on every resize of a fitted pane.
    const qint64 key = shownKey();
    if (key != m_ShownKey) {
        const QImage& shown = m_Override.isNull() ? m_Bitmap : m_Override;
        m_Image->setPicture(
            TShownPicture::prepare(m_Amplification > 1 ? amplifiedAroundMidGray(shown, m_Amplification) : shown),
            scale);
        m_ShownKey = key;
    } else {
        m_Image->setScale(scale);
    }
    // At least one pixel remains each way: a width of 3 at scale 0.1 rounds to 0 and is raised to
    // 1.
    m_Image->resize(std::max(1, static_cast<int>(std::lround(m_Bitmap.width() * scale))),
                    std::max(1, static_cast<int>(std::lround(m_Bitmap.height() * scale))));
    updateCaption();
    // Emitted last, so listeners find the new size and caption in place.
    if (changed) emit scaleShown();
}

double TPictureBox::fitScale() const {
    // Before the first show the pane has no settled size, so 1.0 stands in until showEvent
    // refreshes.
    if (m_Bitmap.isNull() || !m_Shown) return 1.0;
    // This is the viewport's size as if there were no scroll bars, so bars coming and going do not
    // change the fit.
    const QSize pane = maximumViewportSize();
    if (pane.width() <= 0 || pane.height() <= 0) return 1.0;
    // A 300 x 200 picture in an 800 x 600 pane gives min(2.67, 3) and is shown at 2; a 1600 x 600
    // one gives 0.5, which is kept.
    const double scale = std::min(double(pane.width()) / m_Bitmap.width(), double(pane.height()) / m_Bitmap.height());
    // Whole magnifications keep every picture pixel the same square on the screen.
    return scale >= 1.0 ? std::floor(scale) : scale;
}

void TPictureBox::setFit() {
    m_Fit = true;
    refresh();
}

void TPictureBox::setScale(double scale) {
    m_Fit = false;
    m_Scale = scale;
    refresh();
}

void TPictureBox::setAmplification(int factor) {
    m_Amplification = std::max(1, factor);
    refresh();
}

void TPictureBox::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        const int delta = event->angleDelta().y();
        // The box does not zoom itself; it only asks, and a receiver of the signal sets the scale.
        if (delta != 0) emit zoomRequested(delta > 0 ? 1 : -1);
        event->accept();
        return;
    }
    QScrollArea::wheelEvent(event);
}

void TPictureBox::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    if (m_Fit) refresh();
}

void TPictureBox::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    m_Shown = true;
    if (m_Fit) refresh();
}

QImage amplifiedAroundMidGray(const QImage& picture, int factor) {
    // The 32-bit format makes the QRgb cast below valid. Writing detaches `result`, so the
    // caller's picture stays unchanged.
    QImage result = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < result.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x) {
            // Blue stands for the gray level, so a coloured picture comes out gray. With factor 4,
            // level 130 becomes 136, and 90 gives -24, which is clamped to 0.
            const int level = std::clamp(128 + factor * (qBlue(line[x]) - 128), 0, 255);
            line[x] = qRgb(level, level, level);
        }
    }
    return result;
}

} // namespace vortanex
