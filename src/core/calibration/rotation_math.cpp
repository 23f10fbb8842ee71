// Touch rotation: panel and screen sizes, rotation and mirroring turned into calibration points.
#include "core/calibration/rotation_math.h"

#include "core/params/param_block.h"

#include <QStringList>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Turns panel and screen sizes, channel counts, quarter turns and mirroring into four calibration
// points, then into range-checked integers. computeRotationPoints works in doubles and reports
// unusable input through the status, and rotationParamValues goes on only when that status is Ok.
// The other functions stand apart from these two and convert between a diagonal, an aspect ratio
// and a width and height. No state is kept between calls.
struct Pt {
  double x = 0;
  double y = 0;
};

} // namespace

RotationPoints computeRotationPoints(const RotationInput& in) {
  RotationPoints out;
  const int sw = in.screenWidth;
  const int sh = in.screenHeight;
  const int tw = in.panelWidth;
  const int th = in.panelHeight;
  if (sw < 3 || sh < 3 || tw < 3 || th < 3) {
    out.status = RotationPoints::SizeError;
    return out;
  }
  // The larger channel count always runs along the panel width here, whichever of tx and rx it is;
  // the swap near the end undoes that.
  const int A = std::max(in.tx, in.rx);
  const int B = std::min(in.tx, in.rx);
  if (B < 3) {
    out.status = RotationPoints::ChannelError;
    return out;
  }
  // The screen is centred on the panel; the outermost channels sit half a pitch inside it.
  const double dx = (tw - sw) / 2.0;
  const double dy = (th - sh) / 2.0;
  const double px = static_cast<double>(tw) / A / 2.0;
  const double py = static_cast<double>(th) / B / 2.0;
  const double Wx = tw - 2 * px;
  const double Wy = th - 2 * py;
  const double Sx = (A - 1) * 256.0;
  const double Sy = (B - 1) * 256.0;
  // Sx / Wx is 256 units per channel pitch. With tw 3200, sw 3000 and A 40: dx 100, px 40, Wx
  // 3120, Sx 9984, so xL = (300 + 100 - 40) * 3.2 = 1152, or 4.5 pitches.
  const double xL = (0.1 * sw + dx - px) * Sx / Wx;
  const double xR = (0.9 * sw + dx - px) * Sx / Wx;
  const double yT = (0.1 * sh + dy - py) * Sy / Wy;
  const double yB = (0.9 * sh + dy - py) * Sy / Wy;

  // Clockwise positions: 0 top left, 1 top right, 2 bottom right, 3 bottom left.
  const std::array<Pt, 4> at = {Pt{xL, yT}, Pt{xR, yT}, Pt{xR, yB}, Pt{xL, yB}};
  // The second modulo brings negative turns into 0..3: -1 becomes 3.
  const int k = ((in.quarterTurns % 4) + 4) % 4;
  std::array<Pt, 4> pos{};
  for (int m = 0; m < 4; ++m)
    pos[static_cast<size_t>(m)] = at[static_cast<size_t>((m - k + 4) % 4)];
  // Mirroring acts on the already turned positions; done before the turn, it would give other
  // points for odd k.
  if (in.flip == CalFlip::Horizontal) {
    std::swap(pos[0], pos[1]);
    std::swap(pos[3], pos[2]);
  } else if (in.flip == CalFlip::Vertical) {
    std::swap(pos[0], pos[3]);
    std::swap(pos[1], pos[2]);
  }
  // x was scaled with the larger count, so with fewer tx than rx the axes change places to keep x
  // along tx.
  if (in.tx < in.rx)
    for (Pt& p : pos)
      std::swap(p.x, p.y);
  // Point 1 top left, 2 top right, 3 bottom left, 4 bottom right.
  const std::array<Pt, 4> points = {pos[0], pos[1], pos[3], pos[2]};
  for (size_t i = 0; i < 4; ++i) {
    out.x[i] = points[i].x;
    out.y[i] = points[i].y;
  }
  out.status = RotationPoints::Ok;
  return out;
}

bool rotationParamValues(const RotationPoints& points, const std::vector<ParamEntry>& params,
                         std::vector<std::pair<std::string, int32_t>>* values) {
  values->clear();
  if (points.status != RotationPoints::Ok)
    return false;
  for (int n = 1; n <= 4; ++n) {
    for (const char axis : {'X', 'Y'}) {
      const std::string name = std::string("calibrate") + axis + std::to_string(n);
      const double v =
          axis == 'X' ? points.x[static_cast<size_t>(n - 1)] : points.y[static_cast<size_t>(n - 1)];
      const int idx = findParamEntry(params, name);
      if (idx < 0 || !std::isfinite(v))
        return false;
      const ParamEntry& e = params[static_cast<size_t>(idx)];
      // Truncation comes before the range test, so 100.7 passes a maximum of 100. On false, values
      // may already hold earlier points.
      const double t = std::trunc(v);
      if (t < e.min || t > e.max)
        return false;
      values->emplace_back(name, static_cast<int32_t>(t));
    }
  }
  return true;
}

int diagonalTenths(const QString& inchText) {
  bool ok = false;
  const double inches = inchText.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(inches))
    return 0;
  const double d = std::trunc(inches * 254.0);
  if (!std::isfinite(d) || d > INT_MAX || d < INT_MIN)
    return 0;
  return static_cast<int>(d);
}

bool parseAspectRatio(const QString& text, int* a, int* b) {
  const QStringList parts = text.split(QLatin1Char(':'));
  // A wrong number of parts leaves a and b untouched; after this both are written, even when the
  // result is false.
  if (parts.size() != 2)
    return false;
  bool okA = false;
  bool okB = false;
  *a = parts[0].trimmed().toInt(&okA);
  *b = parts[1].trimmed().toInt(&okB);
  return okA && okB && *a > 0 && *b > 0;
}

void sizeFromDiagonal(int d, int a, int b, int* width, int* height) {
  // For 16:9 and d 3556 this gives 3099 x 1743, which diagonalText shows as 14.0. b must not be 0.
  const float theta = std::atan(static_cast<float>(a) / static_cast<float>(b));
  *width = static_cast<int>(std::sin(theta) * static_cast<float>(d));
  *height = static_cast<int>(std::cos(theta) * static_cast<float>(d));
}

QString diagonalText(int width, int height) {
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  const float inches = std::sqrt(w * w + h * h) / 254.0f;
  return QString::number(static_cast<double>(inches), 'f', 1);
}
