#pragma once
// SimulationMessages: the errors and warnings of a simulation run, one per
// frame number and text, shown as rows of the panel's messages list.
#include <string>
#include <vector>

#include "platform/host/HostApi.h"

class SimulationMessages {
public:
    // " Error: кадр N%d - " + text (a complete row with completeRow set,
    // as the collision check gives it); nothing when the same frame number
    // and text are listed already.
    void AddError(int frame, const std::u16string& text, bool completeRow = false);
    // " Warning: кадр N%d - " + text; the same rule.
    void AddWarning(int frame, const std::u16string& text);
    // Both lists emptied and the rows of the list control removed.
    void Clear();

    int Count() const { return static_cast<int>(frames.size()); }
    bool Contains(int frame, const std::u16string& text) const;

    std::vector<int> frames;
    std::vector<std::u16string> texts;
    std::vector<std::u16string> rows;  // as shown
    ComPtr<zavek::host::IPropertyList> listControl;

private:
    void Add(int frame, const std::u16string& text, const std::u16string& row);
};

// " Error: кадр N%d - " and " Warning: кадр N%d - " with the frame number.
std::u16string SimulationRowPrefix(bool error, int frame);
