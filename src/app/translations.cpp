#include "app/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QTranslator>

Q_LOGGING_CATEGORY(lcTranslations, "halvik.translations", QtInfoMsg)

namespace translations {

QString install()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return {};
    // The user's languages in order of preference; the first one that is
    // English, or that has a translation, wins. QTranslator::load(QLocale...)
    // would skip a preferred English for a later language with a file.
    const QStringList languages = QLocale::system().uiLanguages();
    for (const QString& language : languages) {
        const QString name = QLocale(language).name(); // "de_DE", "en_US", "C"
        if (name.startsWith(QLatin1String("en")) || name == QLatin1String("C"))
            return {};
        auto* own = new QTranslator(app);
        if (!own->load(QLocale(language), QStringLiteral("halvik-tray"), QStringLiteral("_"),
                       QStringLiteral(":/i18n"))) {
            delete own;
            continue;
        }
        QCoreApplication::installTranslator(own);
        auto* qt = new QTranslator(app);
        if (qt->load(QLocale(language), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(qt);
        else
            delete qt;
        qCDebug(lcTranslations) << "translation" << own->language() << "for" << language;
        return own->language();
    }
    return {};
}

} // namespace translations
