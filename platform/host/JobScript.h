#pragma once
// Job scripts: the user's part in a run of the host program, one step a line.
//
//   # a comment (also after a step: "save # keep it")
//   open <path> [readonly] [invisible]   open a part (".m3d") or import a STEP file
//   save [path]                          save the active document (to path: save as)
//   close [nosave]                       close the active document (saving it unless nosave)
//   addin load                           load and connect the add-in now
//   command <N>                          run the add-in's command N
//   answer <code> [text]                 answer the next message box (ok, cancel, yes, no or a
//                                        number); text, when given, must occur in its text
//   file <path> | file cancel            answer the next file dialog
//   panel set <control> <value>          input for the next panel ...
//   panel pick <control> <item>          (a list or combo item)
//   panel pick <face-id>                 (a face of the part in the 3D view)
//   panel pick edge <id> | sketch <id>   (an edge or a sketch of the part)
//   panel press <control>
//   panel ok | panel cancel              ... ends the panel's input
//   dialog set <id> <value>              input for the next modal dialog ...
//   dialog press <id>
//   dialog ok | dialog cancel            ... ends the dialog's input
//   popup <item> <command>               right click a tree item and choose from its popup
//   sketch <name> [closed] x y z x y z ...   model a sketch of the active part: lines
//                                        through the world points (ids count from 1); in
//                                        place of a point, "arc x y z x y z" is a circular
//                                        arc from the point before through the first point
//                                        to the second (an arc in no plane of the axes is
//                                        milled along segments)
//   key <code>                           a key press in the host
//   redraw                               redraw the active document's view
//   expect message <text>                a message shown since the last matched one holds text
//   expect documents|bodies|faces|records <n>
//   expect record <key>                  the active document stores a record of that key
//   expect no-record <key>               ... and does not store one
//   expect active <text>                 the active document's name ends with text
//   expect file <path>                   a file exists
//   expect modal-balance <n>             begin minus end of modal work
//   dump bodies|storage|transcript|documents|log|scene
//   export scene <path>                  the visible objects of the active document's 3D view as OBJ
//   export image <path> [iso|top|front]  the part shaded and the visible objects as a .png or .svg picture
//
// Input steps (answer, file, panel, dialog) queue input; the next steps that
// show modal elements use it in order. A message box with only an OK button
// needs no answer (unless strict); any other modal element without queued
// input stops the script. Paths are relative to the job file's folder;
// ${OUT} is the output folder, ${STAGE} the program's folder, ${JOB} the job
// file's folder. Values may be quoted "like this".
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace zavek::host {

// A step that cannot be parsed or run; what() names the file and the line.
class JobError : public std::runtime_error {
public:
    JobError(const std::string& file, int line, const std::string& message);
    int Line() const { return line_; }

private:
    int line_;
};

struct JobStep {
    int line = 0;
    std::string text;                 // the line as written (without the comment)
    std::vector<std::string> words;   // words[0] is the step's name
};

struct JobOptions {
    std::string outFolder = ".";     // ${OUT}
    std::string stageFolder = ".";   // ${STAGE}
    bool strict = false;             // plain messages need an answer too
    bool batch = false;              // timers run every tick at once
    bool times = false;              // each step's wall and CPU time printed after it
};

// What the runner asks of the program around it (the add-in).
struct JobHooks {
    // Loads and connects the add-in; false with a message when it cannot.
    std::function<bool(std::string& message)> loadAddin;
    // Runs an add-in command; false with a message when it cannot.
    std::function<bool(int command, std::string& message)> runCommand;
    // Why the add-in's latest command (also one chosen from its popups)
    // failed; empty when it did not.
    std::function<std::string()> lastFailure;
};

// Splits a script into steps; unknown steps and bad arguments throw JobError.
std::vector<JobStep> ParseJobScript(const std::string& text, const std::string& fileName);

class JobRunner {
public:
    JobRunner(JobOptions options, JobHooks hooks, std::ostream& out);
    ~JobRunner();

    // Reads and parses a job file (JobError on any fault).
    void Load(const std::string& path);
    // Parses script text as if it came from fileName in folder.
    void LoadText(const std::string& text, const std::string& fileName, const std::string& folder);
    // Runs the steps in order; throws JobError at the first failed step.
    void Run();

    // The names of the steps and a summary of the language (for --help).
    static std::string Help();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace zavek::host
