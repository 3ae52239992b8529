// Pictures of the 3D view: a box part and known path polylines drawn from the
// standard views, checked pixel by pixel where the picture must show the
// path, the part (also where the part hides a path behind it) or the
// background; the SVG form, refused names, the untouched source shape and
// the job step.
#include "HostTestSupport.h"

#include <cairo.h>

#include <BRepPrimAPI_MakeBox.hxx>
#include <BRep_Tool.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>

#include <sstream>

#include "platform/host/JobScript.h"
#include "platform/host/View3D.h"
#include "platform/host/ViewImage.h"
#include "tests/support/ShapeFile.h"

using namespace hosttest;

namespace {

Variant Doubles(const std::vector<double>& values)
{
    SAFEARRAY* a = SafeArrayCreateVector(VT_R8, 0, static_cast<uint32_t>(values.size()));
    for (int32_t i = 0; i < static_cast<int32_t>(values.size()); ++i)
        SafeArrayPutElement(a, &i, const_cast<double*>(&values[static_cast<size_t>(i)]));
    Variant r;
    r.AttachArray(a);
    return r;
}

Variant Ints(const std::vector<int32_t>& values)
{
    SAFEARRAY* a = SafeArrayCreateVector(VT_I4, 0, static_cast<uint32_t>(values.size()));
    for (int32_t i = 0; i < static_cast<int32_t>(values.size()); ++i)
        SafeArrayPutElement(a, &i, const_cast<int32_t*>(&values[static_cast<size_t>(i)]));
    Variant r;
    r.AttachArray(a);
    return r;
}

constexpr int32_t kRed = 0x0000FF;    // 0x00BBGGRR
constexpr int32_t kBlue = 0xFF0000;
constexpr int32_t kGreen = 0x00C000;  // the part in these pictures
constexpr int32_t kWhite = 0xFFFFFF;

// The pixels of a PNG file as 0xRRGGBB.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(double x, double y) const
    {
        int ix = static_cast<int>(x), iy = static_cast<int>(y);
        if (ix < 0 || iy < 0 || ix >= width || iy >= height)
            return 0xFFFFFFFFu;
        return pixels[static_cast<size_t>(iy) * width + ix];
    }
};

Picture ReadPng(const std::string& path)
{
    Picture p;
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        p.width = cairo_image_surface_get_width(s);
        p.height = cairo_image_surface_get_height(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        int stride = cairo_image_surface_get_stride(s);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                p.pixels.push_back(reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride)[x] &
                                   0xFFFFFF);
    }
    cairo_surface_destroy(s);
    return p;
}

enum class Expect { Path, Marker, Part, Background };

const char* Name(Expect e)
{
    switch (e) {
    case Expect::Path: return "path (red)";
    case Expect::Marker: return "marker (blue)";
    case Expect::Part: return "part (shaded green)";
    default: return "background";
    }
}

bool Matches(uint32_t rgb, Expect e)
{
    uint32_t r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
    switch (e) {
    case Expect::Path: return rgb == 0xFF0000;
    case Expect::Marker: return rgb == 0x0000FF;
    case Expect::Part: return r == 0 && b == 0 && g > 40 && g < 0xC0 + 1;
    default: return rgb == 0xFFFFFF;
    }
}

// A box part 100 x 60 x 40 at the origin; a red path around it at z 20, 10
// off its walls; a blue upright segment behind its middle (y 70) from z 10
// up to z 60, above the box.
class ViewImageTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        doc = NewPart();
        scene = DocumentScene(doc.Get());
        ASSERT_TRUE(scene);
        box = BRepPrimAPI_MakeBox(100, 60, 40).Shape();
        auto factory = doc->TemporaryObjects();
        path = factory->CreateMesh();
        path->SetPolyline(Doubles({-10, -10, 20, 110, -10, 20, 110, 70, 20, -10, 70, 20}), Ints({5, 0, 1, 2, 3, 0}),
                          Variant());
        path->SetColor(kRed, 0, 0, 0, 0, 1, 0);
        path->SetLineWidth(Variant(3));
        path->SetVisible(0, 1);
        marker = factory->CreateMesh();
        marker->SetPolyline(Doubles({50, 70, 10, 50, 70, 60}), Ints({2, 0, 1}), Ints({kBlue}));
        marker->SetLineWidth(Variant(3));
        marker->SetVisible(0, 1);
    }
    ViewImageOptions Options(StandardView view) const
    {
        ViewImageOptions o;
        o.view = view;
        o.width = 400;
        o.height = 300;
        o.background = kWhite;
        o.partColor = kGreen;
        return o;
    }
    ComPtr<IDocument> doc;
    std::shared_ptr<Scene> scene;
    TopoDS_Shape box;
    ComPtr<ITemporaryMesh> path, marker;
};

} // namespace

TEST_F(ViewImageTest, PathPartAndBackgroundShowWhereTheyMust)
{
    struct Case {
        StandardView view;
        double point[3];
        Expect expect;
    };
    const Case cases[] = {
        {StandardView::Top, {50, 30, 40}, Expect::Part},         // the top face
        {StandardView::Top, {50, -10, 20}, Expect::Path},        // path beside the part
        {StandardView::Top, {-10, 30, 20}, Expect::Path},
        {StandardView::Top, {50, 75, 0}, Expect::Background},
        {StandardView::Front, {50, 70, 30}, Expect::Part},       // marker hidden behind the part
        {StandardView::Front, {50, 70, 55}, Expect::Marker},     // ... and seen above it
        {StandardView::Front, {30, -10, 20}, Expect::Path},      // path in front of the part
        {StandardView::Front, {20, 0, 50}, Expect::Background},
        {StandardView::Iso, {50, 70, 20}, Expect::Part},         // the path's far side is hidden
        {StandardView::Iso, {110, 30, 20}, Expect::Path},        // its near side is seen
        {StandardView::Iso, {50, 30, 40}, Expect::Part},
    };
    for (StandardView view : {StandardView::Top, StandardView::Front, StandardView::Iso}) {
        SCOPED_TRACE(StandardViewName(view));
        ViewImage image(Options(view));
        ASSERT_TRUE(image.AddShape(box));
        image.AddScene(*scene);
        std::string file = Path(std::string(StandardViewName(view)) + ".png"), error;
        ASSERT_TRUE(image.Write(file, error)) << error;
        Picture picture = ReadPng(file);
        ASSERT_EQ(picture.width, 400);
        ASSERT_EQ(picture.height, 300);
        EXPECT_TRUE(Matches(picture.At(1, 1), Expect::Background));
        for (const Case& c : cases) {
            if (c.view != view)
                continue;
            double x, y;
            image.Project(c.point, x, y);
            uint32_t rgb = picture.At(x, y);
            EXPECT_TRUE(Matches(rgb, c.expect))
                << "at " << c.point[0] << " " << c.point[1] << " " << c.point[2] << " (pixel " << x << ", " << y
                << "): expected " << Name(c.expect) << ", found 0x" << std::hex << rgb;
        }
    }
}

TEST_F(ViewImageTest, SeeThroughMeshTintsWhatLiesBehindIt)
{
    // A half-transparent blue square in front of the box (front view).
    auto glass = doc->TemporaryObjects()->CreateMesh();
    glass->SetMesh(Doubles({20, -30, 5, 80, -30, 5, 80, -30, 35, 20, -30, 35}), Ints({0, 1, 2, 0, 2, 3}), Variant(),
                   Variant());
    glass->SetColor(kBlue, 0, 0, 0, 0, 0.5, 0);
    glass->SetVisible(0, 1);
    ViewImage image(Options(StandardView::Front));
    ASSERT_TRUE(image.AddShape(box));
    image.AddScene(*scene);
    std::string file = Path("glass.png"), error;
    ASSERT_TRUE(image.Write(file, error)) << error;
    Picture picture = ReadPng(file);
    double p[3] = {50, 0, 30}, x, y;
    image.Project(p, x, y);
    uint32_t rgb = picture.At(x, y);
    EXPECT_GT(rgb & 0xFF, 100u) << std::hex << rgb;           // blue shows
    EXPECT_GT(rgb >> 8 & 0xFF, 20u) << std::hex << rgb;       // and the green part through it
    EXPECT_EQ(rgb >> 16 & 0xFF, 0u) << std::hex << rgb;
}

TEST_F(ViewImageTest, SvgPictureAndRefusedRequestsLeaveTheSourceShapeUnmeshed)
{
    ViewImage image(Options(StandardView::Iso));
    ASSERT_TRUE(image.AddShape(box));
    image.AddScene(*scene);
    EXPECT_EQ(image.TriangleCount(), 12);
    // The document's shape gets no triangulation from the picture.
    for (TopExp_Explorer ex(box, TopAbs_FACE); ex.More(); ex.Next()) {
        TopLoc_Location location;
        EXPECT_TRUE(BRep_Tool::Triangulation(TopoDS::Face(ex.Current()), location).IsNull());
    }
    std::string error, text;
    ASSERT_TRUE(image.Write(Path("v.SVG"), error)) << error;
    ASSERT_TRUE(zavek::os::ReadFile(Path("v.SVG"), text));
    EXPECT_NE(text.find("<svg"), std::string::npos);
    EXPECT_NE(text.find("rgb(100%,0%,0%)"), std::string::npos);  // the red path

    EXPECT_FALSE(image.Write(Path("v.bmp"), error));
    EXPECT_NE(error.find(".png or .svg"), std::string::npos);
    ViewImage empty(ViewImageOptions{StandardView::Top, 0, 10});
    EXPECT_FALSE(empty.Write(Path("e.png"), error));
    EXPECT_FALSE(zavek::os::FileExists(Path("v.bmp")) || zavek::os::FileExists(Path("e.png")));
    EXPECT_FALSE(image.AddShape(TopoDS_Shape()));
}

TEST_F(ViewImageTest, JobStepDrawsThePartAndTheView)
{
    doc->TopPart()->AddBody(box, "box");
    std::ostringstream out;
    JobOptions options;
    options.outFolder = dir;
    JobRunner runner(options, {}, out);
    runner.LoadText("export image ${OUT}/job.png top\nexport image ${OUT}/job.svg\n", "t.job", dir);
    runner.Run();
    EXPECT_NE(out.str().find("exported image (top view, 1 body(ies), 2 visible object(s))"), std::string::npos)
        << out.str();
    Picture picture = ReadPng(Path("job.png"));
    EXPECT_EQ(picture.width, 1024);
    EXPECT_TRUE(zavek::os::FileExists(Path("job.svg")));
    for (const char* bad : {"export image x.bmp\n", "export image x.png sideways\n", "export image\n",
                            "export image x.png top more\n"})
        EXPECT_THROW(ParseJobScript(bad, "t.job"), JobError) << bad;
}

// A drafted wall's B-spline face whose outline holds a degenerated edge of no
// length: the mesher leaves it bare, and the picture must show it all the same,
// its triangles and the lines of its other edges.
TEST_F(ViewImageTest, AFaceWithAPointEdgeInItsOutlineIsDrawn)
{
    TopoDS_Shape wall;
    ASSERT_TRUE(testsupport::ReadBRepFile(ZAVEK_TEST_DATA_DIR "/clearance-spline-face-point-edge.brep", wall));
    ViewImage image(Options(StandardView::Front));
    ASSERT_TRUE(image.AddShape(wall));
    EXPECT_GT(image.TriangleCount(), 0);
    EXPECT_GT(image.LineCount(), 3);
}
