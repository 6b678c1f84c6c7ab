// The pictures of the browser's image lists, drawn in code at 16 by 16.
#include "image_lists.h"

#include <QBitmap>
#include <QPainter>
#include <QPixmap>

namespace {

using Draw = void (*)(QPainter&);

// Pairs a key with the function that paints its picture. The tables below hold just these pairs,
// so no pixmap is made until paint runs; Qt needs the application object to exist before that.
struct Picture {
  const char* key;
  Draw draw;
};

// Pictures are drawn over the lists' mask colour, which then turns clear.
const QColor kMaskColour(128, 128, 128);

// An outlined rectangle covers one pixel more than its size, so this square spans 3 to 12, ten
// pixels each way. The outline is the black pen that paint has set.
void square(QPainter& p, QColor fill) {
  p.setBrush(fill);
  p.drawRect(3, 3, 9, 9);
}

void draw_save(QPainter& p) {
  p.setBrush(QColor(40, 60, 160));
  p.drawRect(1, 1, 13, 13);
  p.setBrush(Qt::white);
  p.drawRect(4, 1, 7, 5);
  p.drawRect(3, 9, 9, 5);
}

// The handle is drawn first with a pen two wide, then the thin pen comes back for the lens, which
// covers the handle's inner end.
void draw_find(QPainter& p) {
  p.setPen(QPen(Qt::black, 2));
  p.drawLine(10, 10, 14, 14);
  p.setPen(Qt::black);
  p.setBrush(QColor(200, 230, 255));
  p.drawEllipse(1, 1, 10, 10);
}

void draw_print(QPainter& p) {
  p.setBrush(Qt::white);
  p.drawRect(4, 1, 7, 6);
  p.setBrush(QColor(192, 192, 192));
  p.drawRect(1, 6, 13, 6);
  p.setBrush(Qt::white);
  p.drawRect(4, 10, 7, 5);
}

// The lines go first so that the boxes painted afterwards cover their ends.
void draw_browse(QPainter& p) {
  p.drawLine(3, 4, 3, 12);
  p.drawLine(3, 8, 8, 8);
  p.drawLine(3, 12, 8, 12);
  p.setBrush(QColor(255, 220, 80));
  p.drawRect(1, 1, 5, 4);
  p.drawRect(8, 6, 6, 4);
  p.drawRect(8, 10, 6, 4);
}

void draw_cm(QPainter& p) {
  p.setBrush(QColor(40, 90, 200));
  const QPoint diamond[] = {{8, 1}, {14, 8}, {8, 14}, {1, 8}};
  p.drawPolygon(diamond, 4);
}

void draw_im(QPainter& p) {
  p.setBrush(QColor(40, 160, 60));
  p.drawEllipse(2, 2, 11, 11);
}

void draw_sad(QPainter& p) {
  p.setBrush(QColor(230, 230, 230));
  p.drawEllipse(1, 1, 13, 13);
  p.drawPoint(5, 5);
  p.drawPoint(10, 5);
  // Arc angles count sixteenths of a degree, anticlockwise from three o'clock: 0 to 180 * 16 is
  // the upper half of the ellipse, a mouth turned down.
  p.drawArc(4, 9, 7, 6, 0, 180 * 16);
}

void draw_ivar(QPainter& p) { square(p, QColor(230, 140, 30)); }
void draw_cvar(QPainter& p) { square(p, QColor(150, 60, 180)); }
void draw_civar(QPainter& p) { square(p, QColor(30, 150, 150)); }

void draw_pool(QPainter& p) {
  p.setBrush(QColor(60, 180, 230));
  const QPoint triangle[] = {{8, 2}, {14, 13}, {1, 13}};
  p.drawPolygon(triangle, 3);
}

void draw_class(QPainter& p) {
  p.setBrush(QColor(255, 220, 80));
  p.drawRect(2, 3, 11, 10);
  p.drawLine(2, 6, 13, 6);
}

const Picture kTools[] = {
  {"SAVE", draw_save}, {"FIND", draw_find}, {"PRINT", draw_print}, {"BROWSE", draw_browse},
};

const Picture kMethods[] = {
  {"CM", draw_cm}, {"IM", draw_im}, {"SAD", draw_sad}, {"IVAR", draw_ivar},
  {"CVAR", draw_cvar}, {"CIVAR", draw_civar}, {"POOL", draw_pool},
};

QIcon paint(Draw draw) {
  QPixmap pixmap(16, 16);
  pixmap.fill(kMaskColour);
  {
    // The inner block ends the painter before the mask is set, because Qt refuses to mask a pixmap
    // that is still being painted on.
    QPainter p(&pixmap);
    p.setPen(Qt::black);
    draw(p);
  }
  // Any pixel of exactly the mask colour turns clear, so a new picture must not use 128, 128, 128
  // as a fill; the printer's grey is 192 for instance.
  pixmap.setMask(pixmap.createMaskFromColor(kMaskColour));
  return QIcon(pixmap);
}

// Keys compare with case. An empty key, as the File In button passes, matches no row and gives the
// null icon.
template <size_t N>
QIcon lookup(const Picture (&list)[N], const QString& key) {
  for (const Picture& picture : list)
    if (key == QLatin1String(picture.key)) return paint(picture.draw);
  return QIcon();
}

}  // namespace

QIcon tools_image(const QString& key) { return lookup(kTools, key); }

QIcon method_image(const QString& key) { return lookup(kMethods, key); }

QIcon class_image() { return paint(draw_class); }
