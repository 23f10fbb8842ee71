// Shell widgets and rules without a device: information table lookup, validating line edit,
// frame hit regions, text forms and start-up rules.
#include "gui/app/kycontroller.h"
#include "gui/app/startup.h"
#include "gui/widgets/checkoutedit.h"
#include "gui/widgets/table_design.h"
#include "gui/widgets/user_prompts.h"
#include "gui/widgets/window_frame.h"

#include <QFontDatabase>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

// Checks the shell's table, line edit, frame, text and start-up helpers against fixed inputs and
// expected results. Slots ending in _data fill a table; the slot of the same name without the
// ending runs once per row and fetches the columns by name. The slots build their own widgets and
// keep nothing in fields, so none relies on an earlier one having run. The information table cases
// share one fixture, and their expected rows and columns follow from its layout. The later cases
// open a real modal box and start a detached process, so they depend on a timer and on polling a
// file.
Q_DECLARE_METATYPE(FrameRegion)

namespace {
// The information table's labels and initial values, as the main window has them.
void fillLikeInfoTable(Table_design& t) {
  // Columns 0 and 2 hold labels, columns 1 and 3 the value belonging to the label on their left. A
  // nullptr leaves the cell with no item at all, which is different from an item with empty text.
  const char* rows[8][4] = {{"FPS", "0", "Status", "N/A"}, {"Enable", nullptr, "Thresh", "0"},
                            {"HW", "N/A", "Points", "0"},  {"RX", "0", "UserFW", "N/A"},
                            {"TX", "0", "CoreFW", "N/A"},  {"PID", "0", "SlaveFW", "N/A"},
                            {"VID", "0", "Timer", "N/A"},  {"ID", "0", nullptr, nullptr}};
  // The size must be set before the items, because QTableWidget ignores setItem() for a cell
  // outside its current range. The table owns the items once they are set.
  t.setRowCount(8);
  t.setColumnCount(4);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 4; ++c)
      if (rows[r][c])
        t.setItem(r, c, new QTableWidgetItem(QString::fromLatin1(rows[r][c])));
  // Must come last: it pairs the labels with the value cells that exist by now.
  t.registerCells();
}
} // namespace

// A failing QVERIFY or QCOMPARE returns from its slot at once, so later lines in a slot may rely
// on the earlier checks having held.
class TestShellWidgets : public QObject {
  Q_OBJECT

private slots:
  // ---- Table_design ----
  void registerCellsAppendsBlanks() {
    Table_design t;
    fillLikeInfoTable(t);
    // Rows 0 and 2 to 6 give two pairs, rows 1 and 7 one: 12 + 2 = 14.
    QCOMPARE(t.entryCount(), 14); // "Enable" has no value cell, row 7 one pair only
    // A registered label gets two trailing blanks, while "Enable", which has no value beside it,
    // keeps its text. The blanks count in the distances that findCell() works with.
    QCOMPARE(t.item(0, 0)->text(), QStringLiteral("FPS  "));
    QCOMPARE(t.item(1, 0)->text(), QStringLiteral("Enable"));
  }

  void findCell_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::newRow("fps") << "fps" << 0 << 1;
    QTest::newRow("Status") << "Status" << 0 << 3;
    QTest::newRow("thresh") << "thresh" << 1 << 3;
    // Against "thresh  " the two blanks become "ol" and a "d" is added, so the distance is 3,
    // within reach.
    QTest::newRow("threshold") << "threshold" << 1 << 3;
    QTest::newRow("HW") << "HW" << 2 << 1;
    QTest::newRow("points") << "points" << 2 << 3;
    QTest::newRow("rx") << "rx" << 3 << 1;
    // "RX" is registered first and is only 3 edits from "tx", but "tx  " is 2 away. The search
    // must therefore go on past the first label within reach and take the nearest.
    QTest::newRow("tx beats rx") << "tx" << 4 << 1;
    QTest::newRow("UserFW") << "UserFW" << 3 << 3;
    QTest::newRow("CoreFW") << "CoreFW" << 4 << 3;
    QTest::newRow("Pid") << "Pid" << 5 << 1;
    QTest::newRow("SlaveFW") << "SlaveFW" << 5 << 3;
    QTest::newRow("Vid") << "Vid" << 6 << 1;
    QTest::newRow("Timer") << "Timer" << 6 << 3;
    // "pid  " and "vid  " are 3 edits from "id" and come earlier; "id  " wins with 2.
    QTest::newRow("ID") << "ID" << 7 << 1;
    QTest::newRow("five edits away") << "abcdefg" << -1 << -1;
    // The distance to an empty name is the label's length: "fps  " gives 5, which is too far, and
    // "hw  " gives 4. "RX", "TX" and "ID" also give 4 but come later.
    QTest::newRow("empty name: first label within 4") << "" << 2 << 1; // "hw  "
  }
  void findCell() {
    QFETCH(QString, name);
    QFETCH(int, row);
    QFETCH(int, column);
    Table_design t;
    fillLikeInfoTable(t);
    QTableWidgetItem* found = t.findCell(name);
    // A negative row in the table stands for a name that must find nothing.
    if (row < 0) {
      QVERIFY(!found);
    } else {
      QVERIFY(found);
      QCOMPARE(found, t.item(row, column));
    }
  }

  void findCellRemembersLastApproximateName() {
    Table_design t;
    fillLikeInfoTable(t);
    QTableWidgetItem* thresh = t.item(1, 3);
    QCOMPARE(t.findCell("thresh"), thresh);
    QCOMPARE(t.findCell("threshold"), thresh); // approximate again, now remembered
    // Another label renamed out of reach: the remembered name still finds its cell.
    t.item(1, 2)->setText("zzzzzzzzzzzzzz");
    // Cell (1, 2) is the label paired with the value at (1, 3), so the lookup has to succeed
    // although the text now shown there is nothing like the name.
    QCOMPARE(t.findCell("threshold"), thresh);
    // Remembered names compare case-sensitively; other spellings search again.
    QCOMPARE(t.findCell("THRESHOLD"), thresh);
    // Names beyond the 19 characters of the original distance table still work.
    QVERIFY(!t.findCell(QString(40, QLatin1Char('q'))));
  }

  void findCellTieKeepsEarlierEntry() {
    Table_design t;
    t.setRowCount(2);
    t.setColumnCount(2);
    t.setItem(0, 0, new QTableWidgetItem("ab"));
    t.setItem(0, 1, new QTableWidgetItem("first"));
    t.setItem(1, 0, new QTableWidgetItem("ac"));
    t.setItem(1, 1, new QTableWidgetItem("second"));
    t.registerCells();
    // With the blanks the labels are "ab  " and "ac  ". A later entry must be strictly nearer to
    // replace an earlier one.
    QCOMPARE(t.findCell("a")->text(), QStringLiteral("first")); // distance 3 to both
  }

  // Changes one value's text and another's tooltip, then expects the fixture's starting texts back
  // and the tooltip gone. Both cells are found by label, so changed values don't disturb the
  // lookup.
  void resetValues() {
    Table_design t;
    fillLikeInfoTable(t);
    t.findCell("HW")->setText("KYL2");
    t.findCell("ID")->setToolTip("KY40");
    t.resetValues();
    QCOMPARE(t.findCell("HW")->text(), QStringLiteral("N/A"));
    QCOMPARE(t.findCell("ID")->text(), QStringLiteral("0"));
    QVERIFY(t.findCell("ID")->toolTip().isEmpty());
  }

  void levenshtein_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("distance");
    QTest::newRow("same") << "abc"
                          << "abc" << 0;
    QTest::newRow("empty") << ""
                           << "abc" << 3;
    QTest::newRow("substitute") << "kitten"
                                << "sitten" << 1;
    // Three edits: k to s, e to i, and a g added at the end.
    QTest::newRow("classic") << "kitten"
                             << "sitting" << 3;
    QTest::newRow("label blanks") << "thresh  "
                                  << "threshold" << 3;
  }
  void levenshtein() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, distance);
    QCOMPARE(levenshteinDistance(a, b), distance);
    // The distance must not depend on the order of the arguments, so each row is checked both ways
    // round.
    QCOMPARE(levenshteinDistance(b, a), distance);
  }

  // ---- CheckOutEdit ----
  void checkOutEditDefaults() {
    CheckOutEdit e;
    QCOMPARE(e.objectName(), QStringLiteral("CheckOutEdit"));
    QCOMPARE(e.size(), QSize(400, 24));
    QWidget parent;
    CheckOutEdit named(&parent);
    // The constructor's object name is only a default; a name set afterwards, as generated form
    // code does, has to replace it.
    named.setObjectName("lineEdit");
    QCOMPARE(named.objectName(), QStringLiteral("lineEdit"));
  }

  void checkOutEditMarks_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("checking");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("default, one char") << QString() << true << "a" << true;
    QTest::newRow("default, emptied") << QString() << true << "" << false;
    QTest::newRow("digits, exact") << "^[0-9]{3}$" << true << "123" << true;
    QTest::newRow("digits, short") << "^[0-9]{3}$" << true << "12" << false;
    // A search would find "123" inside "1234"; the row is invalid because the pattern has to cover
    // the whole text.
    QTest::newRow("unanchored pattern, whole text") << "[0-9]{3}" << true << "1234" << false;
    QTest::newRow("checking off") << "^[0-9]{3}$" << false << "xx" << true;
    QTest::newRow("checking off, empty") << QString() << false << "" << true;
  }
  void checkOutEditMarks() {
    QFETCH(QString, pattern);
    QFETCH(bool, checking);
    QFETCH(QString, text);
    QFETCH(bool, valid);
    CheckOutEdit e;
    // A null pattern means the row tests the edit's built-in one, so setPattern() is not called at
    // all.
    if (!pattern.isNull())
      e.setPattern(pattern, "bad");
    e.setChecking(checking);
    // QLineEdit reports a change only when the text differs. Without this seed, the rows with an
    // empty text would set what a new edit already holds, and no change would be seen.
    e.setText("seed-text-to-change");
    e.setText(text);
    QCOMPARE(e.isValid(), valid);
    QCOMPARE(e.styleSheet(), valid ? QStringLiteral("border:1px solid black")
                                   : QStringLiteral("border:1px solid red"));
  }

  void checkOutEditMessages() {
    CheckOutEdit e;
    e.show();
    // The tooltip checks below need a window that is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&e));
    QCOMPARE(e.message(), QStringLiteral("Illegal!"));
    // Gives clear() something to remove, so that emptying the edit counts as a change.
    e.setText("x");
    e.clear();
    QCOMPARE(QToolTip::text(), QStringLiteral("Illegal!"));
    e.setText("y");
    QCOMPARE(e.styleSheet(), QStringLiteral("border:1px solid black"));
    e.replaceMessage("Length out of range!");
    e.clear();
    QCOMPARE(QToolTip::text(), QStringLiteral("Length out of range!"));
    QVERIFY(!e.isValid()); // the pattern is unchanged
    e.setChecking(false);
    e.setText("z");
    // The red border and isValid() are separate: with checking off, markInvalid() still paints the
    // border, but the text goes on counting as valid.
    e.markInvalid();
    QCOMPARE(e.styleSheet(), QStringLiteral("border:1px solid red"));
    QVERIFY(e.isValid());
  }

  // ---- Frame hit regions (window 1200 x 900, border 5) ----
  void frameRegion_data() {
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<bool>("maximised");
    QTest::addColumn<bool>("onTitle");
    // QTest keeps the column values in QVariant, which is why FrameRegion is declared as a
    // metatype above.
    QTest::addColumn<FrameRegion>("expected");
    QTest::newRow("top-left corner") << QPoint(3, 3) << false << true << FrameRegion::TopLeft;
    QTest::newRow("left, halfway down") << QPoint(3, 450) << false << false << FrameRegion::Left;
    // The edge strips leave out both limits: on the left x = 1 to 4 counts, while 0 and 5 do not.
    // On the right the strip begins at 1196, since 1200 - 5 = 1195 is still inside.
    QTest::newRow("column x=0") << QPoint(0, 450) << false << false << FrameRegion::None;
    QTest::newRow("x=5 is inside") << QPoint(5, 450) << false << false << FrameRegion::None;
    QTest::newRow("right") << QPoint(1197, 450) << false << false << FrameRegion::Right;
    QTest::newRow("x=W-5 is inside") << QPoint(1195, 450) << false << false << FrameRegion::None;
    // The point is also on the title bar, yet the resize edge takes precedence over the caption.
    QTest::newRow("top over the title bar") << QPoint(600, 2) << false << true << FrameRegion::Top;
    QTest::newRow("bottom") << QPoint(600, 898) << false << false << FrameRegion::Bottom;
    QTest::newRow("top-right") << QPoint(1198, 1) << false << true << FrameRegion::TopRight;
    QTest::newRow("bottom-left") << QPoint(1, 899 - 1) << false << false << FrameRegion::BottomLeft;
    QTest::newRow("bottom-right") << QPoint(1197, 897) << false << false
                                  << FrameRegion::BottomRight;
    QTest::newRow("caption") << QPoint(600, 15) << false << true << FrameRegion::Caption;
    QTest::newRow("title button or label")
        << QPoint(600, 15) << false << false << FrameRegion::None;
    // The same point as the first row, but a maximised window has no resize edges, so only the
    // title bar counts.
    QTest::newRow("maximised: caption only")
        << QPoint(3, 3) << true << true << FrameRegion::Caption;
    QTest::newRow("maximised: no edges") << QPoint(3, 450) << true << false << FrameRegion::None;
  }
  void frameRegion() {
    QFETCH(QPoint, pos);
    QFETCH(bool, maximised);
    QFETCH(bool, onTitle);
    QFETCH(FrameRegion, expected);
    QCOMPARE(frameRegionAt(pos, QSize(1200, 900), 5, maximised, onTitle), expected);
  }

  void frameRegionEdges() {
    // The leading :: is needed because this slot has the same name as the free function and would
    // hide it.
    QCOMPARE(::frameRegionEdges(FrameRegion::TopLeft), Qt::TopEdge | Qt::LeftEdge);
    // QCOMPARE wants the same type on both sides, so a single edge is wrapped in Qt::Edges; two
    // edges joined by | already have that type.
    QCOMPARE(::frameRegionEdges(FrameRegion::Bottom), Qt::Edges(Qt::BottomEdge));
    QCOMPARE(::frameRegionEdges(FrameRegion::Caption), Qt::Edges());
  }

  // ---- Text forms ----
  void usbId_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::newRow("0x3003") << 0x3003 << "0x3003";
    // Short values are padded with zeros to four hexadecimal digits.
    QTest::newRow("0x10 padded") << 0x10 << "0x0010";
    QTest::newRow("lower-case digits") << 0xF817 << "0xf817";
    QTest::newRow("zero") << 0 << "0x0000";
  }
  void usbId() {
    QFETCH(int, id);
    QFETCH(QString, text);
    QCOMPARE(usbIdText(id), text);
  }

  void firmwareAndTimerText() {
    QCOMPARE(firmwareText("touch_a", 2, 7), QStringLiteral("touch_a 2.7"));
    // An empty name also drops the blank that would separate it from the version.
    QCOMPARE(firmwareText("", 1, 0), QStringLiteral("1.0"));
    QCOMPARE(firmwareText("x", -1, 12), QStringLiteral("x -1.12"));
    QCOMPARE(timerText(0), QStringLiteral("0s"));
    // One unit is 6.19 s, so 100 units give 619 s. A million units give 6190000, which the general
    // number format writes with an exponent.
    QCOMPARE(timerText(100), QStringLiteral("619s"));
    QCOMPARE(timerText(1), QStringLiteral("6.19s"));
    QCOMPARE(timerText(1000000), QStringLiteral("6.19e+06s"));
  }

  // ---- Start-up rules ----
  void fontSize_data() {
    QTest::addColumn<double>("dpi");
    QTest::addColumn<int>("points");
    QTest::newRow("96") << 96.0 << 11;
    QTest::newRow("120") << 120.0 << 11;
    // This row and the next pin the threshold: 11 points below 125 dpi, 8 from 125 on.
    QTest::newRow("124") << 124.0 << 11;
    QTest::newRow("125") << 125.0 << 8;
    QTest::newRow("144") << 144.0 << 8;
    QTest::newRow("no screen") << 0.0 << 11;
  }
  void fontSize() {
    QFETCH(double, dpi);
    QFETCH(int, points);
    QCOMPARE(startup::fontPointSizeForDpi(dpi), points);
  }

  void fontFamilyCanShowChinese() {
    const QString family = startup::uiFontFamily();
    QVERIFY(!family.isEmpty());
    // The general system font is accepted too, so the case also passes on a machine that has no
    // font for Chinese.
    QVERIFY(QFontDatabase().writingSystems(family).contains(QFontDatabase::SimplifiedChinese) ||
            family == QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
  }

  // A message box over a short text leaves the window frame room for its whole title beside
  // the frame's icon and three buttons (about 120 pixels of them in a common window
  // manager): "Warning" over "Empty Input" used to read "Wa…ing".
  void messageBoxKeepsItsTitleWhole_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("Warning") << "Warning"
                             << "Empty Input";
    QTest::newRow("Path") << "Path"
                          << "No LCButton.csv.";
    QTest::newRow("a long title") << "The firmware server cannot be reached"
                                  << "Retry?";
    QTest::newRow("Chinese") << QStringLiteral("警告") << QStringLiteral("输入为空");
  }
  void messageBoxKeepsItsTitleWhole() {
    QFETCH(QString, title);
    QFETCH(QString, text);
    UserPrompts prompts; // the real boxes
    // Stays 0, and the title empty, if no box is ever seen, so the checks below then fail.
    int width = 0;
    QString shownTitle;
    // message() blocks until the box closes, so the box can only be examined from a timer that
    // fires in its event loop. The timer is declared after the variables its lambda refers to and
    // is therefore destroyed before them.
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        width = box->width();
        shownTitle = box->windowTitle();
        // Closes the box; without this message() would not return.
        box->accept();
      }
    });
    poll.start();
    prompts.message(nullptr, QMessageBox::Warning, title, text);
    QCOMPARE(shownTitle, title);
    // The window manager's title font isn't known here, so the title is measured in the
    // application font made bold, which errs on the wide side.
    QFont bold = QApplication::font();
    bold.setBold(true);
    const int need = QFontMetrics(bold).horizontalAdvance(title) + 120;
    QVERIFY2(width >= need, qPrintable(QStringLiteral("%1 < %2").arg(width).arg(need)));
  }

  void upgraderLaunch() {
    const auto l = startup::upgraderLaunch("/opt/ky/KYController", "2.3.5");
    QCOMPARE(QDir::fromNativeSeparators(l.program), QStringLiteral("/opt/ky/update/ZAZurevezi"));
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(l.arguments, (QStringList{"KYController", "2.3.5"}));
    QCOMPARE(QDir::fromNativeSeparators(l.workingFolder), QStringLiteral("/opt/ky/update/"));
  }

  void missingUpgraderChangesNothing() {
    QTemporaryDir dir;
    const auto l = startup::upgraderLaunch(dir.filePath("KYController"), "2.3.5");
    // The temporary folder has no update folder in it, so the start has to report failure, and it
    // must not create that folder on the way.
    QVERIFY(!startup::startUpgrader(l));
    QVERIFY(!QFileInfo::exists(dir.filePath("update")));
  }

  void upgraderStartsDetachedInItsFolder() {
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("update"));
    const auto l = startup::upgraderLaunch(dir.filePath("KYController"), "2.3.5");
    // A stand-in upgrader that records its arguments and working folder.
    QFile script(l.program);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The script writes to a relative path, so args.txt turns up in the update folder only if the
    // process was started there.
    script.write("#!/bin/sh\necho \"$1 $2\" > args.txt\npwd >> args.txt\n");
    // Flushes the script to disk, so that it is complete before it is run; the execute permission
    // set next is needed to start it.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(startup::startUpgrader(l));
    const QString out = dir.filePath("update/args.txt");
    // The process is detached and leaves nothing to wait on, so its output file is polled. The
    // shell creates the file before writing to it, hence the test on size and not on existence.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(out).size() > 0, 5000);
    // The size is above zero after the first line already; this gives the script time to add the
    // second one.
    QTest::qWait(200);
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.value(0), QStringLiteral("KYController 2.3.5"));
    // Canonical paths are compared because the temporary folder may be reached through a symbolic
    // link. value() returns an empty string for a line that is not there, so a short output fails
    // the comparison and doesn't crash.
    QCOMPARE(QFileInfo(lines.value(1)).canonicalFilePath(),
             QFileInfo(dir.filePath("update")).canonicalFilePath());
  }
};

// Creates the QApplication that the widgets need before running the slots.
QTEST_MAIN(TestShellWidgets)
#include "tst_shell_widgets.moc"
