// Job scripts: parsing errors name the line; unexpected modal elements and
// failed checks stop the run at their line; the document steps work end to end.
#include "HostTestSupport.h"

#include "platform/host/JobScript.h"

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepGProp.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <GProp_GProps.hxx>

#include <cmath>
#include <cstdlib>

#include <sstream>
#include <vector>

using namespace hosttest;

namespace {

// What one job leaves behind. An empty error and line -1 mean no JobError was thrown; out keeps
// whatever was printed up to the stop, so a test can check the output of a failed job too.
struct JobRun {
    std::ostringstream out;
    std::string error;
    int line = -1;
};

// Loads and runs a script in one go, turning a JobError from either stage into fields of the
// result, so parsing faults and run faults are checked alike. The one folder serves both as output
// folder and as the job's own, which is why ${OUT} and ${JOB} lead to the same place in these
// tests. An exception of another type passes through to the caller.
JobRun RunJob(const std::string& text, const std::string& folder, JobHooks hooks = {}, bool batch = false,
              bool times = false)
{
    JobRun r;
    JobOptions options;
    options.outFolder = folder;
    options.batch = batch;
    options.times = times;
    try {
        // The runner is handed a reference to r.out, so r has to be declared before it; the runner
        // ends with the try block, before r is returned.
        JobRunner runner(options, std::move(hooks), r.out);
        runner.LoadText(text, "test.job", folder);
        runner.Run();
    } catch (const JobError& e) {
        r.error = e.what();
        r.line = e.Line();
    }
    return r;
}

} // namespace

// Each script holds one fault, and the error must carry the line as a number as well as in its
// text.
TEST(JobScriptParse, FaultsNameTheirLine)
{
    struct Case {
        const char* text;
        int line;
        const char* message;
    };
    const Case cases[] = {
        {"# comment\n\nfly away\n", 3, "unknown step 'fly'"},
        {"open\n", 1, "'open' takes 1 to 3 arguments"},
        {"save a b\n", 1, "'save' takes 0 to 1"},
        {"close later\n", 1, "close takes only 'nosave'"},
        {"command x\n", 1, "takes a number"},
        {"answer maybe\n", 1, "unknown answer 'maybe'"},
        {"expect colour red\n", 1, "unknown check 'colour'"},
        {"expect bodies many\n", 1, "takes a number"},
        {"dump everything\n", 1, "'dump' takes"},
        {"panel set x 1\ncommand 1\n", 1, "does not end with 'panel ok'"},
        {"dialog set 10 1\n", 1, "does not end with 'dialog ok'"},
        {"open \"unclosed\n", 1, "quoted text is not closed"},
        {"panel pock x 1\n", 1, "unknown panel step 'pock'"},
        {"menu first\n", 1, "'menu' takes a command number or 'cancel'"},
        {"popup 511\n", 1, "'popup' takes 2 arguments"},
        {"popup \"План\" sketch\n", 1, "'popup' takes a tree item's text and a command number"},
        {"lcs Base 0 0\n", 1, "'lcs' takes a name, the origin"},
        {"lcs Base 0 0 x\n", 1, "'lcs' takes numbers after the name"},
        // Non-finite numbers never reach the part (a NaN origin hangs the
        // sewing of the next pick), nor do numbers beyond an int.
        {"lcs Base nan 0 inf\n", 1, "'lcs' takes numbers after the name"},
        {"lcs Base 0 0 0 1 0 0 0 0 1e999\n", 1, "'lcs' takes numbers after the name"},
        {"sketch a 0 0 0 1 1\n", 1, "'sketch' takes a name"},
        {"sketch a arc 1 1 0 2 0 0\n", 1, "needs a point before it"},
        {"sketch a 0 0 0 arc 1 1 0\n", 1, "'arc x y z x y z' goes"},
        {"sketch a 0 0 0 up 1 1 0\n", 1, "'sketch' takes numbers and 'arc'"},
        {"sketch a 0 0 0 1 0 0 arc 1 nan 0 2 0 0\n", 1, "'sketch' takes a name"},
        {"command 4294967297\n", 1, "takes a number"},
        {"expect faces 99999999999\n", 1, "takes a number"},
    };
    for (const auto& c : cases) {
        try {
            ParseJobScript(c.text, "bad.job");
            // Reached only when the parser accepts the faulty script, which would otherwise pass
            // unnoticed.
            ADD_FAILURE() << c.text;
        } catch (const JobError& e) {
            EXPECT_EQ(e.Line(), c.line) << c.text;
            // The text must hold the script's name and line as a prefix, for the first case
            // "bad.job:3: ".
            EXPECT_NE(std::string(e.what()).find("bad.job:" + std::to_string(c.line) + ": "), std::string::npos);
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // Quotes keep "a b.step" one word, # drops the rest of the line, and a line of spaces makes no
    // step: one step with three words is left.
    auto steps = ParseJobScript("open \"a b.step\" readonly # the part\n  \n", "ok.job");
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].words, (std::vector<std::string>{"open", "a b.step", "readonly"}));
}

// Runs several small jobs in turn; each shows another reason to stop, and the expected line tells
// how far the job got.
TEST_F(HostTest, JobStopsAtUnexpectedModalElementAndFailedExpect)
{
    // A question with no queued answer stops the script at the command's line.
    JobHooks ask;
    ask.runCommand = [](int, std::string&) {
        Host().AskYesNo("\xc4\xe0?");   // "Да?" in code page 1251
        return true;
    };
    auto r = RunJob("# ask\ncommand 5\nexpect documents 0\n", dir, ask);
    EXPECT_EQ(r.line, 2) << r.error;
    EXPECT_NE(r.error.find("unexpected modal element"), std::string::npos) << r.error;

    // The same with its answer queued passes, and the answer is what the add-in got.
    int got = -1;
    JobHooks answered;
    answered.runCommand = [&](int, std::string&) {
        got = Host().AskYesNo("\xc4\xe0?");
        return true;
    };
    // The add-in asks in code page 1251 while the check is written in the script's own encoding,
    // so it matches only if the host has decoded the question.
    r = RunJob("answer yes\ncommand 5\nexpect message Да?\n", dir, answered);
    EXPECT_EQ(r.error, "");
    // got starts at -1, so 1 proves both that the hook ran and that the queued "yes" reached it.
    EXPECT_EQ(got, 1);

    // Even when the add-in swallows the refusal, the script stops.
    JobHooks swallow;
    // The hook catches everything and still returns true, so neither an exception nor the return
    // value can tell the runner of the refusal. It has to learn of it from the host.
    swallow.runCommand = [](int, std::string&) {
        try {
            Host().ChooseFile(true, u"m3d", u"", u"Файл");
        } catch (...) {
        }
        return true;
    };
    r = RunJob("command 1\n", dir, swallow);
    EXPECT_EQ(r.line, 1);

    r = RunJob("expect documents 0\nexpect documents 2\n", dir);
    EXPECT_EQ(r.line, 2);
    EXPECT_NE(r.error.find("expected documents 2, found 0"), std::string::npos) << r.error;

    r = RunJob("expect message nothing-like-this\n", dir);
    EXPECT_EQ(r.line, 1);

    // Nothing asks a question here. An answer that stays queued to the end is an error, even
    // though every step passed.
    r = RunJob("answer ok\nexpect documents 0\n", dir);
    EXPECT_NE(r.error.find("input left unused"), std::string::npos) << r.error;

    // A popup on an item no tree shows.
    r = RunJob("popup \"Нет такого\" 554\n", dir);
    EXPECT_EQ(r.line, 1);
    EXPECT_NE(r.error.find("no tree shows an item \"Нет такого\""), std::string::npos) << r.error;

    r = RunJob("open missing.m3d\n", dir);
    EXPECT_EQ(r.line, 1);
    EXPECT_NE(r.error.find("missing.m3d"), std::string::npos) << r.error;
}

TEST_F(HostTest, JobDocumentStepsRoundTrip)
{
    auto doc = NewPart();
    doc->TopPart()->AddBody(BRepPrimAPI_MakeBox(5, 5, 5).Shape(), "cube");
    auto item = FirstItem(doc.Get(), true);
    ASSERT_TRUE(WriteRecord(item.Get(), u"Zavek.MILL.PLAN", {Variant(3), Variant(u"план")}, {u" ", u"name"}));
    ASSERT_TRUE(doc->SaveAs(FromPath(Path("cube.m3d"))));
    // The document is closed so that the job reads the body and the record from the file, and so
    // that its "expect documents 0" can hold.
    doc->Close(false);

    // The job checks the original, saves a copy through ${OUT} and reopens it through ${JOB}. Both
    // dumps therefore describe the copy, after the data has been through two saves.
    auto r = RunJob("open cube.m3d\n"
                    "expect bodies 1\nexpect faces 6\nexpect record Zavek.MILL.PLAN\n"
                    "save ${OUT}/copy.m3d\nclose\nexpect documents 0\n"
                    "open ${JOB}/copy.m3d readonly\nexpect active copy.m3d\ndump bodies\ndump storage\nclose nosave\n",
                    dir);
    EXPECT_EQ(r.error, "");
    std::string out = r.out.str();
    EXPECT_NE(out.find("body 1 \"cube\": faces 6"), std::string::npos) << out;
    // The cube's volume is 5 x 5 x 5 = 125.
    EXPECT_NE(out.find("volume 125.000"), std::string::npos) << out;
    EXPECT_NE(out.find("Zavek.MILL.PLAN [S] 2 value(s)"), std::string::npos) << out;
    // Values are numbered from 0, so 1 is the second value written above, printed with its name
    // and type.
    EXPECT_NE(out.find("1 \"name\" BSTR \"план\""), std::string::npos) << out;
}

TEST_F(HostTest, JobModelsACoordinateSystemOnThePart)
{
    auto doc = NewPart();
    doc->TopPart()->AddBody(BRepPrimAPI_MakeBox(5, 5, 5).Shape(), "cube");
    ASSERT_TRUE(doc->SaveAs(FromPath(Path("lcs.m3d"))));
    doc->Close(false);

    // "lcs" takes an origin alone or an origin followed by two axis vectors. The job saves, closes
    // and reopens the part, so the systems checked below come from the file and not from memory.
    auto r = RunJob("open lcs.m3d\nlcs \"ЛСК 1\" 1 2 3\nlcs Tilted 0 0 5 0 1 0 0 0 1\n"
                    "save\nclose\nopen lcs.m3d\n",
                    dir);
    ASSERT_EQ(r.error, "");
    // The job leaves its last document open, and the runner's end does not close it; the test
    // reads the part from there.
    auto part = Host().Documents()->Item(0)->TopPart();
    ASSERT_EQ(part->CoordinateSystemCount(), 2);
    EXPECT_EQ(part->CoordinateSystem(0)->Name(), u"ЛСК 1");
    EXPECT_EQ(part->CoordinateSystem(1)->Name(), u"Tilted");
    EXPECT_NE(r.out.str().find("coordinate system \"ЛСК 1\" added"), std::string::npos);

    // Axes that are not independent make no coordinate system.
    auto bad = RunJob("open lcs.m3d\nlcs Flat 0 0 0 1 0 0 2 0 0\n", dir);
    // The two axes (1 0 0) and (2 0 0) are parallel and so span no plane. The numbers themselves
    // are valid, so the step fails when it runs and not when it is parsed.
    EXPECT_NE(bad.error.find("was not made"), std::string::npos) << bad.error;
}

TEST_F(HostTest, CommandTimersRunToTheirEndBeforeTheNextStep)
{
    // A command that starts a 25 ms playback of five steps, as the
    // simulation does; in batch mode every tick runs at once.
    struct Playback {
        int steps = 0;
        int id = 0;
    } playback;
    JobHooks hooks;
    hooks.loadAddin = [](std::string&) { return true; };
    // The hook only starts the timer and returns; the ticks come afterwards, while the runner
    // finishes the command step. The timer holds a plain pointer to playback, which must live
    // until the timer is killed.
    hooks.runCommand = [&playback](int, std::string&) {
        playback.id = HostTimers()->SetTimer(
            25,
            [](void* context, int id) {
                auto* p = static_cast<Playback*>(context);
                // The count goes up before the comparison, so the timer is killed inside its fifth
                // call and steps ends at exactly 5.
                if (++p->steps == 5)
                    HostTimers()->KillTimer(id);
            },
            &playback);
        // SetTimer gives 0 when it makes no timer, and the command then reports failure.
        return playback.id > 0;
    };
    auto r = RunJob("command 12\n", dir, hooks, true);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(playback.steps, 5);
    EXPECT_EQ(HostTimers()->ActiveCount(), 0);
    EXPECT_NE(r.out.str().find("timers ran 5 tick(s)"), std::string::npos) << r.out.str();
}

TEST_F(HostTest, StepTimesFollowTheStepsThatRan)
{
    // A step's time follows its line; a step that fails has none.
    auto r = RunJob("expect documents 0\nexpect documents 0\nexpect documents 3\n", dir, {}, false, true);
    // The third check fails on purpose: three steps are tried but only two finish, so two times
    // are expected.
    EXPECT_EQ(r.line, 3);
    const std::string out = r.out.str();
    std::istringstream lines(out);
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);)
        all.push_back(line);
    int timed = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        // rfind with position 0 matches only at the start of the line, so this skips all lines but
        // the time lines.
        if (all[i].rfind("step time: wall ", 0) != 0)
            continue;
        ++timed;
        // Guards the look at the line before: a time on the very first line would have no step
        // above it.
        ASSERT_GT(i, 0u);
        EXPECT_EQ(all[i - 1], "> expect documents 0") << out;
        EXPECT_NE(all[i].find(" ms, cpu "), std::string::npos) << all[i];
    }
    EXPECT_EQ(timed, 2) << out;
    // Without the times option no time is printed.
    EXPECT_EQ(RunJob("expect documents 0\n", dir).out.str().find("step time"), std::string::npos);
}

TEST(JobScriptParse, FacePicksTakeTheirArguments)
{
    struct Case {
        const char* step;
        const char* message;
    };
    // Each pick is followed by "panel ok", so the fault found is the pick's own and not an
    // unfinished panel. An angle of 95 and a tolerance of -1 are numbers but out of range, and a
    // name with a space needs quotes.
    const Case cases[] = {
        {"panel pick up 95", "angle tolerance in degrees"},
        {"panel pick up a", "angle tolerance in degrees"},
        {"panel pick at-z", "takes a height"},
        {"panel pick at-z high", "takes a height"},
        {"panel pick at-z 1 -1", "takes a height"},
        {"panel pick group", "name of a recognised feature"},
        {"panel pick group Фаска 2", "name of a recognised feature"},
        {"panel pick feature", "the name of a body"},
        {"panel pick walls high", "takes nothing more"},
        {"panel pick all in", "takes nothing more"},
        {"panel pick sideways", "a face id, all, up, walls, at-z, feature"},
    };
    for (const auto& c : cases) {
        try {
            ParseJobScript(std::string(c.step) + "\npanel ok\n", "bad.job");
            ADD_FAILURE() << c.step;
        } catch (const JobError& e) {
            EXPECT_EQ(e.Line(), 1) << c.step;
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // A height may be negative, unlike its tolerance, and "in" takes a quoted system name.
    EXPECT_EQ(ParseJobScript("panel pick at-z -5 0.1 in \"ЛСК 1\"\npanel pick up 2\npanel ok\n", "ok.job").size(), 3u);
}

bool Near(double a, double b) { return std::fabs(a - b) < 1e-6; }
// True for the centres of the two faces that look up: the top at Z 10 and the step floor at Z 5.
// The floor needs the X test as well, because the left end's centre (0 5 5) has the same Z.
bool Up(const gp_Pnt& c) { return Near(c.Z(), 10) || (Near(c.Z(), 5) && Near(c.X(), 15)); }

// A block 20 x 10 x 10 with a step 5 deep over its right half: faces by what
// they are, in the job's coordinate system or one named.
TEST_F(HostTest, JobPicksFacesByWhatTheyAre)
{
    auto doc = NewPart();
    // The cutting box sticks out of the block by 1 at the front, back, right and top, so none of
    // its outer faces coincides with a face of the block.
    TopoDS_Shape block = BRepAlgoAPI_Cut(BRepPrimAPI_MakeBox(20, 10, 10).Shape(),
                                         BRepPrimAPI_MakeBox(gp_Pnt(10, -1, 5), gp_Pnt(21, 11, 11)).Shape())
                             .Shape();
    ASSERT_EQ(doc->TopPart()->AddBody(block, "block"), 0);
    ASSERT_TRUE(doc->SaveAs(FromPath(Path("step.m3d"))));
    doc->Close(false);

    // The ids of the faces whose centre of mass passes a test, as the job prints them.
    auto ids = [&](bool (*test)(const gp_Pnt&)) {
        // Reads the document that the job left active, so it must be called after RunJob and
        // before closeAll. The closing line break makes the comparison cover the whole list: an
        // extra id in the job's output would not match.
        std::string text;
        int count = 0;
        auto part = Host().ActiveDocument()->TopPart();
        for (int id : part->FaceIds(0)) {
            GProp_GProps props;
            BRepGProp::SurfaceProperties(part->FaceById(id), props);
            if (test(props.CentreOfMass())) {
                text += " " + std::to_string(id);
                ++count;
            }
        }
        return "picked " + std::to_string(count) + " face(s):" + text + "\n";
    };
    // Heights count from the system NC at Z 10, so -5 is world Z 5, the step floor. With -4.95 the
    // plane lies at 5.05, 0.05 away from the floor and within the tolerance of 0.1. Walls leave
    // out the bottom by its centre at Z 0. For Side, X 10 alone would also match the bottom's
    // centre (10 5 0), hence the test for Z 7.5.
    struct Case {
        const char* step;
        bool (*faces)(const gp_Pnt&);
    };
    // Face centres: top (5 5 10), step floor (15 5 5), step wall (10 5 7.5),
    // bottom (10 5 0), ends at X 0 and 20, and the two L-shaped sides.
    const Case cases[] = {
        {"panel pick all", [](const gp_Pnt&) { return true; }},
        {"panel pick up", [](const gp_Pnt& c) { return Up(c); }},
        {"panel pick at-z -5", [](const gp_Pnt& c) { return Up(c) && c.X() > 10; }},
        {"panel pick at-z -4.95 0.1", [](const gp_Pnt& c) { return Up(c) && c.X() > 10; }},
        {"panel pick walls", [](const gp_Pnt& c) { return !Up(c) && c.Z() > 1e-6; }},
        // Z along the world's X: the faces facing +X are the step's wall and the right end.
        {"panel pick up in Side",
         [](const gp_Pnt& c) { return Near(c.X(), 20) || (Near(c.X(), 10) && Near(c.Z(), 7.5)); }},
        {"panel pick feature block", [](const gp_Pnt&) { return true; }},
    };
    // Item 0 is closed again and again because the list shrinks. Nothing is saved, so the next job
    // finds step.m3d without Side and NC and can add them anew.
    auto closeAll = [] {
        while (Host().Documents()->Count() > 0)
            Host().Documents()->Item(0)->Close(false);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        // No add-in shows the panel here: the picks stay queued, and the
        // printed ids are what counts.
        auto r = RunJob(std::string("open step.m3d\nlcs Side 0 0 0 0 1 0 1 0 0\nlcs NC 0 0 10\n") + c.step +
                            "\npanel cancel\n",
                        dir);
        EXPECT_NE(r.error.find("input left unused"), std::string::npos) << r.error;
        const std::string expected = ids(c.faces);
        EXPECT_NE(r.out.str().find(expected), std::string::npos) << "expected " << expected << r.out.str();
        closeAll();
    }

    // Nothing to pick, an unknown body or system, no document: the step's line.
    for (const char* step : {"panel pick at-z 3", "panel pick feature hole", "panel pick up in Nowhere"}) {
        auto r = RunJob(std::string("open step.m3d\n") + step + "\npanel cancel\n", dir);
        EXPECT_EQ(r.line, 2) << step << r.error;
        closeAll();
    }
    EXPECT_EQ(RunJob("panel pick all\npanel cancel\n", dir).line, 1);
}

TEST_F(HostTest, JobPathsTakeEnvironmentVariables)
{
    auto doc = NewPart();
    doc->TopPart()->AddBody(BRepPrimAPI_MakeBox(5, 5, 5).Shape(), "cube");
    ASSERT_TRUE(doc->SaveAs(FromPath(Path("env.m3d"))));
    doc->Close(false);
    // The variable belongs to the whole process, so it is removed again below; that also sets up
    // the check for an unset name.
    setenv("ZAVEK_JOB_TEST_PART", "env", 1);
    auto r = RunJob("open ${JOB}/${ZAVEK_JOB_TEST_PART}.m3d\nsave ${OUT}/${ZAVEK_JOB_TEST_PART}-copy.m3d\nclose\n", dir);
    EXPECT_EQ(r.error, "");
    EXPECT_TRUE(zavek::os::FileExists(Path("env-copy.m3d")));
    unsetenv("ZAVEK_JOB_TEST_PART");
    r = RunJob("open ${ZAVEK_JOB_TEST_PART}.m3d\n", dir);
    EXPECT_EQ(r.line, 1);
    EXPECT_NE(r.error.find("${ZAVEK_JOB_TEST_PART} is no environment variable that is set"), std::string::npos)
        << r.error;
    EXPECT_NE(RunJob("open ${}.m3d\n", dir).error.find("empty ${} name"), std::string::npos);

    // A variable that is set but empty is refused like an unset one: the
    // path would otherwise lead into the root folder ("/env-copy.m3d"), and
    // nothing is written anywhere.
    setenv("ZAVEK_JOB_TEST_EMPTY", "", 1);
    // With the empty value simply put in, the second job would save under the plain name
    // "env-root.m3d" and raise no error at all. The line is that of the step using the variable: 2
    // for a save, 1 for an open.
    struct Case {
        const char* job;
        int line;
    } cases[] = {
        {"open ${JOB}/env.m3d\nsave ${ZAVEK_JOB_TEST_EMPTY}/env-copy.m3d\nclose\n", 2},
        {"open ${JOB}/env.m3d\nsave ${ZAVEK_JOB_TEST_EMPTY}env-root.m3d\nclose\n", 2},
        {"open ${ZAVEK_JOB_TEST_EMPTY}/env.m3d\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.job);
        r = RunJob(c.job, dir);
        EXPECT_EQ(r.line, c.line);
        EXPECT_NE(r.error.find("${ZAVEK_JOB_TEST_EMPTY} is set but empty"), std::string::npos) << r.error;
        // These jobs stop before their close step, so whatever they opened is closed here before
        // the next one starts.
        while (Host().Documents()->Count() > 0)
            Host().Documents()->Item(0)->Close(false);
    }
    unsetenv("ZAVEK_JOB_TEST_EMPTY");
    EXPECT_FALSE(zavek::os::PathExists("/env-copy.m3d"));
}
