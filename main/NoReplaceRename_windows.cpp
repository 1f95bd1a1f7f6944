#include "NoReplaceRename.h"

#include <windows.h>

RenameResult renameWithoutReplacing (const juce::File& from, const juce::File& to)
{
    if (::MoveFileExW (from.getFullPathName().toWideCharPointer(),
                       to.getFullPathName().toWideCharPointer(), MOVEFILE_WRITE_THROUGH))
        return RenameResult::renamed;
    const auto error = ::GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? RenameResult::targetExists
                                                                       : RenameResult::failed;
}

bool renameReplacing (const juce::File& from, const juce::File& to)
{
    return ::MoveFileExW (from.getFullPathName().toWideCharPointer(),
                          to.getFullPathName().toWideCharPointer(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
           != 0;
}
