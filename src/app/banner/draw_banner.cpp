// Draws the window's banner (579 x 106, 24-bit) and the program's icon at build time, so that
// both pictures are our own and come from this source.
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

// A database drum: the source file, drawn as a cylinder.
void drawDrum(QPainter& painter, QRectF box, const QColor& body, const QColor& rim) {
  // The lid is 22% of the box height, and the side runs from half a lid below the top to half a
  // lid above the bottom. For a 60-high box that gives a lid of 13.2, with the side edges 6.6 from
  // each end.
  const qreal lid = box.height() * 0.22;
  QPainterPath side;
  side.moveTo(box.left(), box.top() + lid / 2);
  side.lineTo(box.left(), box.bottom() - lid / 2);
  // Starting at 180 degrees and sweeping 180 draws the lower half of the bottom ellipse, which is
  // the drum's rounded base.
  side.arcTo(QRectF(box.left(), box.bottom() - lid, box.width(), lid), 180, 180);
  side.lineTo(box.right(), box.top() + lid / 2);
  side.closeSubpath();
  painter.setPen(QPen(rim, 1.5));
  painter.setBrush(body);
  painter.drawPath(side);
  // The lighter top ellipse is drawn last, so it covers the flat top edge of the side path.
  painter.setBrush(body.lighter(130));
  painter.drawEllipse(QRectF(box.left(), box.top(), box.width(), lid));
}

// A server: three stacked slabs with their lights.
void drawServer(QPainter& painter, QRectF box, const QColor& body, const QColor& light) {
  // Each slab is a third of the box, inset by 1 above and below, which leaves a 2-pixel gap
  // between slabs.
  const qreal slab = box.height() / 3;
  for (int i = 0; i < 3; ++i) {
    const QRectF part(box.left(), box.top() + i * slab + 1, box.width(), slab - 2);
    painter.setPen(QPen(body.darker(150), 1.2));
    painter.setBrush(body);
    painter.drawRoundedRect(part, 3, 3);
    painter.setPen(Qt::NoPen);
    painter.setBrush(light);
    // The light sits 7 pixels in from the slab's right edge and is centred vertically.
    painter.drawEllipse(QPointF(part.right() - 7, part.center().y()), 2.2, 2.2);
  }
}

void drawArrow(QPainter& painter, QPointF from, QPointF to, const QColor& colour) {
  painter.setPen(QPen(colour, 4, Qt::SolidLine, Qt::RoundCap));
  // The shaft stops 8 short of the tip, so its round cap stays under the head; the head reaches 12
  // back and 8 to each side.
  painter.drawLine(from, QPointF(to.x() - 8, to.y()));
  QPainterPath head;
  head.moveTo(to);
  head.lineTo(to.x() - 12, to.y() - 8);
  head.lineTo(to.x() - 12, to.y() + 8);
  head.closeSubpath();
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour);
  painter.drawPath(head);
}

QImage banner() {
  // RGB888 has no alpha, so the gradient fills every pixel; the icon uses ARGB32 for its
  // transparent corners.
  QImage image(579, 106, QImage::Format_RGB888);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 579, 106);
  sky.setColorAt(0, QColor(24, 52, 96));
  sky.setColorAt(1, QColor(8, 96, 112));
  painter.fillRect(image.rect(), sky);
  // Faint diagonal bands behind everything.
  painter.setPen(QPen(QColor(255, 255, 255, 18), 10));
  // The lines start 120 left of the image so that the slanted bands, each rising across 120, also
  // cover the left edge.
  for (int x = -120; x < 579; x += 46) {
    painter.drawLine(x, 106, x + 120, 0);
  }

  QFont title(QStringLiteral("DejaVu Serif"));
  title.setPixelSize(28);
  title.setBold(true);
  painter.setFont(title);
  painter.setPen(QColor(255, 240, 214));
  painter.drawText(QRectF(18, 4, 320, 36), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Lumbrel"));

  QFont subtitle(QStringLiteral("WenQuanYi Micro Hei"));
  subtitle.setPixelSize(14);
  painter.setFont(subtitle);
  painter.setPen(QColor(210, 230, 240));
  painter.drawText(QRectF(18, 64, 360, 24), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Access 数据库升迁 SQL Server 脚本编写器"));

  // The drum, arrow and server sit to the right of the text, the same arrangement as in the icon
  // but larger.
  drawDrum(painter, QRectF(395, 22, 44, 60), QColor(196, 72, 58), QColor(120, 30, 24));
  drawArrow(painter, QPointF(448, 52), QPointF(498, 52), QColor(255, 214, 120));
  drawServer(painter, QRectF(506, 20, 52, 64), QColor(200, 208, 216), QColor(80, 220, 120));
  painter.end();
  return image;
}

QImage icon() {
  QImage image(64, 64, QImage::Format_ARGB32);
  // The image is filled with transparency first, because a new QImage's pixels are not
  // initialised.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(24, 52, 96));
  painter.drawRoundedRect(QRectF(1, 1, 62, 62), 10, 10);
  drawDrum(painter, QRectF(7, 14, 20, 30), QColor(196, 72, 58), QColor(120, 30, 24));
  drawArrow(painter, QPointF(29, 30), QPointF(41, 30), QColor(255, 214, 120));
  drawServer(painter, QRectF(40, 12, 18, 36), QColor(200, 208, 216), QColor(80, 220, 120));
  painter.end();
  return image;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: draw_banner BANNER.png ICON.png\n");
    return 2;
  }
  // QGuiApplication must exist before painting, since drawing text needs the font database it sets
  // up.
  QGuiApplication app(argc, argv);
  // The banner is saved first; if that save fails, the icon is not written, and either failure
  // exits with 1.
  if (!banner().save(QString::fromLocal8Bit(argv[1]), "PNG") ||
      !icon().save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    std::fprintf(stderr, "draw_banner: cannot write %s or %s\n", argv[1], argv[2]);
    return 1;
  }
  return 0;
}
