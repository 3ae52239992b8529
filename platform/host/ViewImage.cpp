// Pictures of the 3D view: standard view directions, the part's triangles
// from a private mesh, a depth-buffer rasteriser for PNG and a back-to-front
// painter for SVG; cairo encodes both.
#include "platform/host/ViewImage.h"

#include <algorithm>
#include <array>
#include <map>
#include <cmath>
#include <limits>
#include <memory>

#include <cairo-svg.h>
#include <cairo.h>

#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_Copy.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <Poly_PolygonOnTriangulation.hxx>
#include <Poly_Triangulation.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopLoc_Location.hxx>
#include <TopTools_MapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>

#include "platform/host/HostApi.h"
#include "platform/host/View3D.h"
#include "platform/kernel/MbMeshFaces.h"
#include "platform/os/Folders.h"

namespace zavek::host {

namespace {

// A zero vector is left as it is instead of being divided by 0; a triangle without area thus gets
// the darkest shade in Shade.
void Normalize(double v[3])
{
    double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 0)
        for (int k = 0; k < 3; ++k)
            v[k] /= l;
}

double Dot(const double a[3], const double b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

std::string Lower(std::string s)
{
    // ASCII letters only, so the result does not depend on the locale and the bytes of UTF-8
    // characters in a path stay as they are.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool EndsWith(const std::string& s, const std::string& end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

struct Rgb {
    double r, g, b;  // 0..255
};

Rgb ColorOf(int32_t c, double k = 1.0)
{
    auto u = static_cast<uint32_t>(c);
    // Red is the lowest byte: 0x0000FF gives r = 255. The factor k scales the brightness; the
    // results are not limited here but in Pixel.
    return {(u & 0xFF) * k, ((u >> 8) & 0xFF) * k, ((u >> 16) & 0xFF) * k};
}

uint32_t Pixel(const Rgb& c)
{
    auto clamp = [](double v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 255.0))); };
    // Rounds and limits each channel, then packs red highest, the opposite order of ColorOf's
    // input: red goes in there as 0x0000FF and comes out here as 0xFF0000.
    return (clamp(c.r) << 16) | (clamp(c.g) << 8) | clamp(c.b);
}

cairo_status_t AppendToString(void* closure, const unsigned char* data, unsigned int length)
{
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using ContextPtr = std::unique_ptr<cairo_t, ContextDeleter>;

// Limits the memory of the raster: 8192 x 8192 pixels with 4 bytes of colour and 4 of depth take
// 512 MiB. The line sampling in RenderPng uses it too.
constexpr int kMaxSide = 8192;

} // namespace

bool ParseStandardView(const std::string& text, StandardView& view)
{
    std::string t = Lower(text);
    if (t == "iso")
        view = StandardView::Iso;
    else if (t == "top")
        view = StandardView::Top;
    else if (t == "front")
        view = StandardView::Front;
    else
        return false;
    return true;
}

const char* StandardViewName(StandardView view)
{
    switch (view) {
    case StandardView::Top: return "top";
    case StandardView::Front: return "front";
    default: return "iso";
    }
}

ViewImage::ViewImage(const ViewImageOptions& options) : options_(options)
{
    // Screen right, screen up and the direction towards the viewer.
    switch (options_.view) {
    case StandardView::Top: {
        // In each view the right, up and viewer directions are unit vectors at right angles, and
        // right x up points to the viewer; a changed view must keep this or the picture is
        // mirrored.
        double r[3] = {1, 0, 0}, u[3] = {0, 1, 0}, v[3] = {0, 0, 1};
        std::copy(r, r + 3, right_), std::copy(u, u + 3, up_), std::copy(v, v + 3, toViewer_);
        break;
    }
    case StandardView::Front: {
        double r[3] = {1, 0, 0}, u[3] = {0, 0, 1}, v[3] = {0, -1, 0};
        std::copy(r, r + 3, right_), std::copy(u, u + 3, up_), std::copy(v, v + 3, toViewer_);
        break;
    }
    default: {
        // From the front-right-top corner: +X, -Y and +Z faces are seen.
        double r[3] = {1, 1, 0}, u[3] = {-1, 1, 2}, v[3] = {1, -1, 1};
        // The lengths before this are the roots of 2, 6 and 3; left so, the axes would stretch the
        // picture unevenly.
        Normalize(r), Normalize(u), Normalize(v);
        std::copy(r, r + 3, right_), std::copy(u, u + 3, up_), std::copy(v, v + 3, toViewer_);
        break;
    }
    }
    // A light from above the viewer's shoulder, so that faces differ.
    for (int k = 0; k < 3; ++k)
        light_[k] = toViewer_[k] + 0.5 * up_[k] + 0.2 * right_[k];
    // As the axes stand at right angles, a face turned straight to the viewer gets 1 / sqrt(1 +
    // 0.25 + 0.04) = 0.88 of the light and, in Shade, a brightness of about 0.92.
    Normalize(light_);
}

ViewImage::~ViewImage() = default;

bool ViewImage::AddShape(const TopoDS_Shape& shape)
{
    if (shape.IsNull())
        return false;
    size_t before = triangles_.size();
    try {
        // A copy with its own geometry: meshing the shared shape would attach
        // triangulations to the document's body.
        BRepBuilderAPI_Copy copier(shape, Standard_True, Standard_False);
        if (!copier.IsDone())
            return false;
        TopoDS_Shape copy = copier.Shape();
        Bnd_Box box;
        BRepBndLib::Add(copy, box);
        if (box.IsVoid())
            return false;
        // 0.2 percent of the box diagonal, so small and large parts get similar detail on screen:
        // a diagonal of 100 gives 0.2. The floor of 0.001 stops tiny parts from asking for an ever
        // finer mesh.
        double deflection = std::max(std::sqrt(box.SquareExtent()) * 0.002, 1e-3);
        if (!MbMeshFaces(copy, deflection, 0.35, false))
            return false;
        TopTools_MapOfShape drawnEdges;
        for (TopExp_Explorer fx(copy, TopAbs_FACE); fx.More(); fx.Next()) {
            const TopoDS_Face& face = TopoDS::Face(fx.Current());
            TopLoc_Location location;
            Handle(Poly_Triangulation) mesh = BRep_Tool::Triangulation(face, location);
            if (mesh.IsNull())
                continue;
            // The mesh is stored in the face's own coordinates; each node must be moved by the
            // face's location, or faces placed elsewhere would land wrong.
            gp_Trsf place = location.Transformation();
            auto node = [&](int i, double p[3]) {
                gp_Pnt q = mesh->Node(i).Transformed(place);
                p[0] = q.X(), p[1] = q.Y(), p[2] = q.Z();
            };
            // Triangles and nodes count from 1 in Open CASCADE. The order of the corners is taken
            // as stored, even for reversed faces, since Shade lights both sides.
            for (int i = 1; i <= mesh->NbTriangles(); ++i) {
                int n1, n2, n3;
                mesh->Triangle(i).Get(n1, n2, n3);
                double a[3], b[3], c[3];
                node(n1, a), node(n2, b), node(n3, c);
                AddTriangle(a, b, c, options_.partColor);
            }
            for (TopExp_Explorer ex(face, TopAbs_EDGE); ex.More(); ex.Next()) {
                const TopoDS_Edge& edge = TopoDS::Edge(ex.Current());
                // An edge shared by two faces is met once per face; the map lets only the first
                // through, whatever its orientation. Degenerated edges have no length in space.
                if (BRep_Tool::Degenerated(edge) || !drawnEdges.Add(edge))
                    continue;
                Handle(Poly_PolygonOnTriangulation) polygon = BRep_Tool::PolygonOnTriangulation(edge, mesh, location);
                if (polygon.IsNull())
                    continue;
                // The polygon holds node numbers of this face's mesh, so the edge line runs
                // exactly along triangle corners; n nodes make n - 1 segments.
                const TColStd_Array1OfInteger& nodes = polygon->Nodes();
                for (int i = nodes.Lower(); i < nodes.Upper(); ++i) {
                    double a[3], b[3];
                    node(nodes(i), a), node(nodes(i + 1), b);
                    AddLine(a, b, options_.partEdgeColor, 1);
                }
            }
        }
    } catch (const Standard_Failure&) {
        triangles_.resize(before);
        return false;
    }
    return triangles_.size() > before;
}

void ViewImage::AddScene(const Scene& scene)
{
    for (const auto& entry : scene.Objects()) {
        const auto& o = entry.second; // a named reference: lambdas capture it (clang 14 refuses a binding)
        if (!o.visible || o.VertexCount() == 0)
            continue;
        auto vertex = [&o](int32_t i) { return &o.vertices[3 * static_cast<size_t>(i)]; };
        if (o.kind == SceneObject::Kind::Mesh) {
            // The value called transparency acts as opacity: 1 hides what lies behind, 0 is
            // invisible, and then the outline is left out too.
            double opacity = std::clamp(o.material[4], 0.0, 1.0);
            if (opacity <= 0)
                continue;
            for (size_t t = 0; t + 2 < o.indices.size(); t += 3)
                AddTriangle(vertex(o.indices[t]), vertex(o.indices[t + 1]), vertex(o.indices[t + 2]), o.color,
                            opacity);
            AddOutline(o.vertices, o.indices, o.color);
        } else if (o.kind == SceneObject::Kind::Polyline) {
            size_t strip = 0;
            for (size_t i = 0; i < o.indices.size(); ++strip) {
                size_t count = static_cast<size_t>(o.indices[i]);
                int32_t color = strip < o.stripColors.size() ? o.stripColors[strip] : o.color;
                // A strip of n points gives n - 1 segments: 3 0 1 2 draws 0-1 and 1-2. Strips of 0
                // or 1 points draw nothing but still use up their colour.
                for (size_t k = 1; k < count; ++k)
                    AddLine(vertex(o.indices[i + k]), vertex(o.indices[i + k + 1]), color, std::max(o.lineWidth, 1));
                i += count + 1;
            }
        }
    }
}

void ViewImage::AddOutline(const std::vector<double>& vertices, const std::vector<int32_t>& indices, int32_t color)
{
    // Edges by their end points (corners are often repeated per triangle):
    // an edge of one triangle only, or between triangles meeting at a fold,
    // is drawn in a darker shade of the mesh.
    struct Edge {
        int count = 0;
        double normal[3] = {0, 0, 0};
        bool fold = false;
        const double* a = nullptr;
        const double* b = nullptr;
    };
    auto key = [](const double* p) {
        // Corners are compared after rounding to 5 decimals: 1.000001 and 1.0 both give 100000.
        // Comparing the doubles directly would split edges whose corners differ by a rounding
        // error.
        return std::array<long long, 3>{std::llround(p[0] * 1e5), std::llround(p[1] * 1e5), std::llround(p[2] * 1e5)};
    };
    std::map<std::pair<std::array<long long, 3>, std::array<long long, 3>>, Edge> edges;
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        const double* p[3];
        for (int k = 0; k < 3; ++k)
            p[k] = &vertices[3 * static_cast<size_t>(indices[t + k])];
        double u[3], v[3], n[3];
        for (int k = 0; k < 3; ++k)
            u[k] = p[1][k] - p[0][k], v[k] = p[2][k] - p[0][k];
        n[0] = u[1] * v[2] - u[2] * v[1];
        n[1] = u[2] * v[0] - u[0] * v[2];
        n[2] = u[0] * v[1] - u[1] * v[0];
        Normalize(n);
        for (int k = 0; k < 3; ++k) {
            const double* a = p[k];
            const double* b = p[(k + 1) % 3];
            auto ka = key(a), kb = key(b);
            // The smaller key goes first, so the edge is found from either triangle, whichever way
            // round it runs there.
            Edge& e = edges[ka < kb ? std::make_pair(ka, kb) : std::make_pair(kb, ka)];
            if (e.count == 0) {
                std::copy(n, n + 3, e.normal);
                e.a = a, e.b = b;
            } else if (std::fabs(Dot(e.normal, n)) < 0.85) {
                // The absolute value keeps neighbours of opposite winding in one plane from
                // counting as a fold. On a box, two sides give 0 and their edge is drawn; the two
                // halves of one side give 1 and the diagonal stays away.
                e.fold = true;  // more than about 30 degrees
            }
            ++e.count;
        }
    }
    // For red, 0x0000FF, dark is 0x8C0000 (255 x 0.55 rounds to 140) and outline becomes 0x00008C.
    const int32_t dark = static_cast<int32_t>(Pixel(ColorOf(color, 0.55)));
    // Pixel gives 0xRRGGBB; the lines keep colours as 0x00BBGGRR.
    const int32_t outline = ((dark & 0xFF) << 16) | (dark & 0xFF00) | ((dark >> 16) & 0xFF);
    for (const auto& [k, e] : edges)
        if (e.count == 1 || e.fold)
            AddLine(e.a, e.b, outline, 1);
}

void ViewImage::AddTriangle(const double a[3], const double b[3], const double c[3], int32_t color, double opacity)
{
    Triangle t;
    for (int k = 0; k < 3; ++k)
        t.p[0][k] = a[k], t.p[1][k] = b[k], t.p[2][k] = c[k];
    t.color = color;
    t.opacity = opacity;
    triangles_.push_back(t);
}

void ViewImage::AddLine(const double a[3], const double b[3], int32_t color, int width)
{
    Line l;
    for (int k = 0; k < 3; ++k)
        l.p[0][k] = a[k], l.p[1][k] = b[k];
    l.color = color;
    // At least 1, so that a line covers a pixel; at most 16, whatever width the object asks for.
    l.width = std::clamp(width, 1, 16);
    lines_.push_back(l);
}

void ViewImage::FitView()
{
    double lo[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    // The ranges start inverted, so the first point sets both ends; with no points lo stays above
    // hi, which is the test for an empty picture below.
    double hi[2] = {-lo[0], -lo[1]};
    double lo3[3] = {lo[0], lo[0], lo[0]}, hi3[3] = {hi[0], hi[0], hi[0]};
    auto add = [&](const double p[3]) {
        double x = Dot(p, right_), y = Dot(p, up_);
        lo[0] = std::min(lo[0], x), hi[0] = std::max(hi[0], x);
        lo[1] = std::min(lo[1], y), hi[1] = std::max(hi[1], y);
        for (int k = 0; k < 3; ++k)
            lo3[k] = std::min(lo3[k], p[k]), hi3[k] = std::max(hi3[k], p[k]);
    };
    for (const auto& t : triangles_)
        for (const auto& p : t.p)
            add(p);
    for (const auto& l : lines_)
        for (const auto& p : l.p)
            add(p);
    fit_ = Fit{};
    depthBias_ = 0;
    if (lo[0] > hi[0])
        return;
    double dx = hi[0] - lo[0], dy = hi[1] - lo[1];
    double usable = 0.9;
    double sx = dx > 1e-9 ? options_.width * usable / dx : 0, sy = dy > 1e-9 ? options_.height * usable / dy : 0;
    // The tighter side decides, to keep the proportions: 100 x 50 units in 800 x 600 pixels give
    // 7.2 and 10.8, so 7.2, leaving 5 percent of the width free at either end. A side without
    // extent gives 0 and is left out of the minimum; a single point gets 1.
    fit_.scale = sx > 0 && sy > 0 ? std::min(sx, sy) : std::max({sx, sy, 1.0});
    fit_.cx = (lo[0] + hi[0]) / 2;
    fit_.cy = (lo[1] + hi[1]) / 2;
    double d[3] = {hi3[0] - lo3[0], hi3[1] - lo3[1], hi3[2] - lo3[2]};
    // Lines lying on a surface must win against it; a hair of the extent.
    depthBias_ = std::max(std::sqrt(Dot(d, d)) * 2e-3, 1e-6);
}

void ViewImage::ToScreen(const double p[3], double s[3]) const
{
    // The centre of the model goes to the centre of the picture, and y is turned over because
    // pixel rows grow downwards. The depth in s[2] is not scaled and grows towards the viewer.
    // FitView must have run.
    s[0] = options_.width / 2.0 + (Dot(p, right_) - fit_.cx) * fit_.scale;
    s[1] = options_.height / 2.0 - (Dot(p, up_) - fit_.cy) * fit_.scale;
    s[2] = Dot(p, toViewer_);
}

void ViewImage::Project(const double p[3], double& px, double& py) const
{
    double s[3];
    ToScreen(p, s);
    px = s[0], py = s[1];
}

double ViewImage::Shade(const Triangle& t) const
{
    double u[3], v[3], n[3];
    for (int k = 0; k < 3; ++k)
        u[k] = t.p[1][k] - t.p[0][k], v[k] = t.p[2][k] - t.p[0][k];
    n[0] = u[1] * v[2] - u[2] * v[1];
    n[1] = u[2] * v[0] - u[0] * v[2];
    n[2] = u[0] * v[1] - u[1] * v[0];
    // With unit vectors the result lies between 0.3, edge-on to the light, and 1, facing it, so no
    // face goes black.
    Normalize(n);
    // Two-sided: faces of open meshes are seen from either side.
    return 0.3 + 0.7 * std::fabs(Dot(n, light_));
}

bool ViewImage::Write(const std::string& path, std::string& error)
{
    if (options_.width <= 0 || options_.height <= 0 || options_.width > kMaxSide || options_.height > kMaxSide) {
        error = "the picture size must lie between 1 and " + std::to_string(kMaxSide) + " pixels";
        return false;
    }
    std::string ext = Lower(path);
    bool png = EndsWith(ext, ".png"), svg = EndsWith(ext, ".svg");
    if (!png && !svg) {
        error = "the picture file must end with .png or .svg";
        return false;
    }
    // Must come after the last shape and before either renderer: both place points and lift lines
    // by the values it sets.
    FitView();
    std::string data = png ? RenderPng(error) : RenderSvg(error);
    // An empty string is the renderers' sign of failure; error is set already and no file is
    // touched.
    if (data.empty())
        return false;
    return os::WriteFileAtomic(path, data, &error);
}

std::string ViewImage::RenderPng(std::string& error) const
{
    const int w = options_.width, h = options_.height;
    std::vector<uint32_t> colour(static_cast<size_t>(w) * h, Pixel(ColorOf(options_.background)));
    // Minus infinity is farther than any point, so the first primitive at a pixel passes. The
    // passes below share this buffer: solid triangles, then lines, then see-through triangles.
    std::vector<float> depth(colour.size(), -std::numeric_limits<float>::infinity());

    // Triangles: edge functions at pixel centres, depth interpolated.
    auto fill = [&](const Triangle& t, bool blend) {
        double s[3][3];
        for (int i = 0; i < 3; ++i)
            ToScreen(t.p[i], s[i]);
        // Twice the signed area; its sign depends on the winding. Triangles seen edge-on are
        // skipped, as the weights divide by it.
        double area = (s[1][0] - s[0][0]) * (s[2][1] - s[0][1]) - (s[2][0] - s[0][0]) * (s[1][1] - s[0][1]);
        if (std::fabs(area) < 1e-12)
            return;
        int x0 = std::max(0, static_cast<int>(std::floor(std::min({s[0][0], s[1][0], s[2][0]}))));
        int x1 = std::min(w - 1, static_cast<int>(std::ceil(std::max({s[0][0], s[1][0], s[2][0]}))));
        int y0 = std::max(0, static_cast<int>(std::floor(std::min({s[0][1], s[1][1], s[2][1]}))));
        int y1 = std::min(h - 1, static_cast<int>(std::ceil(std::max({s[0][1], s[1][1], s[2][1]}))));
        if (x0 > x1 || y0 > y1)
            return;
        uint32_t solid = Pixel(ColorOf(t.color, Shade(t)));
        Rgb src = ColorOf(t.color, Shade(t));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                double px = x + 0.5, py = y + 0.5;
                // Weights of the three corners; dividing by the signed area makes them positive
                // inside for either winding. For corners (0,0), (4,0) and (0,4), the first pixel
                // is tested at (0.5,0.5): the area is 16 and the weights are 0.75, 0.125 and
                // 0.125, so it is filled.
                double w0 = ((s[1][0] - px) * (s[2][1] - py) - (s[2][0] - px) * (s[1][1] - py)) / area;
                double w1 = ((s[2][0] - px) * (s[0][1] - py) - (s[0][0] - px) * (s[2][1] - py)) / area;
                double w2 = 1 - w0 - w1;
                if (w0 < 0 || w1 < 0 || w2 < 0)
                    continue;
                float z = static_cast<float>(w0 * s[0][2] + w1 * s[1][2] + w2 * s[2][2]);
                size_t at = static_cast<size_t>(y) * w + x;
                if (z < depth[at])
                    continue;
                if (!blend) {
                    depth[at] = z;
                    colour[at] = solid;
                } else {
                    // Depth is not written, so several see-through layers add up. With opacity
                    // 0.25, a source of 200 over 100 gives 50 + 75 = 125.
                    uint32_t d = colour[at];
                    double a = t.opacity;
                    colour[at] = Pixel({a * src.r + (1 - a) * ((d >> 16) & 0xFF), a * src.g + (1 - a) * ((d >> 8) & 0xFF),
                                        a * src.b + (1 - a) * (d & 0xFF)});
                }
            }
    };
    for (const auto& t : triangles_)
        if (t.opacity >= 1.0)
            fill(t, false);

    for (const auto& l : lines_) {
        double a[3], b[3];
        ToScreen(l.p[0], a);
        ToScreen(l.p[1], b);
        // At most one pixel per step along the longer axis, so no gaps appear: 10.2 to 14.7 takes
        // 5 steps.
        double steps = std::ceil(std::max(std::fabs(b[0] - a[0]), std::fabs(b[1] - a[1])));
        // The negated test also catches NaN, which must not reach the conversion to int.
        if (!(steps < 4.0 * kMaxSide))
            steps = 4.0 * kMaxSide;  // a segment far outside: sampled coarsely
        int n = static_cast<int>(steps);
        uint32_t c = Pixel(ColorOf(l.color));
        // Width 4 covers one pixel before the point, the point and two after it; width 1 only the
        // point itself.
        int half = (l.width - 1) / 2;
        for (int i = 0; i <= n; ++i) {
            double f = n == 0 ? 0 : static_cast<double>(i) / n;
            double x = a[0] + f * (b[0] - a[0]), y = a[1] + f * (b[1] - a[1]);
            float z = static_cast<float>(a[2] + f * (b[2] - a[2]) + depthBias_);
            int cx = static_cast<int>(std::floor(x)) - half, cy = static_cast<int>(std::floor(y)) - half;
            for (int py = cy; py < cy + l.width; ++py)
                for (int px = cx; px < cx + l.width; ++px) {
                    if (px < 0 || py < 0 || px >= w || py >= h)
                        continue;
                    size_t at = static_cast<size_t>(py) * w + px;
                    if (z < depth[at])
                        continue;
                    // Lines write depth, so a see-through mesh behind a line does not tint it,
                    // while one in front does.
                    depth[at] = z;
                    colour[at] = c;
                }
        }
    }

    // See-through meshes last, far ones first, over what they cover.
    std::vector<const Triangle*> clear;
    for (const auto& t : triangles_)
        if (t.opacity < 1.0)
            clear.push_back(&t);
    auto meanDepth = [this](const Triangle* t) {
        return (Dot(t->p[0], toViewer_) + Dot(t->p[1], toViewer_) + Dot(t->p[2], toViewer_)) / 3;
    };
    // Depth grows towards the viewer, so ascending order blends far triangles first, and the
    // result depends on that order. Equal depths keep the order in which they were added.
    std::stable_sort(clear.begin(), clear.end(),
                     [&](const Triangle* x, const Triangle* y) { return meanDepth(x) < meanDepth(y); });
    for (const Triangle* t : clear)
        fill(*t, true);

    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        error = std::string("the picture was not made: ") + cairo_status_to_string(cairo_surface_status(surface.get()));
        return {};
    }
    cairo_surface_flush(surface.get());
    unsigned char* pixels = cairo_image_surface_get_data(surface.get());
    int stride = cairo_image_surface_get_stride(surface.get());
    // Copied row by row, since the stride may be wider than w pixels. Pixel's layout is that of
    // RGB24: 32 bits each, with the top byte unused. cairo wants the flush before such direct
    // access and the dirty mark after it.
    for (int y = 0; y < h; ++y)
        std::copy_n(&colour[static_cast<size_t>(y) * w], w, reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(y) * stride));
    cairo_surface_mark_dirty(surface.get());
    std::string out;
    cairo_status_t status = cairo_surface_write_to_png_stream(surface.get(), AppendToString, &out);
    if (status != CAIRO_STATUS_SUCCESS || out.empty()) {
        error = std::string("the picture was not encoded: ") + cairo_status_to_string(status);
        return {};
    }
    return out;
}

std::string ViewImage::RenderSvg(std::string& error) const
{
    // Primitives back to front by their depth (lines by their nearest end,
    // lifted like in the raster so that they stay above their surface).
    struct Item {
        double depth;
        const Triangle* triangle;
        const Line* line;
    };
    std::vector<Item> items;
    items.reserve(triangles_.size() + lines_.size());
    for (const auto& t : triangles_)
        items.push_back({(Dot(t.p[0], toViewer_) + Dot(t.p[1], toViewer_) + Dot(t.p[2], toViewer_)) / 3, &t, nullptr});
    for (const auto& l : lines_)
        items.push_back({std::max(Dot(l.p[0], toViewer_), Dot(l.p[1], toViewer_)) + depthBias_, nullptr, &l});
    // There is no depth buffer here: each primitive is painted whole, so this order alone decides
    // what covers what.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.depth < b.depth; });

    // Declared before the surface and so destroyed after it: cairo may write into it until the
    // surface is finished.
    std::string out;
    SurfacePtr surface(cairo_svg_surface_create_for_stream(AppendToString, &out, options_.width, options_.height));
    ContextPtr cr(cairo_create(surface.get()));
    auto setColour = [&](int32_t c, double k, double alpha) {
        Rgb rgb = ColorOf(c, k);
        cairo_set_source_rgba(cr.get(), rgb.r / 255, rgb.g / 255, rgb.b / 255, alpha);
    };
    setColour(options_.background, 1, 1);
    cairo_paint(cr.get());
    cairo_set_line_join(cr.get(), CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr.get(), CAIRO_LINE_CAP_ROUND);
    for (const Item& item : items) {
        if (item.triangle) {
            const Triangle& t = *item.triangle;
            double s[3][3];
            for (int i = 0; i < 3; ++i)
                ToScreen(t.p[i], s[i]);
            cairo_move_to(cr.get(), s[0][0], s[0][1]);
            cairo_line_to(cr.get(), s[1][0], s[1][1]);
            cairo_line_to(cr.get(), s[2][0], s[2][1]);
            cairo_close_path(cr.get());
            setColour(t.color, Shade(t), t.opacity);
            if (t.opacity >= 1.0) {
                // A hairline of the same colour closes the seams between triangles.
                cairo_fill_preserve(cr.get());
                cairo_set_line_width(cr.get(), 0.5);
                cairo_stroke(cr.get());
            } else {
                // No hairline here: a see-through stroke would overlap the fill and blend twice
                // along the edges.
                cairo_fill(cr.get());
            }
        } else {
            const Line& l = *item.line;
            double a[3], b[3];
            ToScreen(l.p[0], a);
            ToScreen(l.p[1], b);
            cairo_move_to(cr.get(), a[0], a[1]);
            cairo_line_to(cr.get(), b[0], b[1]);
            setColour(l.color, 1, 1);
            cairo_set_line_width(cr.get(), l.width);
            cairo_stroke(cr.get());
        }
    }
    cr.reset();
    // The context is released first; finishing then writes the rest of the SVG into out, so status
    // and text are looked at only after this.
    cairo_surface_finish(surface.get());
    cairo_status_t status = cairo_surface_status(surface.get());
    if (status != CAIRO_STATUS_SUCCESS || out.empty()) {
        error = std::string("the picture was not encoded: ") + cairo_status_to_string(status);
        return {};
    }
    return out;
}

bool WriteDocumentImage(IDocument* document, const std::string& path, StandardView view, std::string& error,
                        int* bodies, int* objects)
{
    // Painting notices go out first, so objects that an add-in shows on them are in the picture. A
    // null document also gives a null scene, so document can be used below.
    auto scene = PaintedScene(document);
    if (!scene) {
        error = "the document has no 3D view";
        return false;
    }
    ViewImageOptions options;
    options.view = view;
    ViewImage image(options);
    int drawn = 0;
    if (auto part = document->TopPart())
        for (int i = 0; i < part->BodyCount(); ++i)
            drawn += image.AddShape(part->Body(i)) ? 1 : 0;
    image.AddScene(*scene);
    // Both counts are optional and set before the file is written, so they are filled in even when
    // Write fails. One counts bodies that gave triangles, the other objects flagged visible, with
    // or without vertices.
    if (bodies)
        *bodies = drawn;
    if (objects)
        *objects = scene->VisibleCount();
    return image.Write(path, error);
}

} // namespace zavek::host
