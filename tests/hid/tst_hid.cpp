// Report-descriptor parsing, the per-collection listing and finding a controller in it.
#include "core/link/hid_descriptor.h"
#include "core/link/usb_hid.h"

#include <QtTest>

#include <map>

Q_DECLARE_METATYPE(std::vector<HidCollectionUsage>)

namespace {

QByteArray bytes(std::initializer_list<int> list) {
  QByteArray b;
  for (int v : list)
    b.append(static_cast<char>(v));
  return b;
}

std::vector<uint8_t> toVector(const QByteArray& b) {
  return std::vector<uint8_t>(b.begin(), b.end());
}

// A vendor collection with one 63-byte feature report, as the controller has it.
QByteArray vendorCollection(int usage, int reportId) {
  return bytes({0x06, 0x00,     0xFF, // Usage Page (0xFF00)
                0x09, usage,          // Usage
                0xA1, 0x01,           // Collection (Application)
                0x85, reportId,       // Report ID
                0x15, 0x00,     0x26, 0xFF, 0x00, 0x75, 0x08,
                0x95, 0x3F,     0x09, 0x01, 0xB1, 0x02, // Usage, Feature (Data, Var, Abs)
                0xC0});
}

// A touch-screen collection with a nested finger collection and one input report.
QByteArray digitizerCollection() {
  return bytes({0x05, 0x0D, 0x09, 0x04, 0xA1, 0x01, // Digitizer / Touch Screen / Application
                0x85, 0x01, 0x09, 0x22, 0xA1, 0x02, // Finger, Logical
                0x09, 0x42, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x01, 0x81,
                0x02, 0x75, 0x07, 0x81, 0x03, // padding
                0x05, 0x01, 0x09, 0x30, 0x26, 0xFF, 0x0F, 0x75, 0x10, 0x81, 0x02,
                0xC0, // end Finger
                0xC0});
}

using Collections = std::vector<HidCollectionUsage>;

} // namespace

class TestHid : public QObject {
  Q_OBJECT

private slots:
  void parser_data();
  void parser();
  void parserSizeBound();
  void parserNullInput();
  void descriptorPath_data();
  void descriptorPath();
  void expandListing();
  void readDescriptorFile();
  void findVendorCollectionListedSecond_data();
  void findVendorCollectionListedSecond();
  void udevRuleCoversAcceptedDevices();
  void cleanup() { setHidBackend(nullptr); }
};

void TestHid::parser_data() {
  QTest::addColumn<QByteArray>("descriptor");
  QTest::addColumn<Collections>("expected");

  QTest::newRow("single vendor collection")
      << vendorCollection(0x01, 0x03) << Collections{{0xFF00, 0x01}};
  QTest::newRow("digitizer then vendor") << digitizerCollection() + vendorCollection(0x53, 0x53)
                                         << Collections{{0x000D, 0x04}, {0xFF00, 0x53}};
  // Application and Physical collections inside a top-level one are not listed.
  QTest::newRow("nested collections")
      << bytes({0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,              // top level (0xFF00, 1)
                0x09, 0x02, 0xA1, 0x01,                                //   nested Application
                0x09, 0x03, 0xA1, 0x00, 0xC0,                          //     Physical
                0xC0, 0xC0, 0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0xC0}) // top level (1, 2)
      << Collections{{0xFF00, 0x01}, {0x0001, 0x02}};
  QTest::newRow("push and pop of the usage page")
      << bytes({0x05, 0x01, // Usage Page (1)
                0xA4,       // Push
                0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0xC0,
                0xB4, // Pop: page 1 again
                0x09, 0x02, 0xA1, 0x01, 0xC0})
      << Collections{{0xFF00, 0x01}, {0x0001, 0x02}};
  QTest::newRow("4-byte usage carries its page")
      << bytes({0x05, 0x0D, 0x0B, 0x53, 0x00, 0x00, 0xFF, 0xA1, 0x01, 0xC0, 0x09, 0x04, 0xA1, 0x01,
                0xC0})
      << Collections{{0xFF00, 0x53}, {0x000D, 0x04}};
  QTest::newRow("4-byte usage page item")
      << bytes({0x07, 0x00, 0xFF, 0x00, 0x00, 0x09, 0x01, 0xA1, 0x01, 0xC0})
      << Collections{{0xFF00, 0x01}};
  // A short usage takes the page in force at the collection, not at the usage.
  QTest::newRow("usage page after usage")
      << bytes({0x05, 0x01, 0x09, 0x53, 0x06, 0x00, 0xFF, 0xA1, 0x01, 0xC0})
      << Collections{{0xFF00, 0x53}};
  QTest::newRow("first of several usages")
      << bytes({0x06, 0x00, 0xFF, 0x09, 0x53, 0x09, 0x01, 0xA1, 0x01, 0xC0})
      << Collections{{0xFF00, 0x53}};
  // Usages end with their main item; they must not leak into the next collection.
  QTest::newRow("usage consumed by an earlier main item")
      << bytes({0x06, 0x00, 0xFF, 0x09, 0x53, 0x81, 0x02, 0xA1, 0x01, 0xC0})
      << Collections{{0xFF00, 0x00}};
  QTest::newRow("physical at top level is not listed, nor what it holds")
      << bytes({0x05, 0x01, 0x09, 0x01, 0xA1, 0x00, 0x09, 0x02, 0xA1, 0x01, 0xC0, 0xC0})
      << Collections{};
  QTest::newRow("long items skipped")
      << bytes({0xFE, 0x04, 0x10, 0xA1, 0x01, 0xA1, 0x01, // data looks like collections
                0xFE, 0x00, 0x20})                        // no data at all
             + vendorCollection(0x01, 0x03)
      << Collections{{0xFF00, 0x01}};
  QTest::newRow("long item running past the end")
      << vendorCollection(0x01, 0x03) + bytes({0xFE, 0x10, 0x10, 0x06, 0x00, 0xFF, 0x09, 0x53})
      << Collections{{0xFF00, 0x01}};
  QTest::newRow("long item prefix alone") << bytes({0xFE, 0x01}) << Collections{};
  QTest::newRow("truncated after a whole collection")
      << vendorCollection(0x01, 0x03) + bytes({0x06, 0x00}) << Collections{{0xFF00, 0x01}};
  QTest::newRow("collection item without its data")
      << bytes({0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1}) << Collections{};
  QTest::newRow("4-byte item cut short") << bytes({0x0B, 0x53, 0x00, 0x00}) << Collections{};
  QTest::newRow("unbalanced end collection stops")
      << vendorCollection(0x01, 0x03) + bytes({0xC0}) + vendorCollection(0x53, 0x53)
      << Collections{{0xFF00, 0x01}};
  QTest::newRow("pop without push stops")
      << vendorCollection(0x01, 0x03) + bytes({0xB4}) + vendorCollection(0x53, 0x53)
      << Collections{{0xFF00, 0x01}};
  QTest::newRow("unclosed collection keeps what was listed")
      << bytes({0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x09, 0x02, 0xA1, 0x01})
      << Collections{{0xFF00, 0x01}};
  QTest::newRow("empty") << QByteArray() << Collections{};
}

void TestHid::parser() {
  QFETCH(QByteArray, descriptor);
  QFETCH(Collections, expected);
  const Collections got = parseTopLevelCollections(toVector(descriptor));
  QCOMPARE(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    QCOMPARE(got[i].usagePage, expected[i].usagePage);
    QCOMPARE(got[i].usage, expected[i].usage);
  }
}

// Only the first kMaxReportDescriptorSize bytes are read, even when more are given.
void TestHid::parserSizeBound() {
  // Ends with the Collection item itself, so one byte more pushes its data past the bound.
  const QByteArray tail = bytes({0x06, 0x00, 0xFF, 0x09, 0x53, 0xA1, 0x01});
  // Zero bytes are empty main items of an unused tag: padding the parser steps over.
  const QByteArray fits = QByteArray(int(kMaxReportDescriptorSize) - tail.size(), '\0') + tail;
  QCOMPARE(parseTopLevelCollections(toVector(fits)), (Collections{{0xFF00, 0x53}}));
  const QByteArray over = QByteArray(1, '\0') + fits;
  QVERIFY(parseTopLevelCollections(toVector(over)).empty());
  // Many pushes: the stack is bounded and parsing stops rather than growing.
  QByteArray pushes(int(kMaxReportDescriptorSize), char(0xA4));
  QVERIFY(parseTopLevelCollections(toVector(pushes + tail)).empty());
}

void TestHid::parserNullInput() {
  QVERIFY(parseTopLevelCollections(nullptr, 100).empty());
}

void TestHid::descriptorPath_data() {
  QTest::addColumn<QString>("device");
  QTest::addColumn<QString>("expected");
  QTest::newRow("hidraw0") << "/dev/hidraw0"
                           << "/sys/class/hidraw/hidraw0/device/report_descriptor";
  QTest::newRow("hidraw12") << "/dev/hidraw12"
                            << "/sys/class/hidraw/hidraw12/device/report_descriptor";
  QTest::newRow("no number") << "/dev/hidraw"
                             << "";
  QTest::newRow("climbs out") << "/dev/hidraw0/../../../etc/passwd"
                              << "";
  QTest::newRow("not a number") << "/dev/hidrawX"
                                << "";
  QTest::newRow("another node") << "/dev/usb/hiddev0"
                                << "";
  QTest::newRow("libusb path") << "1-2:1.0"
                               << "";
  QTest::newRow("simulator") << "sim:controller"
                             << "";
}

void TestHid::descriptorPath() {
  QFETCH(QString, device);
  QFETCH(QString, expected);
  QCOMPARE(QString::fromStdString(hidrawReportDescriptorPath(device.toStdString())), expected);
}

// What hidapi 0.13 on Linux lists (first collection only), and what a newer one lists.
void TestHid::expandListing() {
  const QByteArray controllerDesc = digitizerCollection() + vendorCollection(0x53, 0x53);
  std::map<std::string, std::vector<uint8_t>> descriptors = {
      {"/dev/hidraw0", toVector(bytes({0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0xC0}))},
      {"/dev/hidraw1", toVector(controllerDesc)},
      {"/dev/hidraw3", toVector(bytes({0xB4, 0x05, 0x01}))}, // parses to nothing
  };
  std::map<std::string, int> reads;
  const ReportDescriptorReader reader =
      [&](const std::string& path) -> std::optional<std::vector<uint8_t>> {
    ++reads[path];
    const auto it = descriptors.find(path);
    if (it == descriptors.end())
      return std::nullopt;
    return it->second;
  };
  auto key = [](const std::vector<HidInterfaceInfo>& list) {
    QStringList out;
    for (const auto& i : list)
      out << QString::asprintf("%s %04x:%04x %04x/%04x", i.path.c_str(), i.vendorId, i.productId,
                               i.usagePage, i.usage);
    return out;
  };

  // First collection only: the controller's vendor collection appears after its digitizer.
  const std::vector<HidInterfaceInfo> oldStyle = {
      {"/dev/hidraw0", 0x046D, 0xC31C, 0x0001, 0x0006, {}},
      {"/dev/hidraw1", 0x3356, 0x3003, 0x000D, 0x0004, {}},
      {"/dev/hidraw2", 0x1234, 0x0001, 0x000C, 0x0001, {}}, // descriptor unreadable: kept
      {"/dev/hidraw3", 0x1234, 0x0002, 0x0001, 0x0002, {}}, // no collection parsed: kept
  };
  QCOMPARE(key(expandCollections(oldStyle, reader)),
           QStringList({"/dev/hidraw0 046d:c31c 0001/0006", "/dev/hidraw1 3356:3003 000d/0004",
                        "/dev/hidraw1 3356:3003 ff00/0053", "/dev/hidraw2 1234:0001 000c/0001",
                        "/dev/hidraw3 1234:0002 0001/0002"}));

  // Every collection already listed: nothing doubles, an unreadable path keeps its entries.
  reads.clear();
  const std::vector<HidInterfaceInfo> newStyle = {
      {"/dev/hidraw1", 0x3356, 0x3003, 0x000D, 0x0004, {}},
      {"/dev/hidraw2", 0x1234, 0x0001, 0x000C, 0x0001, {}},
      {"/dev/hidraw1", 0x3356, 0x3003, 0xFF00, 0x0053, {}},
      {"/dev/hidraw2", 0x1234, 0x0001, 0xFF00, 0x0002, {}},
  };
  QCOMPARE(key(expandCollections(newStyle, reader)),
           QStringList({"/dev/hidraw1 3356:3003 000d/0004", "/dev/hidraw1 3356:3003 ff00/0053",
                        "/dev/hidraw2 1234:0001 000c/0001", "/dev/hidraw2 1234:0001 ff00/0002"}));
  QCOMPARE(reads["/dev/hidraw1"], 1);
  QCOMPARE(reads["/dev/hidraw2"], 1);

  // No reader (other platforms): the listing passes through.
  QCOMPARE(key(expandCollections(oldStyle, nullptr)), key(oldStyle));
}

// The sysfs read: bounded, and no answer rather than an empty one.
void TestHid::readDescriptorFile() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  auto write = [&](const QString& name, const QByteArray& content) {
    QFile f(dir.filePath(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(content), qint64(content.size()));
  };
  const QByteArray desc = digitizerCollection() + vendorCollection(0x53, 0x53);
  write("desc", desc);
  write("empty", QByteArray());
  write("huge", desc + QByteArray(2 * int(kMaxReportDescriptorSize), '\x55'));

  const auto got = readReportDescriptorFile(dir.filePath("desc").toStdString());
  QVERIFY(got);
  QCOMPARE(*got, toVector(desc));
  const auto huge = readReportDescriptorFile(dir.filePath("huge").toStdString());
  QVERIFY(huge);
  QCOMPARE(huge->size(), kMaxReportDescriptorSize);
  QCOMPARE(parseTopLevelCollections(*huge), (Collections{{0x000D, 0x04}, {0xFF00, 0x53}}));
  QVERIFY(!readReportDescriptorFile(dir.filePath("empty").toStdString()));
  QVERIFY(!readReportDescriptorFile(dir.filePath("missing").toStdString()));
  QVERIFY(!readReportDescriptorFile(dir.path().toStdString())); // a folder
}

namespace {

class FakeHandle : public HidHandle {
public:
  bool setFeature(const uint8_t*) override { return true; }
  bool getFeature(uint8_t*) override { return true; }
  bool writeOutput(const uint8_t*, int) override { return true; }
  bool readInput(uint8_t*, int) override { return false; }
};

// Lists interfaces the way hidapi 0.13 does on Linux and expands them from
// in-memory descriptors, as the hidapi backend does from sysfs.
class FakeBackend : public HidBackend {
public:
  std::vector<HidInterfaceInfo> firstOnly;
  std::map<std::string, std::vector<uint8_t>> descriptors;
  std::vector<std::string> opened;

  std::vector<HidInterfaceInfo> enumerate() override {
    return expandCollections(firstOnly,
                             [this](const std::string& p) -> std::optional<std::vector<uint8_t>> {
                               const auto it = descriptors.find(p);
                               if (it == descriptors.end())
                                 return std::nullopt;
                               return it->second;
                             });
  }
  std::unique_ptr<HidHandle> open(const std::string& path, int*) override {
    opened.push_back(path);
    return std::make_unique<FakeHandle>();
  }
};

} // namespace

void TestHid::findVendorCollectionListedSecond_data() {
  QTest::addColumn<int>("pid");
  QTest::addColumn<int>("vendorUsage");
  QTest::addColumn<int>("reportId");
  QTest::addColumn<int>("mode");
  QTest::newRow("application, usage 0x53") << 0x3003 << 0x53 << 0x53 << int(kDeviceModeApp);
  QTest::newRow("application, usage 1") << 0x3003 << 0x01 << 0x03 << int(kDeviceModeApp);
  QTest::newRow("loader, usage 0x53") << 0x5003 << 0x53 << 0x53 << int(kDeviceModeLoader);
}

void TestHid::findVendorCollectionListedSecond() {
  QFETCH(int, pid);
  QFETCH(int, vendorUsage);
  QFETCH(int, reportId);
  QFETCH(int, mode);

  auto backend = std::make_unique<FakeBackend>();
  FakeBackend* fake = backend.get();
  const uint16_t p = static_cast<uint16_t>(pid);
  fake->firstOnly = {
      {"/dev/hidraw0", 0x046D, 0xC31C, 0x0001, 0x0006, {}}, // a keyboard
      {"/dev/hidraw1", 0x3356, p, 0x000D, 0x0004, {}},      // the controller, digitizer first
  };
  fake->descriptors["/dev/hidraw1"] =
      toVector(digitizerCollection() + vendorCollection(vendorUsage, reportId));
  setHidBackend(std::move(backend));

  std::unique_ptr<HidHandle> handle = USB_HID::findDevice();
  QVERIFY(handle);
  QCOMPARE(fake->opened, std::vector<std::string>{"/dev/hidraw1"});
  QCOMPARE(int(connection().reportId), reportId);
  QCOMPARE(int(connection().deviceMode), mode);
  QCOMPARE(connection().foundVid, 0x3356);
  QCOMPARE(connection().foundPid, pid);

  // Without the descriptor the digitizer entry is all there is, and it is passed over.
  resetConnectionState();
  fake->descriptors.clear();
  fake->opened.clear();
  QVERIFY(!USB_HID::findDevice());
  QVERIFY(fake->opened.empty());
}

// Every rule line names a device the program accepts, and every loader/application
// pair the program accepts has its line (access for the loader matters for updates).
void TestHid::udevRuleCoversAcceptedDevices() {
  QFile file(QStringLiteral(KY_TEST_DATA "/../../packaging/linux/70-kycontroller.rules"));
  QVERIFY2(file.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(file.fileName()));
  const char* const pattern = R"re(^SUBSYSTEM=="hidraw", ATTRS\{idVendor\}=="([0-9a-f]{4})", )re"
                              R"re(ATTRS\{idProduct\}=="([0-9a-f]{4})", TAG\+="uaccess"$)re";
  const QRegularExpression line{QString::fromLatin1(pattern)};
  QSet<QPair<int, int>> pairs;
  int rules = 0;
  for (const QString& text : QString::fromUtf8(file.readAll()).split('\n')) {
    if (text.trimmed().isEmpty() || text.startsWith('#'))
      continue;
    ++rules;
    const QRegularExpressionMatch m = line.match(text);
    QVERIFY2(m.hasMatch(), qPrintable("malformed rule: " + text));
    const int vid = m.captured(1).toInt(nullptr, 16);
    const int pid = m.captured(2).toInt(nullptr, 16);
    pairs.insert({vid, pid});
    const HidInterfaceInfo info{"/dev/hidraw0", uint16_t(vid), uint16_t(pid), 0xFF00, 0x0001, ""};
    QVERIFY2(matchInterface(info, false, 0, 0).accepted,
             qPrintable("not an accepted device: " + text));
  }
  QCOMPARE(pairs.size(), rules); // no line twice
  const QList<QPair<int, int>> required = {{0x0547, 0x5003}, {0x3356, 0x5003}, {0x0547, 0x3003},
                                           {0x3356, 0x3003}, {0x1101, 0x0010}, {0x0457, 0xF817},
                                           {0x1FF7, 0x0F25}};
  for (const auto& p : required)
    QVERIFY2(pairs.contains(p),
             qPrintable(QString::asprintf("no rule for %04x:%04x", p.first, p.second)));
  QCOMPARE(rules, required.size());
}

QTEST_GUILESS_MAIN(TestHid)
#include "tst_hid.moc"
