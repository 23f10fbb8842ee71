// The start-up font rule under the system's screen density, with high-DPI scaling on.
#include "gui/app/startup.h"

#include <QApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QtTest>

#include <cstdio>

namespace {

// Set in the child process: build the application as the program's entry does and
// print the point size the rule picks.
constexpr const char* kProbe = "KY_FONT_PROBE";

int probe(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
  QApplication app(argc, argv);
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen)
    return 3;
  std::printf("%d\n", startup::fontPointSizeForDpi(startup::systemDpiY(*screen)));
  return 0;
}

} // namespace

class TestStartupFont : public QObject {
  Q_OBJECT

private slots:
  // QT_FONT_DPI plays the system setting (Windows: 150 % is 144 dpi). Qt divides the
  // logical density by its rounded scale factor; the rule must see the system's.
  void pointSizeBySystemDpi_data() {
    QTest::addColumn<QString>("fontDpi");
    QTest::addColumn<QString>("scaleFactor"); // QT_SCALE_FACTOR, a Qt setting, not the system's
    QTest::addColumn<int>("points");
    QTest::newRow("96 dpi (100 %)") << "96"
                                    << "" << 11;
    QTest::newRow("120 dpi (125 %)") << "120"
                                     << "" << 11;
    QTest::newRow("125 dpi") << "125"
                             << "" << 8;
    QTest::newRow("144 dpi (150 %)") << "144"
                                     << "" << 8;
    QTest::newRow("168 dpi (175 %)") << "168"
                                     << "" << 8;
    QTest::newRow("192 dpi (200 %)") << "192"
                                     << "" << 8;
    QTest::newRow("96 dpi, Qt scale factor 2") << "96"
                                               << "2" << 11;
    QTest::newRow("120 dpi, Qt scale factor 1.5") << "120"
                                                  << "1.5" << 11;
    QTest::newRow("144 dpi, Qt scale factor 2") << "144"
                                                << "2" << 8;
  }
  void pointSizeBySystemDpi() {
    QFETCH(QString, fontDpi);
    QFETCH(QString, scaleFactor);
    QFETCH(int, points);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kProbe, "1");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_FONT_DPI", fontDpi);
    env.remove("QT_SCALE_FACTOR");
    env.remove("QT_SCREEN_SCALE_FACTORS");
    env.remove("QT_AUTO_SCREEN_SCALE_FACTOR");
    if (!scaleFactor.isEmpty())
      env.insert("QT_SCALE_FACTOR", scaleFactor);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(p.readAllStandardOutput().trimmed().toInt(), points);
  }
};

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsSet(kProbe))
    return probe(argc, argv);
  QCoreApplication app(argc, argv);
  TestStartupFont t;
  return QTest::qExec(&t, argc, argv);
}

#include "tst_startup_font.moc"
