// Facade: identity and device information, variant decision, companions, serialised operations.
#include "support/device_rig.h"

#include "core/params/param_block.h"
#include "core/session/device_session.h"

#include <QtTest>

#include <atomic>
#include <cstring>
#include <thread>

// Drives the facade classes, the scenario reader and a device session against a simulated
// controller. Cases that talk to it install the simulator first and make the facade or session
// second, because making a facade can already exchange reports. Results are then read through
// global accessors such as deviceIdentity(), deviceInfo() and currentParam(), which follow the
// facade made last and give null once none is alive. Slots ending in _data fill a table, and the
// slot of the same name runs once per row. Facade calls checked here return 1 for success and a
// negative number for a refusal.
class TestFacade : public QObject {
  Q_OBJECT

private slots:
  // Qt Test calls init() before every test function and again for every data row, so no row
  // depends on an earlier one to have switched the clock.
  void init() { deviceClock().setVirtual(true); }

  // The coordinate range follows the resolution as 1024 times the value less one: 8 gives 8 * 1024
  // - 1 = 8191, 16 gives 16383 and 32 gives 32767. A resolution outside the known values, such as
  // 12, must leave the range at 4095 and still succeed, not give 12287.
  void identity_data() {
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("stage");
    QTest::addColumn<int>("maxCoordinate");
    QTest::addColumn<bool>("core");
    QTest::newRow("KY app, resolution 16, +c")
        << R"({"identity":"Mirelvatone Product","resolution":16,"coreFirmware":{"name":"c1","major":1,"minor":0}})"
        << 1 << 10 << 16383 << true;
    QTest::newRow("second identity, resolution 8")
        << R"({"identity":"Mirelvatone2021.5","resolution":8})" << 1 << 10 << 8191 << false;
    QTest::newRow("resolution 32") << R"({"resolution":32})" << 1 << 10 << 32767 << false;
    QTest::newRow("unknown resolution keeps 4095")
        << R"({"resolution":12})" << 1 << 10 << 4095 << false;
    // The text starts with an identity that is accepted, so a comparison of the first 19
    // characters alone would let it through. Refusal is -2 and leaves stage 0 and the range at
    // 4095.
    QTest::newRow("identity with extra characters")
        << R"({"identity":"Mirelvatone ProductX"})" << -2 << 0 << 4095 << false;
    QTest::newRow("other identity") << R"({"identity":"Other"})" << -2 << 0 << 4095 << false;
    QTest::newRow("loader mode") << R"({"mode":"loader"})" << 1 << 9 << 16383 << false;
  }
  void identity() {
    QFETCH(QString, scenario);
    QFETCH(int, result);
    QFETCH(int, stage);
    QFETCH(int, maxCoordinate);
    QFETCH(bool, core);
    freshSimulator(scenarioFromJson(scenario.toUtf8().constData()));
    FacadeWithCompanions<Collect> c;
    QCOMPARE(c.readIdentity(), result);
    QCOMPARE(deviceIdentity()->controllerStage, stage);
    QCOMPARE(coordinateRange()->maxCoordinate, maxCoordinate);
    QCOMPARE(deviceIdentity()->coreRequired, core);
    if (result == 1) {
      QCOMPARE(QString::fromStdString(deviceIdentity()->productLine), QString("KY"));
      QCOMPARE(QString::fromStdString(deviceIdentity()->loaderName), QString("L1"));
      if (stage == 9)
        QVERIFY(deviceIdentity()->userFirmwareName.empty());
    }
  }

  // The error column holds a part of the message. Short entries such as "fps" pin just the key
  // that has to be named, longer ones pin the wording and the limits as well, so a changed limit
  // has to be changed here too.
  void scenarioRefusals_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("error");
    QTest::newRow("not an object") << "[1,2]"
                                   << "not a JSON object";
    QTest::newRow("variant") << R"({"variant":"KYX"})"
                             << "variant";
    QTest::newRow("mode") << R"({"mode":"boot"})"
                          << "mode";
    QTest::newRow("tx") << R"({"tx":300})"
                        << "tx must be a whole number from 0 to 255";
    QTest::newRow("latency") << R"({"latencyMs":-5})"
                             << "latencyMs";
    QTest::newRow("resolution") << R"({"resolution":256})"
                                << "resolution";
    QTest::newRow("fault op") << R"({"faults":[{"op":"EXPLODE"}]})"
                              << "faults[0].op must be one of";
    // Every key is checked for its type and range, and the refusal names it.
    QTest::newRow("KYM pcbId not hexadecimal") << R"({"variant":"KYM","pcbId":"KY40-24-A1"})"
                                               << "pcbId must be up to 24 hexadecimal digits";
    // All three characters are hexadecimal, so it is the odd count that must be refused: two
    // digits make one byte and the last would have half of one.
    QTest::newRow("KYM pcbId odd digits") << R"({"variant":"KYM","pcbId":"ABC"})"
                                          << "pcbId";
    // Sixty letters are one above the limit. A KY answer counts the terminating zero in its
    // length, and decodePcbId() refuses a length of 61, so 60 less the zero leaves 59.
    QTest::newRow("KY pcbId too long") << QString(R"({"pcbId":"%1"})").arg(QString(60, 'A'))
                                       << "pcbId must be a text of at most 59 bytes";
    // 1e9 is a whole number that fits an int, so a type check passes it and the range check has to
    // catch it.
    QTest::newRow("detectNotReady 1e9") << R"({"detectNotReady":1e9})"
                                        << "detectNotReady must be a whole number from 0 to 1000";
    QTest::newRow("panel noise 2e9") << R"({"panel":{"noise":2e9}})"
                                     << "panel.noise must be a whole number from 0 to 127";
    QTest::newRow("panel not an object") << R"({"panel":[1]})"
                                         << "panel must be an object";
    QTest::newRow("defect kind") << R"({"panel":{"defects":[{"kind":"crack"}]}})"
                                 << "panel.defects[0].kind must be one of";
    QTest::newRow("faults as an object") << R"({"faults":{"op":"GET"}})"
                                         << "faults must be an array";
    QTest::newRow("fault after negative") << R"({"faults":[{"op":"GET","after":-1}]})"
                                          << "faults[0].after";
    QTest::newRow("tx as text") << R"({"tx":"abc"})"
                                << "tx must be a whole number from 0 to 255 (got \"abc\")";
    QTest::newRow("rx fraction") << R"({"rx":2.5})"
                                 << "rx must be a whole number";
    QTest::newRow("fps as text") << R"({"fps":"fast"})"
                                 << "fps";
    // Cutting 0x13356 to 16 bits would give 0x3356, a believable ID, so the value has to be
    // refused, not truncated.
    QTest::newRow("vid beyond 16 bits") << R"({"vid":"0x13356"})"
                                        << "vid must be";
    QTest::newRow("identity too long") << R"({"identity":"Mirelvatone Product 2021"})"
                                       << "identity must be a text of at most 20 bytes";
    QTest::newRow("touchEnabled as number") << R"({"touchEnabled":1})"
                                            << "touchEnabled must be true or false";
    // Twelve copies of "{}," and the closing "{}" make 13 items, one above the limit.
    QTest::newRow("too many chips")
        << QString(R"({"chips":[%1{}]})").arg(QString("{},").repeated(12))
        << "chips must be an array of at most 12 items";
    QTest::newRow("chip endPin beyond cols") << R"({"chips":[{"cols":10,"endPin":11}]})"
                                             << "chips[0].endPin";
    QTest::newRow("too many touches") << QString(R"({"touches":[%1{"from":[1,1]}]})")
                                             .arg(QString(R"({"from":[1,1]},)").repeated(30))
                                      << "touches must be an array of at most 30 items";
    QTest::newRow("touch without from") << R"({"touches":[{"periodMs":5}]})"
                                        << "touches[0].from must be [x, y]";
    QTest::newRow("uartLog over one report") << QString(R"({"uartLog":"%1"})").arg(QString(65, 'u'))
                                             << "uartLog must be a text of at most 64 bytes";
    QTest::newRow("loaderArea odd hex") << R"({"loaderArea":"010"})"
                                        << "loaderArea must be";
    QTest::newRow("loaderArea byte 256") << R"({"loaderArea":[1,256]})"
                                         << "loaderArea[1] must be a byte value";
    QTest::newRow("unknown parameter") << R"({"params":{"treshold":40}})"
                                       << "params.treshold: no such parameter on a KY controller";
    QTest::newRow("KY-only parameter on KYM") << R"({"variant":"KYM","params":{"eraserArea":1}})"
                                              << "params.eraserArea";
    QTest::newRow("parameter value as text") << R"({"params":{"threshold":"40"}})"
                                             << "params.threshold must be a whole number";
    QTest::newRow("invalidParams unknown") << R"({"invalidParams":["nope"]})"
                                           << "invalidParams[0] must name a parameter";
    QTest::newRow("mcu2 line too long")
        << QString(R"({"mcu2":{"line":"%1"}})").arg(QString(24, 'L'))
        << "mcu2.line must be a text of at most 23 bytes";
    QTest::newRow("firmware name too long") << R"({"userFirmware":{"name":"abcdefghij"}})"
                                            << "userFirmware.name";
  }
  void scenarioRefusals() {
    QFETCH(QString, json);
    QFETCH(QString, error);
    Scenario s;
    std::string why;
    QVERIFY(!parseScenario(json.toUtf8(), &s, &why));
    QVERIFY2(QString::fromStdString(why).contains(error), why.c_str());
  }

  // The bounds leave room for every value a real controller can report.
  void scenarioBoundsAccepted_data() {
    QTest::addColumn<QString>("json");
    QTest::newRow("KYM pcbId of 12 bytes")
        << R"({"variant":"KYM","pcbId":"00ff00FF00ff00FF00ff00FF"})";
    QTest::newRow("USB IDs as text") << R"({"vid":"0x0547","pid":"0x5003","usage":"0x53"})";
    // The reader checks the length and not the wording: this same identity is accepted here and
    // refused by readIdentity() with -2.
    QTest::newRow("identity of 20 characters") << R"({"identity":"Mirelvatone ProductX"})";
    QTest::newRow("detection that gives up") << R"({"detectNotReady":1000})";
    QTest::newRow("twelve chips") << QString(
                                         R"({"chips":[%1{"cols":255,"startPin":0,"endPin":255}]})")
                                         .arg(QString(R"({"cols":1},)").repeated(11));
    QTest::newRow("uartLog of one report") << QString(R"({"uartLog":"%1"})").arg(QString(64, 'u'));
    QTest::newRow("loaderArea with blanks") << R"({"loaderArea":"01 02 0a0B"})";
    QTest::newRow("extreme parameter values")
        << R"({"params":{"Custom":2147483647,"edgeEnhanceLeft":-2147483648}})";
  }
  void scenarioBoundsAccepted() {
    QFETCH(QString, json);
    Scenario s;
    std::string why;
    QVERIFY2(parseScenario(json.toUtf8(), &s, &why), why.c_str());
    // And the controller built from it answers.
    auto vc = freshSimulator(s);
    uint8_t out[64];
    QVERIFY(USB_HID::ensureConnected());
    QCOMPARE(USB_HID::queryFeature(0x57, out), 1);
  }

  // Keeps the identity valid and spoils just the mode word, so the -1 can be told from the -2 of a
  // wrong identity.
  void unknownModeWord() {
    auto vc = freshSimulator(builtinScenario("ky"));
    FacadeWithCompanions<Collect> c;
    // A controller answering with a mode word other than "app"/"loader".
    vc->onSet(0x5D, [](VirtualController& v, const Report&) {
      // Zero-filled, so both texts copied below end in a zero byte: 19 characters from byte 0 and
      // 4 from byte 32, where the mode word stands.
      Report r{};
      std::memcpy(r.data(), "Mirelvatone Product", 19);
      std::memcpy(r.data() + 32, "boot", 4);
      v.queueAnswers({r});
    });
    QCOMPARE(c.readIdentity(), -1);
    QVERIFY(!c.deviceReady);
  }

  // The numbers differ where fields could be mixed up, for example 40 and 24 for tx and rx. The
  // negative minor version shows that mcu2VerMinor is signed: read as an unsigned byte, -2 would
  // come out as 254.
  void deviceInfoKy() {
    freshSimulator(scenarioFromJson(
        R"({"tx":40,"rx":24,"fps":0,"threshold":33,"points":10,"userFirmware":{"name":"u","major":2,"minor":7},
            "coreFirmware":{"name":"c","major":1,"minor":4},"modeFlags":1,
            "mcu2":{"name":"S1","line":"LINE-A","major":3,"minor":-2}})"));
    FacadeWithCompanions<Collect> c;
    QCOMPARE(c.readDeviceInfo(), 1);
    const DeviceInfo& d = *deviceInfo();
    QCOMPARE(int(d.tx), 40);
    QCOMPARE(int(d.rx), 24);
    QCOMPARE(int(d.points), 10);
    QCOMPARE(int(d.threshold), 33);
    QCOMPARE(int(d.userFwMajor), 2);
    QCOMPARE(int(d.coreFwMinor), 4);
    QCOMPARE(int(d.modeFlags), 1);
    const DeviceIdentity& u = *deviceIdentity();
    QVERIFY(u.mcu2Present);
    QCOMPARE(int(u.mcu2VerMajor), 3);
    QCOMPARE(int(u.mcu2VerMinor), -2);
    QCOMPARE(QString::fromStdString(u.mcu2Name), QString("S1"));
    QCOMPARE(QString::fromStdString(u.mcu2Line), QString("LINE-A"));
  }

  void deviceInfoWithoutMcu2ClearsFlag() {
    auto vc = freshSimulator(builtinScenario("ky"));
    FacadeWithCompanions<Collect> c;
    // Set by hand, because a read that merely left the flag alone would pass if it started out
    // false.
    deviceIdentity()->mcu2Present = true;
    QCOMPARE(c.readDeviceInfo(), 1);
    QVERIFY(!deviceIdentity()->mcu2Present);
  }

  // 255 has all eight flag bits set, and 255 & 0x04 = 4 is what may remain. 500 is above 255, so
  // timerCount has to be put together from more than one byte.
  void deviceInfoKym() {
    freshSimulator(scenarioFromJson(R"({"variant":"KYM","modeFlags":255,"timerCount":500})"));
    FacadeWithCompanions<Collect_KYM> c;
    QCOMPARE(c.readDeviceInfo(), 1);
    QCOMPARE(int(deviceInfo()->modeFlags), 0x04); // only bit 2 remains
    QCOMPARE(deviceInfo()->timerCount, 500);      // bytes 60..63
    QVERIFY(!deviceIdentity()->mcu2Present);
  }

  // A controller in loader mode must be described without command 0x50 being sent; the stage,
  // device mode and block size are still filled in and the call returns 1.
  void loaderModeSkipsDeviceInfoCommand() {
    auto vc =
        freshSimulator(scenarioFromJson(R"({"mode":"loader","variant":"KYM","blockSize":4096})"));
    FacadeWithCompanions<Collect> c;
    // Drops what was exchanged while c was made, so the search below covers readDeviceInfo()
    // alone.
    vc->clearExchanges();
    QCOMPARE(c.readDeviceInfo(), 1);
    QCOMPARE(int(connection().deviceMode), 9);
    for (const auto& e : vc->exchanges())
      QVERIFY(e.command != 0x50);
    QCOMPARE(deviceIdentity()->blockSize, 4096);
    QCOMPARE(deviceIdentity()->controllerStage, 9);
  }

  void loaderInfo_data() {
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("result");
    QTest::newRow("loader, second identity")
        << R"({"mode":"loader","identity":"Mirelvatone2021.5","coreFirmware":{"name":"c","major":1,"minor":0}})"
        << 1;
    QTest::newRow("other identity") << R"({"mode":"loader","identity":"Nope"})" << -2;
    QTest::newRow("application mode") << R"({"mode":"app"})" << -3;
  }
  void loaderInfo() {
    QFETCH(QString, scenario);
    QFETCH(int, result);
    freshSimulator(scenarioFromJson(scenario.toUtf8().constData()));
    FacadeWithCompanions<Collect> c;
    deviceIdentity()->userFirmwareName = "stale";
    QCOMPARE(currentFacade()->readLoaderInfo(), result);
    if (result == 1) {
      QCOMPARE(deviceIdentity()->controllerStage, 9);
      QVERIFY(deviceIdentity()->coreRequired);
      QVERIFY(deviceIdentity()->userFirmwareName.empty());
      QCOMPARE(QString::fromStdString(deviceIdentity()->pcbId), QString()); // no PCB id configured
    }
  }

  // A KY answer has the length n in byte 0, counting the terminating zero, and byte n must be
  // zero. With n = 4 the bytes are 4, A, B, C, 0, so byte 4 is zero and the text is "ABC".
  void pcbId_data() {
    QTest::addColumn<bool>("kym");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("pcbId");
    // The literal is split after \x04 because a hexadecimal escape takes all the hexadecimal
    // digits that follow, and A, B and C are such digits. The size 5 is given because the
    // constructor would otherwise stop at a zero byte.
    QTest::newRow("KY length 4") << false
                                 << QByteArray("\x04"
                                               "ABC\0",
                                               5)
                                 << 1 << "ABC";
    QTest::newRow("KY length 0") << false
                                 << QByteArray("\x00"
                                               "ABC\0",
                                               5)
                                 << -2 << "";
    // The buffer is zero-filled, so byte 61 is zero and the length alone is the reason for
    // refusal.
    QTest::newRow("KY length 61") << false
                                  << QByteArray("\x3d"
                                                "ABC\0",
                                                5)
                                  << -2 << "";
    // n = 3 points at the letter C, so the terminator is missing where the length places it.
    QTest::newRow("KY byte n not zero") << false
                                        << QByteArray("\x03"
                                                      "ABC\0",
                                                      5)
                                        << -2 << "";
    // A KYM answer has no length byte: 12 raw bytes become 24 upper-case digits, starting with the
    // very first byte, 01. The 00 in the middle must not end the text.
    QTest::newRow("KYM hex") << true << QByteArray::fromHex("0123456789abcdef00ff10a0") << 1
                             << "0123456789ABCDEF00FF10A0";
  }
  void pcbId() {
    QFETCH(bool, kym);
    QFETCH(QByteArray, answer);
    QFETCH(int, result);
    QFETCH(QString, pcbId);
    freshSimulator(builtinScenario(kym ? "kym" : "ky"));
    std::unique_ptr<Collect> f = makeFacade(kym);
    // A refused answer must empty the old text, not keep it; the -2 rows expect "".
    f->identity().pcbId = "old";
    uint8_t a[64] = {};
    std::memcpy(a, answer.constData(), size_t(answer.size()));
    QCOMPARE(f->decodePcbId(a), result);
    QCOMPARE(QString::fromStdString(f->identity().pcbId), pcbId);
  }

  void variantDecision_data() {
    QTest::addColumn<QString>("productLine");
    QTest::addColumn<bool>("kym");
    QTest::newRow("KYM") << "KYM" << true;
    QTest::newRow("KYM2") << "KYM2" << false;
    QTest::newRow("KY") << "KY" << false;
  }
  void variantDecision() {
    QFETCH(QString, productLine);
    QFETCH(bool, kym);
    // The simulated controller starts from the kym profile in every row and just the product line
    // changes, which shows that this text decides the variant, by exact match: "KYM2" gets a KY
    // facade.
    Scenario s = builtinScenario("kym");
    s.productLine = productLine.toStdString();
    freshSimulator(s);
    DeviceSession session;
    int replaced = 0;
    // createKyFacade() counts once, and setUp() counts again when it swaps in a KYM facade, hence
    // 2 or 1.
    session.onFacadeReplaced = [&](Collect*) { ++replaced; };
    session.createKyFacade();
    QVERIFY(!session.facade()->deviceReady);
    QVERIFY(session.identify());
    const DeviceSession::SetUpResult r = session.setUp();
    QCOMPARE(r.kym, kym);
    QCOMPARE(session.facade()->isKym(), kym);
    QCOMPARE(dynamic_cast<Param_KYM*>(currentParam()) != nullptr, kym);
    QCOMPARE(replaced, kym ? 2 : 1);
    QVERIFY(session.facade()->deviceReady);
    QCOMPARE(int(deviceInfo()->fps), 0);
    QCOMPARE(currentFacade(), session.facade());
    if (kym)
      QCOMPARE(QString::fromStdString(deviceIdentity()->pcbId),
               QString("0123456789ABCDEF01234567"));
  }

  // A set-up that met a failed exchange leaves the controller not ready; the next poll
  // identifies whatever answers then and gives it the facade and block of its own variant,
  // even when a KY controller now answers where the KYM one failed.
  void failedSetUpIsRedoneByThePoll_data() {
    QTest::addColumn<QString>("next");
    QTest::addColumn<int>("blockSize");
    QTest::newRow("the same KYM") << "kym" << 44;
    QTest::newRow("a KY in its place") << "ky" << 61;
  }
  void failedSetUpIsRedoneByThePoll() {
    QFETCH(QString, next);
    QFETCH(int, blockSize);
    freshSimulator(scenarioFromJson(
        R"({"profile": "kym", "faults": [{"op": "GET", "command": 87, "after": 0}]})"));
    resetConnectionState();
    DeviceSession session;
    QVERIFY(!session.startUp());
    QVERIFY(session.state()->setUpFailed);
    QVERIFY(!session.state()->ready);
    // The variant is decided before the failing exchange, so a KYM facade is already in place
    // although set-up failed.
    QVERIFY(session.facade()->isKym());
    auto vc = freshSimulator(builtinScenario(next.toStdString()));
    resetConnectionState();
    const StatusChange change = session.poll();
    QCOMPARE(int(change.kind), int(StatusChange::SetUp));
    QVERIFY(change.state->ready && !change.state->setUpFailed);
    QCOMPARE(session.facade()->isKym(), next == "kym");
    QVERIFY(change.params && change.params->complete());
    QCOMPARE(change.params->blockSize, blockSize);
    // One SET goes out per page, so 4 or 6 of them mean the block was read exactly once, not again
    // by a second set-up.
    QCOMPARE(countExchanges(*vc, 'S', 0x5E), next == "kym" ? 4 : 6);
  }

  void companionsFollowTheFacade_data() {
    QTest::addColumn<bool>("kym");
    QTest::addColumn<int>("blockSize");
    QTest::newRow("KY") << false << 61;
    QTest::newRow("KYM") << true << 44;
  }
  void companionsFollowTheFacade() {
    QFETCH(bool, kym);
    QFETCH(int, blockSize);
    freshSimulator(builtinScenario(kym ? "kym" : "ky"));
    {
      std::unique_ptr<Collect> c = makeFacade(kym);
      QCOMPARE(currentFacade(), c.get());
      QVERIFY(currentParam() && deviceInfo() && pointList() && coordinateRange() &&
              deviceIdentity() && updaterOf(currentFacade()));
      QCOMPARE(dynamic_cast<Param_KYM*>(currentParam()) != nullptr, kym);
      QCOMPARE(coordinateRange()->maxCoordinate, 4095);
      QCOMPARE(int(pointList()->count), 0);
      QCOMPARE(int(currentParam()->params.size()), blockSize); // read at once
      // A facade made later answers for itself, and one without companions has none.
      {
        // A plain Collect becomes the current facade at once. It has no parameter block or
        // updater, yet deviceInfo() answers, so code that uses currentParam() has to allow for
        // null even while a facade exists.
        Collect bare;
        QCOMPARE(currentFacade(), &bare);
        QVERIFY(!currentParam() && !updaterOf(&bare) && deviceInfo());
      }
      QVERIFY(updaterOf(c.get()));
      QVERIFY(!updaterOf(nullptr));
    }
    QVERIFY(!currentFacade() && !currentParam() && !deviceInfo() && !pointList() &&
            !coordinateRange() && !deviceIdentity());
  }

  void touchEnable() {
    auto vc = freshSimulator(builtinScenario("ky"));
    FacadeWithCompanions<Collect> c;
    QVERIFY(vc->touchEnabled);
    // setTouchEnable() takes no argument: it sends what deviceInfo()->touchEnabled holds, so the
    // field is set first.
    deviceInfo()->touchEnabled = 0;
    QCOMPARE(c.setTouchEnable(), 1);
    QVERIFY(!vc->touchEnabled);
    deviceInfo()->touchEnabled = 7;
    QCOMPARE(c.setTouchEnable(), 1);
    QVERIFY(vc->touchEnabled);
    vc->unplug();
    QCOMPARE(c.setTouchEnable(), -1);
  }

  // Two threads run whole operations while the controller checks that no
  // exchange of one falls between those of another.
  void operationsDoNotInterleave() {
    auto vc = freshSimulator(builtinScenario("ky"));
    FacadeWithCompanions<Collect> c;
    vc->clearExchanges();
    // Assertions return from the function they stand in, which in a thread would be the lambda, so
    // the threads report through this flag. It is atomic because both may write it.
    std::atomic<bool> ok{true};
    std::thread reader([&] {
      for (int i = 0; i < 40; ++i) {
        std::vector<ParamEntry> list;
        if (currentParam()->readBlock(list) != 1)
          ok = false;
      }
    });
    std::thread poller([&] {
      for (int i = 0; i < 200; ++i)
        if (c.readDeviceInfo() != 1 || c.readIdentity() != 1)
          ok = false;
    });
    // Both threads are joined before the first assertion: a failing one returns at once, and
    // destroying a std::thread that is still joinable ends the program.
    reader.join();
    poller.join();
    QVERIFY(ok);
    const auto log = vc->exchanges();
    // 40 block reads of 12 exchanges are 480; 200 rounds of two calls with a SET and a GET each
    // are 800; together 1280.
    QCOMPARE(int(log.size()), 40 * 12 + 200 * 4);
    // A block read is 12 exchanges (set/get per page 0..5) by one thread, uninterrupted.
    size_t i = 0;
    int blocks = 0;
    while (i < log.size()) {
      if (log[i].command == 0x5E) {
        QVERIFY(i + 12 <= log.size());
        for (size_t k = 0; k < 12; ++k) {
          QCOMPARE(log[i + k].thread, log[i].thread);
          QCOMPARE(int(log[i + k].command), 0x5E);
          QCOMPARE(log[i + k].kind, k % 2 ? 'G' : 'S');
        }
        i += 12;
        ++blocks;
      } else {
        // Other commands are one SET followed by its GET, from the same thread and with the same
        // command. Stepping by 2 keeps i on the start of an operation.
        QVERIFY(i + 1 < log.size());
        QCOMPARE(log[i].kind, 'S');
        QCOMPARE(log[i + 1].kind, 'G');
        QCOMPARE(log[i + 1].thread, log[i].thread);
        QCOMPARE(log[i + 1].command, log[i].command);
        i += 2;
      }
    }
    QCOMPARE(blocks, 40);
  }
};

QTEST_GUILESS_MAIN(TestFacade)
#include "tst_facade.moc"
