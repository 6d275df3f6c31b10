#include "shell/ctrim.h"
#include "shell/p_global.h"

#include <QTest>

using namespace gp;

class CTrimTest : public QObject {
    Q_OBJECT
private slots:
    void cleaning_data() {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("clean");
        QTest::newRow("blanks, path, NUL, rest")
            << (QStringLiteral("  /pic/x.bmp ") + QChar(u'\0') + QStringLiteral("junk  "))
            << QStringLiteral("/pic/x.bmp");
        QTest::newRow("blanks both ends, no NUL") << QStringLiteral("  a b  ") << QStringLiteral("a b");
        QTest::newRow("NUL first") << (QString(QChar(u'\0')) + QStringLiteral("abc")) << QString();
        QTest::newRow("only blanks") << QStringLiteral("    ") << QString();
        QTest::newRow("tabs are not blanks") << QStringLiteral("\ta\t") << QStringLiteral("\ta\t");
    }
    void cleaning() {
        QFETCH(QString, raw);
        QFETCH(QString, clean);
        cTrim t;
        t.temp(raw);
        t.WexoTrim();
        QCOMPARE(t.EndTrim(), clean);
    }

    void fixedWidthField() {
        P_Global g;
        QVERIFY(g.bmpFileBlank());
        g.setBmpFile(u"/x.bmp");
        QCOMPARE(g.BMP_FILE, QStringLiteral("/x.bmp") + QString(250, u' '));
        QVERIFY(!g.bmpFileBlank());
        g.setBmpFile(u"");
        QVERIFY(g.bmpFileBlank());
        g.setBmpFile(QString(300, u'a'));
        QCOMPARE(g.BMP_FILE, QString(300, u'a'));
        QCOMPARE(pathOf(QStringLiteral("/a b.bmp   ")), QStringLiteral("/a b.bmp"));
    }
};

QTEST_GUILESS_MAIN(CTrimTest)
#include "test_ctrim.moc"
