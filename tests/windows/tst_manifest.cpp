/*
 * Checks that built programs embed a manifest with the expected settings. Each data row names a
 * program; manifestOf maps that file and copies out the raw manifest XML, and the test parses the
 * XML and compares the collected values. The folder comes from HALVIK_PROGRAMS_DIR, so it must be
 * set to where the programs were built.
 */
#include "testenv.h"

#include <QXmlStreamReader>

#include <windows.h>

// The application manifest each program carries, as Windows reads it: the
// resource of type RT_MANIFEST with the id CREATEPROCESS_MANIFEST_RESOURCE_ID.
class TestManifest : public QObject
{
    Q_OBJECT

    static QByteArray manifestOf(const QString& program)
    {
        // Mapped as data only: no code of the program runs and its DLLs are not loaded, yet
        // resource lookup still works.
        HMODULE module = LoadLibraryExW(program.toStdWString().c_str(), nullptr,
                                        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        if (!module)
            return {};
        // Stays empty on any failure, which the test reports as a missing manifest. The bytes are
        // copied because LockResource points into the mapping that FreeLibrary takes away.
        QByteArray data;
        if (HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
            if (HGLOBAL loaded = LoadResource(module, resource))
                data = QByteArray(static_cast<const char*>(LockResource(loaded)),
                                  int(SizeofResource(module, resource)));
        }
        FreeLibrary(module);
        return data;
    }

private Q_SLOTS:
    void manifest_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("halvik-tray") << QStringLiteral("halvik-tray.exe");
        QTest::newRow("screenshot") << QStringLiteral("screenshot.exe");
    }

    void manifest()
    {
        QFETCH(QString, program);
        const QByteArray data =
            manifestOf(qEnvironmentVariable("HALVIK_PROGRAMS_DIR") + QLatin1Char('/') + program);
        QVERIFY2(!data.isEmpty(), "no manifest resource");

        QString level, dpiAwareness, longPaths;
        QStringList systems;
        QXmlStreamReader xml(data);
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("requestedExecutionLevel"))
                level = xml.attributes().value("level").toString();
            else if (xml.name() == QLatin1String("supportedOS"))
                systems << xml.attributes().value("Id").toString();
            else if (xml.name() == QLatin1String("dpiAwareness"))
                dpiAwareness = xml.readElementText();
            else if (xml.name() == QLatin1String("longPathAware"))
                longPaths = xml.readElementText();
        }
        // A parse error also makes atEnd true, so the loop ends quietly and only this check tells
        // broken XML from a complete read.
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(level, QStringLiteral("asInvoker"));
        // Windows 10 and 11 share one identifier.
        QCOMPARE(systems, QStringList{QStringLiteral("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}")});
        QCOMPARE(dpiAwareness, QStringLiteral("PerMonitorV2"));
        QCOMPARE(longPaths, QStringLiteral("true"));
    }
};

HALVIK_TEST_GUILESS_MAIN(TestManifest)
#include "tst_manifest.moc"
