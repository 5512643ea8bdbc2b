#pragma once

#include <windows.h>

#include "UIManager.h"
#include "UIUtils.h"

namespace DuiLib {

// The toolkit's render engine. Every skin image is read by LoadFile and
// decoded here.
class CRenderEngine {
public:
    // Decodes a PNG into a 32-bit top-down DIB section with premultiplied
    // alpha; pixels of the mask colour (0xAARRGGBB, 0 for none) become
    // transparent. NULL when the file cannot be read or decoded. Free the
    // result with FreeImage.
    static TImageInfo* LoadImage(STRINGorID bitmap, LPCTSTR type = NULL, DWORD mask = 0);
    static void FreeImage(TImageInfo* bitmap);

protected:
    // Reads a file into a new array that the caller frees with delete[]:
    // without a type through the skin store, with a type from the resource
    // module, and last, for a name that is a text, as a file of that name.
    static BYTE* LoadFile(STRINGorID name, LPCTSTR type, DWORD& size);
};

}  // namespace DuiLib
