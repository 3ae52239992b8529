#pragma once
// The postprocessor list dialog (1120) of the plan's postprocessor command:
// the "*.py3" files of the postprocessor folder, opened in the user's text
// editor (edit, or a new one from the sample), deleted after a question,
// picked through a file dialog, or shown with their machine cycles in the
// properties dialog (1121).
//
// The editor is the program named by $VISUAL, else $EDITOR, else the
// settings' editor path; its words (blank-separated, no shell quoting) and
// the file path make the argument vector it is started with.
#include <string>
#include <vector>

#include "platform/ui/Dialog.h"
#include "postproc/PostProcessor.h"
#include "setup/PostProcessorsList.h"

constexpr int kDialogPostProcessors = 1120;
constexpr int kDialogPostProcessorProperties = 1121;

void RegisterPostProcessorDialogs();

// The editor's argument vector for a file; empty when no editor is named.
std::vector<std::string> EditorCommand(const std::string& file);

class CDialogPostProcessorsList : public CDialog, public CPostProcessorsList {
 public:
  explicit CDialogPostProcessorsList(CWnd* parent);

  void FillList();
  void OnListItemChanged();
  void OnEditPostProcessor();
  void OnNewPostProcessor();
  void OnDeletePostProcessor();
  void OnLoadPostProcessor();
  void OnPostProcessorProperties();

  // The file of the selected row (folder + name + ".py3").
  std::string selectedPath;
  // The file chosen through the load button.
  std::u16string loadedPath;

 protected:
  bool OnInitDialog() override;
  bool OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  std::u16string SelectedName() const;
  void StartEditor(const std::string& file);
};

class CPropertyPostProcessor : public CDialog, public CPostProcessor {
 public:
  CPropertyPostProcessor(const CPostProcessor& source, CWnd* parent);

 protected:
  bool OnInitDialog() override;
};

// The plan's postprocessor command: the list dialog over the host's window.
void ShowPostProcessorsDialog();
// Installs it as the plan's service (done when the add-in is loaded).
void InstallPostProcessorsDialog();
