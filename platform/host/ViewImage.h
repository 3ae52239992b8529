#pragma once
// A picture of the 3D view as the host's screen would show it: the part's
// bodies shaded and the visible temporary objects of the view (meshes and
// polylines) from a standard view direction, hidden surfaces removed.
//
// Projection is orthographic and fitted to everything drawn. A PNG image is
// rasterised with a depth buffer (flat-shaded triangles, lines drawn over
// surfaces at equal depth); an SVG image draws the same primitives sorted
// back to front. Both are encoded by cairo.
#include <cstdint>
#include <string>
#include <vector>

#include <TopoDS_Shape.hxx>

namespace zavek::host {

class Scene;

enum class StandardView { Iso, Top, Front };

// "iso", "top", "front" (case-insensitive); false for anything else.
bool ParseStandardView(const std::string& text, StandardView& view);
const char* StandardViewName(StandardView view);

// Colours are 0x00BBGGRR, as the view's objects keep them.
struct ViewImageOptions {
    StandardView view = StandardView::Iso;
    int width = 1024;
    int height = 768;
    int32_t background = 0xF5F0EC;   // light blue-grey
    int32_t partColor = 0xB4AAA0;    // steel grey
    int32_t partEdgeColor = 0x403830;
};

class ViewImage {
public:
    explicit ViewImage(const ViewImageOptions& options = {});
    ~ViewImage();
    ViewImage(const ViewImage&) = delete;
    ViewImage& operator=(const ViewImage&) = delete;

    // Meshes a private copy of the shape (the shape and its geometry stay as
    // they are) and adds its triangles in the part colour and its edges in
    // the edge colour. False when the shape gives no triangles.
    bool AddShape(const TopoDS_Shape& shape);
    // Adds the visible objects of the view's scene.
    void AddScene(const Scene& scene);
    // Primitives in world coordinates. Opacity 1 is opaque.
    void AddTriangle(const double a[3], const double b[3], const double c[3], int32_t color, double opacity = 1.0);
    void AddLine(const double a[3], const double b[3], int32_t color, int width = 1);

    int TriangleCount() const { return static_cast<int>(triangles_.size()); }
    int LineCount() const { return static_cast<int>(lines_.size()); }

    // Writes the picture; the format follows the extension (".png" or ".svg",
    // any case). False with error for another extension, an empty picture
    // size or a file that cannot be written; the file is replaced whole.
    bool Write(const std::string& pathUtf8, std::string& error);
    // The pixel centre (x right, y down) of a world point in the picture as
    // Write fits it to what has been added.
    void Project(const double p[3], double& px, double& py) const;

private:
    struct Triangle {
        double p[3][3];
        int32_t color;
        double opacity;
    };
    struct Line {
        double p[2][3];
        int32_t color;
        int width;
    };
    struct Fit {
        double scale = 1, cx = 0, cy = 0;
    };
    // Screen coordinates (pixels, y down) and depth (larger = nearer).
    void ToScreen(const double p[3], double s[3]) const;
    void FitView();
    std::string RenderPng(std::string& error) const;
    std::string RenderSvg(std::string& error) const;
    double Shade(const Triangle& t) const;
    void AddOutline(const std::vector<double>& vertices, const std::vector<int32_t>& indices, int32_t color);

    ViewImageOptions options_;
    double right_[3], up_[3], toViewer_[3], light_[3];
    Fit fit_;
    double depthBias_ = 0;
    std::vector<Triangle> triangles_;
    std::vector<Line> lines_;
};

struct IDocument;

// The picture of a document's 3D view as its screen shows it: the part's
// bodies and the visible temporary objects, from the standard view. False
// with error for a document without a view or a picture not written;
// bodies and objects (when given) receive what was drawn.
bool WriteDocumentImage(IDocument* document, const std::string& pathUtf8, StandardView view, std::string& error,
                        int* bodies = nullptr, int* objects = nullptr);

} // namespace zavek::host
