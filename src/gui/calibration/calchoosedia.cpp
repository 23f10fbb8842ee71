// CalChooseDia: the "Touch Rotation" dialog (rotation, mirroring, sizes → calibration points).
#include "gui/calibration/calchoosedia.h"

#include "core/calibration/rotation_math.h"
#include "core/link/device_error.h"
#include "core/link/diagnostics.h"
#include "core/session/device_session.h"
#include "core/session/device_thread.h"
#include "gui/widgets/user_prompts.h"
#include "ui_calchoosedia.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Below this diagonal the sizes were most likely typed in millimetres.
constexpr double kSmallDiagonalInch = 5.0;

// The rotation buttons carry pictures only: a panel with its top edge marked, turned
// clockwise by the button's angle.
QIcon rotationIcon(int degrees) {
  QPixmap pm(40, 40);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // With the origin moved to the centre, rotate() turns the panel about the middle of the pixmap.
  // The corners lie about 17.2 from the centre (14 and 10 along the axes), so the picture stays
  // inside the 40 by 40 square at every angle.
  p.translate(20, 20);
  p.rotate(degrees);
  p.setPen(QPen(Qt::black, 2));
  p.setBrush(Qt::white);
  p.drawRect(-14, -10, 28, 20);
  p.setBrush(Qt::blue);
  p.drawRect(-14, -10, 28, 5);
  p.setPen(QPen(Qt::red, 2));
  p.drawLine(-14, -10, -8, -10);
  p.drawLine(-14, -10, -14, -4);
  return QIcon(pm);
}

} // namespace

CalChooseDia::CalChooseDia(QWidget* parent, DeviceThread* device)
    : QDialog(parent), ui(std::make_unique<Ui::CalChooseDia>()), device_(device) {
  ui->setupUi(this);
  setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  const int angles[] = {0, 90, 180, 270};
  QRadioButton* const buttons[] = {ui->angel0Ra, ui->angel90Ra, ui->angel180Ra, ui->angel270Ra};
  for (int i = 0; i < 4; ++i) {
    buttons[i]->setIcon(rotationIcon(angles[i]));
    buttons[i]->setToolTip(tr("%1°").arg(angles[i]));
  }
  // Thirty entries in half-inch steps, from 10.0 to 24.5.
  for (int i = 0; i < 30; ++i)
    ui->inchCBox->addItem(QString::number(10 + 0.5 * i, 'f', 1));
  ui->inchCBox->setCurrentIndex(-1);
  ui->inchCBox->setEditText(QString());
  ui->ratioCBox->setCurrentIndex(1);
  ui->SWid->setCurrentIndex(1);
  ui->ApplyBu->setEnabled(true);

  // Connected only after the initial values are set, so filling the boxes runs neither
  // CalculateSize nor CalculateInch. CalculateSize would otherwise decide at once whether Apply is
  // enabled.
  connect(ui->ApplyBu, &QPushButton::clicked, this, &CalChooseDia::Apply);
  connect(ui->inchCBox, &QComboBox::editTextChanged, this, &CalChooseDia::CalculateSize);
  connect(ui->ratioCBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &CalChooseDia::CalculateSize);
  connect(ui->ScWidthSBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
          &CalChooseDia::CalculateInch);
  connect(ui->ScHeightSBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
          &CalChooseDia::CalculateInch);
}

// Defaulted here because the unique_ptr needs the complete Ui::CalChooseDia to delete it, and the
// header only declares that class.
CalChooseDia::~CalChooseDia() = default;

QPushButton* CalChooseDia::applyButton() const {
  return ui->ApplyBu;
}

void CalChooseDia::RotationPage() {
  ui->SWid->setCurrentIndex(1);
}

// Follows the screen boxes only. The touch panel boxes are not connected to it, so a panel size
// can be changed without moving the diagonal.
void CalChooseDia::CalculateInch() {
  if (sizing_)
    return;
  inching_ = true;
  ui->inchCBox->setEditText(diagonalText(ui->ScWidthSBox->value(), ui->ScHeightSBox->value()));
  inching_ = false;
}

// Writes the same size into the screen and the panel boxes, so a panel size typed by hand is
// replaced. A ratio that cannot be parsed leaves all four boxes as they were.
void CalChooseDia::CalculateSize() {
  if (inching_)
    return;
  // setValue emits valueChanged at once. Without this flag CalculateInch would rewrite the
  // diagonal while the operator is typing it, first from the new width paired with the old height.
  sizing_ = true;
  const int d = diagonalTenths(ui->inchCBox->currentText());
  int a = 0;
  int b = 0;
  if (d != 0 && parseAspectRatio(ui->ratioCBox->currentText(), &a, &b)) {
    int w = 0;
    int h = 0;
    sizeFromDiagonal(d, a, b, &w, &h);
    ui->ScWidthSBox->setValue(w);
    ui->TPWidthSBox->setValue(w);
    ui->ScHeightSBox->setValue(h);
    ui->TPHeightSBox->setValue(h);
  }
  // A diagonal that is no number (or infinite) leaves nothing to apply.
  ui->ApplyBu->setEnabled(d != 0);
  sizing_ = false;
}

void CalChooseDia::showMessage(const QString& text, const char* colour) {
  ui->MsgLa->setStyleSheet(QStringLiteral("color:") + QLatin1String(colour));
  ui->MsgLa->setText(text);
}

void CalChooseDia::Apply() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  ui->ApplyBu->setEnabled(false);
  ui->MsgLa->clear();
  // Until the dialog is answered (the write has its answer on the device thread).
  struct Restore {
    QPushButton* button;
    bool keep = false;
    // Each early return undoes the wait cursor and the disabled button here. Once the device
    // thread has taken the job, keep is true and the completion callback does it instead. Override
    // cursors stack, so each set needs exactly one restore.
    ~Restore() {
      if (keep)
        return;
      QApplication::restoreOverrideCursor();
      button->setEnabled(true);
    }
  } restore{ui->ApplyBu};

  RotationInput in;
  in.screenWidth = ui->ScWidthSBox->value();
  in.screenHeight = ui->ScHeightSBox->value();
  in.panelWidth = ui->TPWidthSBox->value();
  in.panelHeight = ui->TPHeightSBox->value();
  // One snapshot serves both the channel counts and rotationParamValues below, so the points and
  // the entries they go into come from the same state of the block.
  const ParamSnapshotPtr block = device_->session().params();
  const int txAt = block->find("txCount");
  const int rxAt = block->find("rxCount");
  in.tx = txAt < 0 ? 0 : block->params[static_cast<size_t>(txAt)].value;
  in.rx = rxAt < 0 ? 0 : block->params[static_cast<size_t>(rxAt)].value;
  in.quarterTurns = ui->angel90Ra->isChecked()    ? 1
                    : ui->angel180Ra->isChecked() ? 2
                    : ui->angel270Ra->isChecked() ? 3
                                                  : 0;
  in.flip = ui->FlipHorRa->isChecked()   ? CalFlip::Horizontal
            : ui->FlipVerRa->isChecked() ? CalFlip::Vertical
                                         : CalFlip::None;

  // The boxes take tenths of a millimetre: a size typed in millimetres gives a panel of a
  // few inches and points ten times too small. Ask before writing such points.
  const double screenInch = std::hypot(in.screenWidth, in.screenHeight) / 254.0;
  // 254 tenths of a millimetre make one inch: 2032 by 1524 has a diagonal of 2540, so 10.0 inch.
  // The same screen typed in millimetres, 203 by 152, gives about 1.0 inch and brings up the
  // question.
  const double panelInch = std::hypot(in.panelWidth, in.panelHeight) / 254.0;
  const bool sizesGiven =
      std::min({in.screenWidth, in.screenHeight, in.panelWidth, in.panelHeight}) >= 3;
  // If any size is below 3 the question is skipped, and the status from computeRotationPoints
  // decides what the operator is told.
  if (sizesGiven && std::min(screenInch, panelInch) < kSmallDiagonalInch) {
    const QString text =
        tr("The sizes are in 0.1 mm: they give a screen of %1 inch and a touch panel of %2 "
           "inch. Write these calibration points anyway?")
            .arg(screenInch, 0, 'f', 1)
            .arg(panelInch, 0, 'f', 1);
    // Only an explicit Yes goes on to write. No is the default button, so pressing Enter writes
    // nothing.
    if (userPrompts().message(this, QMessageBox::Warning, windowTitle(), text,
                              QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No) != QMessageBox::Yes) {
      showMessage(tr("Not applied: check the sizes (0.1 mm)"), "Red");
      return;
    }
  }

  const RotationPoints points = computeRotationPoints(in);
  if (points.status == RotationPoints::SizeError) {
    showMessage(tr("Size error"), "Red");
    return;
  }
  if (points.status == RotationPoints::ChannelError) {
    showMessage(tr("Board parameters Tx/Rx count error"), "Red");
    return;
  }
  // Points the calibration entries cannot hold would reach the controller cut off.
  std::vector<std::pair<std::string, int32_t>> values;
  if (!rotationParamValues(points, block->params, &values)) {
    showMessage(tr("Size error"), "Red");
    return;
  }
  // The job carries its own copy of the values because Apply may have returned before it runs. It
  // reports success as an empty string.
  restore.keep = device_->call(
      this,
      [values](DeviceSession& s) {
        return s.setParams(values) < 1 ? deviceErrorOr("writing the parameter block failed")
                                       : std::string();
      },
      [this](const std::string& error) {
        QApplication::restoreOverrideCursor();
        ui->ApplyBu->setEnabled(true);
        if (!error.empty()) {
          // The detailed error goes to the log only; the operator sees the general message.
          warnPrintf("device: %s\n", error.c_str());
          showMessage(tr("Connect to board failed"), "Red");
          return;
        }
        showMessage(tr("Apply successfully"), "Blue");
      });
  // If the job was not taken, keep stays false, so Restore gives the cursor and the button back
  // when Apply returns.
  if (!restore.keep)
    showMessage(tr("Connect to board failed"), "Red");
}

void CalChooseDia::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton)
    ui->MsgLa->clear();
  QDialog::mousePressEvent(event);
}
