/*
 * Stores messages in three vectors that stay aligned by index and mirrors each accepted one into a
 * list control. Errors and warnings share one Add, so a text listed for a frame is not listed
 * again as the other kind.
 */
#include "analysis/SimulationMessages.h"

#include <string>

std::u16string SimulationRowPrefix(bool error, int frame)
{
    std::u16string row = error ? u" Error: кадр N" : u" Warning: кадр N";
    // Digits are ASCII, so widening each char is enough: frame 12 gives "N12 - " at the end.
    for (char c : std::to_string(frame))
        row += static_cast<char16_t>(c);
    return row + u" - ";
}

bool SimulationMessages::Contains(int frame, const std::u16string& text) const
{
    for (size_t i = 0; i < frames.size(); ++i)
        if (frames[i] == frame && texts[i] == text)
            return true;
    return false;
}

void SimulationMessages::Add(int frame, const std::u16string& text, const std::u16string& row)
{
    // Compares the bare text, not the prefixed row.
    if (Contains(frame, text))
        return;
    frames.push_back(frame);
    texts.push_back(text);
    rows.push_back(row);
    if (listControl)
        listControl->AddRow(row);
}

void SimulationMessages::AddError(int frame, const std::u16string& text, bool completeRow)
{
    Add(frame, text, completeRow ? text : SimulationRowPrefix(true, frame) + text);
}

void SimulationMessages::AddWarning(int frame, const std::u16string& text)
{
    Add(frame, text, SimulationRowPrefix(false, frame) + text);
}

void SimulationMessages::Clear()
{
    frames.clear();
    texts.clear();
    rows.clear();
    if (listControl)
        listControl->RemoveAll();
}
