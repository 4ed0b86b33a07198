// The pictures the windows show: the program's banner and a mod's (the bytes of a bitmap file,
// already checked by CBanner) as GDI bitmaps owned by the window that shows them.
#pragma once

#include "win32app/WinText.h"

#include <memory>
#include <string>

class CBanner;

namespace win {

struct BitmapDeleter {
    void operator()(HBITMAP bitmap) const {
        if (bitmap)
            ::DeleteObject(bitmap);
    }
};
using UniqueBitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapDeleter>;

// A bitmap resource of the program (the default banner 149, the splash picture 155).
UniqueBitmap LoadBitmapResource(int id);
// True when a banner's bytes hold everything the system reads to draw it: an info header of 40
// bytes or more, an uncompressed (or bit-field) format of 1 to 32 bits a pixel, its colour table
// and every row of pixels. Banners come from packages; the system trusts these sizes.
bool BannerFits(const std::string& bytes);
// A mod's banner; null when its bytes cannot be made into a bitmap.
UniqueBitmap DecodeBanner(const CBanner& banner);

// Puts a bitmap into a picture control (which then shows it, without taking it) and keeps it in
// `owned`, where the bitmap shown before is released; null empties the control.
void ShowPicture(HWND control, UniqueBitmap bitmap, UniqueBitmap& owned);

} // namespace win
