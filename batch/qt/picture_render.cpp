/*
 * Paints the picture state into a new image of the asked size, black where nothing is drawn. It
 * reads no file and keeps nothing between calls: the caller supplies the decoded frame.
 */
#include "batch/qt/picture_render.h"

#include <QPainter>

namespace nd::batch {

QImage RenderPicture(const PictureState& state, QSize size, const QImage& frame) {
    QImage out(size, QImage::Format_RGB32);
    out.fill(Qt::black);
    // An empty size gives a null image, which a painter cannot draw on.
    if (size.isEmpty()) {
        return out;
    }
    QPainter painter(&out);
    if (state.kind == PictureState::Kind::Frame) {
        if (!frame.isNull()) {
            painter.drawImage(QRect(QPoint(0, 0), size), frame);
        }
        if (state.outline) {
            // An area of 400 x 300 gives a scale of 0.25, so a mark two columns wide would shrink
            // to half a pixel without the minimum below.
            const double sx = static_cast<double>(size.width()) / kDrawWidth;
            const double sy = static_cast<double>(size.height()) / kDrawHeight;
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::red);
            for (const auto& m : PlateOutline(state.region)) {
                // At least one screen pixel per mark, however small the area.
                painter.drawRect(QRectF(m.x0 * sx, m.y * sy, std::max(1.0, (m.x1 - m.x0 + 1) * sx),
                                        std::max(1.0, sy)));
            }
        }
    } else if (state.kind == PictureState::Kind::Gray && state.width > 0 && state.height > 0) {
        QImage gray(state.width, state.height, QImage::Format_RGB32);
        gray.fill(Qt::black);
        // Too few bytes leave the remaining pixels black; surplus bytes are ignored.
        const int n =
            std::min<int>(static_cast<int>(state.gray.size()), state.width * state.height);
        for (int i = 0; i < n; ++i) {
            // Where char is signed, bytes above 127 would otherwise turn negative.
            const int v = static_cast<unsigned char>(state.gray[static_cast<size_t>(i)]);
            gray.setPixel(i % state.width, i / state.width, qRgb(v, v, v));
        }
        {
            // The block ends this painter before the image is drawn.
            QPainter marks(&gray);
            for (size_t i = 0; i < state.marks.size(); ++i) {
                if (state.marks[i] > 0) {
                    marks.fillRect(static_cast<int>(i) % state.width,
                                   static_cast<int>(i) / state.width, 2, 2, Qt::red);
                }
            }
        }
        painter.drawImage(QRect(QPoint(0, 0), size), gray);
    }
    return out;
}

} // namespace nd::batch
