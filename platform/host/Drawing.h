#pragma once
// Drawing documents of the host: a sheet (its format and title block) with
// pictures, tables, texts and the unspecified-roughness sign, in millimetres
// of the sheet with the origin at its lower left corner and y up. A drawing
// is written as PDF (through cairo) or SVG (texts kept as text elements).
//
// The model picture is a projected view of a part's bodies with hidden lines
// removed, with a coordinate-system symbol (three labelled axes) drawn in the
// same projection.
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <TopoDS_Shape.hxx>

namespace zavek::host {

struct IDocument;

struct DrawingPoint {
    double x = 0, y = 0;
};

// A line drawing in its own units, placed and scaled on the sheet.
struct DrawingPicture {
    std::vector<std::vector<DrawingPoint>> visible;   // polylines
    std::vector<std::vector<DrawingPoint>> symbol;    // the coordinate-system symbol
    struct Label {
        DrawingPoint at;
        std::u16string text;
    };
    std::vector<Label> labels;
    // The box of everything (picture units); empty when min > max.
    double minX = 1, minY = 1, maxX = 0, maxY = 0;
    // Placement of the box's lower left corner on the sheet and the scale
    // (sheet mm per picture unit).
    double x = 0, y = 0, scale = 1;

    bool Empty() const { return minX > maxX || minY > maxY; }
    double Width() const { return Empty() ? 0 : maxX - minX; }
    double Height() const { return Empty() ? 0 : maxY - minY; }
    void Include(const DrawingPoint& p);
};

// A table of rows and cells; the cells of a row lie side by side. Its
// position is its upper left corner; rows go downwards.
class DrawingTable {
public:
    DrawingTable(int rows, int columns, double rowHeight, double columnWidth);

    struct Cell {
        double width = 0;
        std::u16string text;
        int alignment = 1;   // 0 left, 1 centre, 2 right
    };
    struct Row {
        double height = 0;
        std::vector<Cell> cells;
    };

    int RowCount() const { return static_cast<int>(rows_.size()); }
    int CellCount(int row) const;
    // A row of the same cells as row r, inserted after it.
    bool InsertRowAfter(int row);
    // The cells first..last of a row become one cell, with the first text
    // found among them (in cell order).
    bool MergeCells(int row, int first, int last);
    bool SetText(int row, int cell, const std::u16string& text, int alignment);
    bool SetCellSize(int row, int cell, double width, double height);
    const Cell* At(int row, int cell) const;
    const std::vector<Row>& Rows() const { return rows_; }
    double Width() const;
    double Height() const;

    double x = 0, y = 0;
    double textHeight = 3.5;

private:
    std::vector<Row> rows_;
};

struct DrawingText {
    double x = 0, y = 0;   // left end of the base line
    std::u16string text;
    double height = 3.5;
    std::string font;      // empty: the sheet's font
};

struct RoughnessSign {
    bool shown = false;
    double x = 0, y = 0;   // where the sign stands (its text to the left)
    std::u16string text;
};

class Drawing {
public:
    // A sheet of the format (A4 portrait, A3 landscape, ...).
    enum class Format { A4Portrait, A3Landscape };
    void SetFormat(Format format);
    double SheetWidth() const { return width_; }
    double SheetHeight() const { return height_; }

    // Cells of the title block by number (2: designation, 1: name, ...).
    std::map<int, std::u16string> titleBlock;
    std::vector<DrawingPicture> pictures;
    std::vector<DrawingTable> tables;
    std::vector<DrawingText> texts;
    RoughnessSign roughness;

    // Writes the drawing; the format follows the extension (".pdf", ".svg").
    // False with error for another extension or a file that cannot be
    // written whole (a full disk, a missing folder, a folder of that name):
    // the old file is replaced only once every byte of the new one is on
    // disk, and is otherwise left as it was.
    bool Write(const std::string& pathUtf8, std::string& error) const;
    bool WritePdf(const std::string& pathUtf8, std::string& error) const;
    bool WriteSvg(const std::string& pathUtf8, std::string& error) const;

    // Every text of the drawing in order (texts, tables, title block,
    // roughness, picture labels).
    std::vector<std::u16string> AllTexts() const;

private:
    double width_ = 210, height_ = 297;
};

// The drawing of a drawing document (kDocumentDrawing); null for another
// document or a closed one.
Drawing* DrawingOf(IDocument* document);

// The view of the bodies from the isometric direction with hidden lines
// removed, and the coordinate system (origin, X and Z axes, world
// coordinates) as three labelled axes of the given length (0: a fifth of
// the view's size); an empty picture
// when the bodies give no lines.
DrawingPicture MakeModelPicture(const std::vector<TopoDS_Shape>& bodies, const double origin[3], const double axisX[3],
                                const double axisZ[3], double axisLength);

} // namespace zavek::host
