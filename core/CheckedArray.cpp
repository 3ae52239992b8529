/*
 * Builds and throws the two Exceptions behind CCheckedArray's failed creation and bad index,
 * giving every item type the same texts.
 */
#include "core/CheckedArray.h"

namespace checked_array_detail {

void ThrowCannotCreate()
{
    throw Exception("Cannot create array!\n(operation new failed)");
}

void ThrowBadIndex(int i, int size, int itemSize)
{
    throw Exception("Invalid index of array\ni=" + std::to_string(i) + " N=" + std::to_string(size) +
                    "\nSize of struct=" + std::to_string(itemSize));
}

} // namespace checked_array_detail
