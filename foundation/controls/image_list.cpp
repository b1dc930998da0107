/*
 * Pictures enter the list by one path: Fit cuts or pads them to the current size as ARGB32, the
 * chosen overload applies its transparency, and Normalise runs last, just before the append. Image
 * and Mask read back through Entry, which holds the bounds check. Because Fit fixes size and
 * format, the loops here can treat each scan line of an entry as width_ QRgb values.
 */
#include "foundation/controls/image_list.h"

#include <stdexcept>
#include <string>

namespace vl {
namespace {

// Fully transparent pixels become transparent black.
void Normalise(QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(line[x]) == 0) {
        line[x] = 0;
      }
    }
  }
}

}  // namespace

void TVlImageList::SetSize(int width, int height) {
  width_ = width;
  height_ = height;
  // Entries fitted to the old size would break the rule that all have the same size, so they go
  // even if the new size equals the old.
  entries_.clear();
}

QImage TVlImageList::Fit(const QImage& picture) const {
  QImage source = picture.convertToFormat(QImage::Format_ARGB32);
  QImage fitted(width_, height_, QImage::Format_ARGB32);
  fitted.fill(Qt::transparent);
  // Copies the overlap only: a 20x10 picture in a 16x16 list fills columns 0 to 15 of rows 0 to 9,
  // and rows 10 to 15 stay transparent.
  for (int y = 0; y < qMin(height_, source.height()); ++y) {
    const auto* from = reinterpret_cast<const QRgb*>(source.constScanLine(y));
    auto* to = reinterpret_cast<QRgb*>(fitted.scanLine(y));
    for (int x = 0; x < qMin(width_, source.width()); ++x) {
      to[x] = from[x];
    }
  }
  return fitted;
}

int TVlImageList::Add(const QImage& picture) {
  QImage entry = Fit(picture);
  Normalise(entry);
  entries_.append(entry);
  return Count() - 1;
}

int TVlImageList::Add(const QImage& picture, const QImage& mask) {
  QImage entry = Fit(picture);
  const QImage grey = mask.convertToFormat(QImage::Format_Grayscale8);
  for (int y = 0; y < height_; ++y) {
    auto* line = reinterpret_cast<QRgb*>(entry.scanLine(y));
    for (int x = 0; x < width_; ++x) {
      // A pixel beyond the mask's edge counts as 255 and so gets alpha 0. The mask replaces the
      // picture's own alpha: a mask value of 55 gives alpha 200.
      const int transparency = (x < grey.width() && y < grey.height()) ? grey.constScanLine(y)[x] : 255;
      line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), 255 - transparency);
    }
  }
  Normalise(entry);
  entries_.append(entry);
  return Count() - 1;
}

int TVlImageList::AddMasked(const QImage& picture, QColor transparent) {
  // RGB32 drops the picture's own alpha, so copied pixels arrive opaque and only Fit's padding has
  // alpha 0.
  QImage entry = Fit(picture.convertToFormat(QImage::Format_RGB32));
  const QRgb key = transparent.rgb();
  for (int y = 0; y < height_; ++y) {
    auto* line = reinterpret_cast<QRgb*>(entry.scanLine(y));
    for (int x = 0; x < width_; ++x) {
      // The alpha test passes over the padding; forcing alpha to 255 on both sides compares red,
      // green and blue alone.
      if (qAlpha(line[x]) != 0 && (line[x] | 0xff000000u) == (key | 0xff000000u)) {
        line[x] = 0;
      }
    }
  }
  Normalise(entry);
  entries_.append(entry);
  return Count() - 1;
}

const QImage& TVlImageList::Entry(int index) const {
  if (index < 0 || index >= Count()) {
    throw std::out_of_range("Image list index out of bounds (" + std::to_string(index) + ")");
  }
  return entries_[index];
}

QImage TVlImageList::Image(int index) const { return Entry(index); }

QImage TVlImageList::Mask(int index) const {
  const QImage& entry = Entry(index);
  QImage mask(entry.size(), QImage::Format_Grayscale8);
  for (int y = 0; y < entry.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(entry.constScanLine(y));
    uchar* out = mask.scanLine(y);
    for (int x = 0; x < entry.width(); ++x) {
      // The inverse of the masked Add: alpha 200 is given out as 55.
      out[x] = static_cast<uchar>(255 - qAlpha(line[x]));
    }
  }
  return mask;
}

}  // namespace vl
