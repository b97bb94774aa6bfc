#pragma once

#include <QString>

// The tray program's translations: its own texts and Qt's, for the user's
// language (LANGUAGE, LC_ALL, LC_MESSAGES, LANG, as QLocale::system() reads
// them). English is the source language and needs no file.
namespace translations {

// Installs the translators on the running core application (they become
// its children). Returns the language loaded, or an empty text for English.
QString install();

} // namespace translations
