/*
 * Reads a text job, one step a line, and runs it against the host in place of a user.
 * ParseJobScript checks the whole text before anything runs, so State::Step may index a step's
 * words without testing them again. Run then executes the steps in order. Input steps only put
 * answers into the driver's queue, so they must stand before the step that shows the modal
 * element. Steps share the queue, the half-built panel or dialog input, the latest coordinate
 * system's name and a cursor into the message transcript. A step that fails ends the job with a
 * JobError naming file and line.
 */
#include "platform/host/JobScript.h"

#include "platform/host/HostApplication.h"
#include "platform/host/View3D.h"
#include "platform/host/ViewImage.h"
#include "platform/os/Folders.h"
#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"
#include "platform/ui/TreeViewClient.h"
#include "platform/ui/UiDriver.h"

#include <BRepAdaptor_Surface.hxx>
#include <BRepBndLib.hxx>
#include <BRepGProp.hxx>
#include <BRepGProp_Face.hxx>
#include <Bnd_Box.hxx>
#include <GProp_GProps.hxx>
#include <Standard_Failure.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>

#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>

namespace zavek::host {

// The text becomes "file:line: message", for example "a.job:12: unknown step 'opne'". The line is
// also kept as a number, so that a caller need not cut it out of the text.
JobError::JobError(const std::string& file, int line, const std::string& message)
    : std::runtime_error(file + ":" + std::to_string(line) + ": " + message), line_(line)
{
}

namespace {

// The wall and CPU time (the process's, all threads) since it was made.
class StepClock {
public:
    // Both start values are taken here, so an object has to be made just before the work it
    // measures.
    StepClock() : wall_(std::chrono::steady_clock::now()), cpu_(CpuMs()) {}
    std::string Text() const
    {
        // The steady clock is used because it does not jump when the system time is set.
        const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall_).count();
        char text[96];
        // CPU time covers the threads together, so it can exceed the wall time when the kernel
        // works in parallel.
        std::snprintf(text, sizeof text, "step time: wall %.1f ms, cpu %.1f ms", wall, CpuMs() - cpu_);
        return text;
    }

private:
    static double CpuMs()
    {
        rusage r{};
        getrusage(RUSAGE_SELF, &r);
        // Seconds times 1000 plus microseconds over 1000 gives milliseconds: 1 s and 500000 us
        // make 1500. User and system time are added.
        return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
    }
    std::chrono::steady_clock::time_point wall_;
    double cpu_;
};

// ---------------------------------------------------------------- parsing

std::vector<std::string> SplitWords(const std::string& line, const std::string& file, int number, std::string& text)
{
    // One pass over the characters with two states. Quotes may start inside a word and do not end
    // it, so ab"c d"e is the single word "abc de". The words go back to the caller without quotes,
    // while text receives the line as written, less its comment, for the echo in Run.
    std::vector<std::string> words;
    std::string word;
    // inWord is kept apart from word being non-empty, so that "" counts as a word: an empty value
    // can be given to a control.
    bool inWord = false, quoted = false;
    size_t end = line.size();
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
                word += line[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                word += c;
            }
            continue;
        }
        // Reached only outside quotes, so "#1" in quotes keeps its sign. Without quotes the
        // comment starts even in the middle of a word: a#b gives the word a, which is pushed after
        // the loop.
        if (c == '#') {
            end = i;
            break;
        }
        if (c == '"') {
            quoted = true;
            inWord = true;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            // Runs of blanks give no empty words, since inWord is false after the first of them.
            // '\r' counts as a blank so that files with Windows line ends read the same.
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // A quoted text cannot go on to the next line, as the caller hands over one line at a time.
    if (quoted)
        throw JobError(file, number, "a quoted text is not closed");
    if (inWord)
        words.push_back(word);
    // end is the position of the comment sign, or the line's length when there is none.
    text = line.substr(0, end);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.pop_back();
    return words;
}

// A whole number that fits an int (command numbers, ids, answer codes, counts).
bool IsInteger(const std::string& s)
{
    long long v = 0;
    size_t used = 0;
    // The comparison with used refuses trailing characters such as "12x". The int range matters to
    // the callers, which turn the checked text into an int through a double: a double holds each
    // 32-bit value exactly, so nothing is lost there.
    return !s.empty() && os::ParseInt(s, v, &used) && used == s.size() && v >= INT32_MIN && v <= INT32_MAX;
}

// How long a command's timers may run in real time before the job stops.
constexpr int kTimerWaitMs = 10 * 60 * 1000;

// A finite number (ParseDouble refuses "nan", "inf" and overflowing texts).
bool IsNumber(const std::string& s)
{
    double v = 0;
    size_t used = 0;
    // As for whole numbers, the text must be used up to its end: "1.5mm" is refused.
    return !s.empty() && os::ParseDouble(s, v, &used) && used == s.size();
}

// The code a message box is to return, from a name in small letters or a whole number; nothing for
// other texts. CheckStep refuses the step in that case, which is why State::Step can take the
// value out without a test.
std::optional<int> AnswerCode(const std::string& s)
{
    static const std::map<std::string, int> names = {{"ok", IDOK},       {"cancel", IDCANCEL}, {"abort", IDABORT},
                                                      {"retry", IDRETRY}, {"ignore", IDIGNORE}, {"yes", IDYES},
                                                      {"no", IDNO}};
    auto it = names.find(s);
    if (it != names.end())
        return it->second;
    if (IsInteger(s))
        return static_cast<int>(os::AtoF(s));
    return std::nullopt;
}

// A `panel pick` of faces by what they are: all, up [degrees], walls,
// at-z <z> [tolerance], feature <body name>, curved (faces that are not
// planes and face up everywhere); each may end in "in <lcs>".
struct FacePick {
    // One of the words IsFacePickWord accepts. It decides which of the fields below have a
    // meaning.
    std::string what;
    double value = 0;      // at-z: the height
    double tolerance = 0;  // up: degrees; at-z: mm
    std::string name;      // feature: the body's name
    std::string lcs;       // the coordinate system named after "in"
};

// Tells a pick by kind from a pick of a control's item. These words win: a control with such a
// name cannot be reached by 'panel pick'. CheckStep and State::Step ask this first, so both read a
// line the same way.
bool IsFacePickWord(const std::string& s)
{
    return s == "all" || s == "up" || s == "walls" || s == "at-z" || s == "feature" || s == "curved";
}

// Reads the words after "panel pick"; returns an error text or empty.
std::string ReadFacePick(const std::vector<std::string>& w, FacePick& pick)
{
    // Drops "panel pick". The "in <lcs>" ending is then cut off before the rest is counted, so
    // each kind checks just its own words: "feature Base in L1" leaves "feature Base" with lcs L1.
    std::vector<std::string> a(w.begin() + 2, w.end());
    if (a.size() >= 2 && a[a.size() - 2] == "in") {
        pick.lcs = a.back();
        a.resize(a.size() - 2);
    }
    // There is a first word left after the cut, because the callers have already found a face pick
    // word at this place.
    pick.what = a[0];
    auto number = [](const std::string& text, double& value) {
        size_t used = 0;
        return !text.empty() && os::ParseDouble(text, value, &used) && used == text.size();
    };
    if (pick.what == "all" || pick.what == "walls" || pick.what == "curved")
        return a.size() == 1 ? "" : "'panel pick " + pick.what + "' takes nothing more (but 'in <lcs>')";
    if (pick.what == "up") {
        // The default is set first and overwritten only when a second word is given.
        pick.tolerance = 0.5;
        // The number is read into the tolerance and then tested for its range. 90 itself is
        // refused: its cosine is 0, and the normals of vertical walls would lie right at the limit
        // for "up".
        if (a.size() > 2 || (a.size() == 2 && (!number(a[1], pick.tolerance) || pick.tolerance < 0 || pick.tolerance >= 90)))
            return "'panel pick up' takes an optional angle tolerance in degrees (0 to 90)";
        return {};
    }
    if (pick.what == "at-z") {
        // Millimetres here, not degrees. The height may be negative, the tolerance may not.
        pick.tolerance = 0.01;
        if (a.size() < 2 || a.size() > 3 || !number(a[1], pick.value) ||
            (a.size() == 3 && (!number(a[2], pick.tolerance) || pick.tolerance < 0)))
            return "'panel pick at-z' takes a height and an optional tolerance";
        return {};
    }
    // Only "feature" is left at this point. A body name with blanks has to be quoted to arrive as
    // one word.
    if (a.size() != 2)
        return "'panel pick feature' takes the name of a body";
    pick.name = a[1];
    return {};
}

// Checks one step's arguments; returns an error text or empty.
// The points and arcs of a sketch step: "sketch <name> [closed]" followed by
// points (x y z) and arcs ("arc" and two points: one the arc passes through,
// then its end; it starts at the point before). Empty when well formed, else
// what is wrong.
std::string ReadSketch(const std::vector<std::string>& w, std::vector<double>& points, std::vector<int>& arcs)
{
    const char* usage = "'sketch' takes a name, optionally 'closed', and two points or more (x y z each); "
                        "'arc x y z x y z' goes from the point before through the first point to the second";
    // The place of the first point or arc: 3 after 'closed', else 2. A sketch can therefore not
    // hold a point before the word 'closed'.
    size_t i = w.size() > 2 && w[2] == "closed" ? 3 : 2;
    if (w.size() < 2)
        return usage;
    // Checks the three words before adding any, so a refused point leaves no half point in the
    // list. The size test comes first and keeps the index within the words.
    auto readPoint = [&](size_t at) {
        if (at + 3 > w.size())
            return false;
        for (size_t k = at; k < at + 3; ++k)
            if (!IsNumber(w[k]))
                return false;
        for (size_t k = at; k < at + 3; ++k)
            points.push_back(os::AtoF(w[k]));
        return true;
    };
    while (i < w.size()) {
        if (w[i] == "arc") {
            if (points.empty())
                return "'arc' in a sketch needs a point before it to start from";
            // An arc is noted as the index of its through point, counted in points and not in
            // numbers. In "sketch s 0 0 0 arc 1 1 0 2 0 0" one point is present when 'arc' is met,
            // so arcs gets 1: the arc runs from point 0 through point 1 to point 2.
            arcs.push_back(static_cast<int>(points.size() / 3));
            if (!readPoint(i + 1) || !readPoint(i + 4))
                return usage;
            // 'arc' and its six numbers. The end point stays last in the list, so the next line or
            // arc starts from it.
            i += 7;
            continue;
        }
        if (!readPoint(i))
            return IsNumber(w[i]) ? usage : "'sketch' takes numbers and 'arc' after the name";
        i += 3;
    }
    // Six numbers are two points. One point and an arc pass too, as the arc adds two more.
    return points.size() < 6 ? usage : "";
}

// Judges a step by its words alone, without touching the host, so a spelling mistake in the last
// line is reported before the first step runs. State::Step relies on these counts and number
// checks when it indexes the words: a form allowed here needs its branch there, and the other way
// round.
std::string CheckStep(const JobStep& s)
{
    const auto& w = s.words;
    const std::string& v = w[0];
    // The arguments without the step's own word, so w[n] is the last of them.
    size_t n = w.size() - 1;
    // Returns the error text for a wrong number of arguments. For 'open', count(1, 3) gives
    // "'open' takes 1 to 3 arguments".
    auto count = [&](size_t lo, size_t hi) -> std::string {
        if (n < lo || n > hi)
            return "'" + v + "' takes " + (lo == hi ? std::to_string(lo) : std::to_string(lo) + " to " + std::to_string(hi)) +
                   " argument" + (hi == 1 ? "" : "s");
        return {};
    };
    if (v == "open") {
        if (auto e = count(1, 3); !e.empty())
            return e;
        // Options may come in either order and may be repeated.
        for (size_t i = 2; i < w.size(); ++i)
            if (w[i] != "readonly" && w[i] != "invisible")
                return "unknown option '" + w[i] + "' of open (readonly, invisible)";
        return {};
    }
    if (v == "save")
        return count(0, 1);
    if (v == "close") {
        if (auto e = count(0, 1); !e.empty())
            return e;
        return n == 1 && w[1] != "nosave" ? "close takes only 'nosave'" : "";
    }
    if (v == "addin")
        return n == 1 && w[1] == "load" ? "" : "addin takes 'load'";
    if (v == "command" || v == "key") {
        if (auto e = count(1, 1); !e.empty())
            return e;
        return IsInteger(w[1]) ? "" : "'" + v + "' takes a number";
    }
    if (v == "answer") {
        if (auto e = count(1, 2); !e.empty())
            return e;
        // The optional second argument is free text and is not checked here.
        return AnswerCode(w[1]) ? "" : "unknown answer '" + w[1] + "' (ok, cancel, yes, no, abort, retry, ignore or a number)";
    }
    if (v == "file")
        return count(1, 1);
    if (v == "panel" || v == "dialog") {
        if (n == 0)
            return "'" + v + "' takes set, pick, press, ok or cancel";
        const std::string& sub = w[1];
        // The forms of 'panel pick' are tried from the special to the general: kinds of faces,
        // edges, a feature group, an edge or sketch id, a lone face id, and last a control with an
        // item. State::Step tests them in the same order, and moving one would change what a line
        // means.
        if (sub == "pick" && v == "panel" && n >= 2 && IsFacePickWord(w[2])) {
            FacePick pick;
            return ReadFacePick(w, pick);
        }
        if (sub == "pick" && v == "panel" && n >= 2 && w[2] == "edges") {
            // The count is tested first, so w[3] to w[5] are read only when they exist. "panel
            // pick edges at-z 5 0.1" has n = 5.
            return (n == 4 || n == 5) && w[3] == "at-z" && IsNumber(w[4]) && (n == 4 || IsNumber(w[5]))
                       ? ""
                       : "'panel pick edges' takes at-z, a height and an optional tolerance";
        }
        if (sub == "pick" && v == "panel" && n >= 2 && w[2] == "group")
            return n == 3 ? "" : "'panel pick group' takes the name of a recognised feature or its index";
        // With exactly three arguments 'edge' and 'sketch' are taken as kinds, not as control
        // names, and the last word has to be an id.
        if (sub == "pick" && v == "panel" && n == 3 && (w[2] == "edge" || w[2] == "sketch"))
            return IsInteger(w[3]) ? "" : "'panel pick " + w[2] + "' takes an id";
        if (sub == "pick" && v == "panel" && n == 2)
            return IsInteger(w[2]) ? "" : "'panel pick' takes a face id, all, up, walls, at-z, feature, group, or a control and an item";
        if (sub == "set" || sub == "expect" || (sub == "pick" && v == "panel"))
            return n == 3 ? "" : "'" + v + " " + sub + "' takes a control and a value";
        if (sub == "press")
            return n == 2 ? "" : "'" + v + " press' takes a control";
        if (sub == "image" && v == "panel") {
            // Filled only because the parser needs a target; the step itself reads the view again
            // when it runs.
            StandardView view;
            if (n < 2 || n > 3 || (n == 3 && !ParseStandardView(w[3], view)))
                return "'panel image' takes a .png or .svg file path and optionally iso, top or front";
            return {};
        }
        if (sub == "ok" || sub == "cancel")
            return n == 1 ? "" : "'" + v + " " + sub + "' takes nothing more";
        return "unknown " + v + " step '" + sub + "'";
    }
    if (v == "popup") {
        if (auto e = count(2, 2); !e.empty())
            return e;
        return IsInteger(w[2]) ? "" : "'popup' takes a tree item's text and a command number";
    }
    if (v == "redraw")
        return count(0, 0);
    if (v == "menu") {
        if (auto e = count(1, 1); !e.empty())
            return e;
        return w[1] == "cancel" || IsInteger(w[1]) ? "" : "'menu' takes a command number or 'cancel'";
    }
    if (v == "property")
        return n == 2 ? "" : "'property' takes a name and a value (quote them when they have blanks)";
    if (v == "sketch") {
        // The points and arcs are thrown away here. The step calls ReadSketch once more when it
        // runs, so one routine decides both whether the line is well formed and what it means.
        std::vector<double> points;
        std::vector<int> arcs;
        return ReadSketch(w, points, arcs);
    }
    if (v == "lcs") {
        // A name with 3 numbers for the origin is 4, with two axes of 3 numbers each 10. One axis
        // alone is not accepted.
        if (n != 4 && n != 10)
            return "'lcs' takes a name, the origin x y z and optionally the X and Z axes (3 numbers each)";
        for (size_t i = 2; i < w.size(); ++i)
            if (!IsNumber(w[i]))
                return "'lcs' takes numbers after the name";
        return {};
    }
    if (v == "expect") {
        if (n < 2)
            return "'expect' takes what to check and a value";
        const std::string& what = w[1];
        // These checks compare texts, those below compare counts. Expect parses the value of the
        // second kind as a number without testing it again.
        if (what == "message" || what == "record" || what == "no-record" || what == "active" || what == "file")
            return n == 2 ? "" : "'expect " + what + "' takes one text (quote it when it has blanks)";
        if (what == "documents" || what == "bodies" || what == "faces" || what == "records" ||
            what == "modal-balance")
            return n == 2 && IsInteger(w[2]) ? "" : "'expect " + what + "' takes a number";
        return "unknown check '" + what + "'";
    }
    if (v == "dump") {
        static const char* kinds[] = {"bodies", "storage", "transcript", "documents", "log", "scene"};
        if (n == 1)
            for (const char* k : kinds)
                if (w[1] == k)
                    return {};
        return "'dump' takes bodies, storage, transcript, documents, log or scene";
    }
    if (v == "export") {
        if (n >= 2 && w[1] == "image") {
            StandardView view;
            if (n > 3 || (n == 3 && !ParseStandardView(w[3], view)))
                return "'export image' takes a .png or .svg file path and optionally iso, top or front";
            // The last four characters, made small for the comparison, so "part.PNG" passes. A
            // path shorter than four characters gives an empty ending and is refused.
            std::string ext = w[2].size() >= 4 ? w[2].substr(w[2].size() - 4) : "";
            for (char& c : ext)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // The cast to unsigned char is required by tolower, for which a negative char value (a
            // byte of a UTF-8 letter) is undefined.
            return ext == ".png" || ext == ".svg" ? "" : "'export image' writes a .png or .svg file";
        }
        return n == 2 && w[1] == "scene" ? "" : "'export' takes 'scene' and a file path, or 'image', a path and a view";
    }
    return "unknown step '" + v + "'";
}

} // namespace

// Turns the text into checked steps or throws at the first bad line; no partial list is returned.
// It also makes sure that panel and dialog steps form closed groups, which State::Step needs
// because it gathers one group into a single modal script.
std::vector<JobStep> ParseJobScript(const std::string& text, const std::string& fileName)
{
    std::vector<JobStep> steps;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    // Remembers where the open group began. An unclosed group is reported at this line, since the
    // place where the lack is noticed may be far below.
    int openGroupLine = 0;
    std::string openGroup;
    while (std::getline(in, line)) {
        // Blank and comment lines are counted too, so the numbers agree with an editor's.
        ++number;
        JobStep step;
        step.line = number;
        step.words = SplitWords(line, fileName, number, step.text);
        if (step.words.empty())
            continue;
        std::string error = CheckStep(step);
        if (!error.empty())
            throw JobError(fileName, number, error);
        const std::string& v = step.words[0];
        bool grouped = v == "panel" || v == "dialog";
        // Between the first input of a group and its 'ok' or 'cancel' no other step may stand, not
        // even one of the other kind: 'dialog set' within an open panel group stops here.
        if (!openGroup.empty() && v != openGroup)
            throw JobError(fileName, openGroupLine,
                           "the " + openGroup + " input begun here does not end with '" + openGroup + " ok' or '" +
                               openGroup + " cancel'");
        if (grouped) {
            const std::string& sub = step.words[1];
            // A lone 'panel ok' with no input before it is allowed; the group is then already
            // empty and clearing it changes nothing.
            if (sub == "ok" || sub == "cancel") {
                openGroup.clear();
            } else if (openGroup.empty()) {
                openGroup = v;
                openGroupLine = number;
            }
        }
        steps.push_back(std::move(step));
    }
    if (!openGroup.empty())
        throw JobError(fileName, openGroupLine,
                       "the " + openGroup + " input begun here does not end with '" + openGroup + " ok' or '" +
                           openGroup + " cancel'");
    return steps;
}

// ---------------------------------------------------------------- the driver

namespace {

// The queue driver of the UI layer, remembering the first modal element it
// could not answer (the add-in may catch the exception; the script still stops).
class JobUiDriver final : public ui::UiDriver {
public:
    // The steps queue their input here directly. The overrides below pass what the UI layer asks
    // to this queue.
    ui::QueueUiDriver queue;
    // The text of the first refusal since Run last cleared it, before the step. Empty means that
    // none was refused.
    std::string refusal;

    int MessageBox(const ui::MessageBoxRequest& request) override
    {
        return Guard([&] { return queue.MessageBox(request); });
    }
    std::optional<std::u16string> FileDialog(const ui::FileDialogRequest& request) override
    {
        return Guard([&] { return queue.FileDialog(request); });
    }
    void RunModal(ui::ModalTarget& target) override
    {
        Guard([&] {
            queue.RunModal(target);
            return 0;
        });
    }
    UINT TrackMenu(const ui::MenuRequest& request) override
    {
        return Guard([&] { return queue.TrackMenu(request); });
    }

private:
    // Runs one call of the queue. A UiError is noted and thrown on, so the code that asked for the
    // element still sees the failure. Only the first text is kept, because later refusals in the
    // same step may just follow from it.
    template <class F>
    auto Guard(F f) -> decltype(f())
    {
        try {
            return f();
        } catch (const ui::UiError& e) {
            if (refusal.empty())
                refusal = e.what();
            throw;
        }
    }
};

} // namespace

// ---------------------------------------------------------------- the runner

struct JobRunner::State {
    // The state behind the runner, which lasts from loading the text to the end of the run.
    JobOptions options;
    JobHooks hooks;
    // A reference: the stream has to outlive the runner.
    std::ostream& out;
    std::string file = "<job>";
    // The base for relative paths and the value of ${JOB}.
    std::string folder = ".";
    std::vector<JobStep> steps;
    JobUiDriver driver;
    // The index of the first transcript entry that 'expect message' may still match. It only moves
    // forward during a run.
    size_t messageCursor = 0;
    // The panel or dialog input being gathered. It holds a value from the first step of a group
    // until its 'ok' or 'cancel' hands it to the queue.
    std::optional<ui::ModalScript> pendingModal;
    // Says that loading was tried, also when the run has no add-in, so the note about it appears
    // once.
    bool addinLoaded = false;
    std::string lastLcs;   // the name of the job's latest 'lcs' step

    State(JobOptions o, JobHooks h, std::ostream& s) : options(std::move(o)), hooks(std::move(h)), out(s) {}

    // Ends the step with an error at its line. Run lets a JobError through unchanged.
    [[noreturn]] void Fail(const JobStep& step, const std::string& message) const
    {
        throw JobError(file, step.line, message);
    }

    // Gives the absolute form of a path in the job. With the job in /jobs and ${OUT} as /tmp/out,
    // "${OUT}/a.m3d" becomes "/tmp/out/a.m3d" and "a.m3d" becomes "/jobs/a.m3d". OUT, STAGE and
    // JOB are looked up before the environment, so a variable of the same name does not replace
    // them.
    std::string ExpandPath(const JobStep& step, const std::string& raw) const
    {
        std::string path;
        for (size_t i = 0; i < raw.size(); ++i) {
            // A '$' without a brace after it is an ordinary character.
            if (raw.compare(i, 2, "${") == 0) {
                size_t close = raw.find('}', i);
                if (close == std::string::npos)
                    Fail(step, "a ${...} name is not closed in '" + raw + "'");
                // The text between the braces: for "${OUT}/a" the sign is at 0 and the brace at 5,
                // so 5 - 0 - 2 = 3 characters are taken.
                std::string name = raw.substr(i + 2, close - i - 2);
                std::string value;
                if (name == "OUT")
                    value = options.outFolder;
                else if (name == "STAGE")
                    value = options.stageFolder;
                else if (name == "JOB")
                    value = folder;
                else if (name.empty())
                    Fail(step, "an empty ${} name in '" + raw + "'");
                else if (const char* set = std::getenv(name.c_str()))
                    value = set;
                else
                    Fail(step, "${" + name + "} is no environment variable that is set (nor OUT, STAGE, JOB)");
                // An empty value would move the rest of the path elsewhere
                // ("${DIR}/a.m3d" into the root folder): refused like an unset one.
                if (value.empty())
                    Fail(step, "${" + name + "} is set but empty in '" + raw + "'");
                path += value;
                // The loop's own step then goes past the brace. The value is not scanned again, so
                // a "${" within it stays as it is.
                i = close;
            } else {
                path += raw[i];
            }
        }
        // Tested after the names are replaced, so a variable with a relative value also counts
        // from the job's folder.
        if (path.empty() || path[0] != '/')
            path = os::JoinPath(folder, path);
        return AbsolutePath(path);
    }

    // The active document; the result is not null, as the job stops when none is open.
    ComPtr<IDocument> Active(const JobStep& step) const
    {
        auto doc = Host().ActiveDocument();
        if (!doc)
            Fail(step, "no document is open");
        return doc;
    }

    void Note(const std::string& text) const { out << "note: " << text << "\n"; }

    // Called by 'addin load' and before each command, and does its work only the first time. A run
    // without a loading hook is not an error: it leaves a note and goes on.
    void LoadAddin(const JobStep& step)
    {
        if (addinLoaded)
            return;
        addinLoaded = true;
        std::string message;
        if (!hooks.loadAddin) {
            Note("no add-in in this run");
            return;
        }
        if (!hooks.loadAddin(message))
            Fail(step, "the add-in cannot be loaded: " + message);
        // A message that comes with success is information for the output.
        if (!message.empty())
            out << message << "\n";
    }

    void Step(const JobStep& step);
    std::vector<int> PickFaces(const JobStep& step, const FacePick& pick);
    std::vector<int> PickEdges(const JobStep& step, double z, double tolerance);
    void Expect(const JobStep& step);
    void Dump(const JobStep& step);
    void ExportImage(const JobStep& step);
    void Popup(const JobStep& step);
};

// Options and hooks are moved into the state, while the stream is only referred to.
JobRunner::JobRunner(JobOptions options, JobHooks hooks, std::ostream& out)
    : state_(std::make_unique<State>(std::move(options), std::move(hooks), out))
{
}

// Defined here because State is complete only in this source, and deleting it needs the complete
// type.
JobRunner::~JobRunner() = default;

// Reads the job file and passes it on to LoadText with its own folder as the base for relative
// paths. Errors name the path as the caller gave it, not its absolute form.
void JobRunner::Load(const std::string& path)
{
    std::string text, error;
    if (!os::ReadFile(path, text, &error))
        throw JobError(path, 0, "cannot read the job file: " + error);
    // Made absolute first, so that a bare file name also has a folder.
    std::string folder = os::FolderOf(AbsolutePath(path));
    LoadText(text, path, folder.empty() ? "." : folder);
}

// Takes the job from memory. Name and folder are set before parsing; when the text is refused, the
// exception leaves the earlier steps in place.
void JobRunner::LoadText(const std::string& text, const std::string& fileName, const std::string& folder)
{
    state_->file = fileName;
    state_->folder = folder;
    state_->steps = ParseJobScript(text, fileName);
}

// Runs the loaded steps and turns what they throw into a JobError with the step's line. It returns
// normally only when each step succeeded and no queued input is left.
void JobRunner::Run()
{
    auto& s = *state_;
    // A local object, so its hold on the driver ends with Run, also when a step throws.
    ui::ScopedUiDriver scoped(s.driver);
    s.driver.queue.SetRequireAnswerForPlainMessages(s.options.strict);
    HostTimers()->SetBatchMode(s.options.batch);
    // Messages shown before this run cannot satisfy its 'expect message' steps.
    s.messageCursor = ui::Transcript().size();
    for (const auto& step : s.steps) {
        // Written before the step runs, so the last "> " line of a failed job shows the step that
        // failed.
        s.out << "> " << step.text << "\n";
        // A refusal belongs to one step and must not be charged to the next.
        s.driver.refusal.clear();
        const StepClock clock;
        // JobError is a runtime_error, so its clause has to stand before the one for
        // std::exception. Otherwise the file and line would be put in front of the text a second
        // time.
        try {
            s.Step(step);
            if (s.options.times)
                s.out << clock.Text() << "\n";
        } catch (const JobError&) {
            throw;
        } catch (const ui::UiError& e) {
            s.Fail(step, std::string("unexpected modal element: ") + e.what());
        } catch (const ComError& e) {
            s.Fail(step, std::string("host call failed: ") + e.what());
        } catch (const std::exception& e) {
            s.Fail(step, e.what());
        }
        // Reached when the step came back normally although an element was refused, because the
        // code in between swallowed the exception.
        if (!s.driver.refusal.empty())
            s.Fail(step, "unexpected modal element: " + s.driver.refusal);
    }
    // Input that no element asked for means that something expected did not appear, so the job
    // fails even though its steps passed.
    if (s.driver.queue.Pending() > 0) {
        int last = s.steps.empty() ? 0 : s.steps.back().line;
        try {
            // Called for its exception, whose text tells what was left. The throw below covers the
            // case that it returns.
            s.driver.queue.ExpectAllConsumed();
        } catch (const ui::UiError& e) {
            throw JobError(s.file, last, std::string("input left unused at the end: ") + e.what());
        }
        throw JobError(s.file, last, "input left unused at the end");
    }
}

// Carries out one step. 'answer', 'file', 'menu' and the panel and dialog steps only queue input;
// the others act on the host at once and write a line on success where there is something to
// report. Failures leave through Fail or as exceptions that Run translates.
void JobRunner::State::Step(const JobStep& step)
{
    const auto& w = step.words;
    const std::string& v = w[0];
    if (v == "open") {
        bool readOnly = false, visible = true;
        for (size_t i = 2; i < w.size(); ++i) {
            // Each option can only switch its flag one way, so order and repetition do not matter.
            readOnly = readOnly || w[i] == "readonly";
            visible = visible && w[i] != "invisible";
        }
        std::string error;
        auto doc = Host().OpenDocument(ExpandPath(step, w[1]), visible, readOnly, error);
        if (!doc)
            Fail(step, error);
        out << "opened " << ToPath(doc->Name()) << "\n";
    } else if (v == "save") {
        auto doc = Active(step);
        // With a path the document is saved under that name, without one where it already is.
        bool ok = w.size() > 1 ? doc->SaveAs(FromPath(ExpandPath(step, w[1]))) : doc->Save();
        if (!ok)
            Fail(step, "the document was not saved: " + ToPath(Host().lastError));
        out << "saved " << ToPath(doc->PathName()) << "\n";
    } else if (v == "close") {
        auto doc = Active(step);
        // The name is read before closing, for the message afterwards.
        std::string name = ToPath(doc->Name());
        // The argument asks for saving: a plain 'close' passes true, 'close nosave' passes false.
        if (!doc->Close(w.size() == 1))
            Fail(step, "the document was not saved, so it stays open: " + ToPath(Host().lastError));
        out << "closed " << name << "\n";
    } else if (v == "addin") {
        LoadAddin(step);
    } else if (v == "command") {
        LoadAddin(step);
        int command = static_cast<int>(os::AtoF(w[1]));
        std::string message;
        // Three outcomes: no handler leaves a note and the job goes on, a failed command stops it,
        // and a message from a successful one is printed.
        if (!hooks.runCommand) {
            Note("no add-in command handler; command " + w[1] + " skipped");
        } else if (!hooks.runCommand(command, message)) {
            Fail(step, message);
        } else if (!message.empty()) {
            out << message << "\n";
        }
        // What the command left running on the host's timers (the
        // simulation's playback) runs to its end before the next step.
        if (HostTimers()->ActiveCount() > 0) {
            // RunTimers can also come back because the time limit was reached, hence the second
            // look at the active count: what still runs after 600 s stops the job.
            int ticks = HostTimers()->RunTimers(0, kTimerWaitMs);
            if (HostTimers()->ActiveCount() > 0)
                Fail(step, "timers still running after " + std::to_string(kTimerWaitMs / 1000) +
                               " s (use --batch)");
            out << "timers ran " << ticks << " tick(s)\n";
        }
    } else if (v == "answer") {
        // The optional text travels with the answer, which is then meant for a message containing
        // it.
        driver.queue.QueueAnswer(*AnswerCode(w[1]), w.size() > 2 ? w[2] : std::string());
    } else if (v == "file") {
        // The word itself means dismissing the dialog; a file of that name can be given as
        // "./cancel". Paths are expanded now, when the input is queued, not when the dialog opens.
        if (w[1] == "cancel")
            driver.queue.QueueFileCancel();
        else
            driver.queue.QueueFile(ExpandPath(step, w[1]));
    } else if (v == "panel" || v == "dialog") {
        const std::string& sub = w[1];
        // The first step of a group starts the script. The parser has made sure that the steps up
        // to 'ok' or 'cancel' are of the same kind.
        if (!pendingModal)
            pendingModal = v == "panel" ? ui::ModalScript::Panel("") : ui::ModalScript::Dialog("");
        if (sub == "pick" && IsFacePickWord(w[2])) {
            FacePick pick;
            // The error text is not looked at, as CheckStep has already called this with the same
            // words.
            ReadFacePick(w, pick);
            // The kinds are resolved to ids here, before the panel is shown, so they describe the
            // part as it is at this step. Each face becomes an input of its own, in the order
            // found.
            for (int id : PickFaces(step, pick))
                pendingModal->Set("@pick", std::to_string(id).c_str());
        } else if (sub == "pick" && w[2] == "edges") {
            // Edges and sketches share the "@pick" input with faces and are told apart by a word
            // in front: "edge 12", "sketch 3", while a face is the bare id.
            for (int id : PickEdges(step, os::AtoF(w[4]), w.size() > 5 ? os::AtoF(w[5]) : 0.01))
                pendingModal->Set("@pick", ("edge " + std::to_string(id)).c_str());
        } else if (sub == "pick" && w[2] == "group") {
            pendingModal->Set("@group", w[3].c_str());   // a row of the recognised features
        } else if (sub == "pick" && w.size() == 4 && (w[2] == "edge" || w[2] == "sketch")) {
            pendingModal->Set("@pick", (w[2] + " " + w[3]).c_str());
        } else if (sub == "pick" && w.size() == 3)
            pendingModal->Set("@pick", w[2].c_str());   // a face in the 3D view
        else if (sub == "image")   // the 3D view while the panel shows
            pendingModal->Set("@image", (ExpandPath(step, w[2]) + "\n" + (w.size() > 3 ? w[3] : "iso")).c_str());
        else if (sub == "set" || sub == "pick")
            pendingModal->Set(w[2], w[3].c_str());
        else if (sub == "expect")
            pendingModal->Expect(w[2], w[3].c_str());
        else if (sub == "press")
            pendingModal->Press(w[2]);
        else {
            // Only 'ok' and 'cancel' get this far. They end the group and hand the finished script
            // to the queue.
            if (sub == "ok")
                pendingModal->Ok();
            else
                pendingModal->Cancel();
            driver.queue.QueueModal(std::move(*pendingModal));
            // Moving the value out leaves the optional engaged, so it must be reset; without this
            // the next group would be added to a moved-from script.
            pendingModal.reset();
        }
    } else if (v == "menu") {
        if (w[1] == "cancel")
            driver.queue.QueueMenuCancel();
        else
            driver.queue.QueueMenuChoice(static_cast<UINT>(os::AtoF(w[1])));
    } else if (v == "lcs") {
        auto part = Active(step)->TopPart();
        if (!part)
            Fail(step, "the active document is no part");
        // Origin, X axis and Z axis, with the world's as defaults. "lcs L 0 0 5" overwrites the
        // first three numbers only; the long form fills the nine.
        double numbers[9] = {0, 0, 0, 1, 0, 0, 0, 0, 1};
        for (size_t i = 2; i < w.size(); ++i)
            numbers[i - 2] = os::AtoF(w[i]);
        ComPtr<ICoordinateSystem> made;
        // A null result and a ComError mean the same to the job, so the exception is dropped and
        // the test below reports both.
        try {
            made = part->AddCoordinateSystem(os::Utf8ToUtf16(w[1]), numbers, numbers + 3, numbers + 6);
        } catch (const ComError&) {
        }
        if (!made)
            Fail(step, "the coordinate system was not made (are the axes independent?)");
        // Set only after success, so later face picks without "in" refer to a system that was
        // made.
        lastLcs = w[1];
        out << "coordinate system \"" << w[1] << "\" added\n";
    } else if (v == "sketch") {
        auto part = Active(step)->TopPart();
        if (!part)
            Fail(step, "the active document is no part");
        // The word is present at this index, as a checked sketch has at least two points after its
        // name.
        const bool closed = w[2] == "closed";
        std::vector<double> points;
        std::vector<int> arcs;
        ReadSketch(w, points, arcs);
        int id = 0;
        // Treated like the coordinate system above: an exception leaves id at 0, which is reported
        // as a failure.
        try {
            id = part->AddSketch(os::Utf8ToUtf16(w[1]), points, closed, arcs);
        } catch (const ComError&) {
        }
        if (!id)
            Fail(step, "the sketch was not made (are its points distinct, and is every arc's middle point "
                       "off the line of its ends?)");
        out << "sketch \"" << w[1] << "\" added as sketch " << id << "\n";
    } else if (v == "property") {
        auto part = Active(step)->TopPart();
        if (!part)
            Fail(step, "the active document is no part");
        part->SetProperty(w[1], os::Utf8ToUtf16(w[2]));
        out << "property \"" << w[1] << "\" set\n";
    } else if (v == "popup") {
        Popup(step);
    } else if (v == "key") {
        Host().RaiseKeyDown(static_cast<int>(os::AtoF(w[1])));
    } else if (v == "redraw") {
        // A document without a frame has nothing to redraw, and that is not an error.
        auto frame = Active(step)->Frame(0);
        if (frame)
            frame->Redraw();
    } else if (v == "expect") {
        Expect(step);
    } else if (v == "dump") {
        Dump(step);
    } else if (v == "export" && w[1] == "image") {
        ExportImage(step);
    } else if (v == "export") {
        // 'image' was handled by the branch before, so what is left of 'export' is the scene.
        auto scene = PaintedScene(Active(step).Get());
        if (!scene)
            Fail(step, "the active document has no 3D view");
        std::string path = ExpandPath(step, w[2]), error;
        if (!scene->ExportObj(path, error))
            Fail(step, "the scene was not exported: " + error);
        out << "exported scene (" << scene->VisibleCount() << " visible object(s)) to " << path << "\n";
    }
}

namespace {

// The first item, in the order the tree shows them, whose label is text.
HTREEITEM FindTreeItem(const ui::TreeViewClient& tree, HTREEITEM first, const std::u16string& text)
{
    // Depth first: an item is compared before its children, and its children before the next
    // sibling. With equal labels the upper one in the fully opened tree is found. The label must
    // match as a whole.
    for (HTREEITEM item = first; item; item = tree.GetNextSiblingItem(item)) {
        if (tree.GetItemText(item) == text)
            return item;
        if (HTREEITEM found = FindTreeItem(tree, tree.GetChildItem(item), text))
            return found;
    }
    return nullptr;
}

// A visible tree window among window and its descendants holding an item
// labelled text.
HWND FindTreeWithItem(CWnd* window, const std::u16string& text, HTREEITEM& item)
{
    // A hidden window ends the search of its whole branch, so trees on pages that do not show are
    // passed over.
    if (!window || !window->IsWindowVisible())
        return nullptr;
    // Made for each visible window on the way, whatever its kind; one that gives no root item is
    // skipped and its children are searched.
    ui::TreeViewClient tree(window->GetSafeHwnd());
    if (HTREEITEM root = tree.GetRootItem()) {
        // On a miss this sets item to null, so the caller gets an item only together with its
        // window.
        item = FindTreeItem(tree, root, text);
        if (item)
            return window->GetSafeHwnd();
    }
    for (CWnd* child : window->Children())
        if (HWND found = FindTreeWithItem(child, text, item))
            return found;
    return nullptr;
}

} // namespace

// A right click on a tree item of the host's windows (the add-in's plan
// tree) and a command chosen from the popup it shows.
void JobRunner::State::Popup(const JobStep& step)
{
    const std::u16string text = os::Utf8ToUtf16(step.words[1]);
    HTREEITEM item = nullptr;
    HWND window = FindTreeWithItem(CWnd::FromHandle(Host().MainWindow()), text, item);
    if (!window)
        Fail(step, "no tree shows an item \"" + step.words[1] + "\"");
    ui::TreeViewClient tree(window);
    // The row has to be on screen first: a row hidden by a closed parent or by scrolling has no
    // rectangle to click on.
    tree.EnsureVisible(item);
    TVRECT row;
    // The message reads the item from the same memory into which it writes the rectangle, so it
    // must be set before the call. The 1 in the call asks for the label's rectangle instead of the
    // whole row.
    row.item = item;
    if (SendMessage(window, TVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row)) == 0)
        Fail(step, "the item \"" + step.words[1] + "\" shows no row");
    // Taken before the choice is queued, as the mark against which the queue is measured after the
    // click.
    const size_t pending = driver.queue.Pending();
    // Queued before the click, since the popup asks for its choice while SendMessage is still
    // running. Input already waiting for dialogs of the chosen command stays in the queue.
    driver.queue.QueueMenuChoiceFirst(static_cast<UINT>(os::AtoF(step.words[2])));
    // One pixel inside the label's corner, in the window's own coordinates, so that the click
    // falls on this item.
    SendMessage(window, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(row.left + 1, row.top + 1));
    // The choice still waiting in the queue: no popup came up.
    if (driver.queue.Pending() > pending)
        Fail(step, "the item \"" + step.words[1] + "\" showed no popup menu");
    // What the chosen command could not do, it says (as a command does).
    std::string failure;
    // The hook is optional; without it a command that failed without an exception goes unnoticed
    // here.
    if (hooks.lastFailure && !(failure = hooks.lastFailure()).empty())
        Fail(step, "popup command " + step.words[2] + " failed: " + failure);
    out << "popup command " << step.words[2] << " on \"" << step.words[1] << "\"\n";
}

// The faces of the active part a pick names, judged in a coordinate system:
// the one named after "in", else the job's latest 'lcs', else the part's own.
// Up: plane faces whose outer normal is within the tolerance of +Z; at-z: up
// faces at that height; walls: faces neither up nor down, less those whose
// normal points down everywhere (undercuts); feature: every face of the body
// of that name (this host keeps bodies as its features).
std::vector<int> JobRunner::State::PickFaces(const JobStep& step, const FacePick& pick)
{
    auto part = Active(step)->TopPart();
    if (!part)
        Fail(step, "the active document is no part");
    // The part's own system, kept when neither "in" nor an earlier 'lcs' names another.
    double origin[3] = {0, 0, 0}, axisX[3] = {1, 0, 0}, axisZ[3] = {0, 0, 1};
    const std::string lcs = pick.lcs.empty() ? lastLcs : pick.lcs;
    if (!lcs.empty()) {
        ComPtr<ICoordinateSystem> system;
        // Stops at the first system of that name. The names are compared in UTF-8, the form the
        // job is written in.
        for (int i = 0; i < part->CoordinateSystemCount() && !system; ++i)
            if (os::Utf16ToUtf8(part->CoordinateSystem(i)->Name()) == lcs)
                system = part->CoordinateSystem(i);
        if (!system)
            Fail(step, "the part has no coordinate system \"" + lcs + "\"");
        // Replaces the defaults. Only the origin and the Z axis are used below, as the kinds
        // depend on direction and height alone.
        system->GetPlacement(origin, axisX, axisZ);
    }
    const gp_Vec up(axisZ[0], axisZ[1], axisZ[2]);
    const gp_Pnt base(origin[0], origin[1], origin[2]);
    // For 'up' this turns the angle into a limit for the dot product with +Z: 0.5 degrees gives
    // about 0.99996, and a normal with a smaller product leans too far.
    const double cosUp = std::cos(pick.tolerance * 3.14159265358979323846 / 180);
    std::vector<int> picked;
    // Tells a misspelt body name from a body that gave no faces, so that each gets its own
    // message.
    bool bodyFound = false;
    for (int b = 0; b < part->BodyCount(); ++b) {
        if (pick.what == "feature" && part->BodyName(b) != pick.name)
            continue;
        bodyFound = true;
        // The map holds each face once and counts from 1, while ids counts from 0; hence ids[k -
        // 1] below. This needs FaceIds to list the faces in the map's order. The loop ends with
        // the shorter of the two.
        TopTools_IndexedMapOfShape faces;
        TopExp::MapShapes(part->Body(b), TopAbs_FACE, faces);
        std::vector<int> ids = part->FaceIds(b);
        for (int k = 1; k <= faces.Extent() && k <= int(ids.size()); ++k) {
            // These two kinds need no geometry, so they also take faces that the kernel cannot
            // evaluate.
            bool take = pick.what == "all" || pick.what == "feature";
            if (!take) {
                try {
                    const TopoDS_Face& face = TopoDS::Face(faces(k));
                    const bool planar = BRepAdaptor_Surface(face, false).GetType() == GeomAbs_Plane;
                    // Its normals follow the face's orientation in the body, not just the
                    // surface's, so they point out of the material.
                    BRepGProp_Face props(face);
                    double u0, u1, v0, v1;
                    props.Bounds(u0, u1, v0, v1);
                    // Outer normals on a 3 x 3 grid of the face's parameters.
                    double lowest = 1, highest = -1, height = 0;
                    // The samples stay off the ends of the range, where surfaces such as a sphere
                    // or a cone can have a point without a normal.
                    for (double fu : {0.5, 0.1, 0.9})
                        for (double fv : {0.5, 0.1, 0.9}) {
                            gp_Pnt p;
                            gp_Vec n;
                            props.Normal(u0 + fu * (u1 - u0), v0 + fv * (v1 - v0), p, n);
                            // A vector of no length has no direction, and normalising it would
                            // throw.
                            if (n.Magnitude() < 1e-12)
                                continue;
                            // 1 is straight up, 0 sideways and -1 straight down, measured along
                            // the chosen system's Z axis.
                            const double nz = n.Normalized().Dot(up);
                            lowest = std::min(lowest, nz);
                            highest = std::max(highest, nz);
                            // The height above the system's origin at the middle of the parameter
                            // range. Only 'at-z' uses it.
                            if (fu == 0.5 && fv == 0.5)
                                height = gp_Vec(base, p).Dot(up);
                        }
                    // The lowest sample has to pass for up and the highest for down, so the whole
                    // grid must agree.
                    const bool faceUp = planar && lowest >= cosUp;
                    const bool faceDown = planar && highest <= -cosUp;
                    // 'curved' wants each sample above 0.05, which is within about 87 degrees of
                    // up. Walls want at least one sample above -0.01: a vertical wall (0) and a
                    // fillet that turns from side to bottom pass, an undercut slanting at 45
                    // degrees (about -0.71 throughout) does not.
                    if (pick.what == "up")
                        take = faceUp;
                    else if (pick.what == "curved")
                        take = !planar && lowest > 0.05;
                    else if (pick.what == "at-z")
                        take = faceUp && std::fabs(height - pick.value) <= pick.tolerance;
                    else
                        take = !faceUp && !faceDown && highest > -0.01;
                } catch (const Standard_Failure&) {
                    // A face that the kernel cannot evaluate is left out instead of ending the
                    // job.
                    take = false;
                }
            }
            if (take)
                picked.push_back(ids[k - 1]);
        }
    }
    // Asked before the general test below, because a wrong name also leaves the list empty and
    // this message says more.
    if (pick.what == "feature" && !bodyFound)
        Fail(step, "the part has no body (feature) named \"" + pick.name + "\"");
    // An empty pick stops the job, since the panel would otherwise go on without the faces the
    // script counts on.
    if (picked.empty())
        Fail(step, "no face of the part answers 'panel pick " + pick.what + "'");
    out << "picked " << picked.size() << " face(s):";
    for (int id : picked)
        out << " " << id;
    out << "\n";
    return picked;
}

// The edges of the active part that lie at a height (world Z): both ends and
// the middle within the tolerance; in the order of the bodies and their edge maps.
std::vector<int> JobRunner::State::PickEdges(const JobStep& step, double z, double tolerance)
{
    auto part = Active(step)->TopPart();
    if (!part)
        Fail(step, "the active document is no part");
    std::vector<int> picked;
    for (int b = 0; b < part->BodyCount(); ++b) {
        std::vector<int> ids = part->EdgeIds(b);
        for (int id : ids) {
            // An id whose object offers no curve is passed over.
            auto curve = ComPtr<IHostCurve>::QueryFrom(part->ModelObject(kObjectEdge, id).Get());
            if (!curve)
                continue;
            // As with faces, an edge that cannot be evaluated is not picked and the search goes
            // on.
            try {
                double t0 = 0, t1 = 0;
                curve->ParamRange(t0, t1);
                bool level = true;
                // The middle is needed as well as the ends: an upright arc may have both ends at
                // the height and still rise between them, and on a full circle the two ends are
                // the same point.
                for (double t : {t0, 0.5 * (t0 + t1), t1}) {
                    double p[3];
                    curve->PointAt(t, p);
                    level = level && std::fabs(p[2] - z) <= tolerance;
                }
                if (level)
                    picked.push_back(id);
            } catch (const ComError&) {
            }
        }
    }
    // Like an empty face pick, this ends the job instead of queuing nothing.
    if (picked.empty())
        Fail(step, "no edge of the part lies at z " + os::FormatG(z));
    out << "picked " << picked.size() << " edge(s):";
    for (int id : picked)
        out << " " << id;
    out << "\n";
    return picked;
}

void JobRunner::State::ExportImage(const JobStep& step)
{
    const auto& w = step.words;
    StandardView view = StandardView::Iso;
    // The word was checked when the job was read, so the result is not tested.
    if (w.size() > 3)
        ParseStandardView(w[3], view);
    std::string path = ExpandPath(step, w[2]), error;
    // Filled by the writer and used only for the line of output, so a log shows whether the
    // picture had anything in it.
    int bodies = 0, objects = 0;
    if (!WriteDocumentImage(Active(step).Get(), path, view, error, &bodies, &objects))
        Fail(step, "the picture was not written: " + error);
    out << "exported image (" << StandardViewName(view) << " view, " << bodies << " body(ies), " << objects
        << " visible object(s)) to " << path << "\n";
}

// Compares one fact with the value in the job and says nothing when it holds; a mismatch stops the
// job with the value found.
void JobRunner::State::Expect(const JobStep& step)
{
    const std::string& what = step.words[1];
    const std::string& value = step.words[2];
    // Used by check alone. For the checks that compare texts it has no meaning.
    long long number = 0;
    os::ParseInt(value, number);
    auto check = [&](long long actual) {
        if (actual != number)
            Fail(step, "expected " + what + " " + value + ", found " + std::to_string(actual));
    };
    if (what == "message") {
        // A match anywhere in the text is enough. The cursor then moves behind the entry, so
        // messages must be expected in the order they were shown, and the same text expected twice
        // needs two messages. Messages passed over on the way can no longer be matched.
        const auto& t = ui::Transcript();
        for (size_t i = messageCursor; i < t.size(); ++i) {
            if (t[i].kind == ui::TranscriptEntry::Kind::Message &&
                os::Utf16ToUtf8(t[i].text).find(value) != std::string::npos) {
                messageCursor = i + 1;
                return;
            }
        }
        // Lists what was shown since the last match, to help find a wording that differs.
        std::string shown;
        for (size_t i = messageCursor; i < t.size(); ++i)
            if (t[i].kind == ui::TranscriptEntry::Kind::Message)
                shown += "\n  " + os::Utf16ToUtf8(t[i].text);
        Fail(step, "no message with '" + value + "' was shown" + (shown.empty() ? " (no messages)" : "; shown:" + shown));
    } else if (what == "documents") {
        check(Host().Documents()->Count());
    } else if (what == "modal-balance") {
        check(Host().ModalBalance());
    } else if (what == "file") {
        if (!os::FileExists(ExpandPath(step, value)))
            Fail(step, "no file " + ExpandPath(step, value));
    } else if (what == "active") {
        std::string name = ToPath(Active(step)->Name());
        // Compares the end of the name. The size test comes first because the subtraction is
        // unsigned and would wrap for a name shorter than the value.
        if (name.size() < value.size() || name.compare(name.size() - value.size(), value.size(), value) != 0)
            Fail(step, "the active document is " + name);
    } else if (what == "bodies" || what == "faces") {
        auto part = Active(step)->TopPart();
        if (!part)
            Fail(step, "the active document is not a part");
        // Added up over the bodies. Both numbers come from the same loop, and check gets the one
        // asked for.
        long long faces = 0;
        for (int i = 0; i < part->BodyCount(); ++i)
            faces += static_cast<long long>(part->FaceIds(i).size());
        check(what == "bodies" ? part->BodyCount() : faces);
    } else if (what == "record" || what == "records" || what == "no-record") {
        auto storage = Active(step)->Storage();
        // Only the first item of the storage is looked at. Without it there are no keys, so
        // 'records 0' and 'no-record' hold.
        auto item = storage->Item(Variant(0));
        std::vector<std::u16string> keys = item ? item->Keys() : std::vector<std::u16string>();
        if (what == "records") {
            check(static_cast<long long>(keys.size()));
            return;
        }
        // The whole key has to be equal, unlike the search within messages.
        const bool found = std::any_of(keys.begin(), keys.end(),
                                       [&](const std::u16string& k) { return os::Utf16ToUtf8(k) == value; });
        if (what == "no-record" && found)
            Fail(step, "the active document has a record " + value);
        if (what == "record" && !found)
            Fail(step, "the active document has no record " + value);
    }
}

namespace {

// The type's short name for the storage dump. Types not listed give "?", so that a dump goes on
// past them.
const char* TypeName(VARTYPE vt)
{
    switch (vt) {
    case VT_EMPTY: return "EMPTY";
    case VT_I4: return "I4";
    case VT_INT: return "INT";
    case VT_UI4: return "UI4";
    case VT_UINT: return "UINT";
    case VT_BOOL: return "BOOL";
    case VT_R8: return "R8";
    case VT_BSTR: return "BSTR";
    case VT_DISPATCH: return "DISPATCH";
    default: return "?";
    }
}

// The value as the dump shows it, read from the member that belongs to the type tag. Texts are
// quoted, so that an empty text ("") differs from an empty value.
std::string ValueText(const Variant& v)
{
    switch (v.vt) {
    case VT_EMPTY: return "";
    case VT_I4: return std::to_string(v.lVal);
    case VT_INT: return std::to_string(v.intVal);
    case VT_UI4: return std::to_string(v.ulVal);
    case VT_UINT: return std::to_string(v.uintVal);
    case VT_BOOL: return v.boolVal ? "true" : "false";
    case VT_R8: return os::FormatG(v.dblVal);
    // The length comes from the string itself and not from a closing zero, so zeros inside the
    // text are kept. A null string is a valid empty one: its length is 0, and u"" stands in for
    // the pointer.
    case VT_BSTR: return "\"" + os::Utf16ToUtf8(std::u16string(v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal))) + "\"";
    case VT_DISPATCH: {
        // The one kind of object shown by name; others are just "object".
        auto cs = ComPtr<ICoordinateSystem>::QueryFrom(v.pdispVal);
        return cs ? "coordinate system " + os::Utf16ToUtf8(cs->Name()) : "object";
    }
    default: return "?";
    }
}

} // namespace

// Writes a part of the host's state to the output for comparison or reading. Transcript, log and
// documents work with no document open; the rest refer to the active one and stop the job when
// there is none.
void JobRunner::State::Dump(const JobStep& step)
{
    const std::string& what = step.words[1];
    if (what == "transcript") {
        out << "transcript:\n" << ui::TranscriptText();
        return;
    }
    if (what == "log") {
        out << "log:\n";
        for (const auto& l : Host().Log())
            out << "  " << l << "\n";
        return;
    }
    if (what == "documents") {
        auto docs = Host().Documents();
        auto active = Host().ActiveDocument();
        out << "documents: " << docs->Count() << "\n";
        for (int i = 0; i < docs->Count(); ++i) {
            auto d = docs->Item(i);
            // The star marks the active document. Identity is asked of the objects, as two
            // interface pointers to one object need not be equal.
            out << "  " << (IsSameComObject(d.Get(), active.Get()) ? "* " : "  ") << ToPath(d->Name()) << " type "
                << d->Type() << (d->ReadOnly() ? " read-only" : "") << (d->Visible() ? "" : " invisible")
                << (d->Modified() ? " modified" : "") << "\n";
        }
        return;
    }
    auto doc = Active(step);
    if (what == "scene") {
        auto scene = PaintedScene(doc.Get());
        if (!scene)
            Fail(step, "the active document has no 3D view");
        out << scene->DumpText();
        return;
    }
    if (what == "bodies") {
        auto part = doc->TopPart();
        if (!part)
            Fail(step, "the active document is not a part");
        out << "bodies: " << part->BodyCount() << "\n";
        for (int i = 0; i < part->BodyCount(); ++i) {
            TopoDS_Shape shape = part->Body(i);
            auto ids = part->FaceIds(i);
            double volume = 0;
            Bnd_Box box;
            // A body the kernel cannot measure still gets its line: the volume stays 0 or the box
            // stays empty, depending on which call threw.
            try {
                GProp_GProps props;
                BRepGProp::VolumeProperties(shape, props);
                volume = props.Mass();
                // The two flags leave out the display mesh and the shape's tolerances, so the box
                // follows the geometry and does not change when the part has been drawn.
                BRepBndLib::AddOptimal(shape, box, false, false);
            } catch (const Standard_Failure&) {
            }
            out << "  body " << i + 1 << " \"" << part->BodyName(i) << "\": faces " << ids.size();
            // The first and last id in the list; the ids between them need not be without gaps.
            if (!ids.empty())
                out << " (ids " << ids.front() << ".." << ids.back() << ")";
            out << ", volume " << os::FormatFixed(volume, 3);
            // An empty box has no corners, and asking for them would throw.
            if (!box.IsVoid()) {
                double x0, y0, z0, x1, y1, z1;
                box.Get(x0, y0, z0, x1, y1, z1);
                out << ", box " << os::FormatFixed(x0, 3) << " " << os::FormatFixed(y0, 3) << " "
                    << os::FormatFixed(z0, 3) << " .. " << os::FormatFixed(x1, 3) << " " << os::FormatFixed(y1, 3)
                    << " " << os::FormatFixed(z1, 3);
            }
            out << "\n";
        }
        return;
    }
    // storage
    auto storage = doc->Storage();
    out << "storage: " << storage->Count() << " item(s)\n";
    for (int i = 0; i < storage->Count(); ++i) {
        // Each item is shown here, while 'expect record' looks at item 0 only.
        auto item = storage->Item(Variant(i));
        auto keys = item->Keys();
        out << "  item " << i << ": " << keys.size() << " record(s)\n";
        for (const auto& key : keys) {
            // Records are fetched by key and the values within them by position, which keeps the
            // order in which the record holds them.
            auto record = item->Record(Variant(key));
            out << "    " << os::Utf16ToUtf8(key) << " [" << os::Utf16ToUtf8(record->Section()) << "] "
                << record->Count() << " value(s)\n";
            for (int k = 0; k < record->Count(); ++k) {
                Variant v = record->Read(Variant(k));
                out << "      " << k << " \"" << os::Utf16ToUtf8(record->NameAt(k)) << "\" " << TypeName(v.vt) << " "
                    << ValueText(v) << "\n";
            }
        }
    }
}

// The description of the job language for the user. It is plain text with no tie to the parser, so
// a new or changed step has to be entered here as well as in CheckStep and State::Step.
std::string JobRunner::Help()
{
    // A raw literal: quotes, backslashes and line breaks stand as they are printed. A closing
    // parenthesis directly followed by a quote would end it.
    return R"(Job script: plain text, one step a line, '#' starts a comment.
  open <path> [readonly] [invisible]   open a part (.m3d) or import a STEP file (.step, .stp)
  save [path]                          save the active document (to path: save as)
  close [nosave]                       close the active document (saving it unless nosave)
  addin load                           load and connect the add-in now
  command <N>                          run the add-in's command N (loads the add-in first)
  answer <code> [text]                 answer the next message box: ok, cancel, yes, no, abort,
                                       retry, ignore or a number; text must occur in its text
  file <path> | file cancel            answer the next file dialog
  panel set <control> <value>          input for the next panel, ended by 'panel ok' or
  panel pick <control> <item>          'panel cancel'; pick chooses a list or combo item
  panel set <grid> <row>:<col>=<text> type a text into a cell of a grid (rows from 1)
  panel pick <face-id>                 pick a face of the part in the 3D view
  panel pick all | up [deg] | walls | at-z <z> [tol] | feature <body> [in <lcs>]
                                       pick faces by what they are, judged in the coordinate
                                       system <lcs> (default: the job's latest 'lcs', else the
                                       part's own): every face; plane faces facing up (+Z within
                                       deg, 0.5 by default); faces neither up nor down (walls,
                                       fillets, drafts; not undercuts); up faces at height z
                                       (tol 0.01 by default); the faces of a body
  panel press <control>                a push button, a tab, "<control>/<button id>",
                                       "<control>/?" (help on it)
  panel image <path> [iso|top|front]   the picture of the 3D view (as 'export image') while
                                       the panel shows, at this point of its input
  dialog set <id> <value>              input for the next modal dialog, ended by 'dialog ok'
  dialog press <id>                    or 'dialog cancel'
  dialog expect <id> <text>            the control shows text ("!text": anything else); a
                                       list cell is "<id>:<row>:<column>"
  menu <command> | menu cancel         choose from (or dismiss) the next popup menu
  popup <item> <command>               right click the tree item labelled item (the first in
                                       the tree's order) and choose command from its popup
  lcs <name> <x> <y> <z> [<X axis x y z> <Z axis x y z>]
                                       model a local coordinate system on the active part
                                       (axes default to the world's X and Z)
  sketch <name> [closed] <x y z> <x y z> ...
                                       model a sketch of the active part: lines through the
                                       points; "arc <x y z> <x y z>" in place of a point is an
                                       arc from the point before through the first to the second
  property <name> <value>              set a property of the active part: name, designation,
                                       material, density (g/cm3), author, mass (kg; by default
                                       the bodies' volume times the density), roughness,
                                       "roughness signs" ("Ra 3,2;Rz 20"), dimensions
                                       ("L 100 -0.1 0.05;D 20": kind L, D, R or A, value,
                                       lower and upper deviation)
  key <code>                           a key press in the host
  redraw                               redraw the active document's view
  expect message <text>                a message shown since the last matched one holds text
  expect documents|bodies|faces|records|modal-balance <n>
  expect record <key> | no-record <key> | active <name end> | file <path>
  dump bodies|storage|transcript|documents|log|scene
  export scene <path>                  write the visible objects of the active document's 3D view
                                       as a Wavefront OBJ file (vertex colours after x y z)
  export image <path> [iso|top|front]  draw the part shaded and the visible objects of the 3D view
                                       from a standard view (iso by default) into a .png or .svg
Input steps queue input for the modal elements that the next steps show, in order.
A message box with only an OK button needs no answer (unless --strict); any other
modal element without queued input stops the script with an error naming the line.
Relative paths are relative to the job file's folder; ${OUT} is the output folder,
${STAGE} the program's folder, ${JOB} the job file's folder; any other ${NAME} is
the environment variable NAME (an error when it is not set or empty). Quote texts with blanks.
)";
}

} // namespace zavek::host
