// "Save in additional format" 7: the host writes the document's bodies as a
// kernel model file with its own writer; an installed writer replaces it, and
// removing that one brings the host's own back.
#include <BRepPrimAPI_MakeBox.hxx>

#include "HostTestSupport.h"
#include "platform/kernel/MbSolidOps.h"
#include "platform/os/TextCodec.h"

namespace hosttest {
namespace {

TEST_F(HostTest, KernelModelOfThePartIsWrittenByTheHostItselfAndCanBeOverridden) {
  ComPtr<IDocument> doc = NewPart();
  ASSERT_TRUE(doc);
  doc->TopPart()->AddBody(BRepPrimAPI_MakeBox(10, 20, 30).Shape(), "a");
  doc->TopPart()->AddBody(BRepPrimAPI_MakeBox(gp_Pnt(50, 0, 0), 5, 5, 5).Shape(), "b");

  auto readItems = [](const std::string& path) -> long {
    MbModel* model = ReadModelFile(path);
    if (!model) return -1;
    const long n = static_cast<long>(model->ItemsCount());
    delete model;
    return n;
  };
  const std::string path = Path("Model.c3d");
  ASSERT_TRUE(doc->SaveInAdditionalFormat(zavek::os::Utf8ToUtf16(path), kFormatKernelModel));
  EXPECT_EQ(readItems(path), 2);
  EXPECT_FALSE(doc->SaveInAdditionalFormat(zavek::os::Utf8ToUtf16(Path("x.stp")), 3));  // other formats: none

  // An installed writer takes over; null and a host reset bring the host's own back.
  std::vector<std::string> written;
  Host().SetKernelModelWriter([&](const std::vector<TopoDS_Shape>& bodies, const std::string& p) {
    written.push_back(p + ":" + std::to_string(bodies.size()));
    return false;
  });
  EXPECT_FALSE(doc->SaveInAdditionalFormat(zavek::os::Utf8ToUtf16(Path("other.c3d")), kFormatKernelModel));
  EXPECT_EQ(written, std::vector<std::string>{Path("other.c3d") + ":2"});
  Host().SetKernelModelWriter(nullptr);
  EXPECT_TRUE(doc->SaveInAdditionalFormat(zavek::os::Utf8ToUtf16(Path("again.c3d")), kFormatKernelModel));
  EXPECT_EQ(readItems(Path("again.c3d")), 2);
  EXPECT_TRUE(static_cast<bool>(Host().GetKernelModelWriter()));
  doc = nullptr;
  Host().Reset();
  EXPECT_TRUE(static_cast<bool>(Host().GetKernelModelWriter()));
}

}  // namespace
}  // namespace hosttest
