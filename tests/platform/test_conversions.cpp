#include "platform/vbconv.h"

#include <QTest>

using namespace gp;

class ConversionsTest : public QObject {
    Q_OBJECT
private slots:
    void roundingHalvesToEven_data() {
        QTest::addColumn<double>("in");
        QTest::addColumn<int>("out");
        QTest::newRow("2.5") << 2.5 << 2;
        QTest::newRow("3.5") << 3.5 << 4;
        QTest::newRow("-2.5") << -2.5 << -2;
        QTest::newRow("427.5") << 427.5 << 428;
        QTest::newRow("28.5") << 28.5 << 28;
        QTest::newRow("1.4999") << 1.4999 << 1;
    }
    void roundingHalvesToEven() {
        QFETCH(double, in);
        QFETCH(int, out);
        QCOMPARE(int(*toInt16(in)), out);
        QCOMPARE(int(*toInt32(in)), out);
    }

    void overflowIsReportedOrSaturated() {
        QVERIFY(!toInt16(32767.5).has_value()); // rounds to 32768
        QVERIFY(toInt16(32767.4).has_value());
        QVERIFY(!toInt16(std::nan("")).has_value());
        QCOMPARE(toInt16Clamped(1e9), std::int16_t(32767));
        QCOMPARE(toInt16Clamped(-1e9), std::int16_t(-32768));
        QCOMPARE(toInt32Clamped(std::nan("")), 0);
    }

    void leadingNumber_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("blank first") << QByteArray(" 2") << 2.0;
        QTest::newRow("blanks inside") << QByteArray("1 2\t3\n4") << 1234.0;
        QTest::newRow("sign and blank") << QByteArray("- 5") << -5.0;
        QTest::newRow("stops at NUL") << QByteArray("12\0" "34", 5) << 12.0;
        QTest::newRow("stops at letter") << QByteArray("3x9") << 3.0;
        QTest::newRow("exponent") << QByteArray("1.5e2") << 150.0;
        QTest::newRow("D exponent") << QByteArray("2D1") << 20.0;
        QTest::newRow("dangling exponent") << QByteArray("7e") << 7.0;
        QTest::newRow("point only") << QByteArray(".") << 0.0;
        QTest::newRow("nothing") << QByteArray("abc") << 0.0;
        QTest::newRow("empty") << QByteArray() << 0.0;
    }
    void leadingNumber() {
        QFETCH(QByteArray, text);
        QFETCH(double, value);
        QCOMPARE(gp::leadingNumber(QByteArrayView(text)), value);
        QCOMPARE(gp::leadingNumber(QStringView(QString::fromLatin1(text))), value);
    }

    void numberTexts() {
        QCOMPARE(profileNumberText(2), QByteArray(" 2"));
        QCOMPARE(profileNumberText(0), QByteArray(" 0"));
        QCOMPARE(profileNumberText(-300), QByteArray("-300"));
        QCOMPARE(profileNumberText(4605), QByteArray(" 4605"));
        QCOMPARE(profileNumberText(4605.5f), QByteArray(" 4605.5"));
        QCOMPARE(labelNumberText(10), QStringLiteral("10"));
        QCOMPARE(labelNumberText(-3), QStringLiteral("-3"));
    }
};

QTEST_GUILESS_MAIN(ConversionsTest)
#include "test_conversions.moc"
