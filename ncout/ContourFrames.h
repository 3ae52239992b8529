#pragma once
// Contour elements to NC frames: one element becomes zero, one or two frames
// appended to a frame list; a whole contour becomes an approach move and the
// frames of its elements.
class CContour;
class CElement;
class CNodeList;

// The element's frames ('L' line, 'A' arc, 'C' full circle as two arcs, 'F'
// feed change, 'P' dwell, 'R' spindle speed and feed), each move with its
// path element built, appended to the frame list (CCadreISO pointers).
void ElementToFrame(CElement* element, CNodeList& frames);

// A rapid approach from the placeholder point (1000, 1000, 1000) to the first
// element's start, then the frames of every element. Nothing for a contour
// without elements.
void ContourToFramesRapid(CContour* contour, CNodeList& frames);
// The same with a feed approach from (1000, 1000, z of the first start).
void ContourToFramesFeed(CContour* contour, CNodeList& frames);
