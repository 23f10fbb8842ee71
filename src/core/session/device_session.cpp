// Facade replacement, connection supervision and the one-shot device sequences.
#include "core/session/device_session.h"

#include "core/device/startup_log.h"
#include "core/link/device_error.h"
#include "core/link/protocol.h"
#include "core/params/param_block.h"
#include "core/params/param_edit.h"
#include "core/update/update_param.h"

#include <algorithm>

DeviceSession::DeviceSession() {
  // A function-local static runs its initializer once, however many sessions are built. Qt needs
  // these types registered by the time a queued connection carries them from the device thread to
  // another thread.
  static const int registered = [] {
    qRegisterMetaType<StatusChange>();
    qRegisterMetaType<FrameSnapshotPtr>();
    qRegisterMetaType<DeviceStatePtr>();
    return 0;
  }();
  (void)registered;
  // Empty objects stand in until the first publication, so state() and params() are never null.
  // dacTable_ and lastFrame_ do start null, and their readers must test for that.
  state_ = std::make_shared<DeviceState>();
  params_ = std::make_shared<ParamSnapshot>();
}

DeviceSession::~DeviceSession() {
  // Destroying the facade under the device lock makes the destructor wait for an operation still
  // running on another thread.
  DeviceOperation op(deviceLock());
  facade_.reset();
}

// ---- Snapshots ----

DeviceStatePtr DeviceSession::state() const {
  // The mutex covers only the copy of the pointer. Publishing swaps in a new object and leaves the
  // old one untouched, so a caller can go on reading its snapshot without a lock.
  std::lock_guard<std::mutex> l(snapshotMutex_);
  return state_;
}

ParamSnapshotPtr DeviceSession::params() const {
  std::lock_guard<std::mutex> l(snapshotMutex_);
  return params_;
}

DacTablePtr DeviceSession::dacTable() const {
  std::lock_guard<std::mutex> l(snapshotMutex_);
  return dacTable_;
}

FrameSnapshotPtr DeviceSession::lastFrame() const {
  std::lock_guard<std::mutex> l(snapshotMutex_);
  return lastFrame_;
}

void DeviceSession::publishState() {
  DeviceOperation op(deviceLock());
  auto s = std::make_shared<DeviceState>();
  s->sequence = ++sequence_;
  const ConnectionState& c = connection();
  s->foundVid = c.foundVid;
  s->foundPid = c.foundPid;
  s->path = c.foundPath;
  s->port = c.foundPort;
  s->accessRefusedError = c.connected ? 0 : c.refusedOpenError;
  s->connectProblem = c.connected ? std::string() : c.connectProblem;
  s->serialLogRead = serialLogRead_;
  s->pcbIdRead = pcbIdRead_;
  s->setUpFailed = setUpFailed_;
  if (Collect* f = facade_.get()) {
    s->ready = f->deviceReady;
    s->kym = f->isKym();
    s->info = *deviceInfo();
    const DeviceIdentity& u = f->identity();
    s->loader = u.controllerStage == 9;
    s->productLine = u.productLine;
    s->loaderName = u.loaderName;
    s->userFirmwareName = u.userFirmwareName;
    s->coreFirmwareName = u.coreFirmwareName;
    s->coreRequired = u.coreRequired;
    s->pcbId = u.pcbId;
    s->mcu2Present = u.mcu2Present;
    s->mcu2VerMajor = u.mcu2VerMajor;
    s->mcu2VerMinor = u.mcu2VerMinor;
    s->mcu2Name = u.mcu2Name;
    s->mcu2Line = u.mcu2Line;
    s->maxCoordinate = coordinateRange()->maxCoordinate;
  }
  std::lock_guard<std::mutex> l(snapshotMutex_);
  state_ = std::move(s);
}

void DeviceSession::publishParams() {
  DeviceOperation op(deviceLock());
  auto p = std::make_shared<ParamSnapshot>();
  // With no current block the snapshot keeps blockSize 0, for which complete() is false, so it
  // does not pass as an editable block.
  if (const Param* block = currentParam()) {
    p->params = block->params;
    p->blockSize = block->blockSize();
    p->kym = facade_ && facade_->isKym();
  }
  std::lock_guard<std::mutex> l(snapshotMutex_);
  params_ = std::move(p);
}

// ---- Facade ----

void attachCompanions(Collect& facade, bool readBlock) {
  DeviceOperation op(deviceLock());
  // The block of the facade's own variant: reading it with the KY page layout first would
  // ask a KYM controller for pages it does not have and parse its entries with the wrong
  // size.
  std::unique_ptr<Param> block;
  if (facade.isKym())
    block =
        readBlock ? std::make_unique<Param_KYM>() : std::make_unique<Param_KYM>(Param::Unread{});
  else
    block = readBlock ? std::make_unique<Param>() : std::make_unique<Param>(Param::Unread{});
  facade.attach(CompanionSlot::ParamBlock, std::move(block));
  facade.attach(CompanionSlot::Update, std::make_unique<updateParam>(facade));
}

Param* currentParam() {
  return paramOf(currentFacade());
}

std::unique_ptr<Collect> makeFacade(bool kym, bool readBlock) {
  DeviceOperation op(deviceLock());
  std::unique_ptr<Collect> facade =
      kym ? std::make_unique<Collect_KYM>() : std::make_unique<Collect>();
  attachCompanions(*facade, readBlock);
  return facade;
}

void DeviceSession::replace(std::unique_ptr<Collect> next) {
  DeviceOperation op(deviceLock());
  facade_.reset(); // companions of the old facade go before the new ones are published
  facade_ = std::move(next);
  // Counted before the callback runs, so a callback that asks for facadeSerial() already sees the
  // number of the new facade.
  ++facadeSerial_;
  if (onFacadeReplaced)
    onFacadeReplaced(facade_.get());
}

void DeviceSession::createKyFacade() {
  DeviceOperation op(deviceLock());
  facade_.reset();
  serialLogRead_ = false;
  pcbIdRead_ = false;
  // Nothing is read through it before the controller is identified: a KYM controller
  // found again after a loss must never see a page of the KY layout.
  replace(makeFacade(false, false));
  publishParams();
  publishState();
}

void DeviceSession::createKymFacade(bool readBlock) {
  DeviceOperation op(deviceLock());
  facade_.reset();
  replace(makeFacade(true, readBlock));
}

bool DeviceSession::identify() {
  DeviceOperation op(deviceLock());
  DeviceStep step("identifying the controller");
  if (!facade_)
    return false;
  {
    const DeviceStep identity("identity (0x5D)");
    const int id = facade_->readIdentity();
    // Only -2 adds a message here. 0 and the other negative results end the identification in the
    // same way, without one.
    if (id == -2)
      noteDeviceFailure("identity not accepted");
    if (id <= 0)
      return false;
  }
  const DeviceStep info("device information (0x50)");
  return facade_->readDeviceInfo() > 0;
}

DeviceSession::SetUpResult DeviceSession::setUp(bool readSerialLog) {
  DeviceOperation op(deviceLock());
  DeviceStep step("setting the controller up");
  SetUpResult r;
  if (!facade_)
    return r;
  if (facade_->identity().productLine == "KYM") {
    // The block is read by the caller once the set-up is done (startUp, poll).
    if (!facade_->isKym())
      createKymFacade(false);
    facade_->readDeviceInfo();
    facade_->readIdentity();
    r.kym = true;
  } else if (facade_->isKym()) {
    // A KYM facade left not ready by a set-up that failed, and now another controller
    // answers: the facade of its own variant, never a KYM block for it.
    replace(makeFacade(false, false));
    facade_->readDeviceInfo();
    facade_->readIdentity();
  }
  facade_->deviceReady = true;
  deviceInfo()->fps = 0;
  {
    DeviceStep pcb("PCB identifier (0x57)");
    r.pcbIdRead = facade_->readPcbId() != -1;
  }
  pcbIdRead_ = r.pcbIdRead;
  if (readSerialLog)
    r.serialLogRead = facade_->readSerialLog() > 0;
  serialLogRead_ = r.serialLogRead;
  return r;
}

bool DeviceSession::startUp() {
  DeviceOperation op(deviceLock());
  // One outer step: the first failure of the whole start-up is the one reported.
  DeviceStep whole("start-up");
  if (!facade_)
    createKyFacade();
  setUpFailed_ = false;
  if (!identify()) {
    publishState();
    return false;
  }
  const uint64_t failures = USB_HID::failedExchanges();
  setUp(true);
  {
    DeviceStep step("reading the parameter block");
    currentParam()->readBlock(currentParam()->params);
  }
  publishParams();
  {
    DeviceStep step("writing the start-up log");
    auto table = std::make_shared<DacTable>();
    std::vector<uint8_t> raw(kDacRawSize);
    writeStartupLog(*facade_, table->data(), raw.data());
    std::lock_guard<std::mutex> l(snapshotMutex_);
    dacTable_ = std::move(table);
  }
  const bool setUp = !failedSetUp(failures);
  publishState();
  return setUp;
}

bool DeviceSession::failedSetUp(uint64_t failuresBefore) {
  if (USB_HID::failedExchanges() == failuresBefore)
    return false;
  // What the set-up read is not the controller's whole picture (a page, the PCB identifier,
  // a frame missing): the facade stays not ready, so the next status poll identifies the
  // controller again and sets it up anew.
  facade_->deviceReady = false;
  setUpFailed_ = true;
  return true;
}

std::vector<HidInterfaceInfo> DeviceSession::attachedControllers() {
  DeviceOperation op(deviceLock());
  std::vector<HidInterfaceInfo> out;
  if (!hidBackend())
    return out;
  for (const AcceptedController& a : acceptedControllers(hidBackend()->enumerate()))
    out.push_back(a.info);
  return out;
}

StatusChange DeviceSession::useController(const std::string& selector) {
  DeviceOperation op(deviceLock());
  setDeviceSelector(selector);
  USB_HID::closeDevice();
  // A facade that is not ready: the next poll sets up whatever answers now.
  createKyFacade();
  return poll();
}

StatusChange DeviceSession::poll() {
  DeviceOperation op(deviceLock());
  DeviceStep step("status poll");
  StatusChange change;
  if (!facade_)
    createKyFacade();
  Collect* f = facade_.get();
  const int rc = f->readDeviceInfo();
  if (f->deviceReady) {
    if (rc < 0) {
      createKyFacade();
      change.kind = StatusChange::Lost;
      change.params = params();
    } else {
      change.kind = StatusChange::Live;
    }
  } else if (rc >= 0 && f->readIdentity() > 0) {
    setUpFailed_ = false;
    const uint64_t failures = USB_HID::failedExchanges();
    setUp(true);
    {
      DeviceStep block("reading the parameter block");
      currentParam()->readBlock(currentParam()->params);
    }
    publishParams();
    change.kind = StatusChange::SetUp;
    change.params = params();
    if (readDacTable() > 0)
      change.dacTable = dacTable();
    if (failedSetUp(failures)) {
      change.kind = StatusChange::SetUpFailed;
      change.params = nullptr;
      change.dacTable = nullptr;
    }
  } else {
    change.kind = StatusChange::NoDevice;
  }
  publishState();
  change.state = state();
  return change;
}

bool DeviceSession::openForCommandLine() {
  DeviceOperation op(deviceLock());
  DeviceStep step("connecting");
  std::string line;
  if (!probeProductLine(&line)) {
    publishState(); // says whether a controller was there but refused its opening
    return false;
  }
  // The probe chose the variant: the facade's block reads itself at once.
  serialLogRead_ = false;
  pcbIdRead_ = false;
  replace(makeFacade(line == "KYM", true));
  if (!identify())
    return false;
  setUp(false);
  publishParams();
  publishState();
  return true;
}

bool probeProductLine(std::string* productLine) {
  DeviceOperation op(deviceLock());
  DeviceStep step("identity (0x5D)");
  // No update object exists yet to read the kyctrl.conf override: read it here, so the
  // override holds for this enumeration too.
  USB_HID link;
  applyConfiguredOverride(link);
  uint8_t a[64] = {};
  if (!USB_HID::ensureConnected() || USB_HID::queryFeature(protocol::kIdentity, a) < 0)
    return false;
  if (!isAcceptedIdentity(a)) {
    noteDeviceFailure("identity not accepted");
    return false;
  }
  *productLine = answerString(a, 20);
  return true;
}

// ---- One-shot operations ----

int DeviceSession::setTouch(bool on) {
  DeviceOperation op(deviceLock());
  DeviceStep step("touch output (0x01)");
  if (!facade_ || !deviceInfo())
    return -1;
  const uint8_t before = deviceInfo()->touchEnabled;
  deviceInfo()->touchEnabled = on ? 1 : 0;
  const int r = facade_->setTouchEnable();
  // The controller kept its output as it was: the state shows that, not the wish.
  if (r < 0)
    deviceInfo()->touchEnabled = before;
  publishState();
  return r;
}

ParamApplyResult DeviceSession::setParam(const std::string& name, int32_t value) {
  DeviceOperation op(deviceLock());
  DeviceStep step("changing " + name);
  ParamApplyResult r;
  Param* p = currentParam();
  if (!p)
    return r;
  const int idx = findParamEntry(p->params, name);
  if (idx < 0) {
    noteDeviceFailure("no parameter named " + name);
    return r;
  }
  r = applyParamValue(*p, idx, value);
  // Published whatever the result, so that the snapshot follows the block held in memory.
  publishParams();
  if (facade_)
    facade_->readDeviceInfo();
  publishState();
  return r;
}

int DeviceSession::setBoardType(int index) {
  DeviceOperation op(deviceLock());
  DeviceStep step("changing bsType");
  Param* p = currentParam();
  if (!p)
    return -1;
  // Stays empty for an index outside kBoardTypes: index 1 yields one bsType pair, while index -1
  // yields none and the block is written as it stands.
  std::vector<std::pair<std::string, int32_t>> values;
  if (index >= 0 && index < static_cast<int>(kBoardTypes.size()))
    values.emplace_back("bsType",
                        static_cast<int32_t>(kBoardTypes[static_cast<size_t>(index)].type));
  else if (findParamEntry(p->params, "bsType") < 0)
    return -1; // another index writes the block unchanged, as long as it has a bsType
  const int r = writeParamValues(*p, values);
  if (r == ParamBlockIncomplete || r == ParamUnknownName)
    return -1;
  publishParams();
  return r;
}

ParamSnapshotPtr DeviceSession::reloadParams() {
  DeviceOperation op(deviceLock());
  DeviceStep step("reading the parameter block");
  // A successful read publishes a new object, whereas a failed one returns the earlier pointer.
  // The result is non-null either way, so it does not by itself prove a fresh read.
  if (Param* p = currentParam())
    if (p->readBlock(p->params) >= 0)
      publishParams();
  return params();
}

ParamExportResult DeviceSession::exportParams(const std::string& path,
                                              const std::string& fwInfoPath) {
  DeviceOperation op(deviceLock());
  DeviceStep step("exporting the parameters");
  return ::exportParams(facade_.get(), path, fwInfoPath, loaderArea_);
}

ParamFileImport DeviceSession::importParams(const std::string& path) {
  DeviceOperation op(deviceLock());
  DeviceStep step("importing " + path);
  const ParamFileImport r = importParamsToController(facade_.get(), path);
  if (r.parse.ok) {
    // Without a controller the write and the refreshes fail quietly.
    if (Param* p = currentParam())
      p->readBlock(p->params);
    publishParams();
    if (facade_)
      facade_->readDeviceInfo();
    publishState();
  }
  return r;
}

uint64_t DeviceSession::failedExchanges() const {
  return USB_HID::failedExchanges();
}

int DeviceSession::readSerialLog() {
  DeviceOperation op(deviceLock());
  DeviceStep step("serial log (0x64)");
  return facade_ ? facade_->readSerialLog() : -1;
}

FrameSnapshotPtr DeviceSession::readFrame(uint8_t kind, bool withPoints) {
  DeviceOperation op(deviceLock());
  Collect* f = facade_.get();
  if (!f)
    return nullptr;
  {
    char what[48];
    std::snprintf(what, sizeof what, "frame '%c' (0x%02x)", kind, kind);
    DeviceStep step{std::string(what)};
    // A controller that counts no TX or no RX line (one in its loader reports 0 x 0) has
    // no frame: an empty matrix would pass for a read one.
    const DeviceInfo* info = deviceInfo();
    if (!info || info->tx <= 0 || info->rx <= 0) {
      noteDeviceFailure("the controller reports a panel of " + std::to_string(info ? info->tx : 0) +
                        " x " + std::to_string(info ? info->rx : 0) + " lines: no frame to read");
      return nullptr;
    }
    if (f->readFrame(kind) < 0)
      return nullptr;
  }
  auto s = std::make_shared<FrameSnapshot>();
  s->kind = kind;
  s->sequence = ++sequence_;
  s->tx = std::max<int>(deviceInfo()->tx, 0);
  s->rx = std::max<int>(deviceInfo()->rx, 0);
  s->stride = f->frameStride;
  s->origin = f->frameOrigin;
  s->threshold = deviceInfo()->threshold;
  s->maxCoordinate = coordinateRange()->maxCoordinate;
  s->values.resize(static_cast<size_t>(s->tx) * static_cast<size_t>(s->rx));
  for (int t = 0; t < s->tx; ++t)
    for (int r = 0; r < s->rx; ++r)
      s->values[static_cast<size_t>(t) * static_cast<size_t>(s->rx) + static_cast<size_t>(r)] =
          static_cast<int16_t>(frameValue(*f, kind, t, r, s->rx));
  if (withPoints) {
    DeviceStep step("point list (0x51)");
    if (f->readPointList() < 0)
      return nullptr;
    s->hasPoints = true;
    s->points = *pointList();
  }
  std::lock_guard<std::mutex> l(snapshotMutex_);
  lastFrame_ = s;
  return s;
}

int DeviceSession::readDacTable() {
  DeviceOperation op(deviceLock());
  const ScopedStep step("frame set (0x60/0x61)");
  if (!facade_)
    return -1;
  auto table = std::make_shared<DacTable>();
  std::vector<uint8_t> raw(kDacRawSize);
  int r = facade_->readFrameSet(table->data(), raw.data());
  if (r < 0)
    noteDeviceFailure("read failed (" + std::to_string(r) + ")");
  else if (!step.errorOr(std::string()).empty())
    r = -1; // a block failed after others were read: the table is incomplete
  std::lock_guard<std::mutex> l(snapshotMutex_);
  dacTable_ = std::move(table);
  return r;
}

DetectionResult DeviceSession::detectShorts() {
  DeviceOperation op(deviceLock());
  DeviceStep step("short-circuit detection");
  DetectionResult d;
  Collect* f = facade_.get();
  if (!f)
    return d;
  const int tx = std::max<int>(deviceInfo()->tx, 0);
  const int rx = std::max<int>(deviceInfo()->rx, 0);
  if (f->isKym()) {
    d.log = "./test/detect.log";
    DeviceStep read("detection read (0x13)");
    d.result = f->readDetectionKym();
    if (d.result < 0)
      noteDeviceFailure("read failed (" + std::to_string(d.result) + ")");
  } else {
    // The KY detection data hold one value per chip pin: the pin count is the sum of
    // the columns of the frame set's blocks (its failure fails the detection).
    if (readDacTable() < 0)
      return d;
    // The table readDacTable has just published. The device lock is still held, so no other
    // session operation can have replaced it in between.
    const DacTablePtr table = dacTable();
    // Columns of 40, 30 and -1 add up to 70 pins, since a negative count adds nothing.
    for (int i = 0; i < dacBlockCount(table->data()); ++i)
      d.pinCount += std::max<int>((*table)[static_cast<size_t>(i)].cols, 0);
    // A controller whose frame set holds no block has one value per RX line.
    if (d.pinCount == 0)
      d.pinCount = rx;
    d.log = "./test/detect_Data.log";
    DeviceStep read("detection read (0x13/0x63)");
    d.result = f->readShortData(d.pinCount, tx);
    if (d.result < 0)
      noteDeviceFailure("read failed");
  }
  d.txShortValid = f->txShortValid;
  d.rxShortValid = f->rxShortValid;
  // The copy is capped, so the vector can be shorter than the line count: tx 40 gives 40 values,
  // tx 300 gives 218. With tx 0 it is empty although the flag is set.
  if (d.txShortValid)
    d.txShort.assign(f->txShortData.begin(), f->txShortData.begin() + std::min<int>(tx, 218));
  if (d.rxShortValid)
    d.rxShort.assign(f->rxShortData.begin(), f->rxShortData.begin() + std::min<int>(rx, 336));
  return d;
}
