// Drawing documents and the save formats a name picks: the model picture
// with hidden lines removed, drawings written as PDF (read back with
// pdftotext) and SVG, a drawing refused under another extension, a part saved
// as STEP and read back, a kernel model file opened as a part.
#include <BRepCheck_Analyzer.hxx>
#include <BRepGProp.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <GProp_GProps.hxx>
#include <TopExp_Explorer.hxx>

#include <functional>

#include "HostTestSupport.h"
#include "platform/host/Drawing.h"
#include "platform/host/ViewImage.h"
#include "platform/kernel/MbOcctPrivate.h"
#include "platform/kernel/MbSolidOps.h"
#include "platform/os/Folders.h"
#include "platform/os/Process.h"
#include "platform/os/TextCodec.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ShapeFile.h"

namespace hosttest {
namespace {

std::string PdfText(const std::string& path) {
  zavek::os::ProcessOptions options;
  options.program = "/usr/bin/pdftotext";
  options.args = {"-layout", path, "-"};
  options.timeoutMs = 20000;
  zavek::os::ProcessResult result = zavek::os::RunProcess(options);
  return result.started && result.exitStatus == 0 ? result.out : std::string();
}

TEST_F(HostTest, ModelPictureOfABoxShowsOnlyItsVisibleEdgesAndTheAxes) {
  const double origin[3] = {0, 0, 0}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
  DrawingPicture picture = MakeModelPicture({BRepPrimAPI_MakeBox(100, 60, 40).Shape()}, origin, x, z, 0);
  ASSERT_FALSE(picture.Empty());
  // An isometric box: 9 of its 12 edges are seen.
  EXPECT_EQ(picture.visible.size(), 9u);
  std::vector<std::string> labels;
  for (const auto& l : picture.labels) labels.push_back(zavek::os::Utf16ToUtf8(l.text));
  EXPECT_EQ(labels, (std::vector<std::string>{"X", "Y", "Z"}));
  EXPECT_TRUE(MakeModelPicture({}, origin, x, z, 10).Empty());
}

TEST_F(HostTest, DrawingDocumentIsSavedAsPdfOrSvgWithItsTexts) {
  ComPtr<IDocument> doc = Host().Documents()->Add(kDocumentDrawing, true);
  Drawing* drawing = DrawingOf(doc.Get());
  ASSERT_TRUE(drawing);
  EXPECT_EQ(DrawingOf(NewPart().Get()), nullptr);
  drawing->SetFormat(Drawing::Format::A3Landscape);
  drawing->titleBlock[2] = u"АБВГ.123456.001";
  drawing->texts.push_back({20, 250, u"Корпус <литой> & обработанный", 3.5, ""});
  DrawingTable table(1, 3, 8, 20);
  table.x = 30;
  table.y = 100;
  table.InsertRowAfter(0);
  table.SetText(0, 0, u"Инструмент", 1);
  table.SetText(1, 2, u"12.50", 1);
  table.MergeCells(1, 0, 1);
  EXPECT_EQ(table.CellCount(1), 2);
  EXPECT_DOUBLE_EQ(table.At(1, 0)->width, 40);
  EXPECT_FALSE(table.MergeCells(1, 1, 5));
  drawing->tables.push_back(table);
  drawing->roughness = {true, 350, 270, u"Ra6,3 "};
  const double origin[3] = {0, 0, 0}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
  DrawingPicture picture = MakeModelPicture({BRepPrimAPI_MakeBox(100, 60, 40).Shape()}, origin, x, z, 0);
  picture.x = 30;
  picture.y = 120;
  picture.scale = 1;
  drawing->pictures.push_back(picture);

  ASSERT_TRUE(doc->SaveAs(FromPath(Path("sheet.pdf"))));
  ASSERT_TRUE(doc->SaveAs(FromPath(Path("sheet.SVG"))));
  const std::string text = PdfText(Path("sheet.pdf"));
  for (const char* s : {"АБВГ.123456.001", "Корпус <литой> & обработанный", "Инструмент", "12.50", "Ra6,3"})
    EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
  std::string svg;
  ASSERT_TRUE(zavek::os::ReadFile(Path("sheet.SVG"), svg));
  for (const char* s : {">Корпус &lt;литой&gt; &amp; обработанный</text>", ">Инструмент</text>", ">12.50</text>",
                        ">X</text>", "<polyline"})
    EXPECT_NE(svg.find(s), std::string::npos) << s;

  // Another extension is refused and nothing is written.
  EXPECT_FALSE(doc->SaveAs(FromPath(Path("sheet.cdw"))));
  EXPECT_FALSE(zavek::os::PathExists(Path("sheet.cdw")));
  EXPECT_FALSE(doc->SaveAs(FromPath(Path("no-such-folder/sheet.pdf"))));
  EXPECT_FALSE(zavek::os::PathExists(Path("no-such-folder")));
  doc->Close(false);
}

TEST_F(HostTest, PartSavedAsStepAndKernelModelOpenedAsPart) {
  ComPtr<IDocument> doc = NewPart();
  doc->TopPart()->AddBody(BRepPrimAPI_MakeBox(10, 20, 30).Shape(), "box");
  ASSERT_TRUE(doc->SaveAs(FromPath(Path("box.STP"))));
  TopoDS_Shape saved;
  ASSERT_TRUE(testsupport::ReadStepFile(Path("box.STP"), saved));
  GProp_GProps props;
  BRepGProp::VolumeProperties(saved, props);
  EXPECT_NEAR(props.Mass(), 6000, 1e-6);
  EXPECT_FALSE(doc->SaveAs(FromPath(Path("box.txt"))));

  // A kernel model file opens as a new part with its solid.
  MbModel model;
  model.AddItem(MbOcct::NewSolid(BRepPrimAPI_MakeBox(5, 5, 5).Shape(), MbSNameMaker()));
  ASSERT_TRUE(WriteModelFile(model, Path("solid.c3d")));
  ComPtr<IDocument> opened = Open(Path("solid.c3d"));
  ASSERT_TRUE(opened) << lastError;
  EXPECT_EQ(opened->TopPart()->BodyCount(), 1);
  EXPECT_TRUE(opened->PathName().empty());  // a new part: saved only under a name of its own
  ASSERT_TRUE(zavek::os::WriteFile(Path("broken.c3d"), "not a model"));
  EXPECT_FALSE(Open(Path("broken.c3d")));
}

// Every writer of the host on a disk that fills up: the save fails naming
// the file, the file saved before keeps every byte, and no temporary or half
// file is left beside it. The disk fills at a size that each new file
// exceeds (the first write already stops short).
TEST_F(HostTest, SavesOnAFullDiskFailAndKeepTheOldFile) {
  ComPtr<IDocument> sheet = Host().Documents()->Add(kDocumentDrawing, true);
  Drawing* drawing = DrawingOf(sheet.Get());
  ASSERT_TRUE(drawing);
  drawing->titleBlock[2] = u"АБВГ.123456.001";
  const double origin[3] = {0, 0, 0}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
  drawing->pictures.push_back(MakeModelPicture({BRepPrimAPI_MakeBox(100, 60, 40).Shape()}, origin, x, z, 0));
  ComPtr<IDocument> part = NewPart();
  part->TopPart()->AddBody(BRepPrimAPI_MakeBox(10, 20, 30).Shape(), "box");

  auto saveAs = [](IDocument* doc) {
    return [doc](const std::string& path, std::string& error) {
      if (doc->SaveAs(FromPath(path))) return true;
      error = ToPath(Host().lastError);
      return false;
    };
  };
  auto image = [](const std::string& path, std::string& error) {
    ViewImageOptions options;
    options.width = 200;
    options.height = 150;
    ViewImage picture(options);
    return picture.AddShape(BRepPrimAPI_MakeBox(10, 20, 30).Shape()) && picture.Write(path, error);
  };
  struct Writer {
    const char* file;
    std::function<bool(const std::string&, std::string&)> write;
  } writers[] = {
      {"setup-sheet.pdf", saveAs(sheet.Get())},
      {"setup-sheet.svg", saveAs(sheet.Get())},
      {"stock.step", saveAs(part.Get())},
      {"view.png", image},
  };
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.file);
    const std::string path = Path(w.file);
    std::string error;
    ASSERT_TRUE(w.write(path, error)) << error;
    std::string old;
    ASSERT_TRUE(zavek::os::ReadFile(path, old));
    ASSERT_GT(old.size(), 200u);
    drawing->texts.push_back({20, 250, u"Изменение", 3.5, ""});  // the next sheet differs
    const std::vector<std::string> before = zavek::os::ListFolder(dir);
    error.clear();
    {
      zavek::test::FileSizeLimit full(100);
      ASSERT_TRUE(full.Active());
      EXPECT_FALSE(w.write(path, error));
    }
    EXPECT_NE(error.find(w.file), std::string::npos) << error;
    std::string back;
    ASSERT_TRUE(zavek::os::ReadFile(path, back));
    EXPECT_EQ(back.size(), old.size());
    EXPECT_TRUE(back == old);
    EXPECT_EQ(zavek::os::ListFolder(dir), before);
  }
  sheet->Close(false);
  part->Close(false);
}

// A name that is a folder is never replaced by a drawing or a STEP file.
TEST_F(HostTest, SavesOverAFolderFailAndKeepIt) {
  ComPtr<IDocument> sheet = Host().Documents()->Add(kDocumentDrawing, true);
  ComPtr<IDocument> part = NewPart();
  part->TopPart()->AddBody(BRepPrimAPI_MakeBox(10, 20, 30).Shape(), "box");
  for (auto [doc, name] : {std::pair{sheet.Get(), "sheet.pdf"}, std::pair{sheet.Get(), "sheet.svg"},
                           std::pair{part.Get(), "stock.step"}}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(zavek::os::MakeFolders(Path(std::string(name) + "/kept")));
    EXPECT_FALSE(doc->SaveAs(FromPath(Path(name))));
    EXPECT_NE(ToPath(Host().lastError).find(name), std::string::npos) << ToPath(Host().lastError);
    EXPECT_TRUE(zavek::os::FolderExists(Path(std::string(name) + "/kept")));
  }
  sheet->Close(false);
  part->Close(false);
}

}  // namespace
}  // namespace hosttest
