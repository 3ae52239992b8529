#pragma once
// The NC program of the whole plan: the frames of every operation gathered
// behind the program's header (CPROGRAM::BuildFromPlan is this assembly, run
// on the current plan), and the installation of the NC program services of
// the plan (the assembly and the program panel).
#include <string>
#include <vector>

class CPROGRAM;
class CSPID;
class IMillPlan;

// Fills the program's frame arrays from the plan: the part name comment and
// the setup frames, then for every operation in plan order its title
// comments (with the note of an exclusion or an error) and its frames, then
// the closing frames and the subprogram blocks (CPROGRAM::FinishAssembly).
// An excluded operation gives its comments only. Nothing for a null plan.
// The part name is asked of the host first: a failing host call (ComError)
// leaves the program untouched. What keeps the program from being written
// goes to its assemblyFaults: the setup's planes (CheckSafetyPlanes) and
// every operation that is not excluded and could not be computed.
void BuildProgramFromPlan(CPROGRAM& program, IMillPlan* plan);
// The same on the plan of the active part, when there is one.
void BuildProgramFromCurrentPlan(CPROGRAM& program);

// The safety and retract planes of the setup: each must be a number within
// the setup panel's limits and, when the stock box is known (minimum x, y,
// z, maximum x, y, z), not below the top of the stock. One text per fault.
constexpr double kMaxPlaneZ = 1000.0;
void CheckSafetyPlanes(const CSPID& setup, const double* stockBox, std::vector<std::u16string>& faults);

// The name the host gives the part model of the active document (its "name"
// property). ComError(E_POINTER) without a host, an active document or a part.
std::u16string ActivePartName();

// Installs the program assembly (CPROGRAM::BuildFromPlan) and the NC program
// panel as services of the plan. Done when the add-in is loaded; repeating it
// changes nothing.
void InstallProgramServices();
