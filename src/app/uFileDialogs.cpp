#include "uFileDialogs.h"

#include <QFileDialog>
#include <QStringList>

namespace vortanex {

QString qtFileFilter(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        // Qt shows the pattern after the description, so a trailing blank would double up.
        QString description = parts[i];
        while (description.endsWith(QLatin1Char(' '))) description.chop(1);
        entries << description + QStringLiteral(" (") + parts[i + 1] + QLatin1Char(')');
    }
    return entries.join(QStringLiteral(";;"));
}

TFileDialogs standardFileDialogs() {
    TFileDialogs dialogs;
    dialogs.open = [](QWidget* parent, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, QString(), QString(), qtFileFilter(filter));
    };
    dialogs.save = [](QWidget* parent, const QString& filter) {
        // QFileDialog confirms overwriting unless told otherwise.
        return QFileDialog::getSaveFileName(parent, QString(), QString(), qtFileFilter(filter));
    };
    return dialogs;
}

} // namespace vortanex
