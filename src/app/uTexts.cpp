/*
 * Keeps the source of each translatable text on the widget that shows it, so that a running window
 * can change its language. The setSource functions store context and source in a dynamic property
 * and show the translation at once; retranslateTexts later walks a widget tree and applies the
 * stored sources again. setLanguage swaps the application's translators and delivers the
 * LanguageChange events before it returns; a widget that handles the event calls retranslateTexts
 * on itself. The translators live in one static object, which also remembers the current language.
 */
#include "uTexts.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QTabWidget>
#include <QTableWidget>
#include <QTranslator>
#include <QVariant>

#include <memory>

#include "image/uErrors.h"

namespace vortanex {

namespace {

// The properties a widget keeps its sources in: "context\ntext", items joined by '\n'.
constexpr const char* TextProperty = "vortanexText";
constexpr const char* ToolTipProperty = "vortanexToolTip";
// Stored on the page rather than the tab widget, so the text follows its page when tabs are moved
// or inserted.
constexpr const char* TabProperty = "vortanexTab";
constexpr const char* ItemsProperty = "vortanexItems";
constexpr const char* HeadersProperty = "vortanexHeaders";

QByteArray packed(const char* context, const char* source) { return QByteArray(context) + '\n' + source; }

// Splits at the first line break, so a context may not contain one but a source may. "A\nOne\nTwo"
// gives context "A" and source "One\nTwo". Bytes without a break are shown as they are.
QString unpacked(const QVariant& value) {
    const QByteArray bytes = value.toByteArray();
    const qsizetype split = bytes.indexOf('\n');
    if (split < 0) return QString::fromUtf8(bytes);
    return translated(bytes.left(split).constData(), bytes.mid(split + 1).constData());
}

QStringList unpackedList(const QVariant& value) {
    QStringList texts;
    for (const QVariant& item : value.toList()) texts << unpacked(item);
    return texts;
}

// Every item is an entry of its own with the context repeated, so a source with line breaks stays
// one item.
QVariantList packedList(const char* context, std::initializer_list<const char*> sources) {
    QVariantList list;
    for (const char* source : sources) list << packed(context, source);
    return list;
}

// A widget that is no button, label or group box gets the text as its window title.
void applyText(QWidget* widget, const QString& text) {
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        button->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(widget))
        label->setText(text);
    else if (auto* group = qobject_cast<QGroupBox*>(widget))
        group->setTitle(text);
    else
        widget->setWindowTitle(text);
}

// Climbs to the nearest tab widget and stops there, even if the page isn't one of its tabs, so an
// outer tab widget is never renamed by an inner page.
void applyTab(QWidget* page) {
    const QVariant tab = page->property(TabProperty);
    if (!tab.isValid()) return;
    // A page sits in a stacked widget inside its tab widget.
    for (QWidget* parent = page->parentWidget(); parent != nullptr; parent = parent->parentWidget())
        if (auto* tabs = qobject_cast<QTabWidget*>(parent)) {
            const int index = tabs->indexOf(page);
            if (index >= 0) tabs->setTabText(index, unpacked(tab));
            return;
        }
}

// Touches only what has a stored source; texts set in other ways stay as they are.
void retranslateOne(QWidget* widget) {
    if (const QVariant text = widget->property(TextProperty); text.isValid()) applyText(widget, unpacked(text));
    if (const QVariant tip = widget->property(ToolTipProperty); tip.isValid()) widget->setToolTip(unpacked(tip));
    applyTab(widget);
    if (auto* box = qobject_cast<QComboBox*>(widget); box != nullptr && box->property(ItemsProperty).isValid()) {
        const QStringList items = unpackedList(box->property(ItemsProperty));
        // Renames in place, which keeps the selection and the items' data. Entries added after the
        // stored ones are left alone: with one source and four items, only item 0 changes.
        for (int i = 0; i < items.size() && i < box->count(); ++i) box->setItemText(i, items[i]);
    }
    if (auto* table = qobject_cast<QTableWidget*>(widget);
        table != nullptr && table->property(HeadersProperty).isValid())
        table->setHorizontalHeaderLabels(unpackedList(table->property(HeadersProperty)));
}

// Owns the installed translators, as installTranslator doesn't take ownership. An empty pointer
// means that none is installed.
struct TTranslators {
    TLanguage language = TLanguage::Slovak;
    std::unique_ptr<QTranslator> window;
    std::unique_ptr<QTranslator> qt;
    std::unique_ptr<QTranslator> buttons;
};

TTranslators& translators() {
    static TTranslators t;
    return t;
}

} // namespace

// Gives the source itself when no translation is found, which is how the Slovak texts appear
// without a file of their own.
QString translated(const char* context, const char* source) { return QCoreApplication::translate(context, source); }

void setSourceText(QWidget* widget, const char* context, const char* source) {
    widget->setProperty(TextProperty, packed(context, source));
    applyText(widget, translated(context, source));
}

void setSourceToolTip(QWidget* widget, const char* context, const char* source) {
    widget->setProperty(ToolTipProperty, packed(context, source));
    widget->setToolTip(translated(context, source));
}

void setSourceTabText(QTabWidget* tabs, QWidget* page, const char* context, const char* source) {
    page->setProperty(TabProperty, packed(context, source));
    const int index = tabs->indexOf(page);
    // For a page not yet added, the text is only stored, and a later retranslateTexts applies it.
    if (index >= 0) tabs->setTabText(index, translated(context, source));
}

void setSourceItems(QComboBox* box, const char* context, std::initializer_list<const char*> sources) {
    box->setProperty(ItemsProperty, packedList(context, sources));
    // Drops the former items with their data, so call this before adding entries or item data.
    box->clear();
    box->addItems(unpackedList(box->property(ItemsProperty)));
}

void setSourceHeaders(QTableWidget* table, const char* context, std::initializer_list<const char*> sources) {
    table->setProperty(HeadersProperty, packedList(context, sources));
    // Comes before the labels, because the table ignores labels beyond its column count.
    table->setColumnCount(static_cast<int>(sources.size()));
    table->setHorizontalHeaderLabels(unpackedList(table->property(HeadersProperty)));
}

void retranslateTexts(QWidget* root) {
    // findChildren covers descendants at every depth but not the root itself.
    retranslateOne(root);
    for (QWidget* widget : root->findChildren<QWidget*>()) retranslateOne(widget);
}

// Blanks around the code and its case don't matter: " EN " gives English. Anything else, an empty
// code included, throws.
TLanguage parseLanguage(const QString& code) {
    const QString lower = code.trimmed().toLower();
    if (lower == QStringLiteral("sk")) return TLanguage::Slovak;
    if (lower == QStringLiteral("en")) return TLanguage::English;
    throw EParameterError("--lang " + code.toStdString() + " is not a language of the window: use en or sk");
}

QString languageCode(TLanguage language) {
    return language == TLanguage::English ? QStringLiteral("en") : QStringLiteral("sk");
}

void setLanguage(TLanguage language) {
    TTranslators& t = translators();
    // Removing a translator sends the LanguageChange events too; the new ones go in after.
    for (auto* old : {&t.window, &t.qt, &t.buttons})
        if (*old) {
            // Removed before it is freed, so the application never holds a deleted translator.
            QCoreApplication::removeTranslator(old->get());
            old->reset();
        }
    t.language = language;
    const QString qtFolder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (language == TLanguage::English) {
        // The texts are written in Slovak; English is the compiled translations file.
        t.window = std::make_unique<QTranslator>();
        // A missing file is an error here, while the Slovak branch goes on without its files and
        // shows Qt's English.
        if (!t.window->load(QStringLiteral(":/i18n/vortanex_en.qm")))
            throw EFileError("the English texts of the window (:/i18n/vortanex_en.qm) are missing from this build");
        QCoreApplication::installTranslator(t.window.get());
    } else {
        // Qt's own dialogs and buttons in Slovak (Debian's qt6-translations-l10n); Qt
        // writes its texts in English, so English needs no translator of Qt's.
        t.qt = std::make_unique<QTranslator>();
        if (t.qt->load(QStringLiteral("qtbase_sk"), qtFolder))
            QCoreApplication::installTranslator(t.qt.get());
        else
            t.qt.reset();
        // The standard buttons (OK, Cancel, Open, Save, ...), which Debian's qtbase_sk
        // leaves in English.
        t.buttons = std::make_unique<QTranslator>();
        // Installed after qtbase_sk on purpose: Qt asks the latest translator first, so these
        // button texts win.
        if (t.buttons->load(QStringLiteral(":/i18n/qtbuttons_sk.qm")))
            QCoreApplication::installTranslator(t.buttons.get());
        else
            t.buttons.reset();
    }
    // The widgets hear of it now, not at the next turn of the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
}

TLanguage currentLanguage() { return translators().language; }

} // namespace vortanex
