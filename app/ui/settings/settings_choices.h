#pragma once

#include <QList>
#include <QString>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vantrell::settings_choices {

// The entries of the settings page's drop-downs: shown text and stored value.
const QList<std::pair<QString, qint64>>& contextWindows();
const QList<std::pair<QString, qint64>>& vectorDimensions();
const QList<std::pair<QString, QString>>& dictationLanguages();

// The text after the last "/" of a chosen path.
QString fileName(const QString& path);

// A slider over a range of real numbers. QSlider counts in integers, so the
// range is cut into fine positions; the value written is the position's, and
// the label shows the stored value itself.
struct SliderScale {
  double min;
  double max;
  int positions;

  int position(double value) const {
    const double clamped = std::clamp(value, min, max);
    return int(std::lround((clamped - min) / (max - min) * positions));
  }
  double value(int position) const { return min + (max - min) * double(position) / double(positions); }
};

inline constexpr SliderScale kTemperature{0.0, 1.5, 1500};
inline constexpr SliderScale kRepeatPenalty{1.0, 2.0, 1000};
inline constexpr SliderScale kTopP{0.0, 2.0, 2000};

}  // namespace vantrell::settings_choices
