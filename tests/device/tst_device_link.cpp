// Connection rules, report framing, the failure rule, XOR blocks and the wire trace.
#include "support/device_rig.h"

#include "core/link/device_error.h"
#include "support/device_catalogue.h"

#include <QDir>
#include <QRegularExpression>
#include <QtTest>

#include <cstring>

// Checks the device link from interface matching up to framed exchanges, mostly through the static
// USB_HID calls. Those calls share one connection state and one backend, so a test first installs
// either the recording backend, where exact bytes matter, or a simulated controller, where faults,
// replies and time matter, and then connects. A failed exchange marks the shared state as
// disconnected, and the next ensureConnected() has to enumerate again; several tests follow that
// cycle through counters or the wire trace. The remaining tests exercise pure helpers: config
// parsing, XOR blocks, block comparison and the scoping of failure texts.
Q_DECLARE_METATYPE(HidInterfaceInfo)

namespace {

// Records every report and answers gets from a script; used where exact bytes matter.
class RecordingBackend : public HidBackend {
public:
  // Held by shared_ptr because the backend is moved into the link and every open() creates a new
  // handle. The test keeps its own reference, so it can change the script and read the record
  // while the link owns the rest.
  struct Shared {
    // Only setFeature() adds entries, so an index here counts sets, not exchanges: a query adds
    // one entry for its request and none for its answer.
    std::vector<std::pair<char, std::array<uint8_t, 64>>> sent;
    // Used up from the front, one per successful get. Once it is empty, gets still succeed and
    // deliver 64 zero bytes.
    std::vector<std::array<uint8_t, 64>> answers;
    // While true, gets fail without using up an answer; sets keep succeeding, so the failure falls
    // between request and reply.
    bool failGet = false;
    int enumerations = 0;
  };
  explicit RecordingBackend(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
  std::vector<HidInterfaceInfo> enumerate() override {
    ++s_->enumerations;
    // One vendor interface with usage 1 and an application PID, which the matching rules turn into
    // report ID 3 and mode 10.
    return {{"fake:0", 0x0547, 0x3003, 0xFF00, 1, {}}};
  }
  std::unique_ptr<HidHandle> open(const std::string&, int*) override {
    struct H : HidHandle {
      std::shared_ptr<Shared> s;
      bool setFeature(const uint8_t r[64]) override {
        std::array<uint8_t, 64> a;
        // The caller's buffer is copied because it may be reused or go out of scope before the
        // test looks at the record.
        std::memcpy(a.data(), r, 64);
        s->sent.push_back({'S', a});
        return true;
      }
      bool getFeature(uint8_t r[64]) override {
        if (s->failGet)
          return false;
        std::array<uint8_t, 64> a{};
        if (!s->answers.empty()) {
          a = s->answers.front();
          s->answers.erase(s->answers.begin());
        }
        std::memcpy(r, a.data(), 64);
        return true;
      }
      // Output reports succeed but leave no trace in the record, and input never arrives; tests
      // that need either use the simulator.
      bool writeOutput(const uint8_t*, int) override { return true; }
      bool readInput(uint8_t*, int) override { return false; }
    };
    auto h = std::make_unique<H>();
    // The handle is created without its state, so this must come before it is handed out: both
    // feature methods dereference s.
    h->s = s_;
    return h;
  }

private:
  std::shared_ptr<Shared> s_;
};

} // namespace

// A slot named with the suffix _data supplies the rows for the slot of the same name, which Qt
// Test then runs once per row.
class TestDeviceLink : public QObject {
  Q_OBJECT

private slots:
  // Qt Test runs this after every test function and every data row, also when a check failed and
  // returned early. A trace left open or a connection left standing would otherwise leak into the
  // next test.
  void cleanup() {
    wiretrace::close();
    resetConnectionState();
  }

  // For rejected rows the mode and report ID are placeholders; the test compares them only when
  // the interface is accepted.
  void acceptedInterfaces_data() {
    QTest::addColumn<int>("vid");
    QTest::addColumn<int>("pid");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("usage");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("reportId");
    QTest::newRow("loader 0547") << 0x0547 << 0x5003 << 0xFF00 << 1 << true << 9 << 3;
    // The usage selects the report ID (1 gives 3, 0x53 gives 0x53), while PID 0x5003 selects mode
    // 9 instead of 10. The two are independent, so this row differs from the previous one in its
    // ID but not in its mode.
    QTest::newRow("loader 3356") << 0x3356 << 0x5003 << 0xFF00 << 0x53 << true << 9 << 0x53;
    QTest::newRow("app 0547") << 0x0547 << 0x3003 << 0xFF00 << 1 << true << 10 << 3;
    QTest::newRow("app 3356 usage 0x53")
        << 0x3356 << 0x3003 << 0xFF00 << 0x53 << true << 10 << 0x53;
    QTest::newRow("1101:0010") << 0x1101 << 0x0010 << 0xFF00 << 1 << true << 10 << 3;
    QTest::newRow("0457:f817") << 0x0457 << 0xF817 << 0xFF00 << 1 << true << 10 << 3;
    QTest::newRow("1ff7:0f25") << 0x1FF7 << 0x0F25 << 0xFF00 << 1 << true << 10 << 3;
    QTest::newRow("digitizer collection") << 0x3356 << 0x3003 << 0x000D << 4 << false << 0 << 0;
    // This row and the next each change one value of an acceptable interface, so neither the page
    // nor the usage is enough by itself.
    QTest::newRow("vendor page, other usage") << 0x3356 << 0x3003 << 0xFF00 << 2 << false << 0 << 0;
    QTest::newRow("usage 1 on another page") << 0x3356 << 0x3003 << 0xFF01 << 1 << false << 0 << 0;
    QTest::newRow("unknown device") << 0x046D << 0xC31C << 0xFF00 << 1 << false << 0 << 0;
    // Both numbers occur in accepted rows, but not together: 0x1101 goes with 0x0010. Matching VID
    // and PID separately would let this one through.
    QTest::newRow("vid of a row, pid of another")
        << 0x1101 << 0x3003 << 0xFF00 << 1 << false << 0 << 0;
  }
  void acceptedInterfaces() {
    QFETCH(int, vid);
    QFETCH(int, pid);
    QFETCH(int, page);
    QFETCH(int, usage);
    QFETCH(bool, accepted);
    QFETCH(int, mode);
    QFETCH(int, reportId);
    HidInterfaceInfo info{"p", uint16_t(vid), uint16_t(pid), uint16_t(page), uint16_t(usage), ""};
    // The override is switched off here, so only the built-in rules decide.
    const InterfaceMatch m = matchInterface(info, false, 0, 0);
    QCOMPARE(m.accepted, accepted);
    if (accepted) {
      QCOMPARE(int(m.deviceMode), mode);
      QCOMPARE(int(m.reportId), reportId);
    }
  }

  void overrideRules_data() {
    QTest::addColumn<QString>("conf");
    QTest::addColumn<int>("vid");
    QTest::addColumn<int>("pid");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("mode");
    QTest::newRow("override device") << "VID = 1234\nPID=abcd\n" << 0x1234 << 0xABCD << true << 10;
    // An override normally gives mode 10. Here it names a pair the built-in rules already know as
    // a loader, and that mode must win.
    QTest::newRow("override equal to loader row keeps mode 9")
        << "VID=3356\nPID=5003" << 0x3356 << 0x5003 << true << 9;
    QTest::newRow("empty values leave it unset") << "VID =\nPID = \n"
                                                 << 0x1234 << 0xABCD << false << 0;
    QTest::newRow("later line wins")
        << "VID=1111\nPID=2222\nVID=1234\nPID=abcd" << 0x1234 << 0xABCD << true << 10;
    // A null string means that no file is written at all, unlike the row with empty values, where
    // the file exists but sets nothing.
    QTest::newRow("no file") << QString() << 0x1234 << 0xABCD << false << 0;
    // An ID is read whole or not at all: read as far as it went, "12g" would name 0x12.
    QTest::newRow("0x before the digits")
        << "VID=0x1234\nPID=0XABCD" << 0x1234 << 0xABCD << true << 10;
    QTest::newRow("trailing letter refused") << "VID=12g\nPID=abcd" << 0x12 << 0xABCD << false << 0;
    QTest::newRow("space inside refused") << "VID=12 34\nPID=abcd" << 0x12 << 0xABCD << false << 0;
    // 0x11234 cut to 16 bits is 0x1234, the VID offered here, so silent truncation would show up
    // as an accepted interface.
    QTest::newRow("five digits refused") << "VID=11234\nPID=abcd" << 0x1234 << 0xABCD << false << 0;
  }
  void overrideRules() {
    QFETCH(QString, conf);
    QFETCH(int, vid);
    QFETCH(int, pid);
    QFETCH(bool, accepted);
    QFETCH(int, mode);
    QTemporaryDir dir;
    const QString old = QDir::currentPath();
    // The config file is found through the current directory, so the switch must precede the
    // construction that reads it.
    QDir::setCurrent(dir.path());
    if (!conf.isNull()) {
      QVERIFY(writeFile("kyctrl.conf", conf.toLatin1()));
    }
    // Reset before and after the read, so that a row neither sees settings from an earlier one nor
    // passes its own on.
    updateConfig::reset();
    {
      USB_HID link;
      updateParam u(link); // its construction reads the override
    }
    // Go back before the test returns, since the temporary directory is deleted when dir goes out
    // of scope.
    QDir::setCurrent(old);
    updateConfig::reset();
    // The override is read from the shared connection state, after the link and parameter objects
    // that loaded it are gone.
    const ConnectionState& c = connection();
    HidInterfaceInfo info{"p", uint16_t(vid), uint16_t(pid), 0xFF00, 1, ""};
    const InterfaceMatch m = matchInterface(info, c.overrideEnabled, c.overrideVid, c.overridePid);
    QCOMPARE(m.accepted, accepted);
    if (accepted)
      QCOMPARE(int(m.deviceMode), mode);
  }

  void configParsing() {
    // Covers the parsing rules in one text: blanks around key and value are trimmed, a line
    // without an equals sign is skipped, the carriage return is dropped, and only the first equals
    // sign splits, so "CORE_NAME = a=b" yields the value "a=b".
    const auto m =
        updateConfig::parse("USER_VER=2.1\n  USER_NAME   =   touch_a   \nno equals sign\n"
                            "CORE_NAME = a=b\r\n");
    QCOMPARE(QString::fromStdString(m.at("USER_VER")), QString("2.1"));
    QCOMPARE(QString::fromStdString(m.at("USER_NAME")), QString("touch_a"));
    QCOMPARE(QString::fromStdString(m.at("CORE_NAME")), QString("a=b"));
    QCOMPARE(int(m.size()), 3);
  }

  void primitiveFraming() {
    auto shared = std::make_shared<RecordingBackend::Shared>();
    setHidBackend(std::make_unique<RecordingBackend>(shared));
    std::array<uint8_t, 64> answer{};
    // Each position gets a different value, 0xA0 to 0xDF, so a shifted or shortened copy cannot
    // pass.
    for (int i = 0; i < 64; ++i)
      answer[size_t(i)] = uint8_t(0xA0 + i);
    // One answer for each of the two successful queries below.
    shared->answers = {answer, answer};
    uint8_t out[64] = {};
    QVERIFY(USB_HID::ensureConnected());
    QCOMPARE(shared->enumerations, 1);
    QCOMPARE(USB_HID::queryFeature(0x50, out), 1);
    QVERIFY(std::memcmp(out, answer.data(), 64) == 0);
    uint8_t small[8];
    // 0xEE lies outside the answer's range of values, so a byte written past the requested five
    // would be noticed.
    std::memset(small, 0xEE, sizeof small);
    QCOMPARE(USB_HID::queryFeatureN(0x57, small, 5), 1);
    QCOMPARE(int(small[4]), 0xA4);
    QCOMPARE(int(small[5]), 0xEE); // only n bytes copied
    QCOMPARE(USB_HID::sendCommand(0x02), 1);
    QCOMPARE(USB_HID::sendCommandByte(0x01, 1), 1);
    uint8_t buf[64];
    std::memset(buf, 0x77, sizeof buf);
    // The value goes into bytes 4 to 7, low byte first: 0x01020304 puts 0x04 in byte 4 and 0x01 in
    // byte 7. The other bytes after the command come from the caller's buffer.
    QCOMPARE(USB_HID::sendCommandLong(0x0B, 0x01020304, buf), 1);

    // Two query requests and three commands; the indexes below follow this order of calls.
    QCOMPARE(int(shared->sent.size()), 5);
    for (const auto& s : shared->sent)
      QCOMPARE(int(s.second[0]), 3); // report ID of a usage-1 collection
    const uint8_t cmds[] = {0x50, 0x57, 0x02, 0x01, 0x0B};
    for (int i = 0; i < 5; ++i)
      QCOMPARE(int(shared->sent[size_t(i)].second[1]), int(cmds[i]));
    // Entry 2 is the command without an argument, whose remaining bytes must be zero rather than
    // leftovers of an earlier report.
    for (int i = 2; i < 64; ++i)
      QCOMPARE(int(shared->sent[2].second[size_t(i)]), 0);
    QCOMPARE(int(shared->sent[3].second[2]), 1);
    QCOMPARE(int(shared->sent[3].second[3]), 0);
    const auto& lng = shared->sent[4].second;
    QCOMPARE(int(lng[4]), 0x04);
    QCOMPARE(int(lng[7]), 0x01);
    QCOMPARE(int(lng[2]), 0x77); // the caller's buffer is kept otherwise
    QCOMPARE(int(lng[63]), 0x77);
    QCOMPARE(int(connection().lastResult), 1);
    QVERIFY(USB_HID::ensureConnected());
    QCOMPARE(shared->enumerations, 1); // connected: no new enumeration

    // The request still goes out and only the reply fails. The call returns -1 but lastResult
    // becomes 0, and the connection ends, which is why the next ensureConnected() brings the
    // enumeration count to 2.
    shared->failGet = true;
    QCOMPARE(USB_HID::queryFeature(0x50, out), -1);
    QCOMPARE(int(connection().lastResult), 0);
    QVERIFY(!connection().connected);
    QVERIFY(USB_HID::ensureConnected());
    QCOMPARE(shared->enumerations, 2);
  }

  void failedGetEndsConnection() {
    // The fault hits the first get and only that one, so the same query succeeds after
    // reconnecting.
    auto s = scenarioFromJson(R"({"variant":"KY","faults":[{"op":"GET","after":0,"count":1}]})");
    auto vc = freshSimulator(s);
    QTemporaryDir dir;
    const QString trace = dir.filePath("trace.txt");
    // Opened before connecting, so that the first enumeration and open are part of the expected
    // sequence.
    QVERIFY(wiretrace::open(trace.toStdString()));
    uint8_t out[64];
    QCOMPARE(USB_HID::ensureConnected(), true);
    QCOMPARE(USB_HID::queryFeature(0x5D, out), -1);
    QCOMPARE(connection().connected, false);
    QCOMPARE(int(connection().lastResult), 0);
    QVERIFY(USB_HID::ensureConnected());
    QCOMPARE(USB_HID::queryFeature(0x5D, out), 1);
    wiretrace::close();
    // CLOSE directly after FAIL GET shows that the failing query itself drops the handle; the
    // failed exchange is not retried within the call.
    QCOMPARE(
        wireLabels(readWireTrace(trace)),
        QStringList({"ENUM", "OPEN", "SET", "FAIL GET", "CLOSE", "ENUM", "OPEN", "SET", "GET"}));
  }

  void notConnectedSendsNothing() {
    auto vc = freshSimulator(builtinScenario("ky"));
    vc->unplug();
    uint8_t out[64];
    QCOMPARE(USB_HID::ensureConnected(), false);
    QCOMPARE(USB_HID::queryFeature(0x50, out), -1);
    // The query must give up before it reaches the controller, not merely report failure
    // afterwards.
    QVERIFY(vc->exchanges().empty());
  }

  void unplugAndReplugFaults() {
    auto vc = freshSimulator(
        scenarioFromJson(R"({"faults":[{"op":"UNPLUG","after":2},{"op":"REPLUG","after":5}]})"));
    uint8_t out[64];
    QVERIFY(USB_HID::ensureConnected());
    QCOMPARE(USB_HID::queryFeature(0x5D, out), 1);  // exchanges 0 and 1
    QCOMPARE(USB_HID::queryFeature(0x5D, out), -1); // the third finds the controller gone
    QVERIFY(!connection().connected);
    // The host keeps looking; polls while it is away count towards the replug.
    QVERIFY(!USB_HID::ensureConnected());
    QVERIFY(!USB_HID::ensureConnected());
    // Two good exchanges, the one that found the controller gone and two fruitless polls make
    // five, the replug threshold, so this third poll finds it again.
    QVERIFY(USB_HID::ensureConnected());
    QCOMPARE(USB_HID::queryFeature(0x5D, out), 1);
    QVERIFY(vc->isPlugged());
  }

  // The catalogue holds every kind of controller the fanned tests promise to cover.
  void catalogueCoversEveryKind() {
    // Gathers a tag for each trait seen in any scenario. Extra tags do no harm; a missing one
    // fails below, with the tag as the message.
    QSet<QString> kinds;
    for (const QString& name : deviceCatalogue()) {
      const Scenario s = catalogueScenario(name);
      kinds << QString::fromStdString(s.variant);
      kinds << (s.vendorCollectionFirst ? "vendor first" : "vendor second");
      if (s.mode == "loader")
        kinds << "loader";
      if (s.mcu2)
        kinds << "second microcontroller";
      if (s.variant == "KYM" && s.modeFlags != 0)
        kinds << "KYM mode flags";
    }
    for (const char* k : {"KY", "KYM", "vendor first", "vendor second", "loader",
                          "second microcontroller", "KYM mode flags"})
      QVERIFY2(kinds.contains(k), k);
  }

  // Every controller of the catalogue is found through its vendor collection,
  // whichever collection the system lists first, with its report ID and mode.
  void catalogueConnects_data() { addCatalogueRows(); }
  void catalogueConnects() {
    QFETCH(QString, device);
    const Scenario s = catalogueScenario(device);
    auto vc = freshSimulator(s);
    const auto list = vc->interfaces();
    QCOMPARE(int(list.size()), 3); // a keyboard and the controller's two collections
    // Entry 1 is the first of the controller's two collections. Comparing two booleans checks both
    // directions: the vendor page is there exactly when the scenario says so.
    QCOMPARE(list[1].usagePage == 0xFF00, s.vendorCollectionFirst);
    QTemporaryDir dir;
    const QString trace = dir.filePath("t");
    QVERIFY(wiretrace::open(trace.toStdString()));
    QVERIFY(USB_HID::ensureConnected());
    wiretrace::close();
    const bool loader = s.mode == "loader";
    QCOMPARE(int(connection().reportId), s.usage == 0x53 ? 0x53 : 3);
    QCOMPARE(int(connection().deviceMode), loader ? 9 : 10);
    QCOMPARE(connection().foundVid, int(s.vid));
    // In loader mode the controller appears under PID 0x5003, whatever PID the scenario gives for
    // its application.
    QCOMPARE(connection().foundPid, loader ? 0x5003 : int(s.pid));
    const QStringList opened = readFileLines(trace).filter(" OPEN ");
    // Exactly one open: the link picks the vendor collection from the enumeration instead of
    // trying collections in turn.
    QCOMPARE(opened.size(), 1);
    QVERIFY2(opened[0].contains("page=ff00"), qPrintable(opened[0]));
    uint8_t identity[64] = {};
    QCOMPARE(USB_HID::queryFeature(0x5D, identity), 1);
    // The product line is text starting at byte 20 of the identity answer, read up to its
    // terminating zero.
    QCOMPARE(QString::fromLatin1(reinterpret_cast<const char*>(identity + 20)),
             QString::fromStdString(s.productLine));
  }

  // As the kernel does, the virtual controller refuses a report whose byte 0 is not
  // a report ID of its collection; KYM controllers also take their transfer ID 0x53.
  void simulatorReportIds_data() {
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QChar>("kind"); // S set, G get, O output
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("accepted");
    const QString kyUsage1 = R"({"variant":"KY","usage":1})";
    // JSON has no hexadecimal numbers; 83 is 0x53.
    const QString kyUsage53 = R"({"variant":"KY","usage":83})";
    const QString kymUsage1 = R"({"variant":"KYM","usage":1})";
    const QString kymUsage53 = R"({"variant":"KYM","usage":83})";
    // The same nine ID cases run for each kind of report, 27 rows in all, since the ID rule must
    // hold for all three paths.
    for (const QChar kind : {QChar('S'), QChar('G'), QChar('O')}) {
      const QString k = QString(kind) + " ";
      QTest::newRow(qPrintable(k + "KY usage 1, ID 3")) << kyUsage1 << kind << 3 << true;
      QTest::newRow(qPrintable(k + "KY usage 1, ID 0x53")) << kyUsage1 << kind << 0x53 << false;
      QTest::newRow(qPrintable(k + "KY usage 1, ID 0")) << kyUsage1 << kind << 0 << false;
      QTest::newRow(qPrintable(k + "KY usage 0x53, ID 0x53")) << kyUsage53 << kind << 0x53 << true;
      QTest::newRow(qPrintable(k + "KY usage 0x53, ID 3")) << kyUsage53 << kind << 3 << false;
      QTest::newRow(qPrintable(k + "KYM usage 1, ID 3")) << kymUsage1 << kind << 3 << true;
      QTest::newRow(qPrintable(k + "KYM usage 1, transfer ID"))
          << kymUsage1 << kind << 0x53 << true;
      QTest::newRow(qPrintable(k + "KYM usage 1, ID 0x0a")) << kymUsage1 << kind << 0x0a << false;
      QTest::newRow(qPrintable(k + "KYM usage 0x53, ID 3")) << kymUsage53 << kind << 3 << false;
    }
  }
  void simulatorReportIds() {
    QFETCH(QString, scenario);
    QFETCH(QChar, kind);
    QFETCH(int, id);
    QFETCH(bool, accepted);
    // The calls below go straight to the controller and bypass USB_HID, which would fill in the
    // right report ID itself.
    auto vc = freshSimulator(scenarioFromJson(scenario.toLatin1().constData()));
    const int gen = vc->generation();
    // A get after a good identity request: only its own byte 0 decides.
    uint8_t request[64] = {vc->reportId(), 0x5D};
    // Uses the controller's own report ID, so this request is accepted in every scenario and a get
    // has an answer waiting.
    QVERIFY(vc->setFeature(gen, request));
    uint8_t rep[64] = {uint8_t(id), 0x5D};
    bool ok = false;
    if (kind == 'S')
      ok = vc->setFeature(gen, rep);
    else if (kind == 'G')
      ok = vc->getFeature(gen, rep);
    else
      ok = vc->writeOutput(gen, rep, 100);
    QCOMPARE(ok, accepted);
    // An accepted get overwrites the whole request, byte 0 included, so the product text starts at
    // the very beginning of the buffer.
    if (kind == 'G' && accepted)
      QCOMPARE(QByteArray(reinterpret_cast<const char*>(rep), 19),
               QByteArray("Mirelvatone Product"));
    // The identity request itself is one set; a refused report never reaches the device.
    QCOMPARE(countExchanges(*vc, kind.toLatin1(), 0x5D),
             (kind == 'S' ? 1 : 0) + (accepted ? 1 : 0));
  }

  // A long run (a demo, a benchmark) keeps the memory of the exchange log bounded,
  // while the counters still see every exchange.
  void exchangeLogIsBounded() {
    auto vc = freshSimulator(builtinScenario("ky"));
    const int gen = vc->generation();
    // Each round makes two exchanges, so the loop produces six times what the log can hold.
    const int n = int(3 * VirtualController::kExchangeLogSize);
    uint8_t rep[64] = {};
    for (int i = 0; i < n; ++i) {
      // Both bytes are set anew in each round because the get has overwritten the buffer with its
      // answer.
      rep[0] = 3;
      rep[1] = 0x5D;
      QVERIFY(vc->setFeature(gen, rep));
      QVERIFY(vc->getFeature(gen, rep));
    }
    rep[0] = 3;
    // A command not used in the loop, so the last log entry can be told from the older ones.
    rep[1] = 0x50;
    QVERIFY(vc->setFeature(gen, rep));
    const auto log = vc->exchanges();
    QCOMPARE(log.size(), VirtualController::kExchangeLogSize);
    QCOMPARE(int(log.back().command), 0x50); // the newest are kept
    QCOMPARE(log.back().kind, 'S');
    QCOMPARE(countExchanges(*vc, 'S', 0x5D), n);
    QCOMPARE(countExchanges(*vc, 'G', 0x5D), n);
    QCOMPARE(countExchanges(*vc, 'S', 0x50), 1);
    // n sets and n gets from the loop plus the final set, although the log itself holds far fewer.
    QCOMPARE(vc->totalExchangeCount(), int64_t(2 * n + 1));
    vc->clearExchanges();
    QVERIFY(vc->exchanges().empty());
    // Clearing resets the per-command counters too, not just the log.
    QCOMPARE(countExchanges(*vc, 'S', 0x5D), 0);
  }

  void timeoutIsBoundedByTheCaller() {
    freshSimulator(builtinScenario("kym"));
    QVERIFY(USB_HID::ensureConnected());
    const int64_t before = deviceClock().nowMs();
    uint8_t rep[64] = {};
    // No report is queued, so the read uses up the whole limit given by the caller, and the
    // time-out ends the connection like any other failed exchange.
    QVERIFY(!USB_HID::readReport(rep, 250));
    QCOMPARE(deviceClock().nowMs() - before, int64_t(250));
    QVERIFY(!connection().connected);
  }

  void traceFormat() {
    auto vc = freshSimulator(scenarioFromJson(R"({"variant":"KYM"})"));
    QTemporaryDir dir;
    const QString trace = dir.filePath("t.txt");
    QVERIFY(wiretrace::open(trace.toStdString()));
    uint8_t out[64];
    QVERIFY(USB_HID::ensureConnected());
    // Moves the device clock between connecting and the first exchange, so the stamps show which
    // clock the trace uses: 0 before, 1234 after.
    deviceClock().sleepMs(1234);
    QCOMPARE(USB_HID::queryFeature(0x5D, out), 1);
    uint8_t rep[64] = {0x53, 0x0C};
    QVERIFY(USB_HID::writeReport(rep));
    QVERIFY(!USB_HID::readReport(rep)); // nothing queued: time-out, connection ends
    wiretrace::close();
    const QStringList lines = readFileLines(trace);
    // ENUM, OPEN, SET, GET, OUT, FAIL IN and CLOSE, one line each.
    QCOMPARE(lines.size(), 7);
    QCOMPARE(lines[0], QString("t=0 ENUM 3"));
    QCOMPARE(lines[1], QString("t=0 OPEN sim:controller vid=3356 pid=3003 page=ff00 usage=0053"));
    // Two bytes in four hex digits plus 124 zeros make 128 digits, the full 64-byte report.
    const QRegularExpression set("^t=1234 SET 535d0{124}$");
    QVERIFY2(set.match(lines[2]).hasMatch(), qPrintable(lines[2]));
    QVERIFY(QRegularExpression("^t=1234 GET [0-9a-f]{128}$").match(lines[3]).hasMatch());
    QVERIFY(lines[3].startsWith("t=1234 GET 4d6972656c7661746f6e65")); // "Mirelvatone"
    QVERIFY(QRegularExpression("^t=1234 OUT 530c0{124}$").match(lines[4]).hasMatch());
    QCOMPARE(lines[5], QString("t=2234 FAIL IN")); // the 1000 ms wait passed on the device clock
    QCOMPARE(lines[6], QString("t=2234 CLOSE"));
  }

  void xorBlock_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("block");
    QTest::addColumn<QByteArray>("expectedHead");
    // Without data only the header is left: 0x53, 0, then the block number with its high byte
    // first.
    QTest::newRow("no data") << QByteArray() << 0x1234 << QByteArray::fromHex("53001234");
    QByteArray d63(63, 0);
    for (int i = 0; i < 63; ++i)
      d63[i] = char(i + 1);
    // byte 2 = high(block) ^ data[0] ^ data[62]; byte 3 = low(block) ^ data[1]
    QTest::newRow("63 bytes wrap onto byte 2")
        << d63 << 0x0102
        << QByteArray::fromHex("5300") + QByteArray(1, char(0x01 ^ 1 ^ 63)) +
               QByteArray(1, char(0x02 ^ 2));
  }
  void xorBlock() {
    QFETCH(QByteArray, data);
    QFETCH(int, block);
    QFETCH(QByteArray, expectedHead);
    uint8_t out[64];
    // Filled with ones so that a byte the builder fails to clear cannot pass for zero.
    std::memset(out, 0xFF, sizeof out);
    USB_HID::buildXorBlock(reinterpret_cast<const uint8_t*>(data.constData()), data.size(), out, 64,
                           block);
    QCOMPARE(QByteArray(reinterpret_cast<char*>(out), 4), expectedHead);
    for (int i = 4; i < 64; ++i) {
      // Byte i carries data[i - 2] unchanged, and zero once the data has run out. The first four
      // bytes are compared separately because the block number is mixed into them.
      const uint8_t expect = data.size() > i - 2 ? uint8_t(data[i - 2]) : 0;
      QCOMPARE(int(out[i]), int(expect));
    }
  }

  void blocksDiffer() {
    uint8_t a[64], b[64];
    std::memset(a, 5, 64);
    std::memset(b, 5, 64);
    QVERIFY(!USB_HID::blocksDiffer(a, b, 64));
    b[63] = 6;
    QVERIFY(USB_HID::blocksDiffer(a, b, 64));
    // The differing byte has index 63, just outside a length of 63.
    QVERIFY(!USB_HID::blocksDiffer(a, b, 63));
  }

  // A step's failure travels with its result: what failed before it is not its cause,
  // and the first failure of the operation around it stays that operation's cause.
  void scopedStepCarriesItsOwnFailure() {
    {
      // Steps count from construction to the end of their scope, so the braces here set the order
      // of events. Texts of nested steps are joined from the outermost inwards.
      const DeviceStep operation("calibrating");
      {
        const DeviceStep query("calibration status (0x54)");
        noteDeviceFailure("get failed"); // handled by its caller, then a new step begins
      }
      DeviceResult r;
      {
        const ScopedStep step("touch output off (0x01)");
        // The failure noted in the earlier query is still on record for the operation, but this
        // step began later and must not see it.
        QCOMPARE(QString::fromStdString(step.errorOr("none")), QString("none"));
        QCOMPARE(step.result(1, "fallback").error, std::string());
        noteDeviceFailure("set failed");
        // Assigned to a variable outside the step's scope, because the result must keep its text
        // after the step has ended.
        r = step.result(-1, "fallback");
      }
      QVERIFY(!r.ok());
      QCOMPARE(QString::fromStdString(r.error),
               QString("calibrating: touch output off (0x01): set failed"));
      // The operation's first failure is still the one it reports.
      QCOMPARE(QString::fromStdString(lastDeviceError()),
               QString("calibrating: calibration status (0x54): get failed"));
    }
    {
      // A new outermost operation starts with a clean record; the failure kept for the previous
      // one does not appear in the checks below.
      const DeviceStep operation("writing key regions");
      {
        // Not const, unlike the other steps, because dismiss() changes it.
        ScopedStep poll("copy status");
        noteDeviceFailure("get failed");
        poll.dismiss(); // expected: no record is left behind
      }
      QCOMPARE(QString::fromStdString(lastDeviceError()), QString());
      const ScopedStep step("final packet");
      // Nothing recorded: a failed code still carries a text.
      QCOMPARE(QString::fromStdString(step.result(-1, "OUT failed").error), QString("OUT failed"));
    }
    {
      const DeviceStep operation("frame set (0x60/0x61)");
      {
        const ScopedStep block("block 2");
        noteDeviceFailure("get failed");
      }
      // Without an earlier failure, the step's own stays recorded for the operation.
      QCOMPARE(QString::fromStdString(lastDeviceError()),
               QString("frame set (0x60/0x61): block 2: get failed"));
    }
  }
};

// Provides a main() with a core application and no GUI, so the tests run without a display.
QTEST_GUILESS_MAIN(TestDeviceLink)
#include "tst_device_link.moc"
