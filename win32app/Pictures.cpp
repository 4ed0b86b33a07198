/*
 * Turns banner bytes and program resources into GDI bitmaps and puts them into picture controls.
 * DecodeBanner relies on BannerFits having checked the sizes in the file first, because GDI reads
 * as far as the header tells it to. Ownership travels in UniqueBitmap up to ShowPicture, whose
 * caller keeps the bitmap alive while the control shows it.
 */
#include "win32app/Pictures.h"

#include "mods/Banner.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

namespace win {

UniqueBitmap LoadBitmapResource(int id) {
    return UniqueBitmap(
        static_cast<HBITMAP>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id),
                                          IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
}

bool BannerFits(const std::string& bytes) {
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER header{};
    if (bytes.size() < sizeof file + sizeof header)
        return false;
    std::memcpy(&file, bytes.data(), sizeof file);
    std::memcpy(&header, bytes.data() + sizeof file, sizeof header);
    const std::uint64_t size = bytes.size();
    // Computed in 64 bits, so that a huge biSize cannot wrap round and pass the check below.
    const std::uint64_t headerEnd = sizeof file + std::uint64_t{header.biSize};
    if (header.biSize < sizeof header || headerEnd > size || file.bfOffBits > size)
        return false;
    const WORD bits = header.biBitCount;
    if (header.biPlanes != 1 ||
        (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return false;
    std::uint64_t colours = 0; // bytes of the colour table, or of the bit-field masks
    if (header.biCompression == BI_BITFIELDS && (bits == 16 || bits == 32) &&
        header.biSize == sizeof header)
        colours = 3 * sizeof(DWORD);
    else if (header.biCompression != BI_RGB)
        return false;
    if (bits <= 8) {
        // Zero means a full table: at 8 bits that is 256 colours of 4 bytes, 1024 bytes, so with a
        // 40-byte header the pixels start at 1078 or later.
        const std::uint64_t used = header.biClrUsed ? header.biClrUsed : (1u << bits);
        if (used > (1u << bits))
            return false;
        colours = used * sizeof(RGBQUAD);
    }
    if (headerEnd + colours > file.bfOffBits)
        return false;
    // A negative height marks rows stored top-down. LONG_MIN is refused because negating it would
    // overflow.
    if (header.biWidth <= 0 || header.biHeight == 0 || header.biHeight == LONG_MIN)
        return false;
    const std::uint64_t width = static_cast<std::uint64_t>(header.biWidth);
    const std::uint64_t height =
        static_cast<std::uint64_t>(header.biHeight < 0 ? -header.biHeight : header.biHeight);
    // Rows are padded to whole 4-byte units: 5 pixels at 24 bits are 120 bits, which take 16
    // bytes.
    const std::uint64_t stride = (width * bits + 31) / 32 * 4;
    return width <= 32768 && height <= 32768 && stride * height <= size - file.bfOffBits;
}

UniqueBitmap DecodeBanner(const CBanner& banner) {
    const std::string& bytes = banner.Bytes();
    if (!BannerFits(bytes))
        return nullptr;
    BITMAPFILEHEADER file{};
    std::memcpy(&file, bytes.data(), sizeof file);
    // The header and colour table copied to memory aligned for them.
    const std::size_t infoSize = file.bfOffBits - sizeof file;
    // Rounded up to whole DWORDs with one to spare, so the copy of infoSize bytes fits.
    std::vector<DWORD> aligned((infoSize + sizeof(DWORD) - 1) / sizeof(DWORD) + 1);
    std::memcpy(aligned.data(), bytes.data() + sizeof file, infoSize);
    const auto* info = reinterpret_cast<const BITMAPINFO*>(aligned.data());
    const void* bits = bytes.data() + file.bfOffBits;
    HDC screen = ::GetDC(nullptr);
    UniqueBitmap bitmap(
        ::CreateDIBitmap(screen, &info->bmiHeader, CBM_INIT, bits, info, DIB_RGB_COLORS));
    ::ReleaseDC(nullptr, screen);
    return bitmap;
}

void ShowPicture(HWND control, UniqueBitmap bitmap, UniqueBitmap& owned) {
    const auto previous = reinterpret_cast<HBITMAP>(::SendMessageW(
        control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap.get())));
    // The control may have shown a copy of its own (of a bitmap with an alpha channel); that
    // copy is the control's to give back, and is released here.
    if (previous && previous != owned.get())
        ::DeleteObject(previous);
    // The old bitmap is released here, after the control has switched to the new one, so it is not
    // deleted while still on show.
    owned = std::move(bitmap);
}

} // namespace win
