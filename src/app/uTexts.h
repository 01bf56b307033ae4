// The window's texts. Every text is written in the code in Slovak (the window's first
// language) and shown through Qt's translator of the language chosen, so the English
// version is one translations file (translations/vortanex_en.ts). A widget whose text is
// set through these helpers keeps its source, and retranslateTexts() shows it again in
// the language now installed; texts made of values (results, the log) are written again
// by their page when the language changes.
#pragma once

#include <QString>
#include <QStringList>

#include <initializer_list>

class QComboBox;
class QTableWidget;
class QTabWidget;
class QWidget;

namespace vortanex {

// The translation of `source` (a Slovak text) in `context`.
QString translated(const char* context, const char* source);

// The caption of a button, check box or label, or the title of a group box.
void setSourceText(QWidget* widget, const char* context, const char* source);
void setSourceToolTip(QWidget* widget, const char* context, const char* source);
// The caption of `page`'s tab in `tabs`.
void setSourceTabText(QTabWidget* tabs, QWidget* page, const char* context, const char* source);
void setSourceItems(QComboBox* box, const char* context, std::initializer_list<const char*> sources);
void setSourceHeaders(QTableWidget* table, const char* context, std::initializer_list<const char*> sources);

// Shows every text set through the helpers above under `root` in the language installed now.
void retranslateTexts(QWidget* root);

// The languages of the window: Slovak (the default, the texts as written) and English.
enum class TLanguage { Slovak, English };
// "sk" or "en" (any case); anything else is an error naming the allowed values.
TLanguage parseLanguage(const QString& code);
QString languageCode(TLanguage language);
// Installs the language's translators (the window's own, and Qt's for its dialogs and
// standard buttons); every widget then gets a LanguageChange event. Window's thread.
void setLanguage(TLanguage language);
[[nodiscard]] TLanguage currentLanguage();

} // namespace vortanex
