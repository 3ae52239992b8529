/*
 * Looks up the host's active document afresh on each call and hands out its reference, object
 * factory or 3D view, passing a missing document on as 0 or null.
 */
#include "display/HostView.h"

#include "shell/HostConnection.h"

namespace {

ComPtr<zavek::host::IDocument> ActiveDocument()
{
    if (!g_Api7Application)
        return nullptr;
    return g_Api7Application->ActiveDocument();
}

} // namespace

int DisplayActiveDocumentReference()
{
    // Tested here because ActiveDocument() returns null both without an application and without a
    // document.
    if (!g_Api7Application)
        throw ComError(E_POINTER, "no host application");
    auto document = g_Api7Application->ActiveDocument();
    return document ? document->Reference() : 0;
}

ComPtr<zavek::host::ITemporaryObjects> DisplayObjectFactory()
{
    auto document = ActiveDocument();
    return document ? document->TemporaryObjects() : nullptr;
}

ComPtr<zavek::host::IView3D> DisplayView()
{
    auto document = ActiveDocument();
    return document ? document->View3D() : nullptr;
}

void RefreshDisplayView()
{
    if (auto view = DisplayView())
        view->Update();
}
