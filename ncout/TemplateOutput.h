#pragma once
// Writing a frame through its postprocessor template: the lines of the
// current output mode, their conditions and repeat counts evaluated in the
// frame's scope, '%' fields filled from the named variables, frame numbers,
// and the ProgramLines appended to the program.
#include <string>

#include "postproc/FrameTemplates.h"

class CCadreISO;
class CNodeList;
class PARAMETERS;

// Writes the frame through the template with event '0' (lines), '1'
// (linesPoint) or '2' (linesEnd). False, doing nothing, for a null frame or
// template; otherwise true, with `number` advanced past the numbered lines.
bool OutputFrameByTemplate(FRAME_TEMPLATE* frameTemplate, CCadreISO* frame, CNodeList& lines, int& number,
                           char event = '0');

// The template helpers of the output (on `lines`). A line applies when it is
// a memory line or its output mode is the current one.
bool TemplateLineApplies(const TEMPLATE_LINE& line);
// Every applicable line is a detail line (true without applicable lines).
bool TemplateIsDetailOnly(const FRAME_TEMPLATE* frameTemplate);
// Some applicable line is a detail line.
bool TemplateHasDetailLine(const FRAME_TEMPLATE* frameTemplate);
// Saves the seven layout values of every line once (into linesSaved) and
// gives every line those of the given line.
void TemplateSaveAndOverrideLines(FRAME_TEMPLATE& frameTemplate, const TEMPLATE_LINE& line);
// Copies the saved layout values back, in order; the saved copies stay.
void TemplateRestoreLines(FRAME_TEMPLATE& frameTemplate);

// Evaluates a formula in the scope (the system's evaluator; a plain variable
// name or number is answered directly). The value is preset by the caller.
bool EvaluateInScope(PARAMETERS* scope, const std::string& formula, double& value);

// Largest repeat count a repeated template line is written with.
constexpr int kMaxTemplateRepeat = 10000;
// Longest variable name or formula of a field (bytes).
constexpr size_t kMaxFieldName = 260;
