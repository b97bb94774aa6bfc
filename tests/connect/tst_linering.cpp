// The compact ring behind a log view: the newest lines, in order, whatever
// their length, across chunk boundaries and after the oldest are dropped.

#include "connect/linering.h"
#include "testenv.h"

#include <QTest>

#include <deque>

class TestLineRing : public QObject
{
    Q_OBJECT

    static QString expected(const std::deque<QString>& model, qsizetype skip = 0)
    {
        QStringList lines;
        for (std::size_t i = std::size_t(skip); i < model.size(); ++i)
            lines.append(model[i]);
        return lines.join(QLatin1Char('\n'));
    }

private Q_SLOTS:
    void keepsTheNewestLines_data()
    {
        QTest::addColumn<int>("capacity");
        QTest::addColumn<int>("count");
        QTest::newRow("fewer than it holds") << 100 << 40;
        QTest::newRow("many times over") << 50 << 2000;
        QTest::newRow("a log's size") << 8192 << 20000;
    }

    void keepsTheNewestLines()
    {
        QFETCH(int, capacity);
        QFETCH(int, count);
        LineRing ring(capacity);
        std::deque<QString> model;
        for (int i = 0; i < count; ++i) {
            // Empty lines, lines that fill a chunk on their own, and text
            // beyond Latin-1 at chunk edges.
            QString line;
            if (i % 97 == 5)
                line = QString(int(LineRing::chunkSize) + 10, QLatin1Char('L'));
            else if (i % 13 != 0)
                line =
                    QStringLiteral("%1 Überweisung für Müller – 😀 step %2").arg(i).arg(QString(i % 300, 'x'));
            ring.append(line);
            model.push_back(line);
            if (int(model.size()) > capacity)
                model.pop_front();
            if (i % 251 == 0 || i == count - 1) {
                QCOMPARE(ring.size(), int(model.size()));
                QCOMPARE(ring.joined(), expected(model));
            }
        }
        QCOMPARE(ring.firstNumber(), qint64(count - int(model.size())));
        QCOMPARE(ring.endNumber(), qint64(count));
        // The newest few, by their numbers.
        QCOMPARE(ring.joined(ring.endNumber() - 3), expected(model, qsizetype(model.size()) - 3));
        QCOMPARE(ring.joined(ring.endNumber()), QString());
        // A number already dropped reads from the oldest kept line.
        QCOMPARE(ring.joined(0), expected(model));

        // Cleared: nothing kept, the numbering goes on.
        ring.clear();
        QCOMPARE(ring.size(), 0);
        QCOMPARE(ring.joined(), QString());
        QCOMPARE(ring.firstNumber(), qint64(count));
        ring.append(u"again");
        QCOMPARE(ring.joined(), QStringLiteral("again"));
    }

    // Log lines shrink: a full log of runner-like lines takes a fraction of
    // the two bytes a character a document needs.
    void holdsLessThanTheText()
    {
        LineRing ring(8192);
        qsizetype chars = 0;
        for (int i = 0; i < 8192; ++i) {
            const QString line =
                QStringLiteral("2024-06-14 09:00:%1 INFO Step %2/7 'Fill vendor form': opened "
                               "'orders-export.csv' and read %3 rows in %4 ms")
                    .arg(i % 60)
                    .arg(i % 7)
                    .arg(i * 7 % 900)
                    .arg(i * 13 % 2000);
            chars += line.size();
            ring.append(line);
        }
        QVERIFY2(ring.bytes() < chars, qPrintable(QString::number(ring.bytes())));
    }
};

HALVIK_TEST_GUILESS_MAIN(TestLineRing)
#include "tst_linering.moc"
