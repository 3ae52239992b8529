// Drawing documents: the sheet model, its PDF (cairo) and SVG writers, and
// the model picture (OCCT's hidden-line removal).
#include "platform/host/Drawing.h"

#include <BRepAdaptor_Curve.hxx>
#include <GCPnts_QuasiUniformDeflection.hxx>
#include <HLRAlgo_Projector.hxx>
#include <HLRBRep_Algo.hxx>
#include <HLRBRep_HLRToShape.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <gp_Ax2.hxx>

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "platform/host/DocumentFormats.h"
#include "platform/host/DocumentImpl.h"
#include "platform/os/Folders.h"
#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"

namespace zavek::host {

// ---------------------------------------------------------------- picture

void DrawingPicture::Include(const DrawingPoint& p)
{
    // The default box is inverted (min 1, max 0), so the first point must replace it and not widen
    // it. With the min/max steps alone, a first point at x = 5 would give 1..5 instead of 5..5. A
    // box of one point counts as filled, with width and height 0.
    if (Empty()) {
        minX = maxX = p.x;
        minY = maxY = p.y;
        return;
    }
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
}

namespace {

// Turns each edge of a projected compound into one polyline of the picture and widens the
// picture's box by its points. The edges lie in the projection plane, so X and Y are the picture
// coordinates and Z is dropped.
void AddEdges(const TopoDS_Shape& compound, DrawingPicture& picture, double deflection)
{
    // The hidden-line result gives a null shape for a kind of edge the view does not have, which
    // is an ordinary case here.
    if (compound.IsNull())
        return;
    for (TopExp_Explorer e(compound, TopAbs_EDGE); e.More(); e.Next()) {
        // The try is inside the loop so that an edge OCCT cannot evaluate costs only its own line,
        // not the rest of the picture.
        try {
            BRepAdaptor_Curve curve(TopoDS::Edge(e.Current()));
            // Samples the curve so that the chords stay within about the deflection of it: a
            // straight edge needs few points, an arc more. The deflection is in picture units,
            // before the sheet scale is applied. The points are numbered from 1.
            GCPnts_QuasiUniformDeflection points(curve, deflection);
            if (!points.IsDone() || points.NbPoints() < 2)
                continue;
            std::vector<DrawingPoint> line;
            for (int i = 1; i <= points.NbPoints(); ++i) {
                gp_Pnt p = points.Value(i);
                line.push_back({p.X(), p.Y()});
                picture.Include(line.back());
            }
            picture.visible.push_back(std::move(line));
        } catch (const Standard_Failure&) {
        }
    }
}

} // namespace

// Works in two passes: the hidden-line algorithm yields the visible lines, then the axes are
// projected with the same projector so that symbol and body agree. The result is in model units;
// the caller sets x, y and scale to place it on the sheet.
DrawingPicture MakeModelPicture(const std::vector<TopoDS_Shape>& bodies, const double origin[3], const double axisX[3],
                                const double axisZ[3], double axisLength)
{
    DrawingPicture picture;
    // Isometric: looking down along (-1, 1, -1), world Z upwards on the sheet.
    const gp_Ax2 view(gp_Pnt(0, 0, 0), gp_Dir(1, -1, 1), gp_Dir(1, 1, 0));
    // The projector takes the first direction as pointing at the viewer and the second as the
    // sheet's right. Sheet up is their cross product, (1, -1, 1) x (1, 1, 0) = (-1, 1, 2), whose
    // positive Z part keeps world Z pointing upwards.
    HLRAlgo_Projector projector(view);
    // A failure in the hidden-line pass is not passed on. The picture keeps the lines collected up
    // to then and is returned empty if there are none.
    try {
        Handle(HLRBRep_Algo) algo = new HLRBRep_Algo();
        int added = 0;
        for (const TopoDS_Shape& body : bodies)
            if (!body.IsNull()) {
                algo->Add(body);
                ++added;
            }
        if (added > 0) {
            // The order matters: the projector has to be set before Update projects the bodies,
            // and Hide has to run before the visible parts can be taken out.
            algo->Projector(projector);
            algo->Update();
            algo->Hide();
            HLRBRep_HLRToShape shapes(algo);
            // Three kinds of visible edges make up the view: sharp edges, silhouettes of curved
            // faces, and smooth edges between tangent faces. Without the second a cylinder would
            // lack its side lines.
            AddEdges(shapes.VCompound(), picture, 0.05);
            AddEdges(shapes.OutLineVCompound(), picture, 0.05);
            AddEdges(shapes.Rg1LineVCompound(), picture, 0.05);
        }
    } catch (const Standard_Failure&) {
    }
    // Without body lines there is no symbol either, so callers can test Empty() to learn that the
    // view gave nothing.
    if (picture.Empty())
        return picture;
    // This has to be measured before the symbol widens the box below. A view of 100 by 60 gives
    // axes of length 20.
    if (axisLength <= 0)
        axisLength = 0.2 * std::max(picture.Width(), picture.Height());
    // The coordinate-system symbol: X, Y and Z axes from the origin.
    gp_Dir z(axisZ[0], axisZ[1], axisZ[2]);
    // Both axes must have a length and must not be parallel, because gp_Dir raises on a zero
    // vector and this part is outside the try blocks. Z x X gives the right-handed Y: (0, 0, 1) x
    // (1, 0, 0) = (0, 1, 0). X is used as given and is not made perpendicular to Z.
    gp_Dir x(axisX[0], axisX[1], axisX[2]);
    gp_Dir y = z.Crossed(x);
    const gp_Pnt o(origin[0], origin[1], origin[2]);
    const gp_Dir axes[3] = {x, y, z};
    const char16_t* names[3] = {u"X", u"Y", u"Z"};
    double ox = 0, oy = 0, depth = 0;
    projector.Project(o, ox, oy, depth);
    for (int i = 0; i < 3; ++i) {
        // The axis has its full length in space and is shortened by the projection. A world X axis
        // of length 10 comes out about 8.16 long in this view.
        gp_Pnt end = o.Translated(gp_Vec(axes[i]) * axisLength);
        double ex = 0, ey = 0;
        projector.Project(end, ex, ey, depth);
        // An arrow head a fifth of the axis long.
        const double dx = ex - ox, dy = ey - oy, len = std::hypot(dx, dy);
        std::vector<DrawingPoint> line{{ox, oy}, {ex, ey}};
        picture.symbol.push_back(line);
        // An axis along the view direction projects to a point and has no direction on the sheet.
        // It gets no arrow head, and its label stays at the projected end.
        if (len > 1e-9) {
            // The head is sized from the axis length in space, so all three heads are equal
            // however much their axes are shortened. For length 10 and an axis pointing right, h
            // is 1.5 and the wings end 1.5 behind the tip and 0.6 to either side.
            const double ux = dx / len, uy = dy / len, h = axisLength * 0.15;
            picture.symbol.push_back({{ex - h * ux + h * 0.4 * uy, ey - h * uy - h * 0.4 * ux},
                                      {ex, ey},
                                      {ex - h * ux - h * 0.4 * uy, ey - h * uy + h * 0.4 * ux}});
        }
        // The label stands a tenth of the axis length beyond the tip, in the projected direction.
        picture.labels.push_back({{ex + (len > 1e-9 ? dx / len : 0) * axisLength * 0.1,
                                   ey + (len > 1e-9 ? dy / len : 0) * axisLength * 0.1},
                                  names[i]});
        // Only the origin and the tips widen the box, so arrow wings and labels can reach slightly
        // past it. Since the box's lower left corner is what gets placed, an axis that sticks out
        // shifts the body on the sheet.
        picture.Include({ox, oy});
        picture.Include({ex, ey});
    }
    return picture;
}

// ---------------------------------------------------------------- table

DrawingTable::DrawingTable(int rows, int columns, double rowHeight, double columnWidth)
{
    Row row;
    row.height = rowHeight;
    // Row and column counts below 1 are raised to 1, so a table has at least one cell from the
    // start.
    row.cells.assign(static_cast<size_t>(std::max(columns, 1)), Cell{columnWidth, u"", 1});
    rows_.assign(static_cast<size_t>(std::max(rows, 1)), row);
}

int DrawingTable::CellCount(int row) const
{
    // Gives 0 for a row that does not exist. The other methods rely on this: their test against
    // CellCount rejects a bad row and a bad cell at once.
    return row >= 0 && row < RowCount() ? static_cast<int>(rows_[static_cast<size_t>(row)].cells.size()) : 0;
}

bool DrawingTable::InsertRowAfter(int row)
{
    if (row < 0 || row >= RowCount())
        return false;
    // A copy, not a reference, since inserting into rows_ may move its elements. Height, widths,
    // alignments and earlier merges carry over to the new row; only the texts are cleared.
    Row copy = rows_[static_cast<size_t>(row)];
    for (Cell& c : copy.cells)
        c.text.clear();
    rows_.insert(rows_.begin() + row + 1, copy);
    return true;
}

bool DrawingTable::MergeCells(int row, int first, int last)
{
    // A range of one cell passes and leaves the row unchanged.
    if (first < 0 || last < first || last >= CellCount(row))
        return false;
    auto& cells = rows_[static_cast<size_t>(row)].cells;
    Cell& merged = cells[static_cast<size_t>(first)];
    for (int i = first + 1; i <= last; ++i) {
        const Cell& cell = cells[static_cast<size_t>(i)];
        // Adding up the widths keeps the row's total. Cells of 20, 30 and 40 merged over 0..1
        // become 50 and 40.
        merged.width += cell.width;
        // A text written before the merge is kept: the first one found.
        if (merged.text.empty() && !cell.text.empty()) {
            merged.text = cell.text;
            merged.alignment = cell.alignment;
        }
    }
    // The cells after the range move down in number: after merging 0..1 the former cell 2 is cell
    // 1. Callers that fill a row after merging must use the new numbers.
    cells.erase(cells.begin() + first + 1, cells.begin() + last + 1);
    return true;
}

bool DrawingTable::SetText(int row, int cell, const std::u16string& text, int alignment)
{
    if (cell < 0 || cell >= CellCount(row))
        return false;
    Cell& c = rows_[static_cast<size_t>(row)].cells[static_cast<size_t>(cell)];
    c.text = text;
    // The value is stored unchecked; PaintTable centres the text for anything other than 0 and 2.
    c.alignment = alignment;
    return true;
}

bool DrawingTable::SetCellSize(int row, int cell, double width, double height)
{
    if (cell < 0 || cell >= CellCount(row) || width <= 0 || height <= 0)
        return false;
    // The width belongs to this cell alone, while the height applies to the whole row. Cells above
    // and below keep their widths, so columns line up only if each row is set alike.
    rows_[static_cast<size_t>(row)].cells[static_cast<size_t>(cell)].width = width;
    rows_[static_cast<size_t>(row)].height = height;
    return true;
}

const DrawingTable::Cell* DrawingTable::At(int row, int cell) const
{
    if (cell < 0 || cell >= CellCount(row))
        return nullptr;
    // Points into the table's own storage, so inserting a row or merging cells can invalidate it.
    return &rows_[static_cast<size_t>(row)].cells[static_cast<size_t>(cell)];
}

double DrawingTable::Width() const
{
    double w = 0;
    for (const Row& r : rows_) {
        double rw = 0;
        for (const Cell& c : r.cells)
            rw += c.width;
        // Rows may differ in width after SetCellSize, so the widest one counts.
        w = std::max(w, rw);
    }
    return w;
}

double DrawingTable::Height() const
{
    double h = 0;
    for (const Row& r : rows_)
        h += r.height;
    return h;
}

// ---------------------------------------------------------------- drawing

void Drawing::SetFormat(Format format)
{
    // Sizes are in millimetres. Only the sheet changes: items already placed keep their
    // coordinates.
    if (format == Format::A3Landscape) {
        width_ = 420;
        height_ = 297;
    } else {
        width_ = 210;
        height_ = 297;
    }
}

std::vector<std::u16string> Drawing::AllTexts() const
{
    std::vector<std::u16string> out;
    // Free texts are listed even when empty, while empty table cells are left out below.
    for (const DrawingText& t : texts)
        out.push_back(t.text);
    for (const DrawingTable& table : tables)
        for (const auto& row : table.Rows())
            for (const auto& cell : row.cells)
                if (!cell.text.empty())
                    out.push_back(cell.text);
    // Runs in order of cell number and takes in each cell, also those PaintDrawing does not put on
    // the sheet (it draws 1 and 2).
    for (const auto& [n, text] : titleBlock)
        out.push_back(text);
    if (roughness.shown)
        out.push_back(roughness.text);
    for (const DrawingPicture& p : pictures)
        for (const auto& label : p.labels)
            out.push_back(label.text);
    return out;
}

namespace {

// What the writers draw, in sheet millimetres (y up).
class Painter {
public:
    virtual ~Painter() = default;
    virtual void Polyline(const std::vector<DrawingPoint>& points, double width) = 0;
    virtual void Rectangle(double x, double y, double w, double h, double width) = 0;
    // alignment: 0 left end at x, 1 centred on x, 2 right end at x.
    virtual void Text(double x, double y, const std::u16string& text, double height, int alignment) = 0;
};

// Stroke widths in sheet millimetres, independent of a picture's scale.
constexpr double kThin = 0.25;
constexpr double kThick = 0.5;

void PaintPicture(Painter& p, const DrawingPicture& picture)
{
    if (picture.Empty())
        return;
    // Moves the box's lower left corner to the picture's position and scales from there. With minX
    // = -50, scale 0.5 and x = 30, a point at -10 lands at 30 + 40 * 0.5 = 50.
    auto place = [&](const DrawingPoint& q) {
        return DrawingPoint{picture.x + (q.x - picture.minX) * picture.scale,
                            picture.y + (q.y - picture.minY) * picture.scale};
    };
    auto draw = [&](const std::vector<std::vector<DrawingPoint>>& lines, double width) {
        for (const auto& line : lines) {
            std::vector<DrawingPoint> placed;
            placed.reserve(line.size());
            for (const DrawingPoint& q : line)
                placed.push_back(place(q));
            p.Polyline(placed, width);
        }
    };
    draw(picture.visible, kThick * 0.7);
    draw(picture.symbol, kThin);
    for (const auto& label : picture.labels) {
        DrawingPoint at = place(label.at);
        // Label size and offset are sheet millimetres and do not follow the scale. Lowering the
        // base line by 1.5 roughly centres a 3.5 high letter on its point.
        p.Text(at.x, at.y - 1.5, label.text, 3.5, 1);
    }
}

void PaintTable(Painter& p, const DrawingTable& table)
{
    // The table hangs from its upper left corner: top moves down by each row's height and left
    // restarts for each row, so every cell's place follows from the sizes before it.
    double top = table.y;
    for (const auto& row : table.Rows()) {
        double left = table.x;
        for (const auto& cell : row.cells) {
            p.Rectangle(left, top - row.height, cell.width, row.height, kThin);
            if (!cell.text.empty()) {
                // The base line that centres the text in the row: with top 100, height 8 and text
                // height 3.5 it is 100 - 4 - 1.75 = 94.25. Long text is neither wrapped nor
                // clipped.
                const double base = top - row.height / 2 - table.textHeight / 2;
                if (cell.alignment == 0)
                    p.Text(left + 1.0, base, cell.text, table.textHeight, 0);
                else if (cell.alignment == 2)
                    p.Text(left + cell.width - 1.0, base, cell.text, table.textHeight, 2);
                else
                    p.Text(left + cell.width / 2, base, cell.text, table.textHeight, 1);
            }
            left += cell.width;
        }
        top -= row.height;
    }
}

void PaintRoughness(Painter& p, const RoughnessSign& sign)
{
    if (!sign.shown)
        return;
    // The sign: the text, then the check mark in brackets.
    const double x = sign.x, y = sign.y;
    // Every offset is in fixed millimetres from the sign's position, so the sign moves as a whole
    // and has a single size.
    p.Polyline({{x, y + 3}, {x + 2, y}, {x + 6, y + 8}, {x + 12, y + 8}}, kThin);
    p.Polyline({{x + 0.5, y + 3}, {x + 3.5, y + 3}}, kThin);
    p.Text(x + 14, y, u"(", 5, 0);
    p.Polyline({{x + 16, y + 2}, {x + 17, y}, {x + 19, y + 5}}, kThin);
    p.Text(x + 20, y, u")", 5, 0);
    // The text starts 1 mm above the sign's horizontal bar at y + 8.
    if (!sign.text.empty())
        p.Text(x + 6.5, y + 9, sign.text, 3.5, 0);
}

// The one layout for both output formats. It uses nothing but the Painter interface, so PDF and
// SVG get the same items in the same order, later ones on top.
void PaintDrawing(Painter& p, const Drawing& d)
{
    const double w = d.SheetWidth(), h = d.SheetHeight();
    // The frame and the title block's designation row.
    p.Rectangle(20, 5, w - 25, h - 10, kThick);
    // The block keeps its width and sits in the lower right corner of the frame. On A4 portrait it
    // starts at 210 - 5 - 185 = 20 and spans the whole frame; on A3 landscape it starts at 230.
    const double blockWidth = 185, blockLeft = w - 5 - blockWidth;
    p.Rectangle(blockLeft, 5, blockWidth, 15, kThick);
    // Looked up with find because the drawing is const and a cell may be absent; an absent cell
    // just leaves its place blank.
    auto cell = d.titleBlock.find(2);
    if (cell != d.titleBlock.end())
        p.Text(blockLeft + blockWidth / 2, 10.5, cell->second, 5, 1);
    cell = d.titleBlock.find(1);
    if (cell != d.titleBlock.end())
        p.Text(blockLeft + 2, 7, cell->second, 3.5, 0);
    for (const DrawingPicture& picture : d.pictures)
        PaintPicture(p, picture);
    for (const DrawingTable& table : d.tables)
        PaintTable(p, table);
    for (const DrawingText& t : d.texts)
        p.Text(t.x, t.y, t.text, t.height, 0);
    PaintRoughness(p, d.roughness);
}

// ---- PDF through cairo (points; y down)
constexpr double kPointsPerMm = 72.0 / 25.4;

// Converts sheet millimetres to points and flips y. The cairo context is borrowed: WritePdf
// creates it and destroys it after painting. Drawing errors are not tested here, since cairo keeps
// the first one in the context, where WritePdf reads it.
class CairoPainter final : public Painter {
public:
    CairoPainter(cairo_t* cr, double sheetHeight) : cr_(cr), sheetHeight_(sheetHeight)
    {
        cairo_select_font_face(cr_, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_source_rgb(cr_, 0, 0, 0);
        cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
        cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
    }
    void Polyline(const std::vector<DrawingPoint>& points, double width) override
    {
        if (points.size() < 2)
            return;
        cairo_new_path(cr_);
        cairo_move_to(cr_, X(points[0].x), Y(points[0].y));
        for (size_t i = 1; i < points.size(); ++i)
            cairo_line_to(cr_, X(points[i].x), Y(points[i].y));
        cairo_set_line_width(cr_, width * kPointsPerMm);
        cairo_stroke(cr_);
    }
    void Rectangle(double x, double y, double w, double h, double width) override
    {
        cairo_new_path(cr_);
        // cairo expects the corner with the smallest y, which in its downward direction is the
        // upper edge, y + h.
        cairo_rectangle(cr_, X(x), Y(y + h), w * kPointsPerMm, h * kPointsPerMm);
        cairo_set_line_width(cr_, width * kPointsPerMm);
        cairo_stroke(cr_);
    }
    void Text(double x, double y, const std::u16string& text, double height, int alignment) override
    {
        const std::string utf8 = os::Utf16ToUtf8(text);
        // The size must be set before the text is measured, or the extents would belong to the
        // previous size. SvgPainter uses the same factor 1.1, so both formats have equal text
        // sizes.
        cairo_set_font_size(cr_, height * kPointsPerMm * 1.1);
        cairo_text_extents_t extents{};
        cairo_text_extents(cr_, utf8.c_str(), &extents);
        double left = X(x);
        // cairo has no anchor setting, so the start is moved left by half or all of the text's
        // advance width.
        if (alignment == 1)
            left -= extents.x_advance / 2;
        else if (alignment == 2)
            left -= extents.x_advance;
        cairo_move_to(cr_, left, Y(y));
        cairo_show_text(cr_, utf8.c_str());
        // Showing text leaves a current point behind it; this drops it so that it cannot join a
        // later path.
        cairo_new_path(cr_);
    }

private:
    double X(double x) const { return x * kPointsPerMm; }
    // A height of 5 mm on a 297 mm sheet becomes 292 mm from the top, about 827.7 points.
    double Y(double y) const { return (sheetHeight_ - y) * kPointsPerMm; }
    cairo_t* cr_;
    double sheetHeight_;
};

// ---- SVG (millimetres; y down; texts as text elements)
std::string Xml(const std::u16string& text)
{
    std::string out;
    // Going through the UTF-8 bytes one by one is enough: bytes of multi-byte characters are 0x80
    // or above and cannot match one of the escaped ASCII characters.
    for (char c : os::Utf16ToUtf8(text)) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string Num(double v)
{
    return os::FormatC("%.3f", v);
}

// Appends elements to a stream it does not own. Coordinates stay in millimetres, with only y
// flipped, because WriteSvg sets up a coordinate system of that unit.
class SvgPainter final : public Painter {
public:
    SvgPainter(std::ostringstream& out, double sheetHeight) : out_(out), sheetHeight_(sheetHeight) {}
    void Polyline(const std::vector<DrawingPoint>& points, double width) override
    {
        if (points.size() < 2)
            return;
        out_ << "<polyline fill=\"none\" stroke=\"black\" stroke-width=\"" << Num(width) << "\" points=\"";
        for (const DrawingPoint& p : points)
            out_ << Num(p.x) << ',' << Num(sheetHeight_ - p.y) << ' ';
        out_ << "\"/>\n";
    }
    void Rectangle(double x, double y, double w, double h, double width) override
    {
        // SVG places a rectangle by its upper left corner. The frame on A4 (y 5, height 287) gets
        // y = 297 - 5 - 287 = 5.
        out_ << "<rect fill=\"none\" stroke=\"black\" stroke-width=\"" << Num(width) << "\" x=\"" << Num(x)
             << "\" y=\"" << Num(sheetHeight_ - y - h) << "\" width=\"" << Num(w) << "\" height=\"" << Num(h)
             << "\"/>\n";
    }
    void Text(double x, double y, const std::u16string& text, double height, int alignment) override
    {
        // The viewer measures and aligns the text itself, so no width is needed here, unlike in
        // CairoPainter.
        const char* anchor = alignment == 1 ? "middle" : alignment == 2 ? "end" : "start";
        out_ << "<text x=\"" << Num(x) << "\" y=\"" << Num(sheetHeight_ - y) << "\" font-size=\""
             << Num(height * 1.1) << "\" text-anchor=\"" << anchor << "\">" << Xml(text) << "</text>\n";
    }

private:
    std::ostringstream& out_;
    double sheetHeight_;
};

// cairo's PDF output collected in memory, so that the file is written (and
// checked) as a whole.
cairo_status_t AppendToString(void* closure, const unsigned char* data, unsigned int length)
{
    // cairo calls this from C code, which an exception must not pass through. Running out of
    // memory is returned as a status instead and turns up as the surface's error in WritePdf.
    try {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    } catch (...) {
        return CAIRO_STATUS_NO_MEMORY;
    }
}

// The old file is replaced only by every byte of the new one.
bool ReplaceFile(const std::string& path, const std::string& bytes, std::string& error)
{
    std::string why;
    if (!os::WriteFileAtomic(path, bytes, &why)) {
        // The writer's own reason is preferred; the general message fills in when it gave none.
        error = why.empty() ? "cannot write '" + path + "'" : why;
        return false;
    }
    return true;
}

} // namespace

bool Drawing::WritePdf(const std::string& path, std::string& error) const
{
    std::string bytes;
    // The surface keeps the address of bytes and writes to it until it is finished, so bytes has
    // to outlive it.
    cairo_surface_t* surface =
        cairo_pdf_surface_create_for_stream(&AppendToString, &bytes, width_ * kPointsPerMm, height_ * kPointsPerMm);
    // On failure cairo returns an error object and not null, so the status must be tested, and the
    // object is still released.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        error = "cannot write '" + path + "': " + cairo_status_to_string(cairo_surface_status(surface));
        cairo_surface_destroy(surface);
        return false;
    }
    cairo_t* cr = cairo_create(surface);
    {
        CairoPainter painter(cr, height_);
        PaintDrawing(painter, *this);
    }
    cairo_show_page(cr);
    // Must be read before the context is destroyed, as the painters' errors are kept there.
    const cairo_status_t drawn = cairo_status(cr);
    cairo_destroy(cr);
    // Finishing writes out the rest of the PDF, so bytes is complete only after this call, and
    // write errors may show up only now. That is why the surface status is read afterwards and
    // before the destroy.
    cairo_surface_finish(surface);
    const cairo_status_t finished = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (drawn != CAIRO_STATUS_SUCCESS || finished != CAIRO_STATUS_SUCCESS) {
        // A drawing error is reported ahead of a finishing error, since the second may only follow
        // from the first.
        error = "cannot write '" + path + "': " + cairo_status_to_string(drawn != CAIRO_STATUS_SUCCESS ? drawn : finished);
        return false;
    }
    // A finished PDF ends with its end-of-file marker.
    if (bytes.rfind("%%EOF") == std::string::npos || bytes.size() - bytes.rfind("%%EOF") > 8) {
        // Reached when the marker is missing or more than three bytes follow it: its five
        // characters and the line end must fit in the last 8 bytes. The target file has not been
        // touched at this point.
        error = "cannot write '" + path + "': the PDF came out incomplete";
        return false;
    }
    return ReplaceFile(path, bytes, error);
}

bool Drawing::WriteSvg(const std::string& path, std::string& error) const
{
    std::ostringstream out;
    // The size in mm and a viewBox of the same numbers make one user unit one millimetre, so the
    // painter can write sheet values directly. The white rectangle comes first so that it lies
    // under everything else.
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << Num(width_) << "mm\" height=\"" << Num(height_)
        << "mm\" viewBox=\"0 0 " << Num(width_) << ' ' << Num(height_) << "\" font-family=\"DejaVu Sans\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    {
        SvgPainter painter(out, height_);
        PaintDrawing(painter, *this);
    }
    out << "</svg>\n";
    return ReplaceFile(path, out.str(), error);
}

bool Drawing::Write(const std::string& path, std::string& error) const
{
    // The path's format alone decides the writer. Any other format is refused before anything is
    // drawn or written.
    switch (SaveFormatOf(path)) {
    case SaveFormat::Pdf: return WritePdf(path, error);
    case SaveFormat::Svg: return WriteSvg(path, error);
    default:
        error = "a drawing is saved as a PDF (.pdf) or SVG (.svg) file, not as '" + path + "'";
        return false;
    }
}

Drawing* DrawingOf(IDocument* document)
{
    // A null document, or one of another class, ends up as null through the cast. The returned
    // pointer is not owning: the drawing belongs to the document object, so callers must not
    // delete it or keep it beyond the document.
    auto* impl = dynamic_cast<DocumentImpl*>(document);
    if (!impl || !impl->IsOpen())
        return nullptr;
    return impl->DrawingData();
}

} // namespace zavek::host
