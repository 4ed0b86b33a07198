// Draws the program's pictures: the icon (48 x 48), the default banner (468 x 60) and the splash
// picture (490 x 440), each of the last two also at twice the size for screens scaled to 200%
// (the "@2x" files), and the banners of the demo packages. Run once; the results are kept under
// resources/images/ and resources/demo/.
//
//   g++ -std=c++20 -fPIC scripts/make-pictures.cpp -o /tmp/make-pictures
//       $(pkg-config --cflags --libs Qt6Gui)
//   QT_QPA_PLATFORM=offscreen /tmp/make-pictures resources
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

// Paints each picture in memory with a QPainter, background first and lettering last, so that
// later layers cover earlier ones. The icon, the program's banner and the splash share one mark,
// and both its tiles and the honeycomb are drawn from the same hexagon path, while the demo
// banners carry motifs of their own. The drawing helpers leave the painter's pen and brush
// changed, so a caller sets its own again before it draws on. main creates the application object
// before text is drawn, makes the output folders, then builds and saves the pictures in one chain
// that ends at the first failure.
const QColor kNight(14, 22, 44);
const QColor kDeep(28, 44, 86);
const QColor kTeal(32, 140, 150);
const QColor kGold(236, 184, 72);
const QColor kGoldLight(255, 224, 140);

// Corners lie at -30, 30, 90, 150, 210 and 270 degrees, so a point faces up and down and the sides
// are vertical. The tile is sqrt(3) * radius wide and 2 * radius high; DrawHoneycomb and DrawMark
// space their tiles by these measures.
QPainterPath Hexagon(QPointF centre, double radius) {
    QPainterPath path;
    for (int i = 0; i < 6; ++i) {
        // With y growing downwards, i = 0 gives the upper right corner: for radius 10 it lies 8.66
        // right of the centre and 5 above it.
        const double angle = std::numbers::pi / 180.0 * (60.0 * i - 30.0);
        const QPointF p(centre.x() + radius * std::cos(angle),
                        centre.y() + radius * std::sin(angle));
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    // Draws the sixth side, from the last corner back to the first; without it the outline would
    // stay open there.
    path.closeSubpath();
    return path;
}

// A faint honeycomb over a rectangle, fading out towards the right.
void DrawHoneycomb(QPainter& p, const QRectF& area, double radius, int alpha) {
    // Neighbours in a row stand w apart and rows h apart, which makes pointed tiles interlock.
    // Radius 9 gives about 15.6 and 13.5. The radius must be positive, or the loops would not
    // advance.
    const double w = std::sqrt(3.0) * radius;
    const double h = 1.5 * radius;
    int row = 0;
    for (double y = area.top() - radius; y < area.bottom() + radius; y += h, ++row) {
        // Odd rows start half a tile further right to fit between the tiles above. Both loops
        // begin and end outside the area so that no gap shows at its edges; nothing clips here,
        // and the callers pass the whole image.
        for (double x = area.left() - w + (row % 2) * w / 2; x < area.right() + w; x += w) {
            // The clamp keeps tiles outside the area within 0 to 1. With alpha 60 the lines go
            // from 60 at the left edge to 15 at the right, since a quarter of the strength stays.
            const double fade = 1.0 - std::clamp((x - area.left()) / area.width(), 0.0, 1.0);
            QColor c(120, 190, 230, static_cast<int>(alpha * (0.25 + 0.75 * fade)));
            p.setPen(QPen(c, 1.0));
            p.setBrush(Qt::NoBrush);
            p.drawPath(Hexagon(QPointF(x, y), radius - 1.0));
        }
    }
}

// The mark: seven hexagonal tiles, the top right one lifted out of place in gold, as a mod
// being set into the game.
void DrawMark(QPainter& p, QPointF centre, double tile) {
    const double w = std::sqrt(3.0) * tile;
    // Centres of the six tiles that stay in place, on the same grid as the honeycomb. The place at
    // {w / 2, -1.5 * tile} is left out because the gold tile belongs there.
    const QPointF offsets[] = {
        {0, 0}, {w, 0}, {-w, 0}, {w / 2, 1.5 * tile}, {-w / 2, 1.5 * tile}, {-w / 2, -1.5 * tile}};
    for (const QPointF& o : offsets) {
        // The gradient is laid out anew around each tile's own centre, so every tile is light at
        // its top and dark at its foot.
        QLinearGradient g(centre + o - QPointF(0, tile), centre + o + QPointF(0, tile));
        g.setColorAt(0, QColor(90, 200, 210));
        g.setColorAt(1, QColor(30, 110, 140));
        // The outline is a tenth of the tile but at least 1 wide: a tile of 7 gets 1, a tile of 34
        // gets 3.4.
        p.setPen(QPen(QColor(10, 30, 50), std::max(1.0, tile / 10)));
        p.setBrush(g);
        p.drawPath(Hexagon(centre + o, tile * 0.92));
    }
    // The lifted tile.
    const QPointF lifted = centre + QPointF(w / 2 + tile * 0.25, -1.5 * tile - tile * 0.3);
    // The glow is painted after the six tiles, so it tints them, and before the gold one, which
    // covers its middle. Its alpha reaches 0 at the radius of the ellipse, so no rim shows.
    QRadialGradient glow(lifted, tile * 1.6);
    glow.setColorAt(0, QColor(255, 220, 120, 150));
    glow.setColorAt(1, QColor(255, 220, 120, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(lifted, tile * 1.6, tile * 1.6);
    QLinearGradient g(lifted - QPointF(0, tile), lifted + QPointF(0, tile));
    g.setColorAt(0, kGoldLight);
    g.setColorAt(1, kGold.darker(130));
    p.setPen(QPen(QColor(90, 60, 10), std::max(1.0, tile / 10)));
    p.setBrush(g);
    p.drawPath(Hexagon(lifted, tile * 0.92));
}

// The one picture with an alpha channel. It is filled with transparency first because a new QImage
// holds undefined pixels and the rounded plate leaves the corners unpainted.
QImage MakeIcon() {
    QImage img(48, 48, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, 0, 0, 48);
    bg.setColorAt(0, kDeep.lighter(130));
    bg.setColorAt(1, kNight);
    p.setPen(QPen(QColor(5, 10, 25), 1));
    p.setBrush(bg);
    // Edges at 1.5 and 46.5 put the 1-wide outline on whole pixels, with one clear pixel around
    // it.
    p.drawRoundedRect(QRectF(1.5, 1.5, 45, 45), 9, 9);
    // The mark sits left of and below the middle (24, 24) because its lifted tile reaches up and
    // to the right.
    DrawMark(p, QPointF(22, 27), 7.0);
    return img;
}

// The pictures below are drawn in their 1x coordinates onto an image `scale` times as large.
QImage MakeBanner(int scale) {
    QImage img(468 * scale, 60 * scale, QImage::Format_RGB32);
    QPainter p(&img);
    // Set before anything is drawn, so the numbers below hold for both sizes and text and lines
    // grow with them.
    p.scale(scale, scale);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, 0, 468, 0);
    bg.setColorAt(0, kNight);
    bg.setColorAt(0.55, kDeep);
    bg.setColorAt(1, kTeal.darker(160));
    // Covers the whole image, whose pixels are undefined until now, so it has to come before the
    // other layers.
    p.fillRect(QRectF(0, 0, 468, 60), bg);
    DrawHoneycomb(p, QRectF(0, 0, 468, 60), 9, 60);
    DrawMark(p, QPointF(34, 33), 8.5);

    QFont title("DejaVu Sans", 20, QFont::Bold);
    p.setFont(title);
    p.setPen(QColor(0, 0, 0, 120));
    // The shadow is the same text one unit right and down, drawn first so that the light text lies
    // over it.
    p.drawText(QRectF(79, 5, 380, 32), Qt::AlignLeft | Qt::AlignVCenter, "Varlock Tessel");
    p.setPen(QColor(240, 246, 255));
    p.drawText(QRectF(78, 4, 380, 32), Qt::AlignLeft | Qt::AlignVCenter, "Varlock Tessel");
    QFont sub("DejaVu Sans", 8);
    sub.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    p.setFont(sub);
    p.setPen(kGoldLight);
    p.drawText(QRectF(80, 36, 380, 18), Qt::AlignLeft | Qt::AlignVCenter,
               "MOD INSTALLER FOR VARLOCK");
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    p.drawLine(QPointF(0, 59.5), QPointF(468, 59.5));
    return img;
}

QImage MakeSplash(int scale) {
    QImage img(490 * scale, 440 * scale, QImage::Format_RGB32);
    QPainter p(&img);
    p.scale(scale, scale);
    p.setRenderHint(QPainter::Antialiasing);
    // The last colour is reached 360 from the centre, just short of the lower corners, which are
    // about 365 away and keep that colour.
    QRadialGradient bg(QPointF(245, 170), 360);
    bg.setColorAt(0, kDeep.lighter(120));
    bg.setColorAt(0.6, kNight);
    bg.setColorAt(1, QColor(6, 10, 22));
    p.fillRect(QRectF(0, 0, 490, 440), bg);
    DrawHoneycomb(p, QRectF(0, 0, 490, 440), 22, 45);

    // A soft halo behind the mark.
    QRadialGradient halo(QPointF(245, 150), 120);
    halo.setColorAt(0, QColor(60, 170, 190, 110));
    halo.setColorAt(1, QColor(60, 170, 190, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(QPointF(245, 150), 120, 120);
    DrawMark(p, QPointF(238, 160), 34);

    QFont title("DejaVu Sans", 30, QFont::Bold);
    p.setFont(title);
    p.setPen(QColor(0, 0, 0, 140));
    p.drawText(QRectF(2, 282, 490, 50), Qt::AlignCenter, "Varlock Tessel");
    p.setPen(QColor(244, 248, 255));
    p.drawText(QRectF(0, 280, 490, 50), Qt::AlignCenter, "Varlock Tessel");

    QFont sub("DejaVu Sans", 10);
    sub.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    p.setFont(sub);
    p.setPen(kGoldLight);
    p.drawText(QRectF(0, 330, 490, 24), Qt::AlignCenter, "SYSTEM CONTROL");

    p.setPen(QPen(QColor(236, 184, 72, 150), 1));
    p.drawLine(QPointF(150, 362.5), QPointF(340, 362.5));

    QFont small("DejaVu Sans", 8);
    p.setFont(small);
    p.setPen(QColor(170, 190, 215));
    p.drawText(QRectF(0, 372, 490, 20), Qt::AlignCenter,
               "Install and remove mods for Varlock, safely.");
    p.setPen(QColor(120, 140, 170));
    // The rectangle ends at 480, which leaves a margin of 10 at the right edge.
    p.drawText(QRectF(0, 410, 480, 20), Qt::AlignRight | Qt::AlignVCenter, "Version 2.1");
    return img;
}

// A demo mod's banner: a colour wash, a motif and the mod's name.
QImage MakeDemoBanner(const QString& title, const QString& tagline, QColor from, QColor to,
                      bool stars) {
    QImage img(468, 60, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, 0, 468, 60);
    bg.setColorAt(0, from);
    bg.setColorAt(1, to);
    p.fillRect(img.rect(), bg);
    if (stars) {
        // A fixed scatter, so that the picture is the same at every run.
        unsigned seed = 7;
        for (int i = 0; i < 90; ++i) {
            // The unsigned product wraps, which is well defined. Each star takes two steps of the
            // sequence, one for x and one for y, so adding or moving a step changes all later
            // stars. The first x comes out as 109.
            seed = seed * 1103515245u + 12345u;
            const double x = (seed >> 8) % 468;
            seed = seed * 1103515245u + 12345u;
            const double y = (seed >> 8) % 60;
            // Radii run from 0.4 to 1.3 and the alpha below from 120 to 249.
            const double r = 0.4 + ((seed >> 4) % 10) / 10.0;
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 120 + static_cast<int>((seed >> 3) % 130)));
            p.drawEllipse(QPointF(x, y), r, r);
        }
        QRadialGradient moon(QPointF(420, 22), 16);
        moon.setColorAt(0, QColor(255, 250, 225));
        moon.setColorAt(1, QColor(220, 215, 180));
        // The moon has no outline because the pen is still the NoPen set in the star loop.
        p.setBrush(moon);
        p.drawEllipse(QPointF(420, 22), 13, 13);
    } else {
        // Overlapping tiles, like texture swatches.
        for (int i = 0; i < 5; ++i) {
            // Hues go from 20 to 56 and the brightness from 240 down to 168; the alpha lets a
            // swatch show through the next one.
            QColor c = QColor::fromHsv((20 + i * 9) % 360, 160, 240 - i * 18, 170);
            p.setPen(QPen(QColor(60, 30, 10, 120), 1));
            p.setBrush(c);
            // Swatches 36 wide at steps of 24 overlap by 12. The last one ends at 330 + 96 + 36 =
            // 462, inside the 468 of the banner.
            p.drawRoundedRect(QRectF(330 + i * 24, 8 + (i % 2) * 8, 36, 36), 4, 4);
        }
    }
    QFont font("DejaVu Sans", 18, QFont::Bold);
    p.setFont(font);
    p.setPen(QColor(0, 0, 0, 110));
    p.drawText(QRectF(17, 5, 330, 30), Qt::AlignLeft | Qt::AlignVCenter, title);
    p.setPen(Qt::white);
    p.drawText(QRectF(16, 4, 330, 30), Qt::AlignLeft | Qt::AlignVCenter, title);
    QFont small("DejaVu Sans", 8);
    p.setFont(small);
    p.setPen(QColor(255, 255, 255, 210));
    p.drawText(QRectF(17, 36, 330, 16), Qt::AlignLeft | Qt::AlignVCenter, tagline);
    return img;
}

// Creates no folders: the one in the path must exist, or the save fails and is reported on stderr.
bool Save(const QImage& img, const QString& path, const char* format) {
    if (!img.save(path, format)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Qt needs this object before fonts can be used, so it comes ahead of every Make function.
    QGuiApplication app(argc, argv);
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    const QString images = root + "/images";
    const QString demo = root + "/demo";
    // The results are not looked at here: a folder that could not be made shows up as a failed
    // Save below.
    QDir().mkpath(images);
    QDir().mkpath(demo);
    // 24-bit colour for the bitmaps; the icon keeps its transparent corners. The demo banners
    // are Windows bitmap files, as mod packages carry them.
    const bool ok =
        Save(MakeIcon(), images + "/icon156.png", "PNG") &&
        Save(MakeBanner(1).convertToFormat(QImage::Format_RGB888), images + "/banner149.png",
             "PNG") &&
        Save(MakeBanner(2).convertToFormat(QImage::Format_RGB888), images + "/banner149@2x.png",
             "PNG") &&
        Save(MakeSplash(1).convertToFormat(QImage::Format_RGB888), images + "/splash155.png",
             "PNG") &&
        Save(MakeSplash(2).convertToFormat(QImage::Format_RGB888), images + "/splash155@2x.png",
             "PNG") &&
        Save(MakeDemoBanner("HD Texture Pack", "Sharper stone, wood and cloth for every level",
                            QColor(150, 60, 20), QColor(230, 150, 50), false)
                 .convertToFormat(QImage::Format_RGB888),
             demo + "/hd-textures.bmp", "BMP") &&
        Save(MakeDemoBanner("Night Sky", "A starry sky over Varlock, claimed for itself alone",
                            QColor(8, 12, 40), QColor(40, 40, 110), true)
                 .convertToFormat(QImage::Format_RGB888),
             demo + "/night-sky.bmp", "BMP");
    // The chain stops at the first picture that fails; those saved before it stay on disk, and the
    // exit code tells a calling script.
    return ok ? 0 : 1;
}
