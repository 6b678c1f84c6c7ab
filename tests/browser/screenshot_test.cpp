// The browser's window over the stand-in server, drawn on an X server and
// compared with a kept reference picture.
#include <cmath>

#include <QFontDatabase>
#include <QImage>
#include <QStyleFactory>
#include <QtTest>

#include "browser_fixture.h"

namespace {

// A fixed font and style keep the picture the same from machine to machine.
const char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Each picture blurred over 3 by 3 pixels and turned grey, so that glyphs
// rasterised a little differently by another FreeType differ only slightly.
QVector<int> blurred_grey(const QImage& image) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  const int w = rgb.width(), h = rgb.height();
  QVector<int> grey(w * h), out(w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) grey[y * w + x] = qGray(rgb.pixel(x, y));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int sum = 0, n = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (x + dx >= 0 && x + dx < w && y + dy >= 0 && y + dy < h) {
            sum += grey[(y + dy) * w + x + dx];
            ++n;
          }
      out[y * w + x] = sum / n;
    }
  return out;
}

// The share of pixels whose blurred grey differs by more than a quarter of
// the range.
double differing_share(const QImage& a, const QImage& b) {
  const QVector<int> ga = blurred_grey(a), gb = blurred_grey(b);
  int differing = 0;
  for (int i = 0; i < ga.size(); ++i)
    if (std::abs(ga[i] - gb[i]) > 64) ++differing;
  return double(differing) / ga.size();
}

}  // namespace

class ScreenshotTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY2(QFontDatabase::addApplicationFont(kFont) >= 0,
             "DejaVu Sans is missing: install fonts-dejavu-core (scripts/deps.sh)");
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QApplication::setPalette(QApplication::style()->standardPalette());
    QApplication::setFont(QFont("DejaVu Sans", 9));
    QFont::insertSubstitution("MS Sans Serif", "DejaVu Sans");
  }

  void theWindowLooksAsItDid() {
    Browser b(standin_server());
    b.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(b.form.get()));
    b.choose_class(b.root());
    b.choose_class("Point");
    QTreeWidgetItem* methods = b.category("Instance methods");
    b.methods()->setCurrentItem(methods);
    b.methods()->setCurrentItem(methods->child(Browser::texts(methods).indexOf("printOn:")));
    b.methods()->setCurrentItem(b.category("Instance variables"));
    QCOMPARE(b.form->statusText(), QString("Ready."));
    QTest::qWait(100);
    const QImage shot = b.form->grab().toImage();

    if (qEnvironmentVariableIsSet("TREELINE_UPDATE_REFERENCE")) {
      QVERIFY(shot.save(TREELINE_REFERENCE));
      QSKIP("wrote the reference picture");
    }
    const QImage reference(TREELINE_REFERENCE);
    QVERIFY2(!reference.isNull(), "the reference picture is missing");
    const QString actual = QDir::current().filePath("screenshot-actual.png");
    shot.save(actual);
    QCOMPARE(shot.size(), reference.size());
    const double share = differing_share(shot, reference);
    qInfo("%.4f of the pixels differ; this picture is %s", share, qPrintable(actual));
    QVERIFY2(share < 0.005, qPrintable(QString("%1 of the pixels differ").arg(share)));
  }
};

QTEST_MAIN(ScreenshotTest)
#include "screenshot_test.moc"
