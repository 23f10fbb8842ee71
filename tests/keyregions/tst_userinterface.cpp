// The key-region dialog from the main window on the virtual controller: reading, editing,
// Apply, CSV import and export, LCButton.csv, and every refusal with its message.
#include "gui/keyregions/userinterface.h"
#include "support/device_rig.h"
#include "support/widget_lookup.h"
#include "support/window_rig.h"
#include "ui_userinterface.h"

#include <QHeaderView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

namespace {

// Waits for the dialog's transfer to end; true when it succeeded.
bool waitTransfer(UserInterface* d) {
  QSignalSpy spy(d, &UserInterface::transferFinished);
  if (!d->transferRunning() && spy.isEmpty())
    return false;
  if (!spy.wait(5000))
    return false;
  return spy.first().at(1).toBool();
}

QString cell(UserInterface* d, int row, int col) {
  const QTableWidgetItem* item = d->form()->tableWidget->item(row, col);
  return item ? item->text() : QString();
}

// Types into a cell as the operator does: the edit arrives through itemChanged.
void type(UserInterface* d, int row, int col, const QString& text) {
  QTableWidget* t = d->form()->tableWidget;
  if (QTableWidgetItem* item = t->item(row, col))
    item->setText(text);
  else
    t->setItem(row, col, new QTableWidgetItem(text));
}

void typeRow(UserInterface* d, int row, const QStringList& cells) {
  for (int c = 0; c < cells.size(); ++c)
    if (!cells[c].isEmpty())
      type(d, row, c, cells[c]);
}

// Saves a picture of the window when KY_SCREENSHOTS names a folder (for a person to look at).
void shot(QWidget* w, const QString& name) {
  const QString dir = qEnvironmentVariable("KY_SCREENSHOTS");
  if (!dir.isEmpty())
    w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

class TestUserInterface : public QObject {
  Q_OBJECT

  std::unique_ptr<WindowRig> rig_;

  UserInterface* open(const char* scenario = "{}") {
    rig_.reset();
    rig_ = std::make_unique<WindowRig>(scenarioFromJson(scenario));
    rig_->w().showUserInterface();
    auto* d = qobject_cast<UserInterface*>(rig_->w().keysPage().keyRegionDialog.data());
    rig_->vc->clearExchanges();
    return d;
  }
  int outputs() const { return rig_->count('O', 0x63); }
  KeyRegionTable stored() const {
    std::lock_guard<std::recursive_mutex> l(rig_->vc->lock());
    KeyRegionTable t;
    const std::vector<uint8_t>& b = rig_->vc->blobs["keyRegions.records"];
    for (size_t i = 0; i + 10 <= b.size(); i += 10)
      t.regions.push_back(KeyRegion::fromBytes(&b[i]));
    t.plate = rig_->vc->blobs["keyRegions.plate"][0];
    return t;
  }
  QStringList messages() const { return rig_->prompts->messages(); }

private slots:
  void cleanup() { rig_.reset(); }

  void opensFromMainWindow() {
    UserInterface* d = open();
    QVERIFY(d);
    QVERIFY(dynamic_cast<KeyRegionEditor*>(d));
    QVERIFY(d->isVisible());
    QVERIFY(!d->isModal());
    shot(d, "userinterface_page0");
    QCOMPARE(d->windowTitle(), QStringLiteral("User"));
    QCOMPARE(d->form()->stackedWidget->currentIndex(), 0);
    QCOMPARE(d->updateButton(), static_cast<QAbstractButton*>(d->form()->updateButton));
    // The main window's User button stays hidden; the dialog is reached through its slot.
    QVERIFY(requireChild<QPushButton>(rig_->w(), "User_Button")->isHidden());
    // Every call makes a new dialog; the last one is the current one.
    rig_->w().showUserInterface();
    QVERIFY(rig_->w().keysPage().keyRegionDialog.data() != d);
    QVERIFY(d->isVisible());
  }

  // "LC" reads the controller's table: names in table order, beyond K4 dropped, the plate.
  void readFromController() {
    UserInterface* d = open(R"({"keyRegions": {"plate": 60, "foreignReports": 2,
                                "regions": [[4096, 32, 8192, 512, 15, 40], [16, 32, 256, 512, 3, 6]]}})");
    QTest::mouseClick(d->form()->LCButton, Qt::LeftButton);
    QCOMPARE(d->form()->stackedWidget->currentIndex(), 1);
    QVERIFY(waitTransfer(d));
    QCOMPARE(d->form()->PlateNumEdit->text(), QStringLiteral("60"));
    QCOMPARE(d->regionCount(), 2);
    // Sorted by X1: 0010 first.
    QCOMPARE((QStringList{cell(d, 0, 0), cell(d, 0, 1), cell(d, 0, 2), cell(d, 0, 3), cell(d, 0, 4),
                          cell(d, 0, 5), cell(d, 0, 6), cell(d, 0, 7)}),
             (QStringList{"0010", "0100", "0020", "0200", "ctrl", "shift", "c", ""}));
    QCOMPARE((QStringList{cell(d, 1, 4), cell(d, 1, 5), cell(d, 1, 6), cell(d, 1, 7)}),
             (QStringList{"win", "ctrl", "shift", "alt"}));
    shot(d, "userinterface");
    QVERIFY(messages().isEmpty());
  }

  // A read that fails leaves nothing stale: an empty table, plate "A", no message box.
  void failedReadShowsNothingStale() {
    UserInterface* d =
        open(R"({"keyRegions": {"dropPacket": 1, "regions": [[1, 2, 3, 4, 0, 4]]}})");
    typeRow(d, 0, {"0100", "0200", "0010", "0020", "a"});
    d->form()->PlateNumEdit->setText(QStringLiteral("R"));
    d->LC_page();
    QVERIFY(!waitTransfer(d));
    QVERIFY(cell(d, 0, 0).isEmpty());
    QCOMPARE(d->form()->PlateNumEdit->text(), QStringLiteral("A"));
    QCOMPARE(d->regionCount(), 0);
    QVERIFY(messages().isEmpty());
    QVERIFY(d->form()->msgLa->text().contains("missing"));
  }

  // Edited cells: normalised, or refused with the cell named and emptied.
  void editedCells_data() {
    QTest::addColumn<int>("col");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("message");
    QTest::newRow("1a0 → 01a0") << 1 << "1a0"
                                << "01a0"
                                << "";
    QTest::newRow("10000 refused") << 1 << "10000"
                                   << ""
                                   << "(3,2)  error format";
    QTest::newRow("0x prefix refused") << 1 << "0x1a0"
                                       << ""
                                       << "(3,2)  error format";
    QTest::newRow("a sign refused") << 3 << "-20"
                                    << ""
                                    << "(3,4)  error format";
    QTest::newRow("key with capitals and blanks") << 5 << " Ctrl "
                                                  << "Ctrl"
                                                  << "";
    QTest::newRow("unknown key refused") << 6 << "ctrlx"
                                         << ""
                                         << "(3,7)  error format";
    QTest::newRow("emptied key cell") << 4 << " "
                                      << ""
                                      << "(3,5)  Empty Input";
  }
  void editedCells() {
    QFETCH(int, col);
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QFETCH(QString, message);
    UserInterface* d = open();
    // Rows in ascending X1, so that sorting after each edit keeps them where they are.
    typeRow(d, 0, {"0001", "0002", "0003", "0004", "a"});
    typeRow(d, 1, {"0005", "0006", "0007", "0008", "b"});
    typeRow(d, 2, {"0009", "000a", "000b", "000c", "c"});
    rig_->prompts->clear();
    type(d, 2, col, typed);
    QCOMPARE(cell(d, 2, col), kept);
    if (message.isEmpty())
      QVERIFY(messages().isEmpty());
    else
      QCOMPARE(messages(), QStringList{message});
  }

  // Apply sends the table: seven rows as packets 1, 2 and the final one; read back equal.
  void applyWritesAndReadsBack() {
    UserInterface* d = open();
    d->LC_page();
    QVERIFY(waitTransfer(d));
    for (int i = 0; i < 7; ++i)
      typeRow(d, i, {QString::number(0x1a0 + i, 16), "400", "20", "100", "ctrl", "c"});
    d->form()->PlateNumEdit->setText(QStringLiteral("R"));
    rig_->vc->clearExchanges();
    QTest::mouseClick(d->form()->ApplyButton, Qt::LeftButton);
    QVERIFY(waitTransfer(d));
    QCOMPARE(messages(), QStringList{"Success"});
    QCOMPARE(outputs(), 3);
    const KeyRegionTable t = stored();
    QCOMPARE(t.plate, uint8_t('R'));
    QCOMPARE(t.regions.size(), size_t(7));
    QCOMPARE(t.regions[6], (KeyRegion{0x1a6, 0x20, 0x400, 0x100, 1, 6}));
    // Read back into the dialog: the same cells.
    const KeyGrid before = d->grid();
    d->LC_page();
    QVERIFY(waitTransfer(d));
    QVERIFY(d->grid() == before);
    QCOMPARE(d->form()->PlateNumEdit->text(), QStringLiteral("R"));
  }

  // An empty table sends only the final packet: count 0 and the plate.
  void applyEmptyTable() {
    UserInterface* d = open(R"({"keyRegions": {"regions": [[1, 2, 3, 4, 0, 4]]}})");
    d->form()->PlateNumEdit->setText(QStringLiteral("L"));
    d->Apply_button();
    QVERIFY(waitTransfer(d));
    QCOMPARE(outputs(), 1);
    QCOMPARE(messages(), QStringList{"Success"});
    QVERIFY(stored().regions.empty());
    QCOMPARE(stored().plate, uint8_t('L'));
  }

  void applyRefusals_data() {
    QTest::addColumn<QStringList>("row0");
    QTest::addColumn<QString>("plate");
    QTest::addColumn<QString>("message");
    QTest::newRow("plate 0") << QStringList{"0001", "0002", "0003", "0004", "a"} << "0"
                             << "Palte num input error";
    QTest::newRow("Y2 missing") << QStringList{"0001", "0002", "0003", "", "a"} << "A"
                                << "(1,4)  Empty Input";
    QTest::newRow("X2 and Y2 missing") << QStringList{"0001", "", "0003", "", "a"} << "A"
                                       << "(1,4)  Empty Input";
    QTest::newRow("no key") << QStringList{"0001", "0002", "0003", "0004"} << "A"
                            << "(1,5)  Empty Input";
    QTest::newRow("X1 above X2") << QStringList{"0005", "0002", "0003", "0004", "a"} << "A"
                                 << "(1,1)  error format";
    QTest::newRow("Y1 above Y2") << QStringList{"0001", "0002", "0009", "0004", "a"} << "A"
                                 << "(1,3)  error format";
  }
  void applyRefusals() {
    QFETCH(QStringList, row0);
    QFETCH(QString, plate);
    QFETCH(QString, message);
    UserInterface* d = open();
    typeRow(d, 0, row0);
    d->form()->PlateNumEdit->setText(plate);
    QCOMPARE(d->form()->ApplyButton->isEnabled(), plate != "0");
    rig_->prompts->clear();
    d->Apply_button();
    QCOMPARE(messages(), QStringList{message});
    QVERIFY(!d->transferRunning());
    QCOMPARE(outputs(), 0);
  }

  // The controller gone: "Disconnect".
  void applyDisconnected() {
    UserInterface* d = open();
    typeRow(d, 0, {"0001", "0002", "0003", "0004", "a"});
    rig_->vc->unplug();
    d->Apply_button();
    QVERIFY(!waitTransfer(d));
    QCOMPARE(messages(), QStringList{"Disconnect"});
  }

  // Import: the file's cells checked like typed ones, then sent; a bad cell names its place.
  void importCsv() {
    UserInterface* d = open();
    const QString good = rig_->path("good.csv");
    QFile f(good);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("0500,0600,0010,0020,,alt,\r\n\r\n01a0,0400,0020,0100,ctrl,c,\r\nPlateNum=7,\r\n");
    f.close();
    rig_->prompts->paths.enqueue(good);
    QTest::mouseClick(d->importButton(), Qt::LeftButton);
    QVERIFY(waitTransfer(d));
    QCOMPARE(d->form()->PlateNumEdit->text(), QStringLiteral("7"));
    QCOMPARE(cell(d, 0, 0), QStringLiteral("01a0"));
    QVERIFY(cell(d, 1, 4).isEmpty()); // the empty K1 cell kept its column
    QCOMPARE(cell(d, 1, 5), QStringLiteral("alt"));
    QVERIFY(cell(d, 2, 0).isEmpty()); // the blank line sorted to the end
    QCOMPARE(stored().regions.size(), size_t(2));
    QCOMPARE(stored().plate, uint8_t(7));
    QVERIFY(messages().contains("Success"));
    // The main window's parameter import ran after it (its own open dialog).
    QCOMPARE(rig_->prompts->shown.first().title, QStringLiteral("read Button csv."));

    const QString bad = rig_->path("bad.csv");
    QFile b(bad);
    QVERIFY(b.open(QIODevice::WriteOnly));
    b.write("01a0,0400,0020,0100,ctrl,c,\n0500,06g0,0010,0020,a,\n");
    b.close();
    rig_->prompts->clear();
    rig_->vc->clearExchanges();
    rig_->prompts->paths.enqueue(bad);
    d->Import_CSV();
    QCOMPARE(messages(), QStringList{"(2,2)  error format"});
    QCOMPARE(outputs(), 0);
    QCOMPARE(stored().regions.size(), size_t(2)); // the controller keeps its table

    // A file that would only erase the controller's table, or holds a NUL byte: refused.
    for (const QByteArray& content : {QByteArray(), QByteArray("PlateNum=A,\n01a0\0,\n", 20)}) {
      QVERIFY(b.open(QIODevice::WriteOnly | QIODevice::Truncate));
      b.write(content);
      b.close();
      rig_->prompts->clear();
      rig_->prompts->paths.enqueue(bad);
      d->Import_CSV();
      QCOMPARE(messages().size(), 1);
      QVERIFY2(messages()[0].endsWith("nothing sent."), qPrintable(messages()[0]));
      QCOMPARE(outputs(), 0);
    }

    rig_->prompts->clear();
    d->Import_CSV(); // no file chosen
    QCOMPARE(messages(), QStringList{"You didn't select any csv File."});
  }

  // Import of a file that holds no region (empty, a plate line only, key names without
  // coordinates) is refused with a message; the controller and the table keep their
  // regions. Emptying the controller's table takes Apply on an emptied table.
  void importWithoutRegionRefused_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("plate line only") << QByteArray("PlateNum=7,\r\n");
    QTest::newRow("plate line and blank lines") << QByteArray("PlateNum=L,\r\n\r\n\r\n");
    QTest::newRow("keys without coordinates") << QByteArray("PlateNum=A,\n,,,,ctrl,c,\n");
  }
  void importWithoutRegionRefused() {
    QFETCH(QByteArray, content);
    UserInterface* d = open(R"({"keyRegions": {"regions": [[1, 2, 3, 4, 0, 4]], "plate": 82}})");
    QTest::mouseClick(d->form()->LCButton, Qt::LeftButton);
    QVERIFY(waitTransfer(d));
    const KeyGrid shown = d->grid();
    QCOMPARE(cell(d, 0, 0), QStringLiteral("0001"));
    const QString path = rig_->path("plate.csv");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    rig_->vc->clearExchanges();
    rig_->prompts->clear();
    rig_->prompts->paths.enqueue(path);
    QVERIFY(d->importButton()->isVisible() && d->importButton()->isEnabled());
    QTest::mouseClick(d->importButton(), Qt::LeftButton);
    QTest::qWait(200);
    const QStringList refused = messages().filter(QStringLiteral("holds no region"));
    QCOMPARE(refused.size(), 1);
    QVERIFY2(refused[0].contains(QStringLiteral("nothing sent")), qPrintable(refused[0]));
    QCOMPARE(outputs(), 0);
    QCOMPARE(stored().regions.size(), size_t(1));
    QCOMPARE(stored().plate, uint8_t('R'));
    QVERIFY(d->grid() == shown);
    QCOMPARE(d->form()->PlateNumEdit->text(), QStringLiteral("R"));
  }

  // Export: the plate line, the rows with empty cells in place; success only when written.
  void exportCsv() {
    UserInterface* d = open();
    typeRow(d, 0, {"1a0", "400", "20", "100", "ctrl", "c"});
    typeRow(d, 1, {"500", "600", "10", "20", "", "alt"});
    const QString path = rig_->path("out.csv");
    rig_->prompts->paths.enqueue(path);
    d->Save_LCbutton_CSV();
    QCOMPARE(messages(), QStringList{"Save csv Success"});
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("PlateNum=A,\r\n01a0,0400,0020,0100,ctrl,c,\r\n"
                                     "0500,0600,0010,0020,,alt,\r\n"));
    rig_->prompts->clear();
    rig_->prompts->paths.enqueue(rig_->path("no/such/folder/out.csv"));
    d->Save_LCbutton_CSV();
    QCOMPARE(messages().size(), 1);
    QVERIFY(!messages().contains("Save csv Success"));
    rig_->prompts->clear();
    d->Save_LCbutton_CSV();
    QCOMPARE(messages(), QStringList{"You didn't select any csv File."});
    // A name without an extension gets ".csv", so that Import lists the file; a name
    // with its own extension keeps it.
    for (const char* name : {"keys", "keys.txt"}) {
      rig_->prompts->clear();
      rig_->prompts->paths.enqueue(rig_->path(name));
      d->Save_LCbutton_CSV();
      QCOMPARE(messages(), QStringList{"Save csv Success"});
    }
    QVERIFY(QFile::exists(rig_->path("keys.csv")));
    QVERIFY(!QFile::exists(rig_->path("keys")));
    QVERIFY(QFile::exists(rig_->path("keys.txt")));
  }

  // The coordinate columns say they hold hexadecimal numbers, the key columns do not (they
  // hold key names); no header is cut, in English or in Chinese.
  void headers_data() {
    QTest::addColumn<bool>("chinese");
    QTest::newRow("en") << false;
    QTest::newRow("zh") << true;
  }
  void headers() {
    QFETCH(bool, chinese);
    UserInterface* d = open();
    KYController& w = rig_->w();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    if (chinese) {
      QToolButton* language = requireChild<QToolButton>(w, "LanguageBu");
      QTest::mouseClick(language, Qt::LeftButton);
      QCOMPARE(language->text(), QStringLiteral("CN"));
      // The dialog a user opens now, with Ctrl+K, is in Chinese.
      QTest::keyClick(&w, Qt::Key_K, Qt::ControlModifier);
      d = qobject_cast<UserInterface*>(w.keysPage().keyRegionDialog.data());
      QVERIFY(d);
    }
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d));
    QTest::mouseClick(d->form()->LCButton, Qt::LeftButton);
    QVERIFY(waitTransfer(d));
    QTableWidget* table = d->form()->tableWidget;
    QHeaderView* header = table->horizontalHeader();
    QFont bold = header->font(); // the current column's header is drawn in bold
    bold.setBold(true);
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int c = 0; c < table->columnCount(); ++c) {
      const QString text = table->horizontalHeaderItem(c)->text();
      if (c < 4)
        QVERIFY2(text.startsWith(QStringLiteral("XXYY").at(c)) && text.size() > 2,
                 qPrintable(text));
      else
        QCOMPARE(text, QStringLiteral("K%1").arg(c - 3));
      QCOMPARE(text.contains(chinese ? QStringLiteral("十六进制") : QStringLiteral("(hex)")),
               c < 4);
      const int need = QFontMetrics(bold).horizontalAdvance(text) + 2 * margin;
      QVERIFY2(header->sectionSize(c) >= need &&
                   header->sectionViewportPosition(c) + need <= header->viewport()->width(),
               qPrintable(
                   QStringLiteral("%1: %2 < %3").arg(text).arg(header->sectionSize(c)).arg(need)));
    }
    shot(d, chinese ? QStringLiteral("keys_zh") : QStringLiteral("keys_en"));
  }

  // After a key-region firmware update: LCButton.csv from the working folder.
  void updateFromLcButtonFile() {
    UserInterface* d = open();
    d->Update_LCbutton_CSV();
    QCOMPARE(messages(), QStringList{"No LCButton.csv."});
    QCOMPARE(rig_->prompts->shown.first().icon, QMessageBox::Critical);
    QFile f(rig_->path("LCButton.csv"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("PlateNum=L,\r\n0010,0100,0020,0200,win,d,\r\n");
    f.close();
    rig_->prompts->clear();
    d->Update_LCbutton_CSV();
    QVERIFY(waitTransfer(d));
    QCOMPARE(messages(), QStringList{"Success"});
    QCOMPARE(stored().regions.size(), size_t(1));
    QCOMPARE(stored().regions[0], (KeyRegion{0x10, 0x20, 0x100, 0x200, 8, 7}));
    QCOMPARE(stored().plate, uint8_t('L'));
  }
};

QTEST_MAIN(TestUserInterface)
#include "tst_userinterface.moc"
