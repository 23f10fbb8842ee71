// The main window's parameter table, its edits and the import/export slots against the virtual
// controller.
#include "core/device/collect.h"
#include "core/link/device_clock.h"
#include "core/link/usb_hid.h"
#include "core/params/param_files.h"
#include "gui/app/kycontroller.h"
#include "gui/widgets/table_design.h"
#include "sim/sim_backend.h"
#include "support/device_catalogue.h"
#include "support/kyctl_run.h"
#include "support/test_files.h"
#include "support/window_rig.h"

#include <QComboBox>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <sys/stat.h>

namespace {

// The exchange log holds more than writes, so only kind 'S' with command 0x0F counts, and the
// comparison adds 0 or 1 to the sum. One write of the parameter block takes several such
// exchanges, 6 on KY and 4 on KYM, so tests compare with those numbers or only with 0. Counting
// starts at the last clearExchanges(), which construct() calls.
int writesOf(const VirtualController& vc) {
  int n = 0;
  for (const auto& e : vc.exchanges())
    n += e.kind == 'S' && e.command == 0x0F;
  return n;
}

} // namespace

// Each test builds a rig for a scenario, opens the main window against its virtual controller,
// changes a cell or calls a slot, waits with waitForDevice() and then compares: the cell, the
// controller's block, the program's own parameters, the files and the messages shown. The wait
// belongs between the action and the checks, as the device work may still be going on when
// setText() or a slot returns. Bare file names such as FW.ini refer to the working folder of the
// rig.
class TestParamTable : public QObject {
  Q_OBJECT

private:
  // Owns the window and the recorded prompts; w_ is of no use once it is gone.
  std::unique_ptr<WindowRig> rig_;
  // Shared with the rig, so prepare() and cleanup() have to change both together.
  std::shared_ptr<VirtualController> vc_;
  // Not owned. Null between prepare() and construct(), when table() and the helpers built on it
  // must not be called.
  KYController* w_ = nullptr;

  // A fresh rig (its own working folder) without the window yet.
  void prepare(const Scenario& s) {
    // The old rig is destroyed before the next is built. Assigning the make_unique result alone
    // would construct the new rig while the old one was still alive.
    w_ = nullptr;
    rig_.reset();
    rig_ = std::make_unique<WindowRig>(s, false);
    vc_ = rig_->vc;
  }
  void construct() {
    w_ = &rig_->open();
    QVERIFY(w_->session().facade()->deviceReady);
    // Opening the window already talks to the controller. With the log emptied here, writesOf()
    // counts what the test itself causes.
    vc_->clearExchanges();
  }
  // Tests that need a file in place when the window opens call prepare() and construct()
  // themselves and write the file in between.
  void open(const Scenario& s) {
    prepare(s);
    construct();
  }
  // The message boxes shown (file dialogs are answered by choose()).
  QVector<RecordedPrompt> shown() {
    // Built anew on each call in the order of showing, so shown()[0] is the first message since
    // the prompts were last cleared.
    QVector<RecordedPrompt> out;
    for (const RecordedPrompt& p : rig_->prompts->shown)
      if (p.kind == "message")
        out << p;
    return out;
  }
  // The file the next file dialogs answer.
  void choose(const QString& file) {
    // Answers left from an earlier call would come first in the queue, so they are dropped. Four
    // copies cover a test that opens more than one dialog, such as export followed by import. An
    // empty name plays the cancelled dialog.
    rig_->prompts->paths.clear();
    for (int i = 0; i < 4; ++i)
      rig_->prompts->paths.enqueue(file);
  }
  // Looked up by object name on each call rather than kept, so it follows w_ from rig to rig.
  QTableWidget* table() { return w_->findChild<QTableWidget*>("tableWidget_Param"); }
  // Compares the names in column 0 from the top; a row without an item there is passed over. The
  // result is -1 when the table does not show the parameter, which some tests expect.
  int rowOf(const QString& name) {
    for (int r = 0; r < table()->rowCount(); ++r)
      if (table()->item(r, 0) && table()->item(r, 0)->text() == name)
        return r;
    return -1;
  }
  // The value sits in column 1. Null when the name has no row; bsType is edited through a combo
  // box laid over this column, not through the item's text.
  QTableWidgetItem* valueCell(const QString& name) {
    const int r = rowOf(name);
    return r < 0 ? nullptr : table()->item(r, 1);
  }
  // A missing cell gives a text that no value matches, so the comparison fails with a readable
  // message instead of following a null pointer.
  QString infoCell(const char* name) {
    QTableWidgetItem* c = w_->findChild<Table_design*>("InfoTable")->findCell(name);
    return c ? c->text() : QString("<none>");
  }

private slots:
  // Qt Test runs this after each test and after each data row, also when one fails. The window
  // pointer and the share in the controller go before the rig that they came from.
  void cleanup() {
    w_ = nullptr;
    vc_.reset();
    rig_.reset();
  }

  // Seventy tips are more than the table has entries, so an entry without a tip is left so by the
  // table and not by a short file. The full KY table has 61 rows; two invalid entries leave 59.
  // With edgeEnhanceLeft at position 0 gone, the first row is position 1 and must carry "tip 1".
  void fillsValidEntriesWithTips() {
    QByteArray tips;
    for (int i = 0; i < 70; ++i)
      tips += "tip " + QByteArray::number(i) + "\n";
    Scenario s = builtinScenario("ky");
    s.invalidParams = {"edgeEnhanceLeft", "sencon3"};
    // The letter is stored as its code 83, which the combo box shows as index 1.
    s.params["bsType"] = 'S';
    prepare(s);
    // Tips.ini needs the rig's folder, and the window should find it on opening, hence its place
    // between the two calls.
    writeFixture("Tips.ini", tips);
    construct();
    QTableWidget* t = table();
    QCOMPARE(t->rowCount(), 59);
    // Row 0 is block position 1: the tip follows the position, not the row.
    QCOMPARE(t->item(0, 0)->text(), QString("edgeEnhanceRight"));
    QCOMPARE(t->item(0, 0)->toolTip(), QString("tip 1"));
    QVERIFY(!(t->item(0, 0)->flags() & Qt::ItemIsEnabled));
    QCOMPARE(t->item(rowOf("threshold"), 0)->toolTip(), QString("tip 25"));
    QVERIFY(t->item(rowOf("MouseEn"), 0)->toolTip().isEmpty()); // slot 59 stays empty
    QVERIFY(t->item(rowOf("Custom"), 0)->toolTip().isEmpty());  // position 60: none
    QCOMPARE(rowOf("sencon3"), -1);
    // The two values show both notations: sencon2 is hexadecimal, 1f for 31, and threshold is
    // decimal.
    QCOMPARE(valueCell("sencon2")->text(), QString("1f"));
    QCOMPARE(valueCell("threshold")->text(), QString("30"));
    auto* box = qobject_cast<QComboBox*>(t->cellWidget(rowOf("bsType"), 1));
    QVERIFY(box);
    QCOMPARE(box->currentIndex(), 1);
    for (int r = 0; r < t->rowCount(); ++r)
      QVERIFY(t->rowHeight(r) >= 30 && t->rowHeight(r) <= 50);
  }

  // A KYM controller: its own table and types; Reload shows the controller's values.
  void kymTableAndReload() {
    open(builtinScenario("kym"));
    QVERIFY(w_->session().facade()->isKym());
    QCOMPARE(table()->rowCount(), 44);
    QVERIFY(rowOf("eraserEnable") < 0);
    QCOMPARE(table()->item(rowOf("txStart"), 0)->text(), QString("txStart"));
    {
      // The block is changed under the controller's own lock. The braces end the lock before the
      // reload is asked for, so it is not held while the test waits.
      std::lock_guard<std::recursive_mutex> l(vc_->lock());
      vc_->paramBlock()[35].value = 0xab; // BaseLineN0, hexadecimal on KYM
    }
    QCOMPARE(valueCell("BaseLineN0")->text(), QString("0"));
    w_->RefreshParam();
    QVERIFY(rig_->waitForDevice());
    QCOMPARE(valueCell("BaseLineN0")->text(), QString("ab"));
    valueCell("BaseLineN0")->setText("C0");
    QVERIFY(rig_->waitForDevice());
    QCOMPARE(vc_->paramValue("BaseLineN0"), 0xc0);
  }

  // One empty line at the top turns the tips off as a whole: row 1 would otherwise have "tip 1".
  void noTipsWhenFirstLineEmpty() {
    prepare(builtinScenario("ky"));
    writeFixture("Tips.ini", "\ntip 1\ntip 2\n");
    construct();
    QVERIFY(table()->item(1, 0)->toolTip().isEmpty());
  }

  // Each row types one text into one cell. The default scenario holds threshold 30,
  // edgeEnhanceLeft 0 and sencon2 31, which is 1f in the cell; stored and cell tell what both
  // sides hold afterwards.
  void edits_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("stored");    // value in the controller afterwards
    QTest::addColumn<QString>("cell");  // cell text afterwards
    QTest::addColumn<QString>("title"); // message shown, empty: none
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("written"); // the block went to the controller
    // 121 is one above the upper end, so the message names the range and 30 returns. The write
    // still counted comes from the restored text.
    QTest::newRow("range refusal") << "threshold"
                                   << "121" << 30 << "30"
                                   << "Critical"
                                   << "threshold should be 4 to 120" << true;
    QTest::newRow("accepted") << "threshold"
                              << "40" << 40 << "40"
                              << "Message"
                              << "Successfully changed threshold from 30 to 40" << true;
    // The same text again does not change the cell; the same value in another form does.
    QTest::newRow("same value") << "threshold"
                                << "030" << 30 << "030"
                                << ""
                                << "" << true;
    // A letter in a decimal cell is no value at all, so the old text returns without a message,
    // unlike a number outside the range.
    QTest::newRow("letter restored") << "threshold"
                                     << "4x" << 30 << "30"
                                     << ""
                                     << "" << true;
    QTest::newRow("-5") << "edgeEnhanceLeft"
                        << "-5" << -5 << "-5"
                        << "Message"
                        << "Successfully changed edgeEnhanceLeft from 0 to -5" << true;
    // Typed in hexadecimal, reported in decimal: 1f to ff reads as "from 31 to 255". The cell
    // keeps the letters as typed, which the next row shows with FF.
    QTest::newRow("hex ff") << "sencon2"
                            << "ff" << 255 << "ff"
                            << "Message"
                            << "Successfully changed sencon2 from 31 to 255" << true;
    QTest::newRow("hex FF") << "sencon2"
                            << "FF" << 255 << "FF"
                            << "Message"
                            << "Successfully changed sencon2 from 31 to 255" << true;
    // The restored value is written in capitals, 1F, though the table first showed 1f.
    QTest::newRow("hex 0 refused") << "sencon2"
                                   << "0" << 31 << "1F"
                                   << "Critical"
                                   << "sencon2 should be 1 to 255" << true;
    QTest::newRow("hex 0x7f") << "sencon2"
                              << "0x7f" << 127 << "0x7f"
                              << "Message"
                              << "Successfully changed sencon2 from 31 to 127" << true;
    QTest::newRow("hex 0X7F") << "sencon2"
                              << "0X7F" << 127 << "0X7F"
                              << "Message"
                              << "Successfully changed sencon2 from 31 to 127" << true;
    // A prefix without digits counts as no number and is treated like the letter above, not like a
    // 0 out of range.
    QTest::newRow("hex 0x alone restored") << "sencon2"
                                           << "0x" << 31 << "1F"
                                           << ""
                                           << "" << true;
  }
  // A refused value puts the old one back; the restored text passes the check and
  // writes the unchanged block without a message.
  void edits() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(int, stored);
    QFETCH(QString, cell);
    QFETCH(QString, title);
    QFETCH(QString, message);
    QFETCH(bool, written);
    open(builtinScenario("ky"));
    // Taken before the edit, to tell at the end whether the row was meant to change anything.
    const int before = vc_->paramValue(name.toStdString());
    // Setting the text by program sets off the same check and write as typing, as the table reacts
    // to the change of the item.
    valueCell(name)->setText(text);
    QVERIFY(rig_->waitForDevice());
    QCOMPARE(vc_->paramValue(name.toStdString()), stored);
    QCOMPARE(valueCell(name)->text(), cell);
    QCOMPARE(writesOf(*vc_) > 0, written);
    if (title.isEmpty()) {
      QVERIFY(shown().isEmpty());
    } else {
      QCOMPARE(shown().size(), 1);
      QCOMPARE(shown()[0].title, title);
      QCOMPARE(shown()[0].text, message);
      QCOMPARE(shown()[0].icon,
               title == "Critical" ? QMessageBox::Critical : QMessageBox::Information);
    }
    // An accepted value must reach the program's own parameters as well as the controller. Rows
    // that leave the value as it was skip this.
    if (stored != before)
      QCOMPARE(currentParam()
                   ->params[size_t(findParamEntry(currentParam()->params, name.toStdString()))]
                   .value,
               stored);
  }

  // Every device of the catalogue: values at the ends of their ranges are written and
  // read back (the KYM block keeps 16 bits), one beyond is refused and nothing changes.
  void editsOnEveryDevice_data() { addCatalogueRows(); }
  // For each entry the accepted value goes first, so that the refused one has a known value to
  // fall back to. In the threshold entry 120 is stored and read back, then 121 is tried and 120
  // must remain.
  void editsOnEveryDevice() {
    QFETCH(QString, device);
    open(catalogueScenario(device));
    const bool kym = w_->session().facade()->isKym();
    struct Edit {
      const char* name;
      int accepted; // in range: written and read back
      int refused;  // one beyond the range
    };
    // The lower end of edgeEnhanceLeft depends on the kind: -100 on KYM, -127 on KY. 32767 is the
    // largest signed 16-bit value.
    const Edit edits[] = {{"threshold", 120, 121},
                          {"edgeEnhanceLeft", kym ? -100 : -127, kym ? -101 : -128},
                          {"calibrateX1", 32767, 32768},
                          {"MouseRBCount", 0, -1}};
    for (const Edit& e : edits) {
      rig_->prompts->clear();
      valueCell(e.name)->setText(QString::number(e.accepted));
      QVERIFY(rig_->waitForDevice());
      QCOMPARE(vc_->paramValue(e.name), e.accepted);
      // The reload fills the cell from the controller, so the next comparison checks the value
      // read back and not the text just typed.
      w_->RefreshParam();
      QVERIFY(rig_->waitForDevice());
      QCOMPARE(valueCell(e.name)->text(), QString::number(e.accepted));
      rig_->prompts->clear();
      // The difference to this count leaves out the writes of the accepted value and of earlier
      // entries.
      const int writes = writesOf(*vc_);
      valueCell(e.name)->setText(QString::number(e.refused));
      QVERIFY(rig_->waitForDevice());
      QCOMPARE(vc_->paramValue(e.name), e.accepted);
      const QVector<RecordedPrompt> m = shown();
      QVERIFY2(!m.isEmpty() && m[0].title == "Critical" &&
                   m[0].text.startsWith(QString(e.name) + " should be "),
               qPrintable(device + " " + e.name));
      // The refused value went nowhere; the restored text writes the unchanged block
      // once more, as the table does.
      QCOMPARE(writesOf(*vc_) - writes, kym ? 4 : 6);
    }
  }

  // The edit alone must update the other table; no reload is asked for.
  void thresholdShowsInInformationTable() {
    open(builtinScenario("ky"));
    valueCell("threshold")->setText("40");
    QVERIFY(rig_->waitForDevice());
    QCOMPARE(infoCell("thresh"), QString("40"));
  }

  // Index 0 stands for 66 ('B') and index 1 for 83 ('S'). The choice needs no confirmation: 6
  // exchanges are one write of the KY block, and no message follows, unlike an accepted text edit.
  void boardTypeWrittenAtOnce() {
    open(builtinScenario("ky"));
    auto* box = qobject_cast<QComboBox*>(table()->cellWidget(rowOf("bsType"), 1));
    QVERIFY(box);
    QCOMPARE(box->currentIndex(), 0);
    box->setCurrentIndex(1);
    QVERIFY(rig_->waitForDevice());
    QCOMPARE(vc_->paramValue("bsType"), 83);
    QCOMPARE(writesOf(*vc_), 6);
    QVERIFY(shown().isEmpty());
    box->setCurrentIndex(0);
    QVERIFY(rig_->waitForDevice());
    QCOMPARE(vc_->paramValue("bsType"), 66);
  }

  void lostControllerEmptiesTable() {
    open(builtinScenario("ky"));
    QVERIFY(table()->rowCount() > 0);
    vc_->unplug();
    // Unplugging alone does not tell the window anything; this call makes it look at the
    // connection again. The same holds after replug().
    w_->RefreshUSBStatus();
    QVERIFY(rig_->waitForDevice());
    QCOMPARE(table()->rowCount(), 0);
    // Reload does nothing without a controller.
    w_->RefreshParam();
    QVERIFY(rig_->waitForDevice());
    QCOMPARE(table()->rowCount(), 0);
    // The table is filled anew with its own combo box, so the box has to be looked up again; the
    // former one went with the emptied rows.
    vc_->replug();
    w_->RefreshUSBStatus();
    QVERIFY(rig_->waitForDevice());
    QCOMPARE(table()->rowCount(), 61);
    QVERIFY(qobject_cast<QComboBox*>(table()->cellWidget(rowOf("bsType"), 1)));
    // The new box is the one that writes.
    qobject_cast<QComboBox*>(table()->cellWidget(rowOf("bsType"), 1))->setCurrentIndex(1);
    QVERIFY(rig_->waitForDevice());
    QCOMPARE(vc_->paramValue("bsType"), 83);
  }

  // Export then import through the slots; the button writes what kyctl writes.
  void exportImportThroughDialogs() {
    open(builtinScenario("ky"));
    const QString file = rig_->path("button.ini");
    choose(file);
    w_->SaveParamtoFile();
    QVERIFY(rig_->waitForDevice());
    QCOMPARE(shown().size(), 1);
    QCOMPARE(shown()[0].title, QString("OK"));
    QCOMPARE(shown()[0].text, QString("Save Configuration File Success"));
    const QByteArray exported = readFile(file);
    QCOMPARE(exported, QByteArray::fromStdString(formatParamFile(currentParam()->params)));
    const QByteArray fwInfo = readFile("FW.ini");
    QVERIFY(fwInfo.startsWith("[FW INFO]\nPRODUCT_LINE = KY\n"));

    // kyctl gets a folder of its own, as it writes FW.ini to its working folder too and would
    // replace the one the window wrote.
    QTemporaryDir cliDir;
    QProcess p;
    p.setWorkingDirectory(cliDir.path());
    // kyctl's virtual controller is its own: another runtime folder, another lock.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", kyctlRuntimeDir());
    p.setProcessEnvironment(env);
    p.start(QString(KY_BIN_DIR) + "/kyctl", {"--simulate=ky", "params", "export", "cli.ini"});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(readFile(cliDir.filePath("cli.ini")), exported);
    QCOMPARE(readFile(cliDir.filePath("FW.ini")), fwInfo);

    // Other values in the controller; the import puts the exported ones back.
    std::vector<VirtualController::SimParam> saved = vc_->paramBlock();
    // A 0 becomes 1 and any other value stays, so the entries that start at 0 are those the import
    // has to put back.
    for (auto& sp : vc_->paramBlock())
      sp.value = sp.value == 0 ? 1 : sp.value;
    rig_->prompts->clear();
    // Source 1 asks for a file; choose() queued enough answers for this dialog after the one of
    // the export.
    QCOMPARE(w_->ReadParamFromFile(1), file);
    QVERIFY(rig_->waitForDevice());
    QCOMPARE(w_->paramsPage().lastImportedFile(), file);
    QCOMPARE(shown().size(), 1);
    QCOMPARE(shown()[0].title, QString("OK"));
    QCOMPARE(shown()[0].text, QString("Read Configuration File Success"));
    for (size_t i = 0; i < saved.size(); ++i)
      QCOMPARE(vc_->paramBlock()[i].value, saved[i].value);
    QCOMPARE(valueCell("threshold")->text(), QString("30"));
  }

  // The source number picks the file: 1 asks with a dialog, 2 takes TestParam.ini and 3
  // KYParam.ini from the working folder. An empty result means that nothing was imported, and
  // threshold then stays at 30.
  void importSources_data() {
    QTest::addColumn<int>("source");
    QTest::addColumn<QString>("file"); // written before the import, empty: none
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("title"); // empty: no message
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("threshold");
    QTest::newRow("1: nothing chosen") << 1 << ""
                                       << ""
                                       << ""
                                       << "Path"
                                       << "You didn't select any Configuration File." << 30;
    QTest::newRow("2: missing") << 2 << ""
                                << ""
                                << ""
                                << "Path"
                                << "The membrane detection configuration file TestParam.ini does "
                                   "not exist, please find the configuration file and add it to "
                                   "the folder where the program is located."
                                << 30;
    QTest::newRow("2: present") << 2 << "TestParam.ini"
                                << "threshold = 12\n"
                                << "./TestParam.ini"
                                << "Emebrane Test"
                                << "Enter membrane detection mode." << 12;
    QTest::newRow("3: missing") << 3 << ""
                                << ""
                                << ""
                                << "Path"
                                << "NO KYParam.ini" << 30;
    // Source 3 tells only of a missing file; a successful import is silent, where source 2
    // announces its mode.
    QTest::newRow("3: present, silent") << 3 << "KYParam.ini"
                                        << "threshold=13\n"
                                        << "./KYParam.ini"
                                        << ""
                                        << "" << 13;
    QTest::newRow("1: refused value") << 1 << "bad.ini"
                                      << "threshold = 14\nsencon2 = x1\n"
                                      << ""
                                      << "Path"
                                      << "" << 30;
  }
  void importSources() {
    QFETCH(int, source);
    QFETCH(QString, file);
    QFETCH(QString, content);
    QFETCH(QString, result);
    QFETCH(QString, title);
    QFETCH(QString, message);
    QFETCH(int, threshold);
    open(builtinScenario("ky"));
    // The rows for a missing file need a folder without it, and a present one should hold just
    // this row's content.
    for (const char* f : {"TestParam.ini", "KYParam.ini", "bad.ini"})
      QFile::remove(f);
    if (!file.isEmpty())
      writeFixture(file, content.toLatin1());
    choose(source == 1 && !file.isEmpty() ? rig_->path(file) : QString());
    w_->ReadParamFromFile(source);
    QVERIFY(rig_->waitForDevice());
    QCOMPARE(w_->paramsPage().lastImportedFile(), result);
    QCOMPARE(vc_->paramValue("threshold"), threshold);
    // The block is written exactly when an import took place; a refused file must not cause even a
    // partial write.
    QCOMPARE(writesOf(*vc_) > 0, !result.isEmpty());
    if (title.isEmpty()) {
      QVERIFY(shown().isEmpty());
      return;
    }
    QCOMPARE(shown().size(), 1);
    QCOMPARE(shown()[0].title, title);
    if (!message.isEmpty())
      QCOMPARE(shown()[0].text, message);
    else
      QVERIFY2(shown()[0].text.contains("line 2"), qPrintable(shown()[0].text));
  }

  // Export with the button of the shown window onto what is not a regular file: the chosen
  // file a link or a FIFO is refused (the link's target untouched, nothing written); FW.ini
  // that cannot be written is told, never a success.
  void exportOntoOtherFiles_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said");
    QTest::newRow("chosen file a link") << "link"
                                        << "The Configuration File cannot be saved:";
    QTest::newRow("chosen file a FIFO") << "fifo"
                                        << "The Configuration File cannot be saved:";
    QTest::newRow("FW.ini a FIFO")
        << "fwinfo"
        << "The Configuration File was saved, but the firmware information";
  }
  // The obstacle is put in place before the export, as a link to a file in another folder or as a
  // FIFO made with mkfifo, which fails when the name is already taken. That is why FW.ini is
  // removed first.
  void exportOntoOtherFiles() {
    QFETCH(QString, kind);
    QFETCH(QString, said);
    open(builtinScenario("ky"));
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath("victim");
    writeFixture(victim, "not the program's");
    const QString file = rig_->path("export.ini");
    QFile::remove("FW.ini");
    if (kind == "link")
      QVERIFY(QFile::link(victim, file));
    else if (kind == "fifo")
      QVERIFY(::mkfifo(QFile::encodeName(file).constData(), 0600) == 0);
    else
      QVERIFY(::mkfifo("FW.ini", 0600) == 0);
    choose(file);
    // The button counts as visible only when the window is shown and its tab is in front, so the
    // test goes the way of a user: show, find the tab, click it, press the button.
    w_->show();
    QVERIFY(QTest::qWaitForWindowExposed(w_));
    auto* pages = w_->findChild<QTabWidget*>("tabWidget");
    auto* button = w_->findChild<QToolButton*>("toolButton_Export");
    QVERIFY(pages && button);
    int tab = -1;
    // The button lies somewhere below one of the pages; isAncestorOf() finds which, whatever the
    // order of the tabs.
    for (int i = 0; i < pages->count(); ++i)
      if (pages->widget(i)->isAncestorOf(button))
        tab = i;
    QVERIFY(tab >= 0);
    QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(tab).center());
    QVERIFY(button->isVisible() && button->isEnabled());
    button->click();
    QVERIFY(rig_->waitForDevice());
    QCOMPARE(shown().size(), 1);
    QVERIFY2(shown()[0].text.startsWith(said), qPrintable(shown()[0].text));
    QCOMPARE(readFile(victim), QByteArray("not the program's"));
    // The parameters are saved before the firmware information, so this failure leaves a complete
    // parameter file and an FW.ini that is still a FIFO.
    if (kind == "fwinfo") {
      QVERIFY(QFileInfo("FW.ini").isFile() == false);
      QCOMPARE(readFile(file), QByteArray::fromStdString(formatParamFile(currentParam()->params)));
      QFile::remove("FW.ini");
    } else {
      // isFile() follows links and is true for the link to the victim, hence the second condition:
      // what must not be there is a regular file in place of the link or FIFO.
      QVERIFY(!QFileInfo(file).isFile() || QFileInfo(file).isSymLink());
      QVERIFY(!QFile::exists("FW.ini"));
    }
  }

  // Cancelling has to stop the export before either file is made; FW.ini is removed first so that
  // its absence proves this.
  void exportCancelled() {
    open(builtinScenario("ky"));
    choose(QString());
    QFile::remove("FW.ini");
    w_->SaveParamtoFile();
    QVERIFY(rig_->waitForDevice());
    QCOMPARE(shown().size(), 1);
    QCOMPARE(shown()[0].text, QString("You didn't select any Configuration File."));
    QVERIFY(!QFile::exists("FW.ini"));
  }

  // A name chosen without an extension gets ".ini", so that Import lists the file.
  void exportWithoutExtensionGetsIni() {
    open(builtinScenario("ky"));
    choose(rig_->path("panel"));
    w_->SaveParamtoFile();
    QVERIFY(rig_->waitForDevice());
    QCOMPARE(shown().size(), 1);
    QCOMPARE(shown()[0].text, QString("Save Configuration File Success"));
    QVERIFY(QFile::exists(rig_->path("panel.ini")));
    QVERIFY(!QFile::exists(rig_->path("panel")));
  }
};

// Makes a QApplication, which the widgets need, and runs the slots. The moc file is included after
// it because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestParamTable)
#include "tst_param_table.moc"
