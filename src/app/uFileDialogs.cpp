/*
 * Builds the open and save dialogs as a pair of callables and turns the window's filter strings
 * into Qt's form. Both dialogs pass their answer through one helper that records its folder, so a
 * file chosen in either decides where the next dialog starts. Suggested save names are made
 * separately, from the source's name.
 */
#include "uFileDialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

namespace vortanex {

namespace {

// The folder of the last file chosen in any dialog, for this run only.
QString& lastFolder() {
    static QString folder;
    return folder;
}

// A cancelled dialog gives an empty name and must not wipe the remembered folder.
QString remembered(const QString& chosen) {
    if (!chosen.isEmpty()) lastFolder() = QFileInfo(chosen).absolutePath();
    return chosen;
}

} // namespace

QString qtFileFilter(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    // Descriptions and patterns alternate, so the loop goes in twos; a last description without a
    // pattern is dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        // Qt shows the pattern after the description, so a trailing blank would double up.
        QString description = parts[i];
        while (description.endsWith(QLatin1Char(' '))) description.chop(1);
        entries << description + QStringLiteral(" (") + parts[i + 1] + QLatin1Char(')');
    }
    return entries.join(QStringLiteral(";;"));
}

QString suggestedName(const QString& source, const QString& suffix) {
    // completeBaseName cuts only the last ending: "scan.v2.bmp" with ".fci" gives "scan.v2.fci".
    const QString base = QFileInfo(source).completeBaseName();
    return (base.isEmpty() ? QStringLiteral("picture") : base) + suffix;
}

TFileDialogs standardFileDialogs() {
    TFileDialogs dialogs;
    dialogs.open = [](QWidget* parent, const QString& filter, const QString&) {
        return remembered(QFileDialog::getOpenFileName(
            parent, QCoreApplication::translate("vortanex::TFileDialogs", "Otvorit subor"), lastFolder(),
            qtFileFilter(filter), nullptr, QFileDialog::DontUseNativeDialog));
    };
    dialogs.save = [](QWidget* parent, const QString& filter, const QString& suggested) {
        // QFileDialog confirms overwriting unless told otherwise.
        const QString start = lastFolder().isEmpty() ? suggested : QDir(lastFolder()).filePath(suggested);
        return remembered(
            QFileDialog::getSaveFileName(parent, QCoreApplication::translate("vortanex::TFileDialogs", "Ulozit subor"),
                                         start, qtFileFilter(filter), nullptr, QFileDialog::DontUseNativeDialog));
    };
    return dialogs;
}

} // namespace vortanex
