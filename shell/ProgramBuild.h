#pragma once
// The NC program of the whole plan: the frames of every operation gathered
// behind the program's header (CPROGRAM::BuildFromPlan is this assembly, run
// on the current plan), and the installation of the NC program services of
// the plan (the assembly and the program panel).
#include <string>

class CPROGRAM;
class IMillPlan;

// Fills the program's frame arrays from the plan: the part name comment and
// the setup frames, then for every operation in plan order its title
// comments (with the note of an exclusion or an error) and its frames, then
// the closing frames and the subprogram blocks (CPROGRAM::FinishAssembly).
// An excluded operation gives its comments only. Nothing for a null plan.
// The part name is asked of the host first: a failing host call (ComError)
// leaves the program untouched.
void BuildProgramFromPlan(CPROGRAM& program, IMillPlan* plan);
// The same on the plan of the active part, when there is one.
void BuildProgramFromCurrentPlan(CPROGRAM& program);

// The name the host gives the part model of the active document (its "name"
// property). ComError(E_POINTER) without a host, an active document or a part.
std::u16string ActivePartName();

// Installs the program assembly (CPROGRAM::BuildFromPlan) and the NC program
// panel as services of the plan. Done when the add-in is loaded; repeating it
// changes nothing.
void InstallProgramServices();
