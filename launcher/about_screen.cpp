/*
 * Paints the logo in code, without an image file, and builds the About dialog around it.
 * MakeLogo() scales its shapes from the requested size, so the launcher window can use it with
 * other measures. The widgets are children of the dialog, which deletes them, and OK closes it
 * through accept().
 */
#include "launcher/about_screen.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "launcher/launcher_controller.h"

namespace nd::launcher {

QPixmap MakeLogo(int width, int height) {
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The plate's circle takes the smaller side less 2 pixels at each edge, which leaves room for
    // its outline: 320 x 80 gives d = 76, from 2 to 78.
    const int d = std::min(width, height) - 4;
    const QRectF plate(2, 2, d, d);
    p.setPen(QPen(QColor(90, 90, 90), 2));
    p.setBrush(QColor(236, 236, 228));
    p.drawEllipse(plate);
    QPainterPath worm;
    const double cx = plate.center().x(), cy = plate.center().y(), r = d / 2.0;
    worm.moveTo(cx - r * 0.55, cy + r * 0.1);
    worm.cubicTo(cx - r * 0.3, cy - r * 0.45, cx, cy + r * 0.45, cx + r * 0.25, cy - r * 0.05);
    worm.cubicTo(cx + r * 0.4, cy - r * 0.3, cx + r * 0.5, cy - r * 0.1, cx + r * 0.55,
                 cy - r * 0.2);
    p.setPen(QPen(QColor(50, 45, 40), std::max(3.0, d / 14.0), Qt::SolidLine, Qt::RoundCap));
    // Without this the plate's brush would still be set, and drawPath() would fill the open curve
    // as if it were closed.
    p.setBrush(Qt::NoBrush);
    p.drawPath(worm);
    // The name is drawn only when there is room beside the plate: 320 > 80 + 20, so the text
    // starts at x = 88 and has 232 pixels.
    if (width > height + 20) {
        QFont font = p.font();
        font.setPointSizeF(height * 0.32);
        font.setBold(true);
        p.setFont(font);
        p.setPen(QColor(40, 70, 110));
        p.drawText(QRectF(d + 12, 0, width - d - 12, height), Qt::AlignVCenter | Qt::AlignLeft,
                   "nemadesk");
    }
    return pixmap;
}

AboutScreen::AboutScreen(QWidget* parent) : QDialog(parent) {
    setObjectName("About");
    setWindowTitle("About");
    auto* layout = new QVBoxLayout(this);
    auto* logo = new QLabel(this);
    logo->setObjectName("Image1");
    logo->setPixmap(MakeLogo(320, 80));
    logo->setAlignment(Qt::AlignCenter);
    auto* version = new QLabel(QString::fromStdString(VersionText()), this);
    version->setObjectName("Label_Version");
    version->setAlignment(Qt::AlignCenter);
    auto* credits = new QLabel("Motility instrument software for small worms.\n"
                               "Acquisition, detection, tracking and motility reports.\n\n"
                               "Contact: the instrument team of your laboratory.",
                               this);
    credits->setAlignment(Qt::AlignCenter);
    auto* ok = new QPushButton("OK", this);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(logo);
    layout->addWidget(version);
    layout->addWidget(credits);
    layout->addWidget(ok, 0, Qt::AlignCenter);
}

} // namespace nd::launcher
