#include "widgets/round_rect.h"

#include <QQuickWindow>
#include <QSGGeometryNode>
#include <QSGVertexColorMaterial>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

using Vertex = QSGGeometry::ColoredPoint2D;

struct Rgba {
    uchar r = 0, g = 0, b = 0, a = 0;
};

// The vertex colours are premultiplied.
Rgba premultiplied(const QColor &color)
{
    const float a = color.alphaF();
    auto channel = [a](float value) { return uchar(std::lround(value * a * 255.0f)); };
    return {channel(color.redF()), channel(color.greenF()), channel(color.blueF()), uchar(std::lround(a * 255.0f))};
}

struct Shape {
    qreal width = 0;
    qreal height = 0;
    qreal radius = 0;
    int segments = 1; // per corner
};

Vertex vertex(qreal x, qreal y, Rgba c)
{
    Vertex v;
    v.set(float(x), float(y), c.r, c.g, c.b, c.a);
    return v;
}

// The centres of the corners' arcs for the outline moved inward by `inset`, from the top-left corner
// on, clockwise: the shape's own until the inset passes the radius, then the square corners.
std::array<QPointF, 4> cornerCentres(const Shape &shape, qreal inset)
{
    const qreal reach = std::max(shape.radius, inset);
    return {QPointF(reach, reach), QPointF(shape.width - reach, reach),
            QPointF(shape.width - reach, shape.height - reach), QPointF(reach, shape.height - reach)};
}

// The outline moved inward by `inset` (outward when negative), `segments` + 1 points per corner from
// the top-left corner on, clockwise. The corners keep their centres, so the arcs stay concentric, and
// turn square once the inset passes the radius.
void appendLoop(std::vector<Vertex> &vertices, const Shape &shape, qreal inset, Rgba c)
{
    const qreal arc = std::max(shape.radius - inset, qreal(0));
    const auto centres = cornerCentres(shape, inset);
    for (int k = 0; k < 4; ++k) {
        const qreal start = M_PI + k * M_PI_2;
        for (int i = 0; i <= shape.segments; ++i) {
            const qreal angle = start + M_PI_2 * i / shape.segments;
            vertices.push_back(vertex(centres[k].x() + arc * std::cos(angle), centres[k].y() + arc * std::sin(angle), c));
        }
    }
}

// Two triangles per step between two loops of the same length.
void appendStrip(std::vector<quint16> &indices, int outer, int inner, int length)
{
    for (int i = 0; i < length; ++i) {
        const int j = (i + 1) % length;
        indices.insert(indices.end(), {quint16(outer + i), quint16(outer + j), quint16(inner + j),
                                       quint16(outer + i), quint16(inner + j), quint16(inner + i)});
    }
}

// The inside of the loop at `loop`: a fan in each corner around its centre, and the cross of five
// rectangles between the corners, so that only a few edges run the whole width.
void appendInterior(std::vector<Vertex> &vertices, std::vector<quint16> &indices, const Shape &shape, int loop,
                    qreal inset, Rgba c)
{
    const int centre = int(vertices.size());
    for (const QPointF &p : cornerCentres(shape, inset))
        vertices.push_back(vertex(p.x(), p.y(), c));
    const int n = shape.segments;
    auto point = [&](int corner, int i) { return quint16(loop + corner * (n + 1) + i); };
    auto quad = [&](quint16 a, quint16 b, quint16 c2, quint16 d) { indices.insert(indices.end(), {a, b, c2, a, c2, d}); };
    if (shape.radius > inset) {
        for (int k = 0; k < 4; ++k) {
            for (int i = 0; i < n; ++i)
                indices.insert(indices.end(), {quint16(centre + k), point(k, i), point(k, i + 1)});
        }
    }
    for (int k = 0; k < 4; ++k) // the side between corner k and the next
        quad(point(k, n), point((k + 1) % 4, 0), quint16(centre + (k + 1) % 4), quint16(centre + k));
    quad(quint16(centre), quint16(centre + 1), quint16(centre + 2), quint16(centre + 3));
}

// Vertex colours drawn without blending, for an inside that is wholly opaque. A type of its own keeps
// it out of the blended batches.
class OpaqueVertexColorMaterial : public QSGVertexColorMaterial {
public:
    OpaqueVertexColorMaterial() { setFlag(Blending, false); }
    QSGMaterialType *type() const override
    {
        static QSGMaterialType type;
        return &type;
    }
};

QSGGeometryNode *newNode(QSGMaterial *material)
{
    auto *node = new QSGGeometryNode;
    node->setMaterial(material);
    node->setFlag(QSGNode::OwnsMaterial);
    auto *geometry = new QSGGeometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), 0, 0, QSGGeometry::UnsignedShortType);
    geometry->setDrawingMode(QSGGeometry::DrawTriangles);
    node->setGeometry(geometry);
    node->setFlag(QSGNode::OwnsGeometry);
    return node;
}

void upload(QSGGeometryNode *node, const std::vector<Vertex> &vertices, const std::vector<quint16> &indices)
{
    auto *geometry = node->geometry();
    geometry->allocate(int(vertices.size()), int(indices.size()));
    std::copy(vertices.begin(), vertices.end(), geometry->vertexDataAsColoredPoint2D());
    std::copy(indices.begin(), indices.end(), geometry->indexDataAsUShort());
    node->markDirty(QSGNode::DirtyGeometry);
}

} // namespace

RoundRect::RoundRect(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

void RoundRect::setColor(const QColor &color)
{
    if (color == color_) return;
    color_ = color;
    update();
    emit colorChanged();
}

void RoundRect::setRadius(qreal radius)
{
    if (qFuzzyCompare(radius, radius_)) return;
    radius_ = radius;
    update();
    emit radiusChanged();
}

void RoundRect::setBorderWidth(qreal width)
{
    if (qFuzzyCompare(width, borderWidth_)) return;
    borderWidth_ = width;
    update();
    emit borderChanged();
}

void RoundRect::setBorderColor(const QColor &color)
{
    if (color == borderColor_) return;
    borderColor_ = color;
    update();
    emit borderChanged();
}

void RoundRect::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) update();
}

QSGNode *RoundRect::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    const qreal w = width();
    const qreal h = height();
    const bool filled = color_.alpha() > 0;
    const qreal border = borderColor_.alpha() > 0 ? std::clamp(borderWidth_, qreal(0), std::min(w, h) / 2) : 0;
    if (w <= 0 || h <= 0 || (!filled && border <= 0)) {
        delete old;
        return nullptr;
    }

    // Half a device pixel each side of an edge is blended.
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1;
    const qreal aa = 0.5 / dpr;
    Shape shape{w, h, std::clamp(radius_, qreal(0), std::min(w, h) / 2), 1};
    shape.segments = std::clamp(int(std::ceil((shape.radius + aa) * dpr * M_PI_2 / 3)), 1, 24);
    const int length = 4 * (shape.segments + 1);

    const Rgba fill = premultiplied(color_);
    const Rgba edge = border > 0 ? premultiplied(borderColor_) : fill;
    std::vector<Vertex> vertices;
    std::vector<quint16> indices;
    vertices.reserve(4 * length + 4);
    indices.reserve(4 * length * 6 + 4 * shape.segments * 3 + 30);

    appendLoop(vertices, shape, -aa, Rgba{});
    appendLoop(vertices, shape, aa, edge);
    appendStrip(indices, 0, length, length);
    int inner = length;
    qreal innerInset = aa;
    if (border > 0) {
        const qreal borderEnd = std::max(border - aa, aa);
        appendLoop(vertices, shape, borderEnd, edge);
        appendLoop(vertices, shape, borderEnd + 2 * aa, filled ? fill : Rgba{});
        appendStrip(indices, length, 2 * length, length);
        appendStrip(indices, 2 * length, 3 * length, length);
        inner = 3 * length;
        innerInset = borderEnd + 2 * aa;
    }
    const bool hasInterior = filled && innerInset * 2 < std::min(w, h);
    // An opaque inside is drawn apart, without blending: a software renderer then writes its pixels
    // straight out instead of reading each one back to blend it.
    const bool opaqueInterior = hasInterior && fill.a == 255;
    std::vector<Vertex> interiorVertices;
    std::vector<quint16> interiorIndices;
    if (opaqueInterior) {
        const int loop = int(interiorVertices.size());
        appendLoop(interiorVertices, shape, innerInset, fill);
        appendInterior(interiorVertices, interiorIndices, shape, loop, innerInset, fill);
    } else if (hasInterior) {
        appendInterior(vertices, indices, shape, inner, innerInset, fill);
    }

    auto *node = static_cast<QSGGeometryNode *>(old);
    if (!node) node = newNode(new QSGVertexColorMaterial);
    upload(node, vertices, indices);
    auto *inside = static_cast<QSGGeometryNode *>(node->firstChild());
    if (opaqueInterior) {
        if (!inside) {
            inside = newNode(new OpaqueVertexColorMaterial);
            node->appendChildNode(inside);
        }
        upload(inside, interiorVertices, interiorIndices);
    } else {
        delete inside;
    }
    return node;
}
